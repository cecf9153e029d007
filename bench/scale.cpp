// A large site. Every post is a process of its own (the real window, offscreen) with two
// checkpoints of its own; the simulator writes every record to every post, as a server does,
// and each post shows only its own. A witness connection of this process, the simulator's
// first, notes when each record was written; a post notes when its panel was repainted for it.
#include "bench/scale.h"

#include "bench/benchapp.h"
#include "bench/install.h"
#include "common/apperror.h"
#include "common/link/serverlink.h"
#include "common/settingsstore.h"
#include "common/widgets/windowedprogram.h"
#include "guardpost/db/schema.h"
#include "guardpost/guardpost.h"
#include "guardpost/panel/cardholderpanel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace bench {

namespace {

// QTextStream keeps text in its own buffer, so the progress messages are followed by flush()
// before a long step; without it they would appear late.
QTextStream err(stderr);

// Dropped and created anew by copyToPostgres, so nothing kept under this name survives a run.
const QString SiteDatabase = QStringLiteral("mirtal_site");
const int Cardholders = 100000;

// Throws with the statement and the driver's message, so callers need not test a result. Callers
// that expect rows go on to read them from the same query.
void exec(QSqlQuery& q, const QString& text) {
    if (!q.exec(text))
        throw AppError(QStringLiteral("%1: %2").arg(text, q.lastError().text()));
}

// Posts "site00", "site01", ... with two checkpoints each; the simulator's post "all" holds
// exactly these checkpoints. Returns the posts' words.
QStringList addPosts(const QString& file, int posts) {
    QStringList words;
    // A fresh connection name cannot clash with another entry in Qt's process-wide list of
    // connections.
    const QString name = QUuid::createUuid().toString();
    {
        // The inner block ends the life of db and q before removeDatabase below; Qt warns and
        // leaves queries unusable if a connection is removed while handles to it exist.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (!db.open())
            throw AppError(db.lastError().text());
        QSqlQuery q(db);
        // One transaction for all inserts: SQLite would otherwise commit each statement by itself,
        // which is slow with several per post.
        db.transaction();
        exec(q, QStringLiteral("SELECT Code FROM ListPost WHERE LoginParam='all'"));
        const int all = q.next() ? q.value(0).toInt() : 0;
        // The old links of "all" go first, so that the loop leaves it with the new checkpoints
        // alone. Without a post "all" the code is 0.
        exec(q, QStringLiteral("DELETE FROM KPP4Post WHERE Post=%1").arg(all));
        for (int p = 0; p < posts; ++p) {
            const int post = 1000 + p;
            // Two is the least width, not the limit: p = 7 gives "site07", p = 100 gives
            // "site100".
            words << QStringLiteral("site%1").arg(p, 2, 10, QLatin1Char('0'));
            exec(q, QStringLiteral("INSERT INTO ListPost (Code, Name, LoginParam) VALUES "
                                   "(%1, 'Пост %2', '%3')")
                        .arg(post)
                        .arg(p)
                        .arg(words.last()));
            for (int k = 0; k < 2; ++k) {
                // Two codes per post without overlap: post 3 gets checkpoints 2006 and 2007, with
                // device numbers 300031 and 300032.
                const int kpp = 2000 + 2 * p + k;
                exec(q, QStringLiteral("INSERT INTO ListKPP (Code, NumDevice, Name) VALUES "
                                       "(%1, %2, 'Проходная %1')")
                            .arg(kpp)
                            .arg(300000 + 10 * p + k + 1));
                // Each checkpoint is linked twice, to its own post and to "all". The first link
                // gives a post its share, the second puts the checkpoint under the post the
                // simulator is started with.
                exec(q, QStringLiteral("INSERT INTO KPP4Post (Post, KPP) VALUES (%1, %2), "
                                       "(%3, %2)")
                            .arg(post)
                            .arg(kpp)
                            .arg(all));
            }
        }
        // Every cardholder has a photo, as at a real site.
        exec(q, QStringLiteral("UPDATE Ankets SET Foto=printf('p%05d.jpg', Code % 1000) WHERE "
                               "Foto IS NULL OR Foto=''"));
        db.commit();
        // Assigning an empty query releases the last statement before the connection is closed.
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return words;
}

// Opens a named connection to the test server given by the environment; no password is set. The
// caller owns the name: it must let every handle go out of scope and then call removeDatabase.
QSqlDatabase postgres(const QString& connection, const QString& database) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
    db.setHostName(qEnvironmentVariable("MIRTAL_TEST_PG_HOST"));
    db.setPort(qEnvironmentVariableIntValue("MIRTAL_TEST_PG_PORT"));
    db.setUserName(qEnvironmentVariable("MIRTAL_TEST_PG_USER"));
    db.setDatabaseName(database);
    if (!db.open())
        throw AppError(QStringLiteral("PostgreSQL: %1").arg(db.lastError().text()));
    return db;
}

// The SQLite installation's tables into a new PostgreSQL database of the same schema.
void copyToPostgres(const QString& file, quint16 serverPort) {
    const QString admin = QUuid::createUuid().toString();
    const QString source = QUuid::createUuid().toString();
    const QString target = QUuid::createUuid().toString();
    {
        // PostgreSQL creates a database from a session in another one, and not inside a
        // transaction block, so this connection goes to an existing database and runs both
        // statements without a transaction.
        QSqlDatabase a =
            postgres(admin, qEnvironmentVariable("MIRTAL_TEST_PG_DB", QStringLiteral("postgres")));
        QSqlQuery q(a);
        exec(q, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(SiteDatabase));
        exec(q, QStringLiteral("CREATE DATABASE %1").arg(SiteDatabase));
    }
    QSqlDatabase::removeDatabase(admin);
    {
        QSqlDatabase from = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), source);
        from.setDatabaseName(file);
        if (!from.open())
            throw AppError(from.lastError().text());
        QSqlDatabase to = postgres(target, SiteDatabase);
        QSqlQuery w(to);
        for (const QString& statement : dbschema::statements(dbschema::script("postgres")))
            exec(w, statement);
        // All rows go into one transaction, so there is no commit per insert, and a failure on the
        // way leaves the tables without a part of the data.
        to.transaction();
        for (const char* name :
             {"Ankets", "ListEvents", "ListKPP", "ListPost", "KPP4Post", "Options"}) {
            const QString table = QString::fromLatin1(name);
            QSqlQuery r(from);
            exec(r, QStringLiteral("SELECT * FROM ") + table);
            // Column names come from the source and are named in the insert, so the order of
            // columns may differ between the schemas, but each source column must exist in the
            // target under the same name.
            const QSqlRecord columns = r.record();
            QStringList names, marks;
            for (int i = 0; i < columns.count(); ++i) {
                names << columns.fieldName(i);
                marks << QStringLiteral("?");
            }
            // One group of placeholders, for three columns "(?,?,?)"; flush repeats it once per
            // row.
            const QString row = u'(' + marks.join(u',') + u')';
            // Rows per INSERT. PostgreSQL takes at most 65535 parameters in a statement, so 500
            // rows leave room for 131 columns (65500); check this before raising the number.
            const int batch = 500;
            QList<QVariantList> rows;
            // Writes the collected rows and empties the list, so it can be called again. 1200 rows
            // go out as 500, 500 and 200; with exactly 1000 the call after the loop finds nothing
            // and returns, as an INSERT without values would be a syntax error.
            auto flush = [&] {
                if (rows.isEmpty())
                    return;
                QSqlQuery insert(to);
                QStringList values(rows.size(), row);
                // Prepared anew each time because the text depends on the number of rows, which is
                // smaller in the last batch.
                insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                                   .arg(table, names.join(u','), values.join(u',')));
                // Values are bound by position: row by row, and within a row in the order of
                // names.
                for (const QVariantList& v : rows)
                    for (const QVariant& value : v)
                        insert.addBindValue(value);
                if (!insert.exec())
                    throw AppError(insert.lastError().text());
                rows.clear();
            };
            while (r.next()) {
                QVariantList v;
                for (int i = 0; i < columns.count(); ++i) {
                    const QString field = columns.fieldName(i);
                    // SQLite delivers these two flags as numbers, while PostgreSQL does not take
                    // an integer for a boolean column. Anything but 0 becomes true; a null becomes
                    // false.
                    v << (field == QLatin1String("PGuest") || field == QLatin1String("Deleted")
                              ? QVariant(r.value(i).toInt() != 0)
                              : r.value(i));
                }
                rows << v;
                if (rows.size() == batch)
                    flush();
            }
            flush();
        }
        // Directs the posts to the simulator. It must follow the copy, which brings in the Options
        // of the SQLite file, and it needs the port the simulator really got.
        exec(w, QStringLiteral("UPDATE Options SET ServerIPAddr='127.0.0.1', ServerIPPort=%1")
                    .arg(serverPort));
        to.commit();
        // After a bulk load the planner has no statistics yet; gathering them now keeps poor query
        // plans out of the measurements.
        exec(w, QStringLiteral("ANALYZE"));
        w = QSqlQuery();
        from.close();
        to.close();
    }
    QSqlDatabase::removeDatabase(source);
    QSqlDatabase::removeDatabase(target);
}

// How the posts reach the site's database.
DatabaseConfig siteConfig() {
    // Names the same server and user as postgres() above; the two must be changed together, or the
    // posts would look for the site elsewhere than where it was copied.
    DatabaseConfig config;
    config.driver = QStringLiteral("postgres");
    config.name = SiteDatabase;
    config.host = qEnvironmentVariable("MIRTAL_TEST_PG_HOST");
    config.port = qEnvironmentVariableIntValue("MIRTAL_TEST_PG_PORT");
    config.user = qEnvironmentVariable("MIRTAL_TEST_PG_USER");
    return config;
}

// Committed transactions of the site's database so far. A statement outside an explicit
// transaction commits by itself, so commits stand for queries. The counter only grows during a
// run, so only the difference of two readings means anything; the reading's own connection adds a
// few.
qint64 serverTransactions() {
    const QString name = QUuid::createUuid().toString();
    qint64 count = 0;
    {
        QSqlDatabase db = postgres(name, SiteDatabase);
        QSqlQuery q(db);
        // Statistics reach the view within a second; make sure they have.
        exec(q, QStringLiteral("SELECT pg_stat_force_next_flush()"));
        exec(q, QStringLiteral("SELECT xact_commit FROM pg_stat_database WHERE datname='%1'")
                    .arg(SiteDatabase));
        count = q.next() ? q.value(0).toLongLong() : 0;
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

// Result of one measured stretch. shown adds up over all posts, while expected is the number of
// records the witness received, for the whole site. With a single post running the two are
// therefore not comparable until expected is divided by the number of posts.
struct Phase {
    Stats latency;        // microseconds, every post
    QList<double> memory; // VmHWM of each post, MB
    double queriesPerSecond = 0;
    qint64 shown = 0, expected = 0;
};

// One child process and all it has printed. The output is kept whole and split into lines only at
// the end, since a read from a pipe may stop in the middle of a line.
struct Post {
    std::unique_ptr<QProcess> process;
    QByteArray output;
};

} // namespace

// Builds the SQLite installation, starts the simulator on it, copies it to PostgreSQL for the
// posts, then measures one post alone and the whole site through the same phase function. The
// order matters: the copy needs the simulator's port, and the witness must connect before any
// post. Without a server, or on an AppError, the list is empty.
QList<Row> ScaleRun::run() {
    const Settings& s = settings;
    if (qEnvironmentVariable("MIRTAL_TEST_PG_PORT").isEmpty()) {
        err << "scale: no PostgreSQL server (MIRTAL_TEST_PG_*): scripts/bench.sh starts one\n";
        return {};
    }
    try {
        QDir().mkpath(folder);
        err << "scale: building the site's installation ...\n";
        err.flush();
        const Installation inst = buildInstallation(folder, Cardholders, 1000, 0);
        const int posts = s.quick ? std::min(s.posts, 10) : s.posts;
        const QStringList words = addPosts(inst.database, posts);

        QProcess sim;
        sim.setProcessEnvironment(environment);
        // Standard output goes to a file because the loop below reads the chosen port from it.
        sim.setStandardOutputFile(QDir(folder).filePath(QStringLiteral("sim.log")));
        sim.setProcessChannelMode(QProcess::SeparateChannels);
        // Port 0 lets the system pick a free one, so a run does not collide with another program.
        // The fixed seed is passed on every run.
        sim.start(
            QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/sim/mirtal-sim"),
            {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--db"), inst.database,
             QStringLiteral("--post"), QStringLiteral("all"), QStringLiteral("--rate"),
             QString::number(s.siteRate), QStringLiteral("--foreign-share"), QStringLiteral("0"),
             QStringLiteral("--unknown-share"), QStringLiteral("0"), QStringLiteral("--seed"),
             QStringLiteral("1")});
        // Declared after sim, so it runs before the QProcess is destroyed, on a normal return and
        // on an exception alike.
        const auto stopSim = qScopeGuard([&sim] {
            sim.kill();
            sim.waitForFinished(5000);
        });
        quint16 port = 0;
        // Up to 100 tries of 100 ms, so about 10 seconds. The file is read from the start each
        // time; as long as the line is absent the port stays 0 and the loop goes on.
        for (int i = 0; i < 100 && !port; ++i) {
            QThread::msleep(100);
            QFile log(QDir(folder).filePath(QStringLiteral("sim.log")));
            if (log.open(QIODevice::ReadOnly)) {
                const QByteArray text = log.readAll();
                const qsizetype at = text.indexOf("listening on 127.0.0.1:");
                if (at >= 0)
                    port = quint16(text.mid(at + 23).split('\n').value(0).trimmed().toUInt());
            }
        }
        if (!port)
            throw AppError(QStringLiteral("the simulator did not start"));
        err << "scale: copying the site into PostgreSQL ...\n";
        err.flush();
        copyToPostgres(inst.database, port);
        // Measured before any post runs, so the logins do not compete with the site's load.
        const Row login = loginRow(loginCheck(siteConfig(), inst.guardPass, s.quick ? 3 : 20),
                                   QStringLiteral("PostgreSQL, %1 cardholders").arg(Cardholders));

        // The witness: the simulator's first connection, so each record is written to it first.
        QTcpSocket witness;
        witness.connectToHost(QHostAddress::LocalHost, port);
        if (!witness.waitForConnected(5000))
            throw AppError(QStringLiteral("the witness did not connect"));
        // Record bytes to the time of their first arrival. The posts report the same bytes, which
        // is how a repaint finds its record.
        QHash<QByteArray, qint64> written;
        QByteArray pending;
        bool counting = false;
        qint64 countedFrom = 0, countedTo = 0, writtenCounted = 0;
        // Runs only while an event loop of this process is turning or the socket is waited on;
        // that is why phase waits in QEventLoop and does not sleep.
        QObject::connect(&witness, &QTcpSocket::readyRead, &witness, [&] {
            // Taken before reading, and shared by all records of this read, so the splitting below
            // adds nothing to the times.
            const qint64 now = nowNs();
            pending += witness.readAll();
            qsizetype at;
            // Takes out complete records and keeps the rest for the next read: "A#B#C" gives A and
            // B, and C waits for its terminator.
            while ((at = pending.indexOf('#')) >= 0) {
                const QByteArray record = pending.left(at);
                pending.remove(0, at + 1);
                // The first time stands if the same bytes come again.
                if (!written.contains(record))
                    written.insert(record, now);
                if (counting && now >= countedFrom)
                    ++writtenCounted;
            }
        });

        // Starts count posts, waits until all are ready, counts for the given seconds and then
        // gathers what they printed. Start-up and connecting stay outside the measured window. The
        // witness and its map are shared by both calls; only writtenCounted starts from zero.
        auto phase = [&](int count, int seconds) {
            Phase result;
            // Sized once and never resized: the lambdas below hold references to the elements,
            // which a reallocation would leave dangling.
            std::vector<Post> running(static_cast<size_t>(count));
            int ready = 0;
            for (int i = 0; i < count; ++i) {
                Post& p = running[size_t(i)];
                p.process = std::make_unique<QProcess>();
                p.process->setProcessEnvironment(environment);
                // Errors of a post go straight to this process's error output; standard output
                // stays a pipe, as it carries the protocol of READY, SHOWN and MEM.
                p.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
                p.process->setWorkingDirectory(folder);
                QObject::connect(p.process.get(), &QProcess::readyReadStandardOutput,
                                 p.process.get(), [&p, &ready] {
                                     const QByteArray more = p.process->readAllStandardOutput();
                                     if (more.contains("READY\n"))
                                         ++ready;
                                     p.output += more;
                                 });
                p.process->start(self,
                                 {QStringLiteral("--section"), QStringLiteral("post"), words[i],
                                  inst.guardPass, QString::number(seconds), folder});
            }
            QEventLoop loop;
            QTimer check;
            // Polls every 10 ms. The timer after it ends the wait after two minutes, and the
            // comparison of ready with count tells the two outcomes apart.
            QObject::connect(&check, &QTimer::timeout, &loop, [&] {
                if (ready == count)
                    loop.quit();
            });
            check.start(10);
            QTimer::singleShot(120000, &loop, &QEventLoop::quit);
            loop.exec();
            if (ready != count)
                throw AppError(QStringLiteral("only %1 of %2 posts started").arg(ready).arg(count));
            // The two readings enclose the window and are not made within it, since each opens a
            // connection and blocks the event loop.
            const qint64 before = serverTransactions();
            writtenCounted = 0;
            countedFrom = nowNs();
            counting = true;
            QEventLoop wait;
            QTimer::singleShot(seconds * 1000, &wait, &QEventLoop::quit);
            wait.exec();
            counting = false;
            countedTo = nowNs();
            const qint64 after = serverTransactions();
            // Nanoseconds to seconds: 3000 transactions in 10 s give 300 a second.
            result.queriesPerSecond =
                double(after - before) / (double(countedTo - countedFrom) / 1e9);
            result.expected = writtenCounted;
            for (Post& p : running) {
                // A post ends by itself after its seconds, having printed its results last, so the
                // remaining output is read after the wait.
                p.process->waitForFinished(30000);
                p.output += p.process->readAllStandardOutput();
                for (const QByteArray& line : p.output.split('\n')) {
                    const QList<QByteArray> f = line.split(' ');
                    // The record travels as hex, so that spaces or line breaks in it cannot upset
                    // the splitting into three fields.
                    if (f.value(0) == "SHOWN" && f.size() == 3) {
                        const QByteArray record = QByteArray::fromHex(f[1]);
                        const qint64 at = f[2].toLongLong();
                        // Gives 0 for a record the witness has not seen; the test below then skips
                        // it. The subtraction relies on nowNs giving comparable times in both
                        // processes.
                        const qint64 sent = written.value(record);
                        if (sent && at >= countedFrom && at <= countedTo) {
                            // Nanoseconds to the microseconds Stats holds: 2,500,000 ns become
                            // 2500.
                            result.latency.add(double(at - sent) / 1000.0);
                            ++result.shown;
                        }
                    } else if (f.value(0) == "MEM" && f.size() >= 2) {
                        // The first number is the peak; the second, the current size, is not used.
                        result.memory << f[1].toDouble();
                    }
                }
            }
            return result;
        };
        err << "scale: one post alone ...\n";
        err.flush();
        const Phase alone = phase(1, s.quick ? 4 : 10);
        err << "scale: " << posts << " posts ...\n";
        err.flush();
        const Phase site = phase(posts, s.quick ? 6 : s.siteSeconds);

        // One post alone sees only its own share of the records.
        const double aloneExpected = double(alone.expected) / posts;
        auto memory = [](const Phase& p) {
            Stats m;
            for (double v : p.memory)
                m.add(v);
            return m;
        };
        const Stats siteMemory = memory(site), aloneMemory = memory(alone);
        // What the simulator managed, which on a busy machine is less than it was asked for.
        const double recordsPerSecond = double(site.expected) / double(s.quick ? 6 : s.siteSeconds);
        const QString setting =
            QStringLiteral("%1 guard posts (offscreen, a process each, 2 checkpoints each) + one "
                           "mirtal-sim asked for %2 records a second (it wrote %3 a second to "
                           "every post) + one PostgreSQL server, %4 cardholders, %5 s")
                .arg(posts)
                .arg(s.siteRate)
                .arg(recordsPerSecond, 0, 'f', 0)
                .arg(Cardholders)
                .arg(s.quick ? 6 : s.siteSeconds);
        QList<Row> rows{login};
        // The comparison is between the 99th percentiles: with 20 ms alone, 35 ms for the site
        // gives a ratio of 1.75 and meets the aim, 41 ms does not.
        rows << Row{QStringLiteral("large site: %1; record written → its post's panel repainted, "
                                   "across all posts")
                        .arg(setting),
                    QStringLiteral("median %1, p99 %2 (%3 records shown)")
                        .arg(ms(site.latency.median()), ms(site.latency.p99()))
                        .arg(site.shown),
                    QStringLiteral("one post alone, same server and rate: median %1, p99 %2")
                        .arg(ms(alone.latency.median()), ms(alone.latency.p99())),
                    times(site.latency.p99() / alone.latency.p99()),
                    aim(QStringLiteral("p99 ≤ 2 × one post alone"),
                        site.latency.p99() <= 2 * alone.latency.p99())};
        // The lower bound of 1 in the ratio keeps a lone post without queries from causing a
        // division by zero.
        rows << Row{QStringLiteral("large site: the PostgreSQL server's queries (transactions) a "
                                   "second; records written for the posts, and shown (a record "
                                   "replaced by the post's next before a repaint is not shown)"),
                    QStringLiteral("%1 a second; %2 of %3 shown")
                        .arg(site.queriesPerSecond, 0, 'f', 0)
                        .arg(site.shown)
                        .arg(site.expected),
                    QStringLiteral("one post alone: %1 a second; %2 of %3 shown")
                        .arg(alone.queriesPerSecond, 0, 'f', 0)
                        .arg(alone.shown)
                        .arg(aloneExpected, 0, 'f', 0),
                    times(site.queriesPerSecond / std::max(1.0, alone.queriesPerSecond)),
                    aim(QStringLiteral("keeps up: ≥ one query per record (%1 a second)")
                            .arg(recordsPerSecond, 0, 'f', 0),
                        site.queriesPerSecond >= recordsPerSecond)};
        // The aim looks at the largest post, not the median, so a single post at 100 MB misses it.
        rows << Row{QStringLiteral("large site: peak memory (VmHWM) per post"),
                    QStringLiteral("median %1 MB, max %2 MB")
                        .arg(siteMemory.median(), 0, 'f', 1)
                        .arg(siteMemory.percentile(100), 0, 'f', 1),
                    QStringLiteral("one post alone %1 MB").arg(aloneMemory.median(), 0, 'f', 1),
                    times(siteMemory.median() / std::max(1.0, aloneMemory.median())),
                    aim(QStringLiteral("< 100 MB"), siteMemory.percentile(100) < 100)};
        return rows;
    } catch (const AppError& e) {
        err << "scale: " << e.text() << "\n";
        return {};
    }
}

int postChild(const Settings&, const QStringList& arguments) {
    if (arguments.size() < 4)
        throw AppError(QStringLiteral("post: word, password, seconds, folder"));
    const int seconds = arguments[2].toInt();
    QDir::setCurrent(arguments[3]);
    startWindowedProgram(app(), QStringLiteral("Пост охраны"));
    auto store = openUserStore();
    GuardPost post;
    post.assemble(siteConfig(), *store, {arguments[0], arguments[1]},
                  QDir(arguments[3]).filePath(QStringLiteral("postview.ini")));
    TFormEvent& window = *post.window;
    QList<QPair<QByteArray, qint64>> shown;
    QByteArray last;
    app().setAfterEvent([&](QObject* receiver, QEvent::Type type) {
        if (type != QEvent::UpdateRequest ||
            (receiver != &window && receiver != window.windowHandle()))
            return;
        // Shown once its photo is too.
        const QByteArray now = window.currentRecord().bytes();
        if (now != last && !window.panel().awaitsPhoto()) {
            shown << qMakePair(now, nowNs());
            last = now;
        }
    });
    window.show();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (window.activationMark() == TFormEvent::Activated && window.link().isConnected())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    if (!window.link().isConnected())
        throw AppError(QStringLiteral("post %1 did not connect").arg(arguments[0]));
    std::printf("READY\n");
    std::fflush(stdout);
    QEventLoop run;
    QTimer::singleShot(seconds * 1000, &run, &QEventLoop::quit);
    run.exec();
    for (const auto& [record, at] : shown)
        std::printf("SHOWN %s %lld\n", record.toHex().constData(), static_cast<long long>(at));
    std::printf("MEM %.1f %.1f\n", vmHwmMb(), vmRssMb());
    std::fflush(stdout);
    // Nothing is saved: the site's posts share one settings store.
    _exit(0);
}

} // namespace bench
