#include "guardpost/db/jetengine.h"

#include "common/apperror.h"
#include "guardpost/db/jetcopier.h"
#include "guardpost/db/jetsqlite.h"
#include "guardpost/db/schema.h"
#include "jet/jetfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

using namespace jetsqlite;

namespace {

// The definition page of the table of tables; its signature changes when tables come or go.
constexpr quint32 CatalogPage = 2;
// A file being written is read again after these pauses before the read is given up.
constexpr int RetryPausesMs[] = {10, 30, 60, 120, 250, 500};

// A path as the guard's system writes it.
QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// setDuringLoadOfEvery()'s hook, taken by each engine as it is made.
std::function<void(const QString&, unsigned)>& duringLoadOfEvery() {
    static std::function<void(const QString&, unsigned)> hook;
    return hook;
}

// What the guard is told of a file that could not be read.
QString unreadable(const QString& path, const QString& why) {
    return QStringLiteral("Не удалось прочитать базу данных Microsoft Access %1: %2")
        .arg(native(path), why);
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
    if (read_.valid())
        read_.wait_for(std::chrono::seconds(1));
    for (std::future<void>& f : closing_)
        f.wait();
}

void JetEngine::refresh(const QString& query, const Match& match) {
    ++stats_.refreshes;
    takeUpPick();
    // A table never read has nothing to show but its first reading. Only a pick's file is let
    // go when it is swapped in, and no view's statement is left running there.
    if (problem_.isEmpty() && read_.valid() && waitsFor(query, match)) {
        read_.wait();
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
    return read_.valid() && read_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void JetEngine::whenReady(const QString& query, std::function<void()> then, const Match& match) {
    if (!read_.valid() || ready(query, match)) {
        // Taken up here, so the view that follows finds it swapped in.
        takeUpPick();
        if (read_.valid() && problem_.isEmpty() && waitsFor(query, match))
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
        if (!w.match.field.isEmpty() && read_.valid() && waitsFor(w.query)) {
            beginPick(w.match);
            break;
        }
    }
}

bool JetEngine::picked(const Match& match) const {
    if (!pick_ || !(pick_->match == match) || !picking_.valid())
        return false;
    return pickIn_ ||
           (picking_.wait_for(std::chrono::seconds(0)) == std::future_status::ready && pick_->ok);
}

void JetEngine::beginPick(const Match& match) {
    if (pick_ && pick_->match == match)
        return; // picking, or picked
    if (picking_.valid() && picking_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return; // one at a time: the waiters begin the next once it has ended
    bool unread = false;
    for (const Table& t : tables_)
        unread = unread || (t.apart && !t.loaded);
    if (!unread || !read_.valid() || !problem_.isEmpty() || !dropPick())
        return;
    auto p = std::make_shared<Pick>();
    p->match = match;
    p->path = path_;
    p->password = password_;
    for (const Table& t : tables_) {
        if (t.apart)
            p->table = t;
    }
    p->stop = stop_;
    p->duringLoad = duringLoad_;
    try {
        p->stage.emplace(attachStage());
    } catch (const Failure&) {
        return; // the whole reading serves
    }
    auto done = std::make_shared<std::promise<void>>();
    try {
        std::thread([p, done] {
            pick(*p);
            done->set_value();
        }).detach();
    } catch (const std::system_error&) {
        detach(p->stage->schema);
        return;
    }
    pick_ = p;
    picking_ = done->get_future();
    pickIn_ = false;
    // Its end is taken up soon.
    watch_.setInterval(10);
}

void JetEngine::pick(Pick& p) {
    try {
        const FileId before = FileId::of(p.path);
        if (!before.regular)
            return;
        jetfile::PageReader reader(p.path);
        checkPassword(reader.header().password, p.password);
        TableCopier copier(p.path);
        const quint32 page = copier.entry(p.table.name).page;
        // A file written long ago that keeps its status stood still; a newer one is judged
        // by the table's signature before and after.
        const bool settled = !before.racy();
        const quint64 signature = settled ? 0 : reader.tableSignature(page);
        sqlite3* db = p.stage->filler.get();
        execSql(db, "BEGIN");
        try {
            copier.load(p.table, db, *p.stop, p.duringLoad, &p.match);
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        const FileId after = FileId::of(p.path);
        const bool still = settled ? after == before
                                   : after.inode == before.inode && after.device == before.device &&
                                         reader.tableSignature(page) == signature;
        execSql(db, still ? "COMMIT" : "ROLLBACK");
        p.ok = still;
    } catch (const Failure&) {
    } catch (const AppError&) {
    } catch (const std::exception&) {
    }
}

void JetEngine::takeUpPick() {
    if (pickIn_ || !pick_ || !picking_.valid() ||
        picking_.wait_for(std::chrono::seconds(0)) != std::future_status::ready || !pick_->ok)
        return;
    try {
        // The window's connection learns what the filling one made.
        execSql(handleOf(connection_), QStringLiteral("SELECT count(*) FROM %1.sqlite_master")
                                           .arg(pick_->stage->schema)
                                           .toUtf8()
                                           .constData());
    } catch (const Failure&) {
        return; // the whole reading serves
    }
    pickIn_ = true;
    ++stats_.picks;
}

bool JetEngine::dropPick() {
    if (!pick_)
        return true;
    sqlite3* db = handleOf(connection_);
    sqlite3_exec(db, "PRAGMA query_only = 0", nullptr, nullptr, nullptr);
    const bool gone =
        sqlite3_exec(db, QStringLiteral("DETACH %1").arg(pick_->stage->schema).toUtf8().constData(),
                     nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_exec(db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    if (!gone)
        return false;
    // A pick still running ends on its own thread, into a file nobody sees.
    pick_.reset();
    pickIn_ = false;
    return true;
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

void JetEngine::takeUp() {
    read_.get();
    ++stats_.readingsEnded;
    const std::shared_ptr<Reading> r = std::move(reading_);
    watch_.setInterval(LookIntervalMs);
    swapIn(*r);
    // From the event loop: a waiter may open views, and this may be inside one's open.
    if (!waiters_.isEmpty())
        QTimer::singleShot(0, &watch_, [this] { runWaiters(); });
}

JetEngine::Look JetEngine::lookAt(const QString& path, const QVector<quint32>& pages,
                                  const FileId& known, bool force) {
    Look look;
    QElapsedTimer t;
    t.start();
    look.id = FileId::of(path);
    if (look.id == known && !force) {
        look.unchanged = true;
        return look;
    }
    try {
        jetfile::PageReader reader(path);
        look.catalog = reader.tableSignature(CatalogPage);
        for (const quint32 page : pages)
            look.signatures << reader.tableSignature(page);
        look.ok = true;
    } catch (const AppError&) {
    }
    look.ns = t.nsecsElapsed();
    return look;
}

void JetEngine::poll() {
    ++stats_.polls;
    if (read_.valid()) {
        if (read_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            // A pick before the rest: its waiters wait for no more.
            if (!pickIn_ && pick_ && picking_.valid() &&
                picking_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
                takeUpPick();
                if (!waiters_.isEmpty())
                    QTimer::singleShot(0, &watch_, [this] { runWaiters(); });
            }
            return;
        }
        // Swapped once the window's own statements are done, at a later step.
        try {
            if (anyRunning(handleOf(connection_)))
                return;
        } catch (const Failure&) {
            // The swap reports it.
        }
        takeUp();
        return;
    }
    if (look_.valid()) {
        // A look that hangs is waited for by nobody, and no other begins meanwhile.
        if (look_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return;
        const Look look = look_.get();
        watch_.setInterval(LookIntervalMs);
        if (look.unchanged)
            return;
        ++stats_.fileLooks;
        ++stats_.looksDone;
        stats_.lastLookNs = look.ns;
        bool same = look.ok && catalogKnown_ && look.catalog == catalogSignature_ &&
                    look.signatures.size() == tables_.size();
        for (int i = 0; same && i < tables_.size(); ++i)
            same = tables_[i].loaded && look.signatures[i] == tables_[i].signature;
        if (same) {
            // Back as the copy has it, after a failure or not.
            seen_ = look.id;
            seenIsRacy_ = look.id.racy();
            failed_ = false;
            problem_.clear();
            told_ = false;
            return;
        }
        // Changed, or not readable as it is: read again on a thread of its own.
        startReading();
        return;
    }
    bool force = seenIsRacy_;
    if (failed_) {
        // A file that failed while being written is read once more when that has ended: the
        // last write may have kept its time stamp.
        force = failedRacy_ && !failedId_.racy();
        if (force)
            failedRacy_ = false;
    }
    beginLook(failed_ ? failedId_ : seen_, force);
}

void JetEngine::beginLook(const FileId& known, bool force) {
    QVector<quint32> pages;
    for (const Table& t : tables_)
        pages << t.definitionPage;
    auto answer = std::make_shared<std::promise<Look>>();
    try {
        std::thread([answer, path = path_, pages, known, force, before = beforeLook_] {
            if (before)
                before();
            answer->set_value(lookAt(path, pages, known, force));
        }).detach();
    } catch (const std::system_error&) {
        return; // no thread to be had: the next step tries again
    }
    look_ = answer->get_future();
    // Its end is taken up soon, not at the next look.
    watch_.setInterval(10);
}

std::shared_ptr<JetEngine::Reading> JetEngine::prepareReading(const QVector<bool>& wanted) {
    QElapsedTimer held;
    held.start();
    auto r = std::make_shared<Reading>();
    r->path = path_;
    r->password = password_;
    r->tables = tables_;
    r->wanted = wanted;
    r->catalog = catalogSignature_;
    r->catalogKnown = catalogKnown_;
    r->stop = stop_;
    r->duringLoad = duringLoad_;
    try {
        // One file for the tables kept apart, one for the others.
        for (int i = 0; i < 2; ++i)
            r->stages.push_back(attachStage());
    } catch (...) {
        for (const Stage& stage : r->stages)
            detach(stage.schema);
        throw;
    }
    heldNs_ = held.nsecsElapsed();
    return r;
}

JetEngine::Stage JetEngine::attachStage() {
    sqlite3* db = handleOf(connection_);
    Stage stage;
    stage.schema = QStringLiteral("jet%1").arg(++stages_);
    stage.filler = openSqlite(stage.file.path());
    execSql(db, "PRAGMA query_only = 0");
    try {
        Statement attach(db, QStringLiteral("ATTACH ? AS %1").arg(stage.schema));
        const QByteArray name = stage.file.path().toUtf8();
        sqlite3_bind_text(attach.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(attach.get()) != SQLITE_DONE)
            throw Failure{QString::fromUtf8(sqlite3_errmsg(db)), false};
    } catch (...) {
        sqlite3_exec(db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
        throw;
    }
    try {
        execSql(
            db,
            QStringLiteral("PRAGMA %1.journal_mode = OFF").arg(stage.schema).toUtf8().constData());
        execSql(db, "PRAGMA query_only = 1");
    } catch (...) {
        detach(stage.schema);
        throw;
    }
    // Open twice, it needs its name no longer.
    QFile::remove(stage.file.path());
    return stage;
}

void JetEngine::startReading() {
    try {
        reading_ = prepareReading(QVector<bool>(tables_.size(), true));
    } catch (const Failure& f) {
        problem_ = unreadable(path_, f.text);
        return;
    }
    beginReading();
}

void JetEngine::beginReading() {
    ++stats_.readingsBegun;
    auto done = std::make_shared<std::promise<void>>();
    read_ = done->get_future();
    try {
        std::thread([r = reading_, done] {
            try {
                read(*r);
            } catch (const std::exception& e) {
                r->problem = unreadable(r->path, QString::fromLocal8Bit(e.what()));
            }
            done->set_value();
        }).detach();
    } catch (const std::system_error& e) {
        reading_->problem = unreadable(path_, QString::fromLocal8Bit(e.what()));
        done->set_value();
    }
    // Its end is taken up soon.
    watch_.setInterval(10);
}

void JetEngine::letGo(std::shared_ptr<sqlite3> filler) {
    // Freeing a large file's pages takes tens of milliseconds.
    closing_.erase(std::remove_if(closing_.begin(), closing_.end(),
                                  [](const std::future<void>& f) {
                                      return f.wait_for(std::chrono::seconds(0)) ==
                                             std::future_status::ready;
                                  }),
                   closing_.end());
    Copy::sweep();
    if (filler)
        closing_.push_back(
            std::async(std::launch::async, [f = std::move(filler)]() mutable { f.reset(); }));
}

void JetEngine::detach(const QString& schema) {
    sqlite3* db = handleOf(connection_);
    sqlite3_exec(db, "PRAGMA query_only = 0", nullptr, nullptr, nullptr);
    sqlite3_exec(db, QStringLiteral("DETACH %1").arg(schema).toUtf8().constData(), nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
}

void JetEngine::checkPassword(const QString& stored, const QString& password) {
    if (stored.isEmpty() || stored == password)
        return;
    if (password.isEmpty())
        throw Failure{QStringLiteral("база данных защищена паролем, а пароль не задан "
                                     "(переменная окружения %1 или PasswordFile в "
                                     "postview.ini)")
                          .arg(QLatin1String("POSTVIEW_DB_PASSWORD")),
                      false};
    throw Failure{QStringLiteral("неверный пароль базы данных"), false};
}

void JetEngine::read(Reading& r) {
    QElapsedTimer t;
    t.start();
    QString last;
    for (int attempt = 0;; ++attempt) {
        const FileId before = FileId::of(r.path);
        bool retryable = true;
        try {
            readOnce(r);
            last.clear();
            break;
        } catch (const Failure& f) {
            last = f.text;
            retryable = f.retry;
        } catch (const AppError& e) {
            last = e.text();
        }
        // Only a file that is being written is read again; one that has long been as it is
        // stays as bad as it is.
        const bool beingWritten = !(FileId::of(r.path) == before) || before.racy();
        // What failed: the watch reads it again only once it is no longer so.
        r.before = before;
        r.racy = beingWritten;
        if (!retryable || !beingWritten || attempt >= int(std::size(RetryPausesMs)) ||
            r.stop->load())
            break;
        ++r.retries;
        QThread::msleep(RetryPausesMs[attempt]);
    }
    // Kept open, idle, until its file is let go: the file's pages are freed where the last
    // handle on it closes, and that is not the window's thread.
    for (Stage& stage : r.stages)
        sqlite3_db_release_memory(stage.filler.get());
    if (!last.isEmpty())
        r.problem = unreadable(r.path, last);
    r.ns = t.nsecsElapsed();
}

void JetEngine::readOnce(Reading& r) {
    const FileId before = FileId::of(r.path);
    if (before.size < 0)
        throw Failure{QStringLiteral("файл не найден")};
    // A pipe, a device or a folder in its place is no file being written: not read again.
    if (!before.regular)
        throw Failure{QStringLiteral("это не обычный файл"), false};
    ++r.attempts;

    jetfile::PageReader reader(r.path);
    checkPassword(reader.header().password, r.password);

    std::unique_ptr<TableCopier> copier;
    const quint64 catalog = reader.tableSignature(CatalogPage);
    QVector<quint32> pages;
    for (const Table& t : r.tables)
        pages << t.definitionPage;
    if (!r.catalogKnown || catalog != r.catalog) {
        copier = std::make_unique<TableCopier>(r.path);
        for (int i = 0; i < r.tables.size(); ++i)
            pages[i] = copier->entry(r.tables[i].name).page;
    }
    QVector<quint64> signatures;
    QVector<int> changed;
    for (int i = 0; i < r.tables.size(); ++i) {
        // A table another reading reads has its signature taken there: the cardholders'
        // is a hash of the most of the file.
        signatures << (r.wanted[i] ? reader.tableSignature(pages[i]) : 0);
        if (!r.wanted[i])
            continue;
        if (!r.tables[i].loaded || signatures[i] != r.tables[i].signature ||
            pages[i] != r.tables[i].definitionPage)
            changed << i;
    }
    r.changed = changed;

    for (Stage& stage : r.stages)
        stage.tables.clear();
    if (!changed.isEmpty()) {
        if (!copier)
            copier = std::make_unique<TableCopier>(r.path);
        for (int i : changed)
            r.stages[r.tables[i].apart ? 0 : 1].tables << i;
        // Nothing of an attempt that fails stays: a table left over would show once the file
        // before it is let go.
        try {
            for (Stage& stage : r.stages) {
                execSql(stage.filler.get(), "BEGIN");
                for (int i : stage.tables)
                    copier->load(r.tables[i], stage.filler.get(), *r.stop, r.duringLoad);
            }
            // Read while it was being written: the pages are not what they were.
            if (reader.tableSignature(CatalogPage) != catalog)
                throw Failure{QStringLiteral("файл изменился во время чтения")};
            for (int i : changed) {
                if (reader.tableSignature(pages[i]) != signatures[i])
                    throw Failure{QStringLiteral("файл изменился во время чтения")};
            }
            // Replaced meanwhile: the rows may come from another file than the signatures.
            const FileId after = FileId::of(r.path);
            if (after.inode != before.inode || after.device != before.device)
                throw Failure{QStringLiteral("файл заменён во время чтения")};
            for (Stage& stage : r.stages)
                execSql(stage.filler.get(), "COMMIT");
        } catch (...) {
            for (Stage& stage : r.stages)
                sqlite3_exec(stage.filler.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    r.catalog = catalog;
    r.pages = pages;
    r.signatures = signatures;
    r.before = before;
    r.racy = before.racy() || !(FileId::of(r.path) == before);
}

void JetEngine::failed(const Reading& r) {
    ++stats_.failures;
    failed_ = true;
    failedId_ = r.before;
    failedRacy_ = r.racy && r.before.regular;
    // The tables read before stay as they were; the guard is told once that the file is not
    // what is shown. A table never read fails its views, which tell it themselves.
    bool kept = false;
    for (int i = 0; i < tables_.size(); ++i)
        kept = kept || (r.wanted[i] && tables_[i].loaded);
    if (kept && !told_) {
        told_ = true;
        ++stats_.told;
        reportErrorLater(problem_ + QStringLiteral("; показаны данные, прочитанные ранее"));
    }
}

void JetEngine::swapIn(Reading& r) {
    QElapsedTimer held;
    held.start();
    stats_.fileLooks += r.attempts;
    stats_.retries += r.retries;
    sqlite3* db = nullptr;
    try {
        if (!r.problem.isEmpty())
            throw Failure{r.problem};
        db = handleOf(connection_);
        // A pick's file was attached after this reading's: it goes first, or its rows would
        // stand for all the cardholders.
        if (!dropPick())
            throw Failure{QString::fromUtf8(sqlite3_errmsg(db)), false};
        execSql(db, "PRAGMA query_only = 0");
        // The window's connection learns what the filling ones made.
        for (const Stage& stage : r.stages) {
            if (!stage.tables.isEmpty())
                execSql(db, QStringLiteral("SELECT count(*) FROM %1.sqlite_master")
                                .arg(stage.schema)
                                .toUtf8()
                                .constData());
        }
        // The old rows let go: a file whose every table was read again goes whole.
        QStringList homes;
        for (int i : r.changed) {
            if (!tables_[i].home.isEmpty() && !homes.contains(tables_[i].home))
                homes << tables_[i].home;
        }
        for (const QString& home : homes) {
            bool whole = true;
            for (int j = 0; j < tables_.size(); ++j)
                whole = whole && (tables_[j].home != home || r.changed.contains(j));
            for (int i : r.changed) {
                if (tables_[i].home != home)
                    continue;
                if (!whole)
                    execSql(db, QStringLiteral("DROP TABLE %1.%2")
                                    .arg(home, tables_[i].name)
                                    .toUtf8()
                                    .constData());
                tables_[i].loaded = false;
            }
            if (whole) {
                execSql(db, QStringLiteral("DETACH %1").arg(home).toUtf8().constData());
                letGo(fillers_.take(home));
            }
            for (int i : r.changed) {
                if (tables_[i].home == home)
                    tables_[i].home.clear();
            }
        }
        execSql(db, "PRAGMA query_only = 1");
    } catch (const Failure& f) {
        if (db)
            sqlite3_exec(db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
        problem_ = r.problem.isEmpty() ? unreadable(path_, f.text) : r.problem;
        for (const Stage& stage : r.stages)
            detach(stage.schema);
        // Never read whole: a pick goes with the rest.
        dropPick();
        failed(r);
        return;
    }
    for (const Stage& stage : r.stages) {
        for (int i : stage.tables) {
            tables_[i].home = stage.schema;
            ++stats_.loads[tables_[i].name];
        }
        if (stage.tables.isEmpty())
            detach(stage.schema);
        else
            fillers_.insert(stage.schema, stage.filler);
    }
    for (int i = 0; i < tables_.size(); ++i) {
        tables_[i].definitionPage = r.pages[i];
        if (!r.wanted[i])
            continue;
        tables_[i].signature = r.signatures[i];
        tables_[i].loaded = true;
    }
    catalogSignature_ = r.catalog;
    catalogKnown_ = true;
    seen_ = r.before;
    seenIsRacy_ = r.racy;
    problem_.clear();
    failed_ = false;
    told_ = false;
    if (!r.changed.isEmpty()) {
        stats_.lastLoadNs = r.ns;
        stats_.lastHeldNs = heldNs_ + held.nsecsElapsed();
    }
}
