// The tests' one fixture database: the installation's schema built in code, with the rows a
// test adds (FixtureDb) or the shared set the view tests load into SQLite, PostgreSQL and (over
// the SQLite file) ODBC, so the same cases run on every engine.
#pragma once

#include "guardpost/db/database.h"
#include "guardpost/db/schema.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <stdexcept>

namespace fixturedb {

// The test PostgreSQL server, as scripts/pg-server.sh prints it. Without them the PostgreSQL
// cases are skipped.
inline constexpr char PgHostVariable[] = "MIRTAL_TEST_PG_HOST";
inline constexpr char PgPortVariable[] = "MIRTAL_TEST_PG_PORT";
inline constexpr char PgUserVariable[] = "MIRTAL_TEST_PG_USER"; // a superuser
inline constexpr char PgDbVariable[] = "MIRTAL_TEST_PG_DB";     // a database to connect to first

// The Debian SQLite ODBC driver's name in odbcinst.ini.
inline constexpr char OdbcSqliteDriver[] = "SQLite3";

// Empty when the server is configured; otherwise why the PostgreSQL cases are skipped.
inline QString postgresUnavailable() {
    // An empty variable counts as unset. The first one missing ends the search, so the message
    // names one variable even when all four are absent.
    for (const char* name : {PgHostVariable, PgPortVariable, PgUserVariable, PgDbVariable}) {
        if (qEnvironmentVariable(name).isEmpty())
            return QStringLiteral("%1 is not set: start a server with scripts/pg-server.sh and "
                                  "export what it prints")
                .arg(QLatin1String(name));
    }
    return {};
}

[[noreturn]] inline void fail(const QString& what, const QSqlError& error) {
    // Both texts go into a single arg() call, so a "%2" inside the SQL is left as it stands and
    // not replaced by the error text.
    throw std::runtime_error(
        QStringLiteral("%1: %2").arg(what, error.text()).toUtf8().toStdString());
}

// Runs one statement, with the values bound in order when there are any; throws
// std::runtime_error with the engine's text.
inline void exec(QSqlDatabase& db, const QString& sql, const QVariantList& values = {}) {
    QSqlQuery q(db);
    // Without values the statement runs directly and is never prepared, which suits the schema's
    // DDL. With values, their order must follow the question marks, since binding is by position
    // from 0.
    if (values.isEmpty()) {
        if (!q.exec(sql))
            fail(sql, q.lastError());
        return;
    }
    if (!q.prepare(sql))
        fail(sql, q.lastError());
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    if (!q.exec())
        fail(sql, q.lastError());
}

// The schema script of `engine` ("sqlite" or "postgres").
inline void createSchema(QSqlDatabase& db, const QString& engine) {
    const QStringList statements = dbschema::statements(dbschema::script(engine));
    // An empty list would otherwise pass unnoticed and leave a database without tables, with the
    // first insert failing far from the cause.
    if (statements.isEmpty())
        throw std::runtime_error("no schema for " + engine.toStdString());
    // Statements go one at a time and in script order; the first failure throws, and those already
    // run are not undone here.
    for (const QString& statement : statements)
        exec(db, statement);
}

// The card numbers and texts of the shared rows that tests look for.
namespace rows {
inline constexpr char EmployeeCard[] = "000000012345";
inline constexpr char GuestCard[] = "000000054321";
// Belongs to row 2 alone, which is marked deleted, so a lookup that skips deleted rows must find
// nothing.
inline constexpr char DeletedOnlyCard[] = "000000099999";
// Carried by two rows: 4, deleted, with old.jpg, and 5, current, with new.jpg. A lookup that
// ignores the deleted mark can pick the wrong holder.
inline constexpr char ReissuedCard[] = "000000077777";
// RTF of the employee's Mem1
inline QString employeeNote() {
    // Holds a bold run, letters as hex escapes in code page 1251 and escaped literal braces; a
    // reader has to handle all three to recover the text.
    return QStringLiteral("{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil\\fcharset204 "
                          "Arial;}}\r\n\\viewkind4\\uc1\\pard\\f0\\fs20 \\b \\'c2\\'fa\\'e5\\'e7"
                          "\\b0  \\{100%\\}\\par\r\n}\r\n");
}
} // namespace rows

// The shared rows, into a database that has the schema of `engine`.
inline void fillRows(QSqlDatabase& db, const QString& engine) {
    // The PostgreSQL rows bind real booleans for PGuest and Deleted; any other engine name gets 1
    // or 0.
    const bool booleans = engine == QLatin1String("postgres");
    auto yesNo = [&](bool v) { return booleans ? QVariant(v) : QVariant(v ? 1 : 0); };
    auto text = [](const char* utf8) {
        // nullptr becomes an invalid variant, stored as NULL, while "" stays an empty string. The
        // rows below rely on that difference: UserPass is NULL in row 3 but empty in rows 4, 5 and
        // 12.
        return utf8 ? QVariant(QString::fromUtf8(utf8)) : QVariant();
    };
    struct Anket {
        int code;
        const char* card;
        const char* foto;
        const char* name1;
        const char* name2;
        const char* name3;
        bool guest;
        bool deleted;
        const char* userPass; // nullptr: NULL
        // A variant, not an int, so that rows 3 to 5 can leave it empty and store NULL beside the
        // explicit 0 of others.
        QVariant dostup;
    };

    // Rows 6 to 11 probe password comparison: "abc" against "ABC", " abc" and "abcd" catches case
    // folding, trimming and prefix matches, "a%" catches a pattern match, and row 11 is not ASCII.
    // Row 13 repeats row 1's password but is deleted, so it must not make that password ambiguous.
    const Anket ankets[] = {
        {1, rows::EmployeeCard, "p1.jpg", "Иванов", "Иван", "Иванович", false, false, "1111", 1},
        {2, rows::DeletedOnlyCard, "p2.jpg", "Петров", "Пётр", "Петрович", false, true, "9999", 0},
        {3, rows::GuestCard, nullptr, "Сидорова", "Анна", nullptr, true, false, nullptr, {}},
        {4, rows::ReissuedCard, "old.jpg", "Кузнецов", "Олег", "Ильич", false, true, "", {}},
        {5, rows::ReissuedCard, "new.jpg", "Смирнов", "Олег", "Ильич", false, false, "", {}},
        {6, "000000000006", nullptr, "Шестой", "", "", false, false, "abc", 2},
        {7, "000000000007", nullptr, "Седьмой", "", "", false, false, "ABC", 0},
        {8, "000000000008", nullptr, "Восьмой", "", "", false, false, " abc", 1},
        {9, "000000000009", nullptr, "Девятый", "", "", false, false, "abcd", 1},
        {10, "000000000010", nullptr, "Десятый", "", "", false, false, "a%", 1},
        {11, "000000000011", nullptr, "Одиннадцатый", "", "", false, false, "пароль", 1},
        {12, "000000000012", nullptr, "Двенадцатый", "", "", false, false, "", 0},
        {13, "000000000013", nullptr, "Тринадцатый", "", "", false, true, "1111", 0},
    };
    const QString insertAnket = QStringLiteral(
        "INSERT INTO Ankets (Code, Card, Foto, TabN, Name1, Name2, Name3, PGuest, Firm, Otdel, "
        "Work, PasportS, PasportN, TranspMark, TranspNum, Mem1, Deleted, UserPass, Dostup) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const Anket& a : ankets) {
        // Row 1 alone gets the staff number, department, post, passport, vehicle and note; in the
        // other rows these columns are NULL, which covers incomplete records.
        const bool employee = a.code == 1;
        // The 19 values follow the column list of insertAnket; a new column needs its name,
        // question mark and value at the same place in each.
        exec(db, insertAnket,
             {a.code, text(a.card), text(a.foto), employee ? text("0101") : QVariant(),
              text(a.name1), text(a.name2), text(a.name3), yesNo(a.guest),
              text(a.guest ? "ЗАО «Гость»" : "ООО «Миртал»"),
              employee ? text("Охрана") : QVariant(), employee ? text("Охранник") : QVariant(),
              employee ? text("45 08") : QVariant(), employee ? text("123456") : QVariant(),
              employee ? text("Лада Гранта") : QVariant(),
              employee ? text("А123ВС 77") : QVariant(),
              employee ? QVariant(rows::employeeNote()) : QVariant(), yesNo(a.deleted),
              text(a.userPass), a.dostup});
    }

    const QString insertEvent = QStringLiteral("INSERT INTO ListEvents (Code, Name) VALUES (?, ?)");
    exec(db, insertEvent, {1, text("Проход разрешен")});
    exec(db, insertEvent, {4, text("Нет прав доступа")});
    exec(db, insertEvent, {10, text("Пропуск охраной")});
    exec(db, insertEvent, {20, text("Требуется решение охраны")});

    const QString insertKpp =
        QStringLiteral("INSERT INTO ListKPP (Code, NumDevice, Name) VALUES (?, ?, ?)");
    exec(db, insertKpp, {1, 101, text("Главный вход")});
    // Checkpoints 2 and 3 share device 205, so a device number alone does not identify a
    // checkpoint.
    exec(db, insertKpp, {2, 205, text("Склад, ворота A")});
    exec(db, insertKpp, {3, 205, text("Склад, ворота B")});
    exec(db, insertKpp, {4, 303, text("Южная проходная")});

    const QString insertPost =
        QStringLiteral("INSERT INTO ListPost (Code, Name, LoginParam) VALUES (?, ?, ?)");
    exec(db, insertPost, {1, text("Центральный пост"), text("all")});
    exec(db, insertPost, {2, text("Северный пост"), text("north")});
    // Its LoginParam is NULL, not an empty string, and no assignment below mentions this post.
    exec(db, insertPost, {3, text("Пост без слова"), QVariant()});

    const QString insertAssignment =
        QStringLiteral("INSERT INTO KPP4Post (Post, KPP) VALUES (?, ?)");
    // Pairs are post, then checkpoint. Checkpoint 1 belongs to both posts, and post 2 also refers
    // to 99, which has no ListKPP row, so a join must cope with a dangling assignment.
    for (const auto& [post, kpp] : {std::pair{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 99}, {2, 4}})
        exec(db, insertAssignment, {post, kpp});

    exec(db, QStringLiteral("INSERT INTO Options (ServerIPAddr, ServerIPPort) VALUES (?, ?)"),
         {text("127.0.0.1"), 3399});
}

// A PostgreSQL database of its own, with schema and shared rows, dropped when this goes.
class PgDatabase {
public:
    PgDatabase();
    ~PgDatabase();
    // A copy would drop the same database and remove the same connection a second time.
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
    // Only the connection's name is kept, not a handle, because Qt wants no handle alive when the
    // connection is removed.
    QString adminConnection_;
    // Filled by createPasswordRole and emptied onto the server by the destructor.
    QStringList roles_;
};

inline PgDatabase::PgDatabase() {
    // Process id plus a random number keeps parallel runs apart: process 4242 drawing 17 gives
    // mirtal_test_4242_17. The same suffix marks the Qt connection names.
    const QString suffix = QStringLiteral("%1_%2")
                               .arg(QCoreApplication::applicationPid())
                               .arg(QRandomGenerator::global()->bounded(1000000));
    name_ = QStringLiteral("mirtal_test_%1").arg(suffix);
    adminConnection_ = QStringLiteral("fixture-pg-admin-%1").arg(suffix);
    {
        // CREATE DATABASE has to be issued from a database that already exists. The connection
        // stays registered and open after this handle goes, for later roles and the final drop.
        QSqlDatabase admin = connect(qEnvironmentVariable(PgDbVariable), adminConnection_);
        // C collation: text order is byte order, as on the other engines.
        exec(admin, QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' "
                                   "LC_COLLATE 'C' LC_CTYPE 'C'")
                        .arg(name_));
    }
    const QString fill = QStringLiteral("fixture-pg-fill-%1").arg(suffix);
    {
        // Tables must be made from inside the new database, so this needs a second connection. The
        // block ends the handle before removeDatabase is called below.
        QSqlDatabase db = connect(name_, fill);
        createSchema(db, QStringLiteral("postgres"));
        fillRows(db, QStringLiteral("postgres"));
        db.close();
    }
    QSqlDatabase::removeDatabase(fill);
}

inline PgDatabase::~PgDatabase() {
    {
        // Passing false means a closed connection is not reopened here. Handle and query both end
        // with the block, before the connection is removed.
        QSqlDatabase admin = QSqlDatabase::database(adminConnection_, false);
        QSqlQuery q(admin);
        // FORCE ends sessions that tests left open, which would otherwise block the drop. Results
        // are ignored so that the destructor does not throw.
        q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_));
        // Roles go after the database: PostgreSQL refuses to drop a role that still holds
        // privileges, and the table grants vanish with the database.
        for (const QString& role : roles_)
            q.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
        admin.close();
    }
    QSqlDatabase::removeDatabase(adminConnection_);
}

// Registers and opens a connection under the given name, with no password set. The caller removes
// it by that name once its handles are gone.
inline QSqlDatabase PgDatabase::connect(const QString& database, const QString& connection) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
    db.setHostName(qEnvironmentVariable(PgHostVariable));
    db.setPort(qEnvironmentVariable(PgPortVariable).toInt());
    db.setUserName(qEnvironmentVariable(PgUserVariable));
    db.setDatabaseName(database);
    if (!db.open())
        fail(QStringLiteral("PostgreSQL %1 at %2:%3")
                 .arg(database, qEnvironmentVariable(PgHostVariable),
                      qEnvironmentVariable(PgPortVariable)),
             db.lastError());
    return db;
}

inline DatabaseConfig PgDatabase::config() const {
    DatabaseConfig c;
    // The engine name that createSchema also takes, not Qt's driver name QPSQL.
    c.driver = QStringLiteral("postgres");
    c.name = name_;
    c.host = qEnvironmentVariable(PgHostVariable);
    c.port = qEnvironmentVariable(PgPortVariable).toInt();
    c.user = qEnvironmentVariable(PgUserVariable);
    return c;
}

inline QString PgDatabase::createPasswordRole(const QString& password) {
    // Numbered by the roles made so far, so the first one for mirtal_test_4242_17 is
    // mirtal_test_4242_17_r0.
    const QString role = QStringLiteral("%1_r%2").arg(name_).arg(roles_.size());
    QSqlDatabase admin = QSqlDatabase::database(adminConnection_, false);
    QString quoted = password;
    // CREATE ROLE takes no bound parameters, so the password is written as a literal with its
    // quotes doubled: o'k becomes o''k.
    quoted.replace(u'\'', QStringLiteral("''"));
    exec(admin, QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, quoted));
    // Recorded before the grant, so the role is still dropped if granting throws.
    roles_ << role;
    const QString grant = QStringLiteral("fixture-pg-grant-%1").arg(role);
    {
        // Roles belong to the whole server but table grants to one database, so the grant cannot
        // go through the admin connection.
        QSqlDatabase db = connect(name_, grant);
        exec(db, QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO %1").arg(role));
        db.close();
    }
    QSqlDatabase::removeDatabase(grant);
    return role;
}

} // namespace fixturedb

// An SQLite file with the installation's schema, open while this lives.
class FixtureDb {
public:
    // Empty opens the database without creating tables, for cases where the schema is absent.
    enum class Start { Schema, Empty };
    // A fresh UUID names each connection, so several fixtures can be open at once without
    // replacing one another in Qt's registry.
    explicit FixtureDb(const QString& file, Start start = Start::Schema)
        : file_(file), name_(QUuid::createUuid().toString()) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(file);
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        if (start == Start::Schema)
            fixturedb::createSchema(db, QStringLiteral("sqlite"));
    }
    // The temporary handle that closes the connection is gone before removal. The file itself
    // stays on disk.
    ~FixtureDb() {
        { QSqlDatabase::database(name_).close(); }
        QSqlDatabase::removeDatabase(name_);
    }
    FixtureDb(const FixtureDb&) = delete;
    FixtureDb& operator=(const FixtureDb&) = delete;
    const QString& file() const { return file_; }

    void exec(const QString& sql, const QVariantList& values = {}) {
        QSqlDatabase db = QSqlDatabase::database(name_);
        fixturedb::exec(db, sql, values);
    }
    // The rows the view tests share (fixturedb::rows).
    void addSharedRows() {
        QSqlDatabase db = QSqlDatabase::database(name_);
        fixturedb::fillRows(db, QStringLiteral("sqlite"));
    }

    struct Person {
        QString card;
        QString name1, name2, name3;
        QString foto;
        bool guest = false;
        QString otdel, work, pasportS, pasportN, transpMark, transpNum, mem1;
        bool deleted = false;
        QString userPass;
        int dostup = 0;
    };
    // TabN and Firm are stored as empty strings here, and Code is left out for the database to
    // supply, unlike the shared rows with their fixed codes.
    void addPerson(const Person& p) {
        exec("INSERT INTO Ankets (Card, Foto, TabN, Name1, Name2, Name3, PGuest, Firm, Otdel, "
             "Work, PasportS, PasportN, TranspMark, TranspNum, Mem1, Deleted, UserPass, Dostup) "
             "VALUES (?, ?, '', ?, ?, ?, ?, '', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {p.card, p.foto, p.name1, p.name2, p.name3, int(p.guest), p.otdel, p.work, p.pasportS,
              p.pasportN, p.transpMark, p.transpNum, p.mem1, int(p.deleted), p.userPass, p.dostup});
    }
    void addPost(int code, const QString& name, const QString& word) {
        exec("INSERT INTO ListPost (Code, Name, LoginParam) VALUES (?, ?, ?)", {code, name, word});
    }
    void addCheckpoint(int code, int device, const QString& name, int post) {
        exec("INSERT INTO ListKPP (Code, NumDevice, Name) VALUES (?, ?, ?)", {code, device, name});
        // Post 0 leaves the checkpoint unassigned. A call with code 3 and post 2 adds the pair (2,
        // 3), post first.
        if (post)
            exec("INSERT INTO KPP4Post (Post, KPP) VALUES (?, ?)", {post, code});
    }
    void addEvent(int code, const QString& name) {
        exec("INSERT INTO ListEvents (Code, Name) VALUES (?, ?)", {code, name});
    }
    void setServer(const QString& host, int port) {
        // Clearing first leaves a single row however often this is called, also after the shared
        // rows have set an address.
        exec("DELETE FROM Options");
        exec("INSERT INTO Options (ServerIPAddr, ServerIPPort) VALUES (?, ?)", {host, port});
    }

private:
    QString file_;
    QString name_;
};
