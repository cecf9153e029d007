// The Access engine's start and end, and its readiness: whether a view finds its tables read,
// or waits for them.
#include "guardpost/db/jetengine.h"

#include "common/apperror.h"
#include "guardpost/db/jetsqlite.h"
#include "guardpost/db/schema.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

using namespace jetsqlite;

namespace {

// A path as the guard's system writes it.
QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// setDuringLoadOfEvery()'s hook, taken by each engine as it is made.
std::function<void(const QString&, unsigned)>& duringLoadOfEvery() {
    static std::function<void(const QString&, unsigned)> hook;
    return hook;
}

} // namespace

QStringList JetEngine::tableNames() {
    return {QStringLiteral("Ankets"),   QStringLiteral("ListEvents"), QStringLiteral("ListKPP"),
            QStringLiteral("ListPost"), QStringLiteral("KPP4Post"),   QStringLiteral("Options")};
}

JetEngine::JetEngine(QString path, QString password, QString connection, Copy copy)
    : path_(std::move(path)), copy_(std::move(copy)), password_(std::move(password)),
      connection_(std::move(connection)), duringLoad_(duringLoadOfEvery()) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    const QString prepareFailed =
        QStringLiteral("Не удалось подготовить чтение базы данных %1: %2");
    // The Access file is the record: a read that fails is made again from the file, and
    // nothing needs to survive a crash.
    for (const char* statement : {"PRAGMA journal_mode = OFF", "PRAGMA synchronous = OFF"}) {
        QSqlQuery q(db);
        if (!q.exec(QLatin1String(statement)))
            throw AppError(prepareFailed.arg(native(path_), q.lastError().text()));
    }
    // The open copy lives on without its name, so nothing of it (the users' passwords among
    // it) is left behind, not even after a crash.
    QFile::remove(copy_.path());
    try {
        // The installation's own columns and indexes, and an index for the users' view; each
        // reading makes the tables anew in a file of its own.
        const std::shared_ptr<sqlite3> scratch = openSqlite(QStringLiteral(":memory:"));
        QStringList statements = dbschema::statements(dbschema::script(QStringLiteral("sqlite")));
        statements
            << QStringLiteral("CREATE INDEX IF NOT EXISTS AnketsUserPass ON Ankets (UserPass)")
            // Checkpoints of one device number keep the file's order.
            << QStringLiteral("CREATE INDEX IF NOT EXISTS ListKPPDevice ON ListKPP (NumDevice)");
        for (const QString& statement : statements)
            execSql(scratch.get(), statement.toUtf8().constData());
        for (const QString& name : tableNames()) {
            Table t;
            t.name = name;
            // The cardholders are the large table: let go whole when read again.
            t.apart = name == QLatin1String("Ankets");
            // Columns only: the file has no keys, NOT NULLs or CHECKs of these, so duplicates
            // and empty fields arrive as they are, and a NULL code never becomes the row's number.
            QStringList definitions;
            Statement columns(scratch.get(), QStringLiteral("PRAGMA table_info(%1)").arg(name));
            while (sqlite3_step(columns.get()) == SQLITE_ROW) {
                t.columns << QString::fromUtf8(textOf(columns.get(), 1));
                definitions << t.columns.last() + u' ' +
                                   QString::fromUtf8(textOf(columns.get(), 2));
            }
            t.create = QStringLiteral("CREATE TABLE %1 (%2)")
                           .arg(name, definitions.join(QStringLiteral(", ")))
                           .toUtf8();
            Statement sql(scratch.get(),
                          QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND "
                                         "tbl_name = '%1' AND sql IS NOT NULL")
                              .arg(name));
            while (sqlite3_step(sql.get()) == SQLITE_ROW) {
                // For speed only: a duplicate must not fail the reading.
                QByteArray index = textOf(sql.get(), 0);
                if (index.startsWith("CREATE UNIQUE INDEX"))
                    index.replace(0, int(qstrlen("CREATE UNIQUE INDEX")), "CREATE INDEX");
                t.indexes << index;
            }
            tables_ << t;
        }
        // The window and its login dialog want the small tables at once: read here, and the
        // file and its password checked with them. The cardholders are read meanwhile.
        QVector<bool> small, large;
        for (const Table& t : tables_) {
            small << !t.apart;
            large << t.apart;
        }
        const std::shared_ptr<Reading> r = prepareReading(small);
        read(*r);
        swapIn(*r);
        if (problem_.isEmpty())
            reading_ = prepareReading(large);
    } catch (const Failure& f) {
        throw AppError(prepareFailed.arg(native(path_), f.text));
    }
    if (!problem_.isEmpty())
        throw AppError(problem_);
    beginReading();
    watch_.setInterval(LookIntervalMs);
    QObject::connect(&watch_, &QTimer::timeout, [this] { poll(); });
    watch_.start();
}

JetEngine::~JetEngine() {
    watch_.stop();
    *stop_ = true;
    // A look is not waited for: on a share that stopped answering it may never end. A reading
    // stops at its next rows; one stuck in the file is left behind all the same.
    if (readingDone_.valid())
        readingDone_.wait_for(std::chrono::seconds(1));
    for (std::future<void>& f : closing_)
        f.wait();
}

void JetEngine::refresh(const QString& query, const Match& match) {
    ++stats_.refreshes;
    takeUpPick();
    // A table never read has nothing to show but its first reading. Only a pick's file is let
    // go when it is swapped in, and no view's statement is left running there.
    if (problem_.isEmpty() && readingDone_.valid() && waitsFor(query, match)) {
        readingDone_.wait();
        takeUp();
    }
    // Never read whole: the watch reads it again once the file has changed; nothing is shown
    // meanwhile. A table read before is shown as it was.
    if (!problem_.isEmpty() && waitsFor(query))
        throw AppError(problem_);
}

bool JetEngine::ready(const QString& query, const Match& match) const {
    if (!problem_.isEmpty() || !waitsFor(query, match))
        return true;
    return readingDone_.valid() && ended(readingDone_);
}

void JetEngine::whenReady(const QString& query, std::function<void()> then, const Match& match) {
    if (!readingDone_.valid() || ready(query, match)) {
        // Taken up here, so the view that follows finds it swapped in.
        takeUpPick();
        if (readingDone_.valid() && problem_.isEmpty() && waitsFor(query, match))
            takeUp();
        then();
        return;
    }
    waiters_.push_back({query, match, std::move(then)});
    if (!match.field.isEmpty() && waitsFor(query))
        beginPick(match);
}

void JetEngine::runWaiters() {
    takeUpPick();
    // Each runs once; one may add another, or end the engine's user.
    const QVector<Waiter> due = std::exchange(waiters_, {});
    for (const Waiter& w : due) {
        if (ready(w.query, w.match))
            w.then();
        else
            waiters_.push_back(w);
    }
    // A match still waited for, when another's pick had run: its own now.
    for (const Waiter& w : std::as_const(waiters_)) {
        if (!w.match.field.isEmpty() && readingDone_.valid() && waitsFor(w.query)) {
            beginPick(w.match);
            break;
        }
    }
}

bool JetEngine::waitsFor(const QString& query, const Match& match) const {
    auto isWord = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
    const bool pickedHere = !match.field.isEmpty() && picked(match);
    for (const Table& t : tables_) {
        if (t.loaded || (t.apart && pickedHere))
            continue;
        if (query.isEmpty())
            return true;
        for (qsizetype at = query.indexOf(t.name, 0, Qt::CaseInsensitive); at >= 0;
             at = query.indexOf(t.name, at + 1, Qt::CaseInsensitive)) {
            const qsizetype end = at + t.name.size();
            if ((at == 0 || !isWord(query[at - 1])) && (end == query.size() || !isWord(query[end])))
                return true;
        }
    }
    return false;
}

void JetEngine::setDuringLoad(std::function<void(const QString&, unsigned)> hook) {
    duringLoad_ = std::move(hook);
}

void JetEngine::setDuringLoadOfEvery(std::function<void(const QString&, unsigned)> hook) {
    duringLoadOfEvery() = std::move(hook);
}

void JetEngine::setBeforeLook(std::function<void()> hook) {
    beforeLook_ = std::move(hook);
}
