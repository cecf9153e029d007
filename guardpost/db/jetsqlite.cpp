#include "guardpost/db/jetsqlite.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

namespace jetsqlite {

sqlite3* handleOf(const QString& connection) {
    const QVariant v = QSqlDatabase::database(connection, false).driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        throw Failure{QStringLiteral("внутренняя база данных SQLite недоступна"), false};
    return *static_cast<sqlite3* const*>(v.constData());
}

bool anyRunning(sqlite3* db) {
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) {
        if (sqlite3_stmt_busy(s))
            return true;
    }
    return false;
}

void execSql(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
        sqlite3_free(message);
        throw Failure{text, false};
    }
}

std::shared_ptr<sqlite3> openSqlite(const QString& path) {
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.toUtf8().constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::shared_ptr<sqlite3> owned(db, sqlite3_close);
    if (rc != SQLITE_OK)
        throw Failure{QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory"), false};
    // Filled once and let go whole: nothing to keep over a crash. A failed attempt is rolled
    // back, which costs nothing in a file empty when it began.
    execSql(db, "PRAGMA journal_mode = MEMORY");
    execSql(db, "PRAGMA synchronous = OFF");
    return owned;
}

QByteArray textOf(sqlite3_stmt* s, int column) {
    return QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(s, column)));
}

Statement::Statement(sqlite3* db, const QString& sql) {
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &s_, nullptr) != SQLITE_OK)
        throw Failure{QString::fromUtf8(sqlite3_errmsg(db)), false};
}

Statement::~Statement() {
    sqlite3_finalize(s_);
}

} // namespace jetsqlite
