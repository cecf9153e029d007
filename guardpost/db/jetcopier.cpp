#include "guardpost/db/jetcopier.h"

#include "guardpost/db/jetsqlite.h"

#include <sqlite3.h>

using jetsqlite::execSql;
using jetsqlite::Failure;

const jet::Reader::Entry& JetEngine::TableCopier::entry(const QString& name) const {
    const jet::Reader::Entry* e = reader_.find(name);
    if (!e)
        throw Failure{QStringLiteral("нет таблицы %1").arg(name)};
    return *e;
}

unsigned
JetEngine::TableCopier::load(const Table& table, sqlite3* db, const std::atomic<bool>& stop,
                             const std::function<void(const QString&, unsigned)>& duringLoad,
                             const Match* match) {
    const jet::TableDefinition def = reader_.definition(entry(table.name));
    execSql(db, table.create.constData());
    QVector<int> wanted;
    for (const QString& column : table.columns) {
        const int found = def.indexOf(column);
        if (found < 0)
            throw Failure{QStringLiteral("нет поля %1 в таблице %2").arg(column, table.name)};
        wanted << found;
    }
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(table.name, table.columns.join(QStringLiteral(", ")),
                                 QStringList(table.columns.size(), QStringLiteral("?")).join(u','));
    jetsqlite::Statement insert(db, sql);
    execSql(db, QStringLiteral("DELETE FROM %1").arg(table.name).toUtf8().constData());
    // The stored row count is only a hint: a torn read is told by the table's signature.
    unsigned rows = 0;
    const QString hookName = match ? table.name + QStringLiteral(" (picked)") : table.name;
    auto step = [&] {
        if (rows % 1024 == 0) {
            if (stop.load(std::memory_order_relaxed))
                throw Failure{QStringLiteral("чтение прервано"), false};
            if (duringLoad && rows > 0)
                duringLoad(hookName, rows);
        }
    };
    jet::RowFilter filter;
    if (match) {
        filter.field = def.indexOf(match->field);
        if (filter.field < 0)
            throw Failure{QStringLiteral("нет поля %1 в таблице %2").arg(match->field, table.name)};
        // Every row is looked at, so the steps count those. A value stored as other than
        // text is kept: the query compares it as it does.
        filter.keep = [&](const jet::Value& v) {
            step();
            ++rows;
            return v.type == jet::Value::Text ? v.text == match->value : v.type != jet::Value::Null;
        };
    }
    sqlite3_stmt* s = insert.get();
    QString dateText;
    unsigned inserted = 0;
    reader_.readRows(
        def, wanted,
        [&](const QVector<jet::Value>& values) {
            if (!match)
                step();
            sqlite3_reset(s);
            for (int k = 0; k < values.size(); ++k)
                bind(s, k + 1, values[k], dateText);
            if (sqlite3_step(s) != SQLITE_DONE)
                throw Failure{QStringLiteral("таблица %1: %2")
                                  .arg(table.name, QString::fromUtf8(sqlite3_errmsg(db))),
                              false};
            if (!match)
                ++rows;
            ++inserted;
        },
        filter);
    // An index is built faster over all rows at once than row by row.
    for (const QByteArray& index : table.indexes)
        execSql(db, index.constData());
    return inserted;
}

void JetEngine::TableCopier::bind(sqlite3_stmt* s, int slot, const jet::Value& v,
                                  QString& dateText) {
    auto text = [&](const QString& t) {
        sqlite3_bind_text16(s, slot, t.utf16(), int(t.size() * 2), SQLITE_TRANSIENT);
    };
    switch (v.type) {
    case jet::Value::Null:
        sqlite3_bind_null(s, slot);
        break;
    case jet::Value::Boolean:
    case jet::Value::Integer:
        sqlite3_bind_int64(s, slot, v.integer);
        break;
    case jet::Value::Real:
        sqlite3_bind_double(s, slot, v.real);
        break;
    case jet::Value::DateTime:
        dateText = jet::dateText(v.real);
        if (dateText.isEmpty())
            sqlite3_bind_double(s, slot, v.real);
        else
            text(dateText);
        break;
    case jet::Value::Currency:
        text(jet::currencyText(v.integer));
        break;
    case jet::Value::Decimal:
    case jet::Value::Guid:
    case jet::Value::Text:
        text(v.text);
        break;
    case jet::Value::Bytes:
        sqlite3_bind_blob(s, slot, v.bytes.constData(), int(v.bytes.size()), SQLITE_TRANSIENT);
        break;
    }
}
