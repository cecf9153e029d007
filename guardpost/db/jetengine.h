// The installation's Access (Jet) file, read with mdbtools' libmdb into a private SQLite copy
// where the views' texts run unchanged. The file is only read: never written, never locked, no
// lock file beside it. Changes other programs make are taken in per table.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <future>
#include <sys/types.h>

class JetEngine {
public:
    // The tables the guard post reads, in the order they are loaded.
    static QStringList tableNames();

    // The copy's file in the temporary folder, removed with the engine. Kept on disk rather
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
    // with a text that names the file and never the password.
    JetEngine(QString path, QString password, QString connection, Copy copy);
    ~JetEngine();
    JetEngine(const JetEngine&) = delete;
    JetEngine& operator=(const JetEngine&) = delete;

    // Called before a view opens. The tables are kept current by a watch on the window's event
    // loop: every LookIntervalMs the file's status is looked at (nearly free); when it changed,
    // the tables' signatures are read on a thread of their own, and a table whose signature
    // changed is read again here. Throws AppError while the file cannot be read (the watch's
    // last failure), so nothing half read is shown.
    void refresh();

    struct Stats {
        int refreshes = 0;         // refresh() calls
        int fileLooks = 0;         // times the table signatures were read
        int retries = 0;           // loads read again because the file changed under them
        int looksDone = 0;         // looks of the watch that have ended
        qint64 lastLookNs = 0;     // how long the last of them took
        qint64 lastLoadNs = 0;     // how long the last reading of changed tables took
        QHash<QString, int> loads; // per table: times it was read into the copy
    };
    const Stats& stats() const { return stats_; }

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
        quint32 definitionPage = 0;
        quint64 signature = 0;
        bool loaded = false;
    };
    class Session;
    struct Look {
        bool ok = false;
        quint64 catalog = 0;
        QVector<quint64> signatures;
        qint64 ns = 0;
    };
    static Look lookAt(const QString& path, const QVector<quint32>& pages);

    FileId fileId() const;
    void synchronise();
    void synchroniseOnce();
    void checkPassword(const QString& stored) const;

    QString path_;
    Copy copy_;
    QString password_;
    QString connection_;
    QVector<Table> tables_;
    quint64 catalogSignature_ = 0;
    bool catalogKnown_ = false;
    FileId seen_;
    bool seenIsRacy_ = true;
    QElapsedTimer sinceLook_;
    QString problem_; // why the file could not be read last time; empty when it could
    Stats stats_;
    QTimer watch_;
    std::future<Look> look_; // a look running on its thread
    FileId lookId_;          // the file's status when it began
};
