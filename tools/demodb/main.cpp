// mkdemodb: writes a demo installation (database and photos) for trying out the guard post.
#include "common/apperror.h"
#include "common/startmessages.h"
#include "guardpost/db/database.h"
#include "tools/demodb/demogen.h"
#include "tools/demodb/dump.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>
#include <optional>

int main(int argc, char* argv[]) {
    muteUnsetRuntimeDirWarning();
#ifndef Q_OS_WIN
    // Photos are drawn with fonts, which need a GUI platform; none has to be on screen. Windows
    // always has its own, and an installation there carries no other.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("mkdemodb"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes DIR/bd/mirtal.mdb (an SQLite database under the name the guard "
                       "post expects, or an Access file) and drawn photos in DIR/FOTO."));
    const QCommandLineOption helpOption = parser.addHelpOption();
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
    const QCommandLineOption formatOption(
        QStringLiteral("format"),
        QStringLiteral("sqlite (default) or jet: an Access (Jet 4) file as an installation has."),
        QStringLiteral("FORMAT"), QStringLiteral("sqlite"));
    const QCommandLineOption serverOption(
        QStringLiteral("server"),
        QStringLiteral("The server the Options row names (default: 127.0.0.1:3399)."),
        QStringLiteral("HOST:PORT"));
    const QCommandLineOption fromOption(
        QStringLiteral("from"),
        QStringLiteral("Convert the rows of an SQLite database of the schema into an Access file "
                       "instead of generating people; no photos. Implies --format jet."),
        QStringLiteral("FILE"));
    const QCommandLineOption passwordOption(
        QStringLiteral("password"),
        QStringLiteral("The Access file's database password (default: %1; the environment "
                       "keeps it out of the process list).")
            .arg(QLatin1String(DatabasePasswordVariable)),
        QStringLiteral("TEXT"));
    const QCommandLineOption dumpOption(
        QStringLiteral("dump"),
        QStringLiteral("Print the user tables of an Access file as JSON, read as the guard post "
                       "reads it (with --password for a file that has one), and write nothing."),
        QStringLiteral("FILE"));
    const QCommandLineOption jet3Option(
        QStringLiteral("jet3"),
        QStringLiteral("Write the Access file as Access 97 does (Jet 3: 2 KB pages, texts in "
                       "Windows-1251). Implies --format jet."));
    parser.addOptions({outOption, cardholdersOption, photosOption, seedOption, forceOption,
                       formatOption, serverOption, fromOption, passwordOption, dumpOption,
                       jet3Option});

    QTextStream out(stdout);
    QTextStream err(stderr);
    // Help and errors go to the console. Qt's own handling shows them in a message box on
    // Windows when it finds no console window, and a tool run from a script would wait for it.
    if (!parser.parse(app.arguments())) {
        err << "mkdemodb: " << parser.errorText() << "\n";
        return 2;
    }
    if (parser.isSet(helpOption)) {
        out << parser.helpText();
        return 0;
    }
    if (parser.isSet(dumpOption) && parser.value(dumpOption).startsWith(u'-')) {
        err << "mkdemodb: --dump wants the Access file to read, not \"" << parser.value(dumpOption)
            << "\"\n";
        return 2;
    }
    const QStringList stray = parser.positionalArguments();
    if (!stray.isEmpty()) {
        err << "mkdemodb: unexpected argument \"" << stray.constFirst()
            << "\" (mkdemodb --help lists the options)\n";
        return 2;
    }
    if (parser.isSet(dumpOption)) {
        const QString password = parser.isSet(passwordOption)
                                     ? parser.value(passwordOption)
                                     : qEnvironmentVariable(DatabasePasswordVariable);
        try {
            demodb::dumpAccessFile(parser.value(dumpOption), password, out);
        } catch (const AppError& e) {
            err << "mkdemodb: " << e.text() << "\n";
            return 1;
        }
        return 0;
    }
    // Errors return from main rather than exit(): `err` is written out when it is destroyed.
    auto number = [&](const QCommandLineOption& option, qint64 max) -> std::optional<qint64> {
        bool ok = false;
        const qint64 n = parser.value(option).toLongLong(&ok);
        if (!ok || n < 0 || n > max) {
            err << "mkdemodb: --" << option.names().constLast() << " wants a number from 0 to "
                << max << ", not \"" << parser.value(option) << "\"\n";
            return std::nullopt;
        }
        return n;
    };
    const std::optional<qint64> cardholders = number(cardholdersOption, 10'000'000);
    const std::optional<qint64> photos = number(photosOption, 100'000);
    const std::optional<qint64> seed = number(seedOption, 0xffffffffLL);
    if (!cardholders || !photos || !seed)
        return 2;
    demodb::Options options;
    options.outDir = parser.value(outOption);
    options.cardholders = int(*cardholders);
    options.photos = int(*photos);
    options.seed = quint32(*seed);
    options.force = parser.isSet(forceOption);
    const QString format = parser.value(formatOption).toLower();
    if (format != QLatin1String("sqlite") && format != QLatin1String("jet")) {
        err << "mkdemodb: --format wants sqlite or jet\n";
        return 2;
    }
    const bool converting = parser.isSet(fromOption);
    if (converting) {
        // Checked here so that the answer is in the tool's English, not the guard post's.
        QFile source(parser.value(fromOption));
        if (!QFileInfo(source).isFile()) {
            err << "mkdemodb: --from: no file " << source.fileName() << "\n";
            return 2;
        }
        if (!source.open(QIODevice::ReadOnly) ||
            source.read(16) != QByteArrayView("SQLite format 3\0", 16)) {
            err << "mkdemodb: --from: " << source.fileName() << " is not a readable SQLite file\n";
            return 2;
        }
    }
    if (converting && parser.isSet(formatOption) && format != QLatin1String("jet")) {
        err << "mkdemodb: --from writes an Access file (--format jet)\n";
        return 2;
    }
    const bool jet3 = parser.isSet(jet3Option);
    if (jet3 && parser.isSet(formatOption) && format != QLatin1String("jet")) {
        err << "mkdemodb: --jet3 writes an Access file (--format jet)\n";
        return 2;
    }
    options.format = converting || jet3 || format == QLatin1String("jet") ? demodb::Format::Jet
                                                                          : demodb::Format::Sqlite;
    if (jet3)
        options.jetVersion = jet::Version::Jet3;
    if (parser.isSet(serverOption)) {
        const QString server = parser.value(serverOption);
        const qsizetype colon = server.lastIndexOf(u':');
        bool ok = false;
        options.serverPort = colon > 0 ? server.mid(colon + 1).toInt(&ok) : 0;
        options.serverHost = server.left(colon);
        if (options.serverHost.startsWith(u'[') && options.serverHost.endsWith(u']'))
            options.serverHost = options.serverHost.mid(1, options.serverHost.size() - 2); // [::1]
        if (!ok || options.serverPort < 1 || options.serverPort > 65535) {
            err << "mkdemodb: --server wants HOST:PORT with a port from 1 to 65535\n";
            return 2;
        }
    }
    // The guard post's own variable: set for it, it must not stop an SQLite demo.
    if (parser.isSet(passwordOption))
        options.password = parser.value(passwordOption);
    else if (options.format == demodb::Format::Jet)
        options.password = qEnvironmentVariable(DatabasePasswordVariable);

    try {
        QElapsedTimer timer;
        timer.start();
        if (converting) {
            const demodb::Result r = demodb::convert(parser.value(fromOption), options);
            out << "Database: " << r.databasePath << " (Access)\n"
                << "Cardholders: " << r.cardholders << "\n"
                << "Server in Options: " << r.server << "\n"
                << "Done in " << timer.elapsed() << " ms.\n";
            return 0;
        }
        const demodb::Result r = demodb::generate(options);
        out << "Database: " << r.databasePath
            << (options.format == demodb::Format::Jet ? " (Access)" : " (SQLite)") << "\n"
            << "Photos:   " << r.photoFolder << " (" << r.photos << " files)\n"
            << "Cardholders: " << r.cardholders << " (" << r.guests << " guests, " << r.deleted
            << " withdrawn)\n"
            << "Server in Options: " << r.server << "\n\n"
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
