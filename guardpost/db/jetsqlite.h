// The Access engine's small steps on SQLite, for the engine's own files only.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace jetsqlite {

// Raised inside one attempt; `retry` says whether reading again may help.
struct Failure {
    QString text;
    bool retry = true;
};

// The window's thread: the SQLite handle under the Qt connection the views use.
sqlite3* handleOf(const QString& connection);

// A statement stepped and not yet reset holds its tables: none may be let go meanwhile.
bool anyRunning(sqlite3* db);

// Runs `sql` on `db`; throws Failure, not to be retried, with SQLite's message.
void execSql(sqlite3* db, const char* sql);

// A connection of its own on the file at `path`, used by one thread at a time (NOMUTEX),
// closed with its last owner.
std::shared_ptr<sqlite3> openSqlite(const QString& path);

// A text column of the current row, as SQLite holds it (UTF-8).
QByteArray textOf(sqlite3_stmt* s, int column);

// A prepared statement, finalized when it goes; throws Failure when `sql` does not prepare.
class Statement {
public:
    Statement(sqlite3* db, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return s_; }

private:
    sqlite3_stmt* s_ = nullptr;
};

} // namespace jetsqlite
