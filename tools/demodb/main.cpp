// mkdemodb: writes a demo installation (database and photos) for trying out the guard post.
#include "apperror.h"
#include "demogen.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char* argv[]) {
    // Photos are drawn with fonts, which need a GUI platform; none has to be on screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("mkdemodb"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes DIR/bd/mirtal.mdb (an SQLite database, under the name the guard "
                       "post expects) and drawn photos in DIR/FOTO."));
    parser.addHelpOption();
    const QCommandLineOption outOption({QStringLiteral("o"), QStringLiteral("out")},
                                       QStringLiteral("Folder to write into (default: .)."),
                                       QStringLiteral("DIR"), QStringLiteral("."));
    const QCommandLineOption cardholdersOption(
        {QStringLiteral("n"), QStringLiteral("cardholders")},
        QStringLiteral("Number of cardholder rows, withdrawn ones included (default: 500)."),
        QStringLiteral("N"), QStringLiteral("500"));
    const QCommandLineOption photosOption(
        QStringLiteral("photos"),
        QStringLiteral("Draw photos for the first N cardholders; the rest have none "
                       "(default: 300)."),
        QStringLiteral("N"), QStringLiteral("300"));
    const QCommandLineOption seedOption(QStringLiteral("seed"),
                                        QStringLiteral("Seed of the generated data (default: 1)."),
                                        QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption forceOption(QStringLiteral("force"),
                                         QStringLiteral("Replace an existing database file."));
    parser.addOptions({outOption, cardholdersOption, photosOption, seedOption, forceOption});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    auto number = [&](const QCommandLineOption& option, qint64 max) -> qint64 {
        bool ok = false;
        const qint64 n = parser.value(option).toLongLong(&ok);
        if (!ok || n < 0 || n > max) {
            err << "mkdemodb: --" << option.names().constLast() << " wants a number from 0 to "
                << max << "\n";
            std::exit(2);
        }
        return n;
    };
    demodb::Options options;
    options.outDir = parser.value(outOption);
    options.cardholders = int(number(cardholdersOption, 10'000'000));
    options.photos = int(number(photosOption, 100'000));
    options.seed = quint32(number(seedOption, 0xffffffffLL));
    options.force = parser.isSet(forceOption);

    try {
        QElapsedTimer timer;
        timer.start();
        const demodb::Result r = demodb::generate(options);
        out << "Database: " << r.databasePath << "\n"
            << "Photos:   " << r.photoFolder << " (" << r.photos << " files)\n"
            << "Cardholders: " << r.cardholders << " (" << r.guests << " guests, " << r.deleted
            << " withdrawn)\n"
            << "Server in Options: 127.0.0.1:3399\n\n"
            << "Demo users (password, access level; the guard post admits levels 0 and 1):\n";
        for (const demodb::User& u : r.users) {
            out << "  " << u.password << "  Dostup " << u.dostup << "  card " << u.card << "  "
                << u.name << ", " << u.role << (u.deleted ? "  [withdrawn: refused]" : "") << "\n";
        }
        out << "\nCheckpoints (device number: name; posts):\n";
        for (const demodb::Checkpoint& c : r.checkpoints)
            out << "  " << QStringLiteral("%1").arg(c.device, 6, 10, QLatin1Char('0')) << ": "
                << c.name << "; " << c.posts.join(QStringLiteral(", ")) << "\n";
        out << "\nCards to try:\n";
        for (const auto& card : r.sampleCards)
            out << "  " << card.first << "  " << card.second << "\n";
        out << "\nDone in " << timer.elapsed() << " ms.\n";
    } catch (const AppError& e) {
        err << "mkdemodb: " << e.text() << "\n";
        return 1;
    }
    return 0;
}
