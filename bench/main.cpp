// bench_guardpost: builds a demo installation with 100,000 cardholders, runs every section in
// a process of its own and prints one table of figures, each beside its floor or baseline and
// its aim. Sections that draw run on the X display of DISPLAY (scripts/bench.sh starts a
// private Xvfb), the others offscreen.
#include "bench/benchapp.h"
#include "bench/install.h"
#include "bench/scale.h"
#include "bench/sections.h"
#include "bench/xdisplay.h"
#include "common/apperror.h"
#include "common/widgets/colours.h"

#include <QCommandLineParser>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTime>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef BENCH_BUILD_TYPE
// Stands in when the build system passes no build type; the table's heading then reads "unknown
// build".
#define BENCH_BUILD_TYPE "unknown"
#endif

namespace {

using namespace bench;

// The table goes to stdout and progress to stderr, so the table can be redirected alone. Both
// streams buffer: text on err appears at a flush or at exit, which is why flushes come before long
// work, ahead of what children write straight to the same stderr.
QTextStream out(stdout);
QTextStream err(stderr);

// In the order they run. A new section is a name here, a line in runChild() and, when it draws,
// a name in DrawingSections.
const QStringList DefaultSections = {QStringLiteral("protocol"),  QStringLiteral("photos"),
                                     QStringLiteral("event"),     QStringLiteral("memory"),
                                     QStringLiteral("burst"),     QStringLiteral("startup"),
                                     QStringLiteral("timeclock"), QStringLiteral("soak"),
                                     QStringLiteral("million"),   QStringLiteral("jet")};
// Run only when asked for.
const QStringList OptInSections = {QStringLiteral("scale")};
const QStringList DrawingSections = {QStringLiteral("event"), QStringLiteral("memory"),
                                     QStringLiteral("burst"), QStringLiteral("timeclock"),
                                     QStringLiteral("soak"),  QStringLiteral("jetcheck")};
// Sections that need no installation.
const QStringList StandaloneSections = {QStringLiteral("protocol"), QStringLiteral("photos"),
                                        QStringLiteral("timeclock"), QStringLiteral("million")};

QString cpuModel() {
    // Files under /proc report a size of 0, so the text is read whole with readAll() instead of
    // looping until atEnd().
    QFile f(QStringLiteral("/proc/cpuinfo"));
    if (f.open(QIODevice::ReadOnly)) {
        // The kernel repeats the block for each logical CPU, so the first match is enough. On
        // processors whose block has no "model name" the loop runs out and the fallback below is
        // given.
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("model name"))
                return QString::fromLatin1(line.mid(line.indexOf(':') + 1).trimmed());
        }
    }
    return QStringLiteral("unknown CPU");
}

// Tells only that DISPLAY is set and not empty; no connection is tried, so a stale value still
// counts as a display.
bool haveDisplay() {
    return !qEnvironmentVariable("DISPLAY").isEmpty();
}

QProcessEnvironment childEnvironment(const QString& home, bool draws) {
    // Starts from this process's environment, in which main() may have set QT_QPA_PLATFORM to
    // offscreen for itself. The platform is therefore always overwritten below; otherwise a
    // drawing child would inherit offscreen.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               draws && haveDisplay() ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    // Home, settings and cache lie in the run's temporary folder, so a child neither reads nor
    // changes those of the user who started the benchmark.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.qpa.*=false"));
    // A database password set in the user's shell must not reach the programs measured here, which
    // work on the demo installation.
    env.remove(QStringLiteral("POSTVIEW_DB_PASSWORD"));
    return env;
}

// A figure in a row's text: its number and its unit.
const QRegularExpression& figureNumber() {
    // Group 1 is the number, group 2 its decimals and group 3 the unit, so callers read 1 and 3.
    // From "median 12.5 ms, max 20 ms" come 12.5 and 20, both in ms; figures in µs do not match.
    // Static, so the pattern is built once.
    static const QRegularExpression number(QStringLiteral("([0-9]+(\\.[0-9]+)?) (ms|MB)"));
    return number;
}

// The first two figures of `measured` against those of `against`, in order ("×1.10 / ×1.25"
// for a median and a p99).
QString ratiosOf(const QString& measured, const QString& against) {
    QStringList out;
    auto a = figureNumber().globalMatch(measured);
    auto b = figureNumber().globalMatch(against);
    while (a.hasNext() && b.hasNext() && out.size() < 2) {
        const QRegularExpressionMatch x = a.next(), y = b.next();
        if (x.captured(3) == y.captured(3) && y.captured(1).toDouble() > 0)
            out << times(x.captured(1).toDouble() / y.captured(1).toDouble());
    }
    return out.join(QStringLiteral(" / "));
}

// The admitted window's notes field, in its own colour: more of it than text's edges can hold.
constexpr int AdmittedPixels = 2000;
// Its colours: as drawn, and dimmed (40 % over the window's ground) while the link is down,
// which it is at the start when no server answers.
QList<QRgb> notesColours() {
    auto dimmed = [](int over, int under) { return int(0.4 * over + 0.6 * under); };
    const QColor e = colours::EditBackground, b = colours::Background;
    return {e.rgb(), qRgb(dimmed(e.red(), b.red()), dimmed(e.green(), b.green()),
                          dimmed(e.blue(), b.blue()))};
}

// A figure of another process's /proc/<pid>/status, in MB.
double processMb(qint64 pid, const char* key) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray wanted = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// The CPU time a process has used, in clock ticks.
qint64 cpuTicks(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // After the command's name in parentheses: state, then utime and stime are the 12th and
    // 13th fields.
    const QList<QByteArray> f2 = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return f2.value(11).toLongLong() + f2.value(12).toLongLong();
}

// Until the process has used no CPU for a second (at most a minute): its start-up's work,
// the cardholders' reading included, is done.
void waitIdle(qint64 pid) {
    qint64 last = cpuTicks(pid);
    int still = 0;
    for (int i = 0; i < 600 && still < 10; ++i) {
        QThread::msleep(100);
        const qint64 now = cpuTicks(pid);
        still = now == last ? still + 1 : 0;
        last = now;
    }
}

// The caption of the post "all"'s window: the post's name.
QString postCaption(const Installation& inst) {
    const QString name = QStringLiteral("bench-caption");
    QString caption;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(inst.twin.isEmpty() ? inst.database : inst.twin);
        QSqlQuery q(db);
        if (db.open() &&
            q.exec(QStringLiteral("SELECT Name FROM ListPost WHERE "
                                  "LoginParam='all'")) &&
            q.next())
            caption = q.value(0).toString();
    }
    QSqlDatabase::removeDatabase(name);
    if (caption.isEmpty())
        throw AppError(QStringLiteral("no post \"all\" in %1").arg(inst.database));
    return caption;
}

Installation build(const QString& folder, int cardholders, int photos, int large, int paced = 0);

struct Parent {
    QString self;
    QString home;
    QString temp;
    Installation inst;
    QStringList passOn; // options every section child gets
    int children = 0;   // processes started so far, for their folders' names
    QList<Row> rows;

    bool runSection(const QString& section, const QString& folder, const QStringList& extra = {}) {
        QProcess p;
        // A temporary folder of its own: what an Access file's copy takes is the section's.
        const QString tmp =
            QDir(temp).filePath(QStringLiteral("tmp-%1-%2").arg(section).arg(++children));
        QDir().mkpath(tmp);
        const auto removeTmp = qScopeGuard([tmp] { QDir(tmp).removeRecursively(); });
        QProcessEnvironment env = childEnvironment(home, DrawingSections.contains(section));
        env.insert(QStringLiteral("TMPDIR"), tmp);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.setWorkingDirectory(folder);
        p.start(self, QStringList{QStringLiteral("--section"), section,
                                  QStringLiteral("--installation"), folder} +
                          passOn + extra);
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode()) {
            err << "section " << section << " failed (exit " << p.exitCode() << ")\n";
            return false;
        }
        collect(p.readAllStandardOutput());
        return true;
    }

    // The receiving end of the row format: a line "ROW", then figure, measured, baseline, ratio
    // and aim, separated by tabs. Other output is skipped. A tab or line break inside a field
    // would shift or cut the row, while missing trailing fields become empty.
    void collect(const QByteArray& output) {
        for (const QByteArray& line : output.split('\n')) {
            if (!line.startsWith("ROW\t"))
                continue;
            const QStringList f = QString::fromUtf8(line).split(u'\t');
            rows << Row{f.value(1), f.value(2), f.value(3), f.value(4), f.value(5)};
        }
    }

    // Program start to the first pixels of its window on the X server, `runs` times.
    Stats timeStarts(const QString& program, const QStringList& arguments, const QString& folder,
                     const QString& caption, int runs) {
        Stats s;
        int failed = 0;
        while (s.count() < runs) {
            const qint64 ns =
                timeToFirstPixels(program, arguments, folder, childEnvironment(home, true), caption,
                                  {colours::Background.rgb()});
            if (ns)
                s.add(double(ns) / 1000.0);
            else if (++failed > 3)
                throw AppError(QStringLiteral("%1 showed no \"%2\"").arg(program, caption));
            else
                err << "start-up: no \"" << caption << "\" seen; started again\n";
        }
        return s;
    }

    // The bare Qt box's start, the start-ups' floor; taken once a run.
    Stats bareBox;
    const Stats& bareBoxStarts(int runs) {
        if (!bareBox.count())
            bareBox = timeStarts(self, {QStringLiteral("--bare-box")}, temp,
                                 QStringLiteral("bench box"), runs);
        return bareBox;
    }

    QString bareBoxText() const {
        return QStringLiteral("a bare Qt box program, the same way: %1")
            .arg(ms(bareBox.median(), 1));
    }

    bool runStartup(int runs) {
        if (!haveDisplay()) {
            err << "start-up: no X display (DISPLAY): skipped; scripts/bench.sh starts one\n";
            return true;
        }
        try {
            const QString dir = QCoreApplication::applicationDirPath();
            const Stats& bare = bareBoxStarts(runs);
            const Stats login = timeStarts(dir + QStringLiteral("/../guardpost/Postview"), {},
                                           inst.folder, QStringLiteral("Уровень доступа"), runs);
            const Stats clock = timeStarts(dir + QStringLiteral("/../timeclock/Client"), {}, temp,
                                           QStringLiteral(" Учет рабочего времени "), runs);
            auto row = [&](const QString& figure, const Stats& s) {
                rows << Row{
                    figure,
                    QStringLiteral("median %1, max %2")
                        .arg(ms(s.median(), 1), ms(s.percentile(100), 1)),
                    bareBoxText(), times(s.median() / bare.median()),
                    aim(QStringLiteral("≤ 2 × the bare box"), s.median() <= 2 * bare.median())};
            };
            row(QStringLiteral("start-up: Postview started → the login dialog's first pixels on "
                               "the X server (the real binary, %1 cardholders, %2 starts)")
                    .arg(inst.cardholders)
                    .arg(runs),
                login);
            row(QStringLiteral("start-up: Client (time clock) started → its box's first pixels "
                               "on the X server (%1 starts)")
                    .arg(runs),
                clock);
            return runAdmitted(inst, runs);
        } catch (const AppError& e) {
            err << "start-up: " << e.text() << "\n";
            return false;
        }
    }

    // The real Postview started as a post's desk starts it, with the post and the guard's
    // password on the command line, until the admitted window's first pixels: its panel's
    // notes field, which is not drawn before the password has been checked. The last start
    // is left running until it is idle (the cardholders read), for its peak memory.
    bool runAdmitted(const Installation& where, int runs) {
        if (!haveDisplay())
            return true;
        try {
            const Stats& bare = bareBoxStarts(runs);
            const QString program =
                QCoreApplication::applicationDirPath() + QStringLiteral("/../guardpost/Postview");
            const QString caption = postCaption(where);
            const bool access = !where.twin.isEmpty();
            // When the server last wrote the Access file: a file written in the last seconds
            // is judged by its pages' signatures, a scan more on each side of the login's pick.
            auto writtenAgo = [&](int seconds) {
                QFile file(where.database);
                if (!file.open(QIODevice::ReadWrite) ||
                    !file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds),
                                      QFileDevice::FileModificationTime))
                    throw AppError(QStringLiteral("cannot set the time of %1").arg(where.database));
            };
            double peakShown = 0, peakRead = 0, rssRead = 0, idleAfter = 0;
            QString copy;
            // `fresh`: the file written just before each start, as while the server writes its
            // event log into it; otherwise an hour before, as at a quiet post's start.
            auto series = [&](bool fresh) {
                Stats starts;
                int failed = 0;
                if (access && !fresh)
                    writtenAgo(3600);
                while (starts.count() < runs) {
                    if (fresh)
                        writtenAgo(0);
                    const bool last = starts.count() == runs - 1 && !fresh;
                    const QString tmp =
                        QDir(temp).filePath(QStringLiteral("start-%1").arg(++children));
                    QDir().mkpath(tmp);
                    const auto removeTmp = qScopeGuard([tmp] { QDir(tmp).removeRecursively(); });
                    QProcessEnvironment env = childEnvironment(home, true);
                    env.insert(QStringLiteral("TMPDIR"), tmp);
                    const qint64 ns = timeToFirstPixels(
                        program, {QStringLiteral("all"), where.guardPass}, where.folder, env,
                        caption, notesColours(), 120000, AdmittedPixels, [&](qint64 pid) {
                            if (!last)
                                return;
                            peakShown = processMb(pid, "VmHWM");
                            const qint64 t0 = nowNs();
                            waitIdle(pid);
                            idleAfter = double(nowNs() - t0) / 1000.0;
                            peakRead = processMb(pid, "VmHWM");
                            rssRead = processMb(pid, "VmRSS");
                            copy = copyWhere(pid);
                        });
                    if (ns)
                        starts.add(double(ns) / 1000.0);
                    else if (++failed > 3)
                        throw AppError(QStringLiteral("no admitted window \"%1\"").arg(caption));
                    else
                        err << "start-up: no admitted window seen; started again\n";
                }
                return starts;
            };
            const Stats starts = series(false);
            rows << Row{QStringLiteral("start-up: Postview started with the post and the "
                                       "password → the admitted window's first pixels on the X "
                                       "server (the real binary, %1 cardholders, %2 starts)")
                            .arg(where.cardholders)
                            .arg(runs),
                        QStringLiteral("median %1, max %2%3")
                            .arg(ms(starts.median(), 1), ms(starts.percentile(100), 1))
                            .arg(access ? QStringLiteral(" (the file last written an hour before)")
                                        : QString()),
                        bareBoxText(), times(starts.median() / bare.median()),
                        // The Access file's cardholders are read after the start: the guard is let
                        // in once the password's rows are picked out of it.
                        access ? aim(QStringLiteral("≤ 300 ms"), starts.percentile(100) <= 300000)
                               : aim(QStringLiteral("≤ 2 × the bare box"),
                                     starts.median() <= 2 * bare.median())};
            if (access) {
                const Stats fresh = series(true);
                rows << Row{
                    QStringLiteral("the same, %1 cardholders, the file written just before each "
                                   "start (as while the server writes its event log into it)")
                        .arg(where.cardholders),
                    QStringLiteral("median %1, max %2")
                        .arg(ms(fresh.median(), 1), ms(fresh.percentile(100), 1)),
                    QStringLiteral("written an hour before: median %1").arg(ms(starts.median(), 1)),
                    times(fresh.median() / starts.median()),
                    aim(QStringLiteral("≤ 300 ms"), fresh.percentile(100) <= 300000)};
            }
            rows << Row{QStringLiteral("peak memory (VmHWM) of Postview started with the post "
                                       "and the password, %1 cardholders: at the admitted "
                                       "window's first pixels, and once idle (the cardholders "
                                       "read)")
                            .arg(where.cardholders),
                        QStringLiteral("%1 MB, once idle %2 MB (%3 after)")
                            .arg(peakShown, 0, 'f', 1)
                            .arg(peakRead, 0, 'f', 1)
                            .arg(ms(idleAfter, 0)),
                        QStringLiteral("resident once idle %1 MB; %2")
                            .arg(rssRead, 0, 'f', 1)
                            .arg(access ? copy
                                        : QStringLiteral("the SQLite file read in place, no "
                                                         "copy")),
                        {},
                        aim(QStringLiteral("< 100 MB"), peakRead < 100)};
            return true;
        } catch (const AppError& e) {
            err << "start-up: " << e.text() << "\n";
            return false;
        }
    }

    // Rows of the same installation as an Access file, each beside the SQLite row of the same
    // figure, their aims judged on their own floors.
    void addAccessRows(const QList<Row>& accessRows) {
        const QRegularExpression& number = figureNumber();
        for (Row r : accessRows) {
            for (const Row& sqlite : rows) {
                if (sqlite.figure != r.figure)
                    continue;
                r.baseline = QStringLiteral("SQLite: ") + sqlite.measured +
                             (r.baseline.isEmpty() ? QString() : QStringLiteral("; ") + r.baseline);
                const QRegularExpressionMatch a = number.match(r.measured);
                const QRegularExpressionMatch b = number.match(sqlite.measured);
                if (a.hasMatch() && b.hasMatch() && a.captured(3) == b.captured(3))
                    r.ratio = times(a.captured(1).toDouble() / b.captured(1).toDouble()) +
                              QStringLiteral(" of SQLite") +
                              (r.ratio.isEmpty() ? QString() : QStringLiteral("; ") + r.ratio);
                break;
            }
            if (!r.figure.startsWith(QLatin1String("Access file")))
                r.figure = QStringLiteral("Access file: ") + r.figure;
            rows << r;
        }
    }

    // The login and an event at 1,000,000 cardholders, and the admitted start-ups there, from
    // the SQLite file and from the same rows as an Access file.
    bool runMillion(int startups) {
        const QString folder = QDir(temp).filePath(QStringLiteral("million"));
        const auto remove = qScopeGuard([folder] { QDir(folder).removeRecursively(); });
        const Installation million = build(folder, 1000000, 100, 0);
        bool ok = runSection(QStringLiteral("million"), folder);
        ok = runAdmitted(million, startups) && ok;
#ifdef POSTVIEW_HAVE_JET
        if (haveDisplay()) {
            Parent access = *this;
            access.rows.clear();
            try {
                err << "Writing the same as an Access file ...\n";
                err.flush();
                const qint64 t0 = nowNs();
                const Installation jet =
                    buildJetInstallation(million, folder + QStringLiteral("/access"));
                err << "... written in " << double(nowNs() - t0) / 1e9 << " s\n";
                ok = access.runAdmitted(jet, startups) && ok;
            } catch (const AppError& e) {
                err << "million: " << e.text() << "\n";
                ok = false;
            }
            addAccessRows(access.rows);
        }
#endif
        return ok;
    }

    // A section with the strip of recent events off, then ticked on (`mode` "off", "on" or
    // "both"); each row with the strip on beside the same row with it off.
    bool runWithStrip(const QString& section, const QString& folder, const QString& mode) {
        bool ok = true;
        const qsizetype first = rows.size();
        if (mode != QLatin1String("on"))
            ok = runSection(section, folder);
        if (mode == QLatin1String("off"))
            return ok;
        Parent on = *this;
        on.rows.clear();
        ok = on.runSection(section, folder,
                           {QStringLiteral("--recent-events"), QStringLiteral("on"),
                            QStringLiteral("--paced-set"), QStringLiteral("1")}) &&
             ok;
        for (Row r : on.rows) {
            // The same figure up to its details: the strip leaves the photo a smaller box.
            const QString name = r.figure.section(u'(', 0, 0);
            for (qsizetype i = first; i < rows.size(); ++i) {
                const Row& off = rows[i];
                if (off.figure.section(u'(', 0, 0) != name)
                    continue;
                r.baseline = QStringLiteral("strip off: %1; %2").arg(off.measured, r.baseline);
                r.ratio = ratiosOf(r.measured, off.measured) + QStringLiteral(" of strip off") +
                          (r.ratio.isEmpty() ? QString() : QStringLiteral("; ") + r.ratio);
                break;
            }
            r.figure = QStringLiteral("strip of recent events on: ") + r.figure;
            rows << r;
        }
        return ok;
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
        bool ok = access.runSection(QStringLiteral("jetcheck"), access.inst.folder);
        ok = access.runSection(QStringLiteral("event"), access.inst.folder,
                               {QStringLiteral("--paced-set"), QStringLiteral("2")}) &&
             ok;
        ok = access.runSection(QStringLiteral("burst"), access.inst.folder) && ok;
        ok = access.runStartup(startups) && ok;
        addAccessRows(access.rows);
        return ok;
    }

    void printHeading(const QString& heading) {
        out << heading << "\n\n";
        out << "| Figure | Measured | Floor / baseline | Ratio | Aim |\n";
        out << "|---|---|---|---|---|\n";
        out.flush();
    }

    qsizetype printed = 0;
    void printNewRows() {
        for (; printed < rows.size(); ++printed) {
            const Row& r = rows[printed];
            out << "| " << r.figure << " | " << r.measured << " | " << r.baseline << " | "
                << r.ratio << " | " << r.aim << " |\n";
        }
        out.flush();
    }
};

int runChild(const QString& section, const QString& folder, const Settings& s) {
    // Runs in the child; the result becomes its exit code, which runSection() checks. These three
    // sections return before readInstallation(), because their folder may be an empty temporary
    // one.
    if (section == QLatin1String("protocol"))
        return protocolSection(s);
    if (section == QLatin1String("photos"))
        return photoSection(s);
    if (section == QLatin1String("timeclock"))
        return timeClockSection(s);
    const Installation inst = readInstallation(folder);
    if (section == QLatin1String("event"))
        return eventSection(s, inst);
    if (section == QLatin1String("memory"))
        return memorySection(s, inst);
    if (section == QLatin1String("burst"))
        return burstSection(s, inst);
    if (section == QLatin1String("soak"))
        return soakSection(s, inst);
    // Listed among the standalone sections, yet it reads an installation: main() builds a separate
    // one for it and passes that folder.
    if (section == QLatin1String("million"))
        return millionSection(s, inst);
#ifdef POSTVIEW_HAVE_JET
    if (section == QLatin1String("jetcheck"))
        return jetCheckSection(s, inst);
#endif
    // Reached also by "startup", "jet" and "scale", which the parent carries out itself. main()
    // turns the exception into exit code 1.
    throw AppError(QStringLiteral("unknown section %1").arg(section));
}

// The offscreen platform tells what it cannot do (size hints, opacity) every time; no finding.
QtMessageHandler previousHandler = nullptr;

void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QLatin1String("This plugin does not support")))
        return;
    // The handler is installed before main() has stored the previous one, so this pointer can
    // still be null; the message then goes to stderr, away from the rows on stdout.
    if (previousHandler)
        previousHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

Installation build(const QString& folder, int cardholders, int photos, int large, int paced) {
    err << "Building an installation with " << cardholders << " cardholders in " << folder
        << " ...\n";
    err.flush();
    const qint64 t0 = nowNs();
    Installation inst = buildInstallation(folder, cardholders, photos, large, paced);
    err << "... built in " << double(nowNs() - t0) / 1e9 << " s\n";
    return inst;
}

} // namespace

int main(int argc, char** argv) {
    // A peer that went away (the X server's side of a probe, a guard post) is an error to
    // handle, not the end of the run.
    std::signal(SIGPIPE, SIG_IGN);
    previousHandler = qInstallMessageHandler(quietMessages);
    if (argc >= 2 && std::strcmp(argv[1], "--feeder") == 0)
        return feederMain();
    if (argc >= 2 && std::strcmp(argv[1], "--bare-box") == 0)
        return bareBoxChild(argc, argv);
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
    auto number = [](const char* name, const char* text, int value) {
        return QCommandLineOption(QLatin1String(name),
                                  QStringLiteral("%1 (%2).").arg(QLatin1String(text)).arg(value),
                                  QStringLiteral("N"), QString::number(value));
    };
    const Settings defaults;
    const QCommandLineOption cardholdersOption =
        number("cardholders", "Cardholders in the database", 100000);
    const QCommandLineOption sectionsOption(
        QStringLiteral("sections"),
        QStringLiteral("Comma-separated sections to run (%1); also: %2.")
            .arg(DefaultSections.join(u','), OptInSections.join(u',')),
        QStringLiteral("LIST"), DefaultSections.join(u','));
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
    const QCommandLineOption stripOption(
        QStringLiteral("recent-events"),
        QStringLiteral("The strip of recent events in the event and burst sections: off, on "
                       "(ticked once the guard is admitted) or both, each row twice (both)."),
        QStringLiteral("MODE"), QStringLiteral("both"));
    const QCommandLineOption sectionOption(QStringLiteral("section"),
                                           QStringLiteral("Run one section (used by the parent)."),
                                           QStringLiteral("NAME"));
    const QCommandLineOption soakOption =
        number("soak-records", "Records of the shift-long run; a real shift is a few thousand",
               defaults.soakRecords);
    const QCommandLineOption paceOption =
        number("pace-ms", "Milliseconds between two records at a door", defaults.paceMs);
    const QCommandLineOption pacedOption =
        number("paced-records", "Records of each kind (new, returning) at a door's pace",
               defaults.pacedRecords);
    const QCommandLineOption setOption = number(
        "paced-set", "Which set of unseen people the paced part shows (used by the parent)", 0);
    const QCommandLineOption postsOption =
        number("posts", "Guard posts of the large site (scale)", defaults.posts);
    const QCommandLineOption rateOption =
        number("site-rate", "Records a second at the large site (scale)", defaults.siteRate);
    const QCommandLineOption secondsOption =
        number("site-seconds", "Seconds the large site runs (scale)", defaults.siteSeconds);
    parser.addOptions({cardholdersOption, sectionsOption, quickOption, installationOption,
                       keepOption, stripOption, sectionOption, soakOption, paceOption, pacedOption,
                       setOption, postsOption, rateOption, secondsOption});
    parser.process(app);

    Settings settings;
    settings.quick = parser.isSet(quickOption);
    const QString stripMode = parser.value(stripOption);
    if (!QStringList{QStringLiteral("off"), QStringLiteral("on"), QStringLiteral("both")}.contains(
            stripMode)) {
        err << "bench_guardpost: --recent-events is off, on or both\n";
        return 1;
    }
    settings.recentEvents = stripMode == QLatin1String("on");
    settings.soakRecords = std::max(100, parser.value(soakOption).toInt());
    settings.paceMs = std::max(10, parser.value(paceOption).toInt());
    settings.pacedRecords = std::max(1, parser.value(pacedOption).toInt());
    settings.pacedSet = std::clamp(parser.value(setOption).toInt(), 0, PacedSets - 1);
    // A quick run paces a few records fast, unless told otherwise.
    if (settings.quick && !parser.isSet(pacedOption))
        settings.pacedRecords = 10;
    if (settings.quick && !parser.isSet(paceOption))
        settings.paceMs = 200;
    settings.posts = std::max(1, parser.value(postsOption).toInt());
    settings.siteRate = std::max(1, parser.value(rateOption).toInt());
    settings.siteSeconds = std::max(2, parser.value(secondsOption).toInt());
    try {
        if (parser.isSet(sectionOption)) {
            if (parser.value(sectionOption) == QLatin1String("post"))
                return postChild(settings, parser.positionalArguments());
            return runChild(parser.value(sectionOption), parser.value(installationOption),
                            settings);
        }

        Parent parent;
        parent.self = QCoreApplication::applicationFilePath();
        parent.passOn << QStringLiteral("--soak-records") << parser.value(soakOption)
                      << QStringLiteral("--pace-ms") << QString::number(settings.paceMs)
                      << QStringLiteral("--paced-records")
                      << QString::number(settings.pacedRecords);
        if (settings.quick)
            parent.passOn << QStringLiteral("--quick");
        QTemporaryDir temp;
        parent.temp = temp.path();
        parent.home = temp.filePath(QStringLiteral("home"));
        QDir().mkpath(parent.home + QStringLiteral("/config"));

        const QStringList sections = parser.value(sectionsOption).split(u',', Qt::SkipEmptyParts);
        const bool needsInstallation = std::any_of(sections.begin(), sections.end(), [](auto& s) {
            return !StandaloneSections.contains(s);
        });
        if (parser.isSet(installationOption)) {
            parent.inst = readInstallation(QDir(parser.value(installationOption)).absolutePath());
        } else if (needsInstallation) {
            const QString folder = parser.isSet(keepOption)
                                       ? QDir(parser.value(keepOption)).absolutePath()
                                       : temp.filePath(QStringLiteral("installation"));
            parent.inst = build(folder, parser.value(cardholdersOption).toInt(),
                                std::max(settings.burstPeople, 1000), 40,
                                PacedSets * PacedPeoplePerRecord * settings.pacedRecords);
        } else {
            parent.inst.folder = temp.path();
        }

        const QString heading =
            QStringLiteral("Benchmarks of %1 (%2 build, Qt %3): %4, %5 CPUs (nproc), %6, %7")
                .arg(QDate::currentDate().toString(Qt::ISODate), QLatin1String(BENCH_BUILD_TYPE),
                     QLatin1String(qVersion()), cpuModel())
                .arg(QThread::idealThreadCount())
                .arg(settings.quick ? QStringLiteral("quick run") : QStringLiteral("full run"))
                .arg(haveDisplay() ? QStringLiteral("drawing on the X display %1")
                                         .arg(qEnvironmentVariable("DISPLAY"))
                                   : QStringLiteral("offscreen: no X display"));
        // The rows as each section ends: a run stopped early has printed what it has.
        parent.printHeading(heading);
        err << "Began at " << QTime::currentTime().toString() << " (local time)\n";
        bool ok = true;
        for (const QString& section : sections) {
            err << "Running " << section << " ...\n";
            err.flush();
            if (section == QLatin1String("startup")) {
                ok = parent.runStartup(settings.quick ? 3 : settings.startups) && ok;
            } else if (section == QLatin1String("jet")) {
                ok = parent.runJet(settings.quick ? 3 : settings.startups) && ok;
            } else if (section == QLatin1String("event") || section == QLatin1String("burst")) {
                ok = parent.runWithStrip(section, parent.inst.folder, stripMode) && ok;
            } else if (section == QLatin1String("million")) {
                ok = parent.runMillion(settings.quick ? 2 : 5) && ok;
            } else if (section == QLatin1String("scale")) {
                ScaleRun run{settings, parent.self, temp.filePath(QStringLiteral("scale")),
                             childEnvironment(parent.home, false)};
                const QList<Row> rows = run.run();
                ok = !rows.isEmpty() && ok;
                parent.rows << rows;
            } else {
                ok = parent.runSection(section, parent.inst.folder) && ok;
            }
            parent.printNewRows();
        }
        err << "Ended at " << QTime::currentTime().toString() << " (local time)\n";
        return ok ? 0 : 1;
    } catch (const AppError& e) {
        err << "bench_guardpost: " << e.text() << "\n";
        return 1;
    }
}
