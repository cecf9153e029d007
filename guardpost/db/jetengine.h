// The installation's Access (Jet) file, read with the project's reader into a private SQLite copy
// where the views' texts run unchanged. The file is only read: never written, never locked, no
// lock file beside it. Changes other programs make are taken in per table.
#pragma once

#include "guardpost/db/database.h"
#include "guardpost/db/fileid.h"
#include "guardpost/db/jetcopy.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

struct sqlite3;

class JetEngine {
public:
    // The tables the guard post reads, in the order they are loaded.
    static QStringList tableNames();

    // A file of the copy in the user's cache folder (jetcopy.h).
    using Copy = JetCopy;

    // Loads the tables of the file at `path` into the open QSQLITE connection `connection` on
    // `copy`, after checking the file's database password against `password`. Throws AppError
    // with a text that names the file and never the password. The small tables are read here;
    // the cardholders, the one large table, on a thread of their own meanwhile (refresh()).
    JetEngine(QString path, QString password, QString connection, Copy copy);
    ~JetEngine();
    JetEngine(const JetEngine&) = delete;
    JetEngine& operator=(const JetEngine&) = delete;

    // Called before a view opens. The tables are kept current by a watch on the window's event
    // loop: every LookIntervalMs the file is looked at on a thread of its own (its status;
    // when that changed, the tables' signatures), and a table whose signature changed is read
    // again on another into a file of its own, swapped in here once read whole; the old rows
    // are shown until then. A file that cannot be read leaves the last copy read whole in
    // place; it is told once and read again only when it has changed. A view whose text
    // `query` names a table not read yet (any, when empty) waits here for its first reading,
    // and throws AppError when that failed, so nothing half read is shown. A query asking
    // only for the cardholders a `match` gives waits no longer once those are picked.
    void refresh(const QString& query = {}, const Match& match = {});

    // Whether a view of `query` would find its tables read (or their failure to tell) at
    // once, without waiting in refresh().
    bool ready(const QString& query = {}, const Match& match = {}) const;
    // Runs `then` on the window's thread once ready(query, match) holds (at once when it
    // does). With a match while the cardholders' first reading runs, the rows it gives are
    // picked out of the file meanwhile, on a thread of their own: a few hundred milliseconds
    // at a million cardholders, where their whole reading takes seconds.
    void whenReady(const QString& query, std::function<void()> then, const Match& match = {});

    struct Stats {
        int refreshes = 0;         // refresh() calls
        int fileLooks = 0;         // times the table signatures were read
        int retries = 0;           // loads read again because the file changed under them
        int polls = 0;             // steps of the watch
        int looksDone = 0;         // looks at the tables' signatures that have ended
        int readingsBegun = 0;     // readings begun on their thread: the first cardholders, changes
        int readingsEnded = 0;     // of them, those taken up here, whole or failed
        int picks = 0;             // matches picked out of the file before the cardholders
        qint64 lastLookNs = 0;     // how long the last of them took
        qint64 lastLoadNs = 0;     // how long the last reading of changed tables took
        qint64 lastHeldNs = 0;     // of it, the time on the window's thread (the swap)
        int failures = 0;          // readings that failed
        int told = 0;              // failures told to the guard
        QHash<QString, int> loads; // per table: times it was read into the copy
    };
    const Stats& stats() const { return stats_; }

    // Runs on the reading's thread every 1,024 rows of a table it loads, with the table's name
    // and the rows read so far; tests change the file there, in the middle of a reading.
    void setDuringLoad(std::function<void(const QString& table, unsigned rows)> hook);
    // The same for every engine made after it, from its first reading on, which begins as the
    // engine is made; empty to end it. Tests hold the cardholders' first reading there.
    static void setDuringLoadOfEvery(std::function<void(const QString& table, unsigned rows)> hook);
    // Runs on the thread of each look of the watch before it looks; tests hold a look there,
    // as a share that stopped answering does.
    void setBeforeLook(std::function<void()> hook);

    // How often the watch looks at the file.
    static constexpr int LookIntervalMs = 500;
    // One step of the watch (its timer calls it; public for the benchmarks).
    void poll();

private:
    struct Table {
        QString name;
        QStringList columns; // as the SQLite schema has them
        QByteArray create;   // its CREATE TABLE statement
        QList<QByteArray> indexes;
        bool apart = false; // kept in a file of its own
        quint32 definitionPage = 0;
        quint64 signature = 0;
        bool loaded = false;
        QString home; // the schema of the attached file (Stage) holding it
    };
    class TableCopier; // jetcopier.h
    // A file attached to the connection, filled through a connection of its own.
    struct Stage {
        QString schema;
        Copy file;
        std::shared_ptr<sqlite3> filler;
        QVector<int> tables;
    };
    // One reading of the changed tables: what was known before it, and what it found. Runs on
    // a thread of its own, touching nothing of the engine but this.
    struct Reading {
        QString path;
        QString password;
        QVector<Table> tables;
        QVector<bool> wanted; // per table: read it when changed
        quint64 catalog = 0;
        bool catalogKnown = false;
        std::shared_ptr<const std::atomic<bool>> stop;
        std::function<void(const QString&, unsigned)> duringLoad;
        std::vector<Stage> stages;
        // Found:
        QString problem; // empty when read whole
        QVector<int> changed;
        QVector<quint32> pages;
        QVector<quint64> signatures;
        FileId before;
        bool racy = true;
        int attempts = 0;
        int retries = 0;
        qint64 ns = 0;
    };
    // The definition page of the table of tables; its signature changes when tables come or go.
    static constexpr quint32 CatalogPage = 2;

    // Unless a step says otherwise, it runs on the window's thread.

    // Readiness (jetengine.cpp).
    // From the event loop: runs the whenReady() calls whose tables are now read.
    void runWaiters();
    // Whether `query` names a table not read yet (any table, when `query` is empty); the
    // cardholders not, when only `match`'s rows are asked for and they are picked.
    bool waitsFor(const QString& query, const Match& match = {}) const;

    // The watch (jetwatch.cpp).
    struct Look {
        FileId id;
        bool unchanged = false; // its status as known: the signatures were not read
        bool ok = false;
        quint64 catalog = 0;
        QVector<quint64> signatures;
        qint64 ns = 0;
    };
    // On a look's thread: the file's status and, when it changed, the catalog's and the
    // tables' signatures. `known`: the status the file had; when it still has it, and `force`
    // is false, only the status is taken.
    static Look lookAt(const QString& path, const QVector<quint32>& pages, const FileId& known,
                       bool force);
    // Starts lookAt() on a thread of its own; poll() takes its answer up.
    void beginLook(const FileId& known, bool force);

    // The readings, on threads of their own (jetreading.cpp).
    // What the guard is told of a file that could not be read.
    static QString unreadable(const QString& path, const QString& why);
    // A reading of the `wanted` tables, with two new files attached to the window's connection
    // for it to fill (one for the cardholders, one for the rest). Throws Failure.
    std::shared_ptr<Reading> prepareReading(const QVector<bool>& wanted);
    // When the watch found a change: prepares a reading of every table that changed and begins
    // it; a reading that cannot be prepared is kept as the file's problem.
    void startReading();
    // Runs `reading_` on a thread of its own; poll(), refresh() or whenReady() takes it up.
    void beginReading();
    // Attaches a new empty file to the window's connection, with a connection of its own to
    // fill it. Throws Failure.
    Stage attachStage();
    // On the reading's thread (the small tables at the start: the window's): reads the changed
    // tables of `r`, again after a pause while the file is being written; `r.problem` says why
    // when it gave up.
    static void read(Reading& r);
    // One attempt of read(): the signatures, then the changed tables into the stages' files in
    // a transaction each, rolled back when anything fails (the file changed meanwhile among
    // it). Throws Failure.
    static void readOnce(Reading& r);
    // Any thread: throws Failure when the file's password is not the one given.
    static void checkPassword(const QString& stored, const QString& password);
    // A reading that failed: remembers the status the file had, so the watch reads it again only
    // once that changed, and tells the guard once when rows read before stay shown.
    void rememberFailure(const Reading& r);

    // The pick (jetpick.cpp).
    // The cardholders a match gives, picked out of the file while their first reading runs.
    struct Pick {
        Match match;
        QString path;
        QString password;
        Table table;
        std::optional<Stage> stage;
        std::shared_ptr<const std::atomic<bool>> stop;
        std::function<void(const QString&, unsigned)> duringLoad;
        bool ok = false; // found: picked, the file standing still meanwhile
    };
    // On the pick's thread: the rows of `p.match` into its file; not kept when the file
    // changed meanwhile or could not be read (the whole reading then tells why).
    static void pick(Pick& p);
    // Begins picking `match`'s rows, letting go of an earlier pick; only one runs at a time.
    void beginPick(const Match& match);
    // Whether the rows of `match` are picked (taken up or not).
    bool picked(const Match& match) const;
    // Takes up an ended pick: the window's connection learns its rows.
    void takeUpPick();
    // Detaches the pick's file; false when SQLite refused, and it stays.
    bool dropPick();

    // The swap (jetswap.cpp).
    // Takes up the ended `reading_` (waits for it when it has not ended): swaps it in, and has
    // the waiters run from the event loop.
    void takeUp();
    // Puts the tables `r` read in place of the old ones, letting go of an old file whose every
    // table was read again; when `r` failed, detaches its files and keeps the old tables.
    void swapIn(Reading& r);
    // Detaches the attached file `schema` from the window's connection (SQLite's DETACH);
    // whether SQLite let it go.
    bool detachFile(const QString& schema);
    // Whether the work behind a valid future has ended, without waiting for it.
    template <class T> static bool ended(const std::future<T>& f) {
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    // Closes a file's filler on a thread of its own, as freeing a large file's pages takes tens
    // of milliseconds; forgets the closes that have ended.
    void letGo(std::shared_ptr<sqlite3> filler);

    QString path_;
    Copy copy_; // the connection's main database; the tables are in files attached to it
    QString password_;
    QString connection_;
    QVector<Table> tables_;
    quint64 catalogSignature_ = 0;
    bool catalogKnown_ = false;
    FileId seen_;
    bool seenIsRacy_ = true;
    QString problem_; // why the file could not be read last time; empty when it could
    // The last reading failed: the file is read again once its status is no longer this one
    // (and once more when it was failing while being written).
    bool failed_ = false;
    FileId failedId_;
    bool failedRacy_ = false;
    bool told_ = false; // the failure has been told since the last good reading
    Stats stats_;
    QTimer watch_;
    // The threads of looks and readings are never joined: one stuck in a dead share is left
    // behind, holding only what it was given. Unlike the photo threads, each is one job: a
    // detached std::thread keeps its answer in a promise, and the watch's timer polls the
    // future, since a reading is swapped in only once no statement of the window's runs, which
    // only a later step can find. The closes of fillers are std::async, waited for as the
    // engine goes: closing a file of this machine's cache never hangs.
    std::future<Look> look_;           // a look running on its thread
    int stages_ = 0;                   // files attached so far, for their names
    std::shared_ptr<Reading> reading_; // the reading running on its thread
    std::future<void> readingDone_;    // ready once that reading has ended
    qint64 heldNs_ = 0;                // the window thread's share of it so far
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::function<void(const QString&, unsigned)> duringLoad_;
    std::function<void()> beforeLook_;
    struct Waiter {
        QString query;
        Match match;
        std::function<void()> then;
    };
    // The last pick, attached after the reading's files, so it must go before they are
    // swapped in (whole, the cardholders come from there) and before any later reading's.
    std::shared_ptr<Pick> pick_;
    std::future<void> picking_;
    bool pickIn_ = false; // taken up: the window's connection sees its rows
    QVector<Waiter> waiters_;
    QHash<QString, std::shared_ptr<sqlite3>> fillers_; // per attached file, its filler, idle
    std::vector<std::future<void>> closing_;           // fillers being closed
};
