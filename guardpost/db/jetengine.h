// The installation's Access (Jet) file, read with the project's reader into a private SQLite copy
// where the views' texts run unchanged. The file is only read: never written, never locked, no
// lock file beside it. Changes other programs make are taken in per table.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <sys/types.h>
#include <vector>

struct sqlite3;

class JetEngine {
public:
    // The tables the guard post reads, in the order they are loaded.
    static QStringList tableNames();

    // A file of the copy in the temporary folder, removed with the engine. Kept on disk rather
    // than in the process's memory: the system's file cache holds what is used.
    class Copy {
    public:
        Copy();
        ~Copy();
        Copy(Copy&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
        Copy& operator=(Copy&&) = delete;
        const QString& path() const { return path_; }

    private:
        QString path_;
    };

    // Loads the tables of the file at `path` into the open QSQLITE connection `connection` on
    // `copy`, after checking the file's database password against `password`. Throws AppError
    // with a text that names the file and never the password. The small tables are read here;
    // the cardholders, the one large table, on a thread of their own meanwhile (refresh()).
    JetEngine(QString path, QString password, QString connection, Copy copy);
    ~JetEngine();
    JetEngine(const JetEngine&) = delete;
    JetEngine& operator=(const JetEngine&) = delete;

    // Called before a view opens. The tables are kept current by a watch on the window's event
    // loop: every LookIntervalMs the file's status is looked at (nearly free); when it changed,
    // the tables' signatures are read on a thread of their own, and a table whose signature
    // changed is read again on that thread into a file of its own, swapped in here once read
    // whole; the old rows are shown until then. Throws AppError while the file cannot be read
    // (the watch's last failure), so nothing half read is shown. A view whose text `query`
    // names a table not read yet (any, when empty) waits here for its first reading.
    void refresh(const QString& query = {});

    struct Stats {
        int refreshes = 0;         // refresh() calls
        int fileLooks = 0;         // times the table signatures were read
        int retries = 0;           // loads read again because the file changed under them
        int looksDone = 0;         // looks of the watch that have ended
        int readingsBegun = 0;     // readings begun on their thread: the first cardholders, changes
        int readingsEnded = 0;     // of them, those taken up here, whole or failed
        qint64 lastLookNs = 0;     // how long the last of them took
        qint64 lastLoadNs = 0;     // how long the last reading of changed tables took
        qint64 lastHeldNs = 0;     // of it, the time on the window's thread (the swap)
        QHash<QString, int> loads; // per table: times it was read into the copy
    };
    const Stats& stats() const { return stats_; }

    // Runs on the reading's thread every 1,024 rows of a table it loads, with the table's name
    // and the rows read so far; tests change the file there, in the middle of a reading.
    void setDuringLoad(std::function<void(const QString& table, unsigned rows)> hook);

    // How often the watch looks at the file.
    static constexpr int LookIntervalMs = 500;
    // One step of the watch (its timer calls it; public for the benchmarks).
    void poll();

private:
    struct FileId {
        dev_t device = 0;
        ino_t inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const FileId&) const = default;
    };
    struct Table {
        QString name;
        QStringList columns; // as the SQLite schema has them
        QByteArray create;   // its CREATE TABLE statement
        QList<QByteArray> indexes;
        bool apart = false; // kept in a file of its own
        quint32 definitionPage = 0;
        quint64 signature = 0;
        bool loaded = false;
        QString home; // the attached database holding it
    };
    class Session;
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
        const std::atomic<bool>* stop = nullptr;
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
    struct Look {
        bool ok = false;
        quint64 catalog = 0;
        QVector<quint64> signatures;
        qint64 ns = 0;
    };
    static Look lookAt(const QString& path, const QVector<quint32>& pages);

    static FileId fileId(const QString& path);
    static void read(Reading& r);
    static void readOnce(Reading& r);
    static void checkPassword(const QString& stored, const QString& password);
    std::unique_ptr<Reading> prepareReading(const QVector<bool>& wanted);
    void startReading();
    void beginReading();
    void takeUp();
    bool waitsFor(const QString& query) const;
    void swapIn(Reading& r);
    void detach(const QString& schema);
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
    Stats stats_;
    QTimer watch_;
    std::future<Look> look_;           // a look running on its thread
    FileId lookId_;                    // the file's status when it began
    int stages_ = 0;                   // files attached so far, for their names
    std::unique_ptr<Reading> reading_; // the reading running on its thread
    std::future<void> read_;
    qint64 heldNs_ = 0; // the window thread's share of it so far
    std::atomic<bool> stop_ = false;
    std::function<void(const QString&, unsigned)> duringLoad_;
    QHash<QString, std::shared_ptr<sqlite3>> fillers_; // per attached file, its filler, idle
    std::vector<std::future<void>> closing_;           // fillers being closed
};
