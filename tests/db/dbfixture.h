// One set of rows, loaded into SQLite, PostgreSQL and (over the SQLite file) ODBC, so the same
// view tests run on every engine.
#pragma once

#include "database.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <memory>

namespace dbfixture {

// The test PostgreSQL server, as scripts/pg-server.sh prints it. Without them the PostgreSQL
// cases are skipped.
inline constexpr char PgHostVariable[] = "MIRTAL_TEST_PG_HOST";
inline constexpr char PgPortVariable[] = "MIRTAL_TEST_PG_PORT";
inline constexpr char PgUserVariable[] = "MIRTAL_TEST_PG_USER"; // a superuser
inline constexpr char PgDbVariable[] = "MIRTAL_TEST_PG_DB";     // a database to connect to first

// The Debian SQLite ODBC driver's name in odbcinst.ini.
inline constexpr char OdbcSqliteDriver[] = "SQLite3";

// Empty when the server is configured; otherwise why the PostgreSQL cases are skipped.
QString postgresUnavailable();

// Runs one statement; throws std::runtime_error with the engine's text.
void exec(QSqlDatabase& db, const QString& sql);

// The schema script of `engine` ("sqlite" or "postgres") and the fixture rows.
void createSchema(QSqlDatabase& db, const QString& engine);
void fillRows(QSqlDatabase& db, const QString& engine);

// A writable SQLite file at `path` with schema and rows.
void writeSqliteFile(const QString& path);

// A PostgreSQL database of its own, with schema and rows, dropped when this goes.
class PgDatabase {
public:
    PgDatabase();
    ~PgDatabase();
    PgDatabase(const PgDatabase&) = delete;
    PgDatabase& operator=(const PgDatabase&) = delete;

    // Connection settings for the guard post, as the superuser.
    DatabaseConfig config() const;
    // A login role that needs a password (the server asks loopback clients other than the
    // superuser for one), allowed to read the tables; dropped with the database.
    QString createPasswordRole(const QString& password);
    const QString& name() const { return name_; }

private:
    QSqlDatabase connect(const QString& database, const QString& connection);
    QString name_;
    QString adminConnection_;
    QStringList roles_;
};

// The card numbers and texts of the fixture rows that tests look for.
namespace rows {
inline constexpr char EmployeeCard[] = "000000012345";
inline constexpr char GuestCard[] = "000000054321";
inline constexpr char DeletedOnlyCard[] = "000000099999";
inline constexpr char ReissuedCard[] = "000000077777";
QString employeeNote(); // RTF of the employee's Mem1
} // namespace rows

} // namespace dbfixture
