// The installation's Access (Jet) file, read with mdbtools' libmdb into an in-memory SQLite
// database where the views' texts run unchanged. The file is only read: never written, never
// locked, no lock file beside it. Changes other programs make are taken in per table.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <sys/types.h>

class JetEngine {
public:
    // The tables the guard post reads, in the order they are loaded.
    static QStringList tableNames();

    // Loads the tables of the file at `path` into the open QSQLITE connection `connection`
    // (an in-memory database), after checking the file's database password against
    // `password`. Throws AppError with a text that names the file and never the password.
    JetEngine(QString path, QString password, QString connection);
    ~JetEngine();
    JetEngine(const JetEngine&) = delete;
    JetEngine& operator=(const JetEngine&) = delete;

    // Called before a view opens: the file's status is looked at (nearly free); when it
    // changed, each table's signature tells which tables to read again. Throws AppError when
    // the file stays unreadable; the tables loaded before stay as they were.
    void refresh();

    struct Stats {
        int refreshes = 0;         // refresh() calls
        int fileLooks = 0;         // times the table signatures were read
        int retries = 0;           // loads read again because the file changed under them
        QHash<QString, int> loads; // per table: times it was read into memory
    };
    const Stats& stats() const { return stats_; }

    // Shortest time between two looks at the table signatures while the file keeps changing.
    static constexpr int LookIntervalMs = 500;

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

    FileId fileId() const;
    void synchronise();
    void synchroniseOnce();
    void checkPassword(const QString& stored) const;

    QString path_;
    QString password_;
    QString connection_;
    QVector<Table> tables_;
    quint64 catalogSignature_ = 0;
    bool catalogKnown_ = false;
    FileId seen_;
    bool seenIsRacy_ = true;
    QElapsedTimer sinceLook_;
    QString unreadable_; // why a table is left half read; empty when all are whole
    Stats stats_;
};
