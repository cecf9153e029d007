/*
 * Loads one set of rows into an SQLite file or into a PostgreSQL database made for one test. Both
 * ways run createSchema before fillRows, which takes the engine's name because flags are bound
 * differently. PgDatabase keeps a named admin connection open from construction to destruction,
 * and uses it to create and drop the database and its roles. Failures are thrown as
 * std::runtime_error, except in the destructor.
 */
#include "dbfixture.h"

#include "schema.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <stdexcept>

namespace dbfixture {

namespace {

QString env(const char* name) {
    return qEnvironmentVariable(name);
}

[[noreturn]] void fail(const QString& what, const QSqlError& error) {
    throw std::runtime_error(
        QStringLiteral("%1: %2").arg(what, error.text()).toUtf8().toStdString());
}

// Holds the columns that differ between the rows; fillRows adds the others, mostly for code 1
// alone.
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
    // A default QVariant is stored as NULL, which is not the same as 0.
    QVariant dostup;
};

// Keeps NULL and the empty string apart: nullptr gives a null variant, "" gives an empty text.
QVariant text(const char* utf8) {
    return utf8 ? QVariant(QString::fromUtf8(utf8)) : QVariant();
}

} // namespace

namespace rows {
// The note has a bold run, hex escapes in the Windows-1251 code page and escaped braces, which RTF
// shows as {100%}.
QString employeeNote() {
    return QStringLiteral("{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil\\fcharset204 "
                          "Arial;}}\r\n\\viewkind4\\uc1\\pard\\f0\\fs20 \\b \\'c2\\'fa\\'e5\\'e7"
                          "\\b0  \\{100%\\}\\par\r\n}\r\n");
}
} // namespace rows

QString postgresUnavailable() {
    for (const char* name : {PgHostVariable, PgPortVariable, PgUserVariable, PgDbVariable}) {
        // An empty variable counts as unset, and the first one found is reported.
        if (env(name).isEmpty())
            return QStringLiteral("%1 is not set: start a server with scripts/pg-server.sh and "
                                  "export what it prints")
                .arg(QLatin1String(name));
    }
    return {};
}

void exec(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql))
        fail(sql.left(80), q.lastError());
}

void createSchema(QSqlDatabase& db, const QString& engine) {
    // The statements run one by one in script order, since the SQLite driver executes a single
    // statement per call.
    const QStringList statements = dbschema::statements(dbschema::script(engine));
    // Stops here for an engine without a script; otherwise the first insert would fail with a less
    // telling error.
    if (statements.isEmpty())
        throw std::runtime_error("no schema for " + engine.toStdString());
    for (const QString& statement : statements)
        exec(db, statement);
}

void fillRows(QSqlDatabase& db, const QString& engine) {
    // PostgreSQL does not turn an integer into a boolean by itself, so flags are bound as bool
    // there and as 1 or 0 elsewhere.
    const bool booleans = engine == QLatin1String("postgres");
    auto yesNo = [&](bool v) { return booleans ? QVariant(v) : QVariant(v ? 1 : 0); };
    // Values are bound by position, so each list must follow the order of the columns in its
    // INSERT.
    auto run = [&](const QString& sql, const QVariantList& values) {
        QSqlQuery q(db);
        if (!q.prepare(sql))
            fail(sql, q.lastError());
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        if (!q.exec())
            fail(sql, q.lastError());
    };

    // Rows are chosen for their clashes. Codes 4 and 5 share a card, but only 5 is not deleted;
    // code 2 is deleted and is the only holder of its card. Codes 1 and 13 share a password, and
    // 13 is deleted. The passwords of 6 to 9 differ by case, a leading space or one more letter,
    // 10 has a LIKE wildcard and 11 is Cyrillic. Code 3 has NULL as its password, while 4, 5 and
    // 12 have an empty one.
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
        // Only code 1 gets the personal columns; in the other rows they are NULL.
        const bool employee = a.code == 1;
        run(insertAnket,
            {a.code, text(a.card), text(a.foto), employee ? text("0101") : QVariant(),
             text(a.name1), text(a.name2), text(a.name3), yesNo(a.guest),
             text(a.guest ? "ЗАО «Гость»" : "ООО «Миртал»"), employee ? text("Охрана") : QVariant(),
             employee ? text("Охранник") : QVariant(), employee ? text("45 08") : QVariant(),
             employee ? text("123456") : QVariant(), employee ? text("Лада Гранта") : QVariant(),
             employee ? text("А123ВС 77") : QVariant(),
             employee ? QVariant(rows::employeeNote()) : QVariant(), yesNo(a.deleted),
             text(a.userPass), a.dostup});
    }

    const QString insertEvent = QStringLiteral("INSERT INTO ListEvents (Code, Name) VALUES (?, ?)");
    run(insertEvent, {1, text("Проход разрешен")});
    run(insertEvent, {4, text("Нет прав доступа")});
    run(insertEvent, {10, text("Пропуск охраной")});
    run(insertEvent, {20, text("Требуется решение охраны")});

    const QString insertKpp =
        QStringLiteral("INSERT INTO ListKPP (Code, NumDevice, Name) VALUES (?, ?, ?)");
    run(insertKpp, {1, 101, text("Главный вход")});
    // Checkpoints 2 and 3 share device 205, so a device number alone does not name one checkpoint.
    run(insertKpp, {2, 205, text("Склад, ворота A")});
    run(insertKpp, {3, 205, text("Склад, ворота B")});
    run(insertKpp, {4, 303, text("Южная проходная")});

    const QString insertPost =
        QStringLiteral("INSERT INTO ListPost (Code, Name, LoginParam) VALUES (?, ?, ?)");
    run(insertPost, {1, text("Центральный пост"), text("all")});
    run(insertPost, {2, text("Северный пост"), text("north")});
    run(insertPost, {3, text("Пост без слова"), QVariant()});

    const QString insertAssignment =
        QStringLiteral("INSERT INTO KPP4Post (Post, KPP) VALUES (?, ?)");
    // Checkpoint 1 belongs to two posts, post 3 has none, and post 2 is also given checkpoint 99,
    // which has no row in ListKPP.
    for (const auto& [post, kpp] : {std::pair{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 99}, {2, 4}})
        run(insertAssignment, {post, kpp});

    run(QStringLiteral("INSERT INTO Options (ServerIPAddr, ServerIPPort) VALUES (?, ?)"),
        {text("127.0.0.1"), 3399});
}

void writeSqliteFile(const QString& path) {
    // The name is fixed, so calls must not overlap: adding a connection under a name in use
    // replaces the earlier one.
    const QString connection = QStringLiteral("fixture-writer");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open())
            fail(path, db.lastError());
        createSchema(db, QStringLiteral("sqlite"));
        fillRows(db, QStringLiteral("sqlite"));
        db.close();
    }
    // The block above has destroyed db by now. Removing a connection while a handle to it exists
    // makes Qt warn and leaves the handle unusable.
    QSqlDatabase::removeDatabase(connection);
}

PgDatabase::PgDatabase() {
    // The process id and a random number below 1000000 keep test programs running side by side
    // from choosing the same name.
    const QString suffix = QStringLiteral("%1_%2")
                               .arg(QCoreApplication::applicationPid())
                               .arg(QRandomGenerator::global()->bounded(1000000));
    // Lower-case letters, digits and underscores only: PostgreSQL folds unquoted names to lower
    // case, so the name in CREATE DATABASE stays equal to the one used to connect.
    name_ = QStringLiteral("mirtal_test_%1").arg(suffix);
    adminConnection_ = QStringLiteral("fixture-pg-admin-%1").arg(suffix);
    {
        // The handle goes at the end of the block, but the connection stays open under its name
        // for later use. template0 is the template that permits another encoding or collation than
        // the server's default.
        QSqlDatabase admin = connect(env(PgDbVariable), adminConnection_);
        // C collation: text order is byte order, as on the other engines.
        exec(admin, QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' "
                                   "LC_COLLATE 'C' LC_CTYPE 'C'")
                        .arg(name_));
    }
    // A PostgreSQL session belongs to one database, so filling the new one takes a second
    // connection.
    const QString fill = QStringLiteral("fixture-pg-fill-%1").arg(suffix);
    {
        QSqlDatabase db = connect(name_, fill);
        createSchema(db, QStringLiteral("postgres"));
        fillRows(db, QStringLiteral("postgres"));
        db.close();
    }
    QSqlDatabase::removeDatabase(fill);
}

PgDatabase::~PgDatabase() {
    {
        // The false asks for the existing connection without trying to open it again.
        QSqlDatabase admin = QSqlDatabase::database(adminConnection_, false);
        QSqlQuery q(admin);
        // Uses the query directly, not exec(), which throws: an exception leaving a destructor
        // ends the program. FORCE cuts off sessions still connected to the database.
        q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_));
        // Roles go after the database, because PostgreSQL refuses to drop a role that still holds
        // grants, and those vanish with the tables.
        for (const QString& role : roles_)
            q.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
        admin.close();
    }
    QSqlDatabase::removeDatabase(adminConnection_);
}

QSqlDatabase PgDatabase::connect(const QString& database, const QString& connection) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
    db.setHostName(env(PgHostVariable));
    db.setPort(env(PgPortVariable).toInt());
    db.setUserName(env(PgUserVariable));
    db.setDatabaseName(database);
    if (!db.open())
        fail(QStringLiteral("PostgreSQL %1 at %2:%3")
                 .arg(database, env(PgHostVariable), env(PgPortVariable)),
             db.lastError());
    return db;
}

DatabaseConfig PgDatabase::config() const {
    DatabaseConfig c;
    c.driver = QStringLiteral("postgres");
    c.name = name_;
    c.host = env(PgHostVariable);
    c.port = env(PgPortVariable).toInt();
    c.user = env(PgUserVariable);
    return c;
}

QString PgDatabase::createPasswordRole(const QString& password) {
    // Roles belong to the whole server, so the unique database name is part of theirs: _r0 for the
    // first, _r1 for the next.
    const QString role = QStringLiteral("%1_r%2").arg(name_).arg(roles_.size());
    QSqlDatabase admin = QSqlDatabase::database(adminConnection_, false);
    QString quoted = password;
    // CREATE ROLE takes no bound values, so the password goes in as a literal with its quotes
    // doubled: a'b becomes 'a''b'.
    quoted.replace(u'\'', QStringLiteral("''"));
    exec(admin, QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, quoted));
    // Noted before the grant, so the role is dropped even if granting fails.
    roles_ << role;
    const QString grant = QStringLiteral("fixture-pg-grant-%1").arg(role);
    {
        // Grants on tables act in the connected database, so the admin connection will not do. ALL
        // TABLES covers those that exist now, which the constructor has already made.
        QSqlDatabase db = connect(name_, grant);
        exec(db, QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO %1").arg(role));
        db.close();
    }
    QSqlDatabase::removeDatabase(grant);
    return role;
}

} // namespace dbfixture
