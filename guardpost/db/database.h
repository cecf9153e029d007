// The guard post's read-only connection to the installation's shared database.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class JetEngine;

// The rows a view asks for by one field's value (its openMatching). While an Access file's
// cardholders are read, such rows can be picked out of the file first.
struct Match {
    QString field; // empty: every row
    QString value;
    bool operator==(const Match&) const = default;
};

// From the "Database" section of postview.ini beside the program.
struct DatabaseConfig {
    QString driver; // "sqlite", "postgres", "odbc", "jet"; empty: chosen by the file's first bytes
    QString name = QStringLiteral("bd\\mirtal.mdb"); // file, database or data source name
    QString host;
    int port = 0;
    QString user;
    QString options;      // engine connect options
    QString passwordFile; // a file holding the database password, readable by its owner only
    // How long an SQLite lookup waits for another program's lock before it fails (ms).
    int busyTimeoutMs = 200;
    // The file the settings came from; empty when none was found. Its other sections (the
    // photo and display limits) are read from the same file.
    QString iniPath;

    // A missing file or key keeps the default. A relative PasswordFile is taken relative to the
    // INI file's folder. Throws AppError on an unreadable file, or a Port or BusyTimeout that is
    // not a number in range.
    static DatabaseConfig load(const QString& iniPath);
    // postview.ini in the program's folder.
    static QString defaultIniPath();
};

// The environment variable that holds the database password; it wins over PasswordFile.
inline constexpr char DatabasePasswordVariable[] = "POSTVIEW_DB_PASSWORD";

class Database {
public:
    // Opens the connection read-only. The password comes from POSTVIEW_DB_PASSWORD or the
    // password file. Throws AppError saying what failed and where; never with the password.
    static std::unique_ptr<Database> open(const DatabaseConfig& config);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    QSqlDatabase connection() const;
    // "sqlite", "postgres", "odbc" or "jet": what was actually opened.
    const QString& engine() const { return engine_; }
    // Where the data lives, for error texts: the file, "database at host:port" or the source.
    const QString& location() const { return location_; }

    // The ODBC drivers installed on this machine (names as a connect string's DRIVER= takes).
    static QStringList installedOdbcDrivers();

    // A query failed: before the next one the connection is opened afresh, so that a database
    // file copied over the one in use, or a server that restarted, is read again instead of
    // failing until the program is restarted.
    void markBroken() { broken_ = true; }
    // Opens the connection again after markBroken(), the password read anew from its source.
    // Throws AppError when that fails; the next call tries again. `query`, the text about to
    // run, lets a table still being read be waited for only where it is needed.
    void recover(const QString& query = {}, const Match& match = {});
    // Whether a query of `query`'s text runs at once, rather than wait in recover() for the
    // first reading of a table it names (of an Access file's cardholders, read after the open).
    // With `match`, it asks only for the rows the match gives (of a view that may ask so).
    bool ready(const QString& query = {}, const Match& match = {}) const;
    // Runs `then` once ready(query, match) holds: at once, or later from the event loop.
    void whenReady(const QString& query, std::function<void()> then, const Match& match = {});
    // Counts the connection's reopenings: statements prepared before one are gone.
    int generation() const { return generation_; }
    // The Access file reader when the engine is "jet", otherwise null.
    JetEngine* jet() const { return jet_.get(); }

private:
    Database(QString connectionName, QString engine, QString location, DatabaseConfig config);
    QString connectionName_;
    QString engine_;
    QString location_;
    DatabaseConfig config_; // never holds a password
    bool broken_ = false;
    int generation_ = 0;
    std::unique_ptr<JetEngine> jet_;
};
