// bench_guardpost: builds a demo installation with 100,000 cardholders, runs every section in
// a process of its own and prints one table of figures, each beside its floor or baseline.
#include "apperror.h"
#include "benchapp.h"
#include "install.h"
#include "sections.h"

#include <QCommandLineParser>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef BENCH_BUILD_TYPE
#define BENCH_BUILD_TYPE "unknown"
#endif

namespace {

using namespace bench;

QTextStream out(stdout);
QTextStream err(stderr);

const QStringList AllSections = {QStringLiteral("protocol"), QStringLiteral("photos"),
                                 QStringLiteral("event"),    QStringLiteral("burst"),
                                 QStringLiteral("startup"),  QStringLiteral("timeclock"),
                                 QStringLiteral("soak"),     QStringLiteral("jet")};

QString cpuModel() {
    QFile f(QStringLiteral("/proc/cpuinfo"));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("model name"))
                return QString::fromLatin1(line.mid(line.indexOf(':') + 1).trimmed());
        }
    }
    return QStringLiteral("unknown CPU");
}

QProcessEnvironment childEnvironment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.qpa.*=false"));
    env.remove(QStringLiteral("POSTVIEW_DB_PASSWORD"));
    return env;
}

struct Parent {
    QString self;
    QString home;
    Installation inst;
    bool quick = false;
    int soakRecords = 20000;
    QList<Row> rows;

    QStringList childArguments(const QString& section) const {
        QStringList a{QStringLiteral("--section"), section, QStringLiteral("--installation"),
                      inst.folder};
        if (quick)
            a << QStringLiteral("--quick");
        a << QStringLiteral("--soak-records") << QString::number(soakRecords);
        return a;
    }

    bool runSection(const QString& section) {
        QProcess p;
        p.setProcessEnvironment(childEnvironment(home));
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.setWorkingDirectory(inst.folder);
        p.start(self, childArguments(section));
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode()) {
            err << "section " << section << " failed (exit " << p.exitCode() << ")\n";
            return false;
        }
        for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
            if (!line.startsWith("ROW\t"))
                continue;
            const QStringList f = QString::fromUtf8(line).split(u'\t');
            rows << Row{f.value(1), f.value(2), f.value(3), f.value(4), f.value(5)};
        }
        return true;
    }

    // Process start to the moment the child reports; `arguments` are the guard post's own.
    Stats timeStarts(const QString& kind, const QStringList& arguments, int runs) {
        Stats s;
        for (int i = 0; i < runs; ++i) {
            QProcess p;
            p.setProcessEnvironment(childEnvironment(home));
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.setWorkingDirectory(inst.folder);
            const qint64 t0 = nowNs();
            p.start(self, QStringList{QStringLiteral("--startup"), kind} + arguments);
            p.waitForFinished(60000);
            const QByteArray output = p.readAllStandardOutput();
            const qsizetype at = output.indexOf("SHOWN ");
            if (at < 0)
                throw AppError(QStringLiteral("start-up %1 reported nothing").arg(kind));
            const qint64 shown = output.mid(at + 6).trimmed().split('\n').value(0).toLongLong();
            s.add(double(shown - t0) / 1000.0);
        }
        return s;
    }

    bool runStartup(int runs) {
        try {
            const Stats bare = timeStarts(QStringLiteral("bare"), {}, runs);
            const Stats login = timeStarts(QStringLiteral("login"), {}, runs);
            const Stats admitted = timeStarts(QStringLiteral("admitted"),
                                              {QStringLiteral("all"), inst.guardPass}, runs);
            const QString base =
                QStringLiteral("a bare Qt dialog program %1").arg(ms(bare.median(), 1));
            rows << Row{QStringLiteral("start-up: program start → login dialog shown (%1 "
                                       "cardholders, %2 starts)")
                            .arg(inst.cardholders)
                            .arg(runs),
                        QStringLiteral("median %1, max %2")
                            .arg(ms(login.median(), 1), ms(login.percentile(100), 1)),
                        base,
                        times(login.median() / bare.median()),
                        {}};
            rows << Row{QStringLiteral("start-up with the password as argument → guard admitted"),
                        QStringLiteral("median %1, max %2")
                            .arg(ms(admitted.median(), 1), ms(admitted.percentile(100), 1)),
                        base,
                        times(admitted.median() / bare.median()),
                        {}};
            return true;
        } catch (const AppError& e) {
            err << "start-up: " << e.text() << "\n";
            return false;
        }
    }

    // The guard post on the same installation written as an Access file: its own figures,
    // and the event, burst and start-up figures beside the SQLite ones of this run.
    bool runJet(int startups) {
        Parent access = *this;
        access.rows.clear();
        try {
            access.inst = buildJetInstallation(inst, inst.folder + QStringLiteral("/access"));
        } catch (const AppError& e) {
            err << "jet: " << e.text() << "\n";
            return false;
        }
        bool ok = access.runSection(QStringLiteral("jetcheck"));
        ok = access.runSection(QStringLiteral("event")) && ok;
        ok = access.runSection(QStringLiteral("burst")) && ok;
        ok = access.runStartup(startups) && ok;
        static const QRegularExpression number(QStringLiteral("([0-9]+(\\.[0-9]+)?) (ms|MB)"));
        for (Row r : access.rows) {
            for (const Row& sqlite : rows) {
                if (sqlite.figure != r.figure)
                    continue;
                r.baseline = QStringLiteral("SQLite: ") + sqlite.measured +
                             (r.figure.startsWith(QLatin1String("peak memory"))
                                  ? QStringLiteral("; ") + r.baseline
                                  : QString());
                const QRegularExpressionMatch a = number.match(r.measured);
                const QRegularExpressionMatch b = number.match(sqlite.measured);
                if (a.hasMatch() && b.hasMatch() && a.captured(3) == b.captured(3))
                    r.ratio = times(a.captured(1).toDouble() / b.captured(1).toDouble());
                if (r.figure.startsWith(QLatin1String("event to screen:")))
                    r.aim = QStringLiteral("≤ ×1.5 of SQLite");
            }
            if (!r.figure.startsWith(QLatin1String("Access file")))
                r.figure = QStringLiteral("Access file: ") + r.figure;
            rows << r;
        }
        return ok;
    }

    void printTable(const QString& heading) {
        out << heading << "\n\n";
        out << "| Figure | Measured | Floor / baseline | Ratio | Aim |\n";
        out << "|---|---|---|---|---|\n";
        for (const Row& r : rows)
            out << "| " << r.figure << " | " << r.measured << " | " << r.baseline << " | "
                << r.ratio << " | " << r.aim << " |\n";
        out.flush();
    }
};

int runChild(const QString& section, const QString& folder, const Settings& s) {
    if (section == QLatin1String("protocol"))
        return protocolSection(s);
    if (section == QLatin1String("photos"))
        return photoSection(s);
    if (section == QLatin1String("timeclock"))
        return timeClockSection(s);
    const Installation inst = readInstallation(folder);
    if (section == QLatin1String("event"))
        return eventSection(s, inst);
    if (section == QLatin1String("burst"))
        return burstSection(s, inst);
    if (section == QLatin1String("soak"))
        return soakSection(s, inst);
#ifdef POSTVIEW_HAVE_JET
    if (section == QLatin1String("jetcheck"))
        return jetCheckSection(s, inst);
#endif
    throw AppError(QStringLiteral("unknown section %1").arg(section));
}

// The offscreen platform tells what it cannot do (size hints, opacity) every time; no finding.
QtMessageHandler previousHandler = nullptr;

void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QLatin1String("This plugin does not support")))
        return;
    if (previousHandler)
        previousHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

} // namespace

int main(int argc, char** argv) {
    previousHandler = qInstallMessageHandler(quietMessages);
    if (argc >= 3 && std::strcmp(argv[1], "--startup") == 0) {
        const QByteArray kind = argv[2];
        const StartupKind k = kind == "bare"    ? StartupKind::BareDialog
                              : kind == "login" ? StartupKind::LoginDialog
                                                : StartupKind::Admitted;
        // The guard post's own arguments follow.
        return startupChild(k, argc - 2, argv + 2);
    }
    if (argc == 5 && std::strcmp(argv[1], "--write-access") == 0) {
        QCoreApplication app(argc, argv);
        try {
            return writeAccessChild(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]),
                                    std::strcmp(argv[4], "in-place") == 0);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "--write-access: %s\n", e.what());
            return 1;
        }
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApp app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Prints the guard post's and the time clock's figures in one table."));
    parser.addHelpOption();
    const QCommandLineOption cardholdersOption(
        QStringLiteral("cardholders"), QStringLiteral("Cardholders in the database (100000)."),
        QStringLiteral("N"), QStringLiteral("100000"));
    const QCommandLineOption sectionsOption(
        QStringLiteral("sections"),
        QStringLiteral("Comma-separated sections to run (all): ") + AllSections.join(u','),
        QStringLiteral("LIST"), AllSections.join(u','));
    const QCommandLineOption quickOption(QStringLiteral("quick"),
                                         QStringLiteral("Few repetitions: a check that it runs."));
    const QCommandLineOption installationOption(
        QStringLiteral("installation"),
        QStringLiteral("Use the installation built earlier in DIR (kept with --keep)."),
        QStringLiteral("DIR"));
    const QCommandLineOption keepOption(QStringLiteral("keep"),
                                        QStringLiteral("Build the installation in DIR and keep "
                                                       "it."),
                                        QStringLiteral("DIR"));
    const QCommandLineOption sectionOption(QStringLiteral("section"),
                                           QStringLiteral("Run one section (used by the parent)."),
                                           QStringLiteral("NAME"));
    const QCommandLineOption soakOption(
        QStringLiteral("soak-records"),
        QStringLiteral("Records of the shift-long run (20000); a real shift is a few thousand."),
        QStringLiteral("N"), QStringLiteral("20000"));
    parser.addOptions({cardholdersOption, sectionsOption, quickOption, installationOption,
                       keepOption, sectionOption, soakOption});
    parser.process(app);

    Settings settings;
    settings.quick = parser.isSet(quickOption);
    settings.soakRecords = std::max(100, parser.value(soakOption).toInt());
    try {
        if (parser.isSet(sectionOption))
            return runChild(parser.value(sectionOption), parser.value(installationOption),
                            settings);

        Parent parent;
        parent.self = QCoreApplication::applicationFilePath();
        parent.quick = settings.quick;
        parent.soakRecords = settings.soakRecords;
        QTemporaryDir temp;
        parent.home = temp.filePath(QStringLiteral("home"));
        QDir().mkpath(parent.home + QStringLiteral("/config"));

        const QStringList sections = parser.value(sectionsOption).split(u',', Qt::SkipEmptyParts);
        const bool needsInstallation = std::any_of(sections.begin(), sections.end(), [](auto& s) {
            return s != QLatin1String("protocol") && s != QLatin1String("photos") &&
                   s != QLatin1String("timeclock");
        });
        if (parser.isSet(installationOption)) {
            parent.inst = readInstallation(QDir(parser.value(installationOption)).absolutePath());
        } else if (needsInstallation) {
            const QString folder = parser.isSet(keepOption)
                                       ? QDir(parser.value(keepOption)).absolutePath()
                                       : temp.filePath(QStringLiteral("installation"));
            const int cardholders = parser.value(cardholdersOption).toInt();
            err << "Building an installation with " << cardholders << " cardholders in " << folder
                << " ...\n";
            err.flush();
            const qint64 t0 = nowNs();
            parent.inst =
                buildInstallation(folder, cardholders, std::max(settings.burstPeople, 1000));
            err << "... built in " << double(nowNs() - t0) / 1e9 << " s\n";
        } else {
            parent.inst.folder = temp.path();
        }

        bool ok = true;
        for (const QString& section : sections) {
            err << "Running " << section << " ...\n";
            err.flush();
            if (section == QLatin1String("startup"))
                ok = parent.runStartup(settings.quick ? 3 : settings.startups) && ok;
            else if (section == QLatin1String("jet"))
                ok = parent.runJet(settings.quick ? 3 : settings.startups) && ok;
            else
                ok = parent.runSection(section) && ok;
        }
        const QString heading =
            QStringLiteral("Benchmarks of %1 (%2 build, Qt %3): %4, %5 CPUs (nproc), %6")
                .arg(QDate::currentDate().toString(Qt::ISODate), QLatin1String(BENCH_BUILD_TYPE),
                     QLatin1String(qVersion()), cpuModel())
                .arg(QThread::idealThreadCount())
                .arg(settings.quick ? QStringLiteral("quick run") : QStringLiteral("full run"));
        parent.printTable(heading);
        return ok ? 0 : 1;
    } catch (const AppError& e) {
        err << "bench_guardpost: " << e.text() << "\n";
        return 1;
    }
}
