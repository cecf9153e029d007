/*
 * Derives the Access table layout by parsing the CREATE TABLE statements of the SQLite schema
 * script, so the column list is kept in one place. jetTables() picks out the table statements,
 * definitions() cuts each body into columns and columnOf() maps each column to an Access type.
 * readTables() starts from those empty tables and fills them with SELECTs built from the same
 * column names, which keeps values and columns in step. setServer() and serverOf() then work on
 * the Options table within such a list, in memory.
 */
#include "tools/demodb/jetschema.h"

#include "common/apperror.h"
#include "guardpost/db/database.h"
#include "guardpost/db/schema.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace demodb {

namespace {

// Access has no column type for long text but memo; the note is the one that needs it.
bool isMemo(const QString& table, const QString& column) {
    return table == QLatin1String("Ankets") && column == QLatin1String("Mem1");
}

// Takes the first word as the name and the second as the type. "Flag INTEGER CHECK (Flag IN (0,
// 1))" becomes a yes/no column; without that check, or with the check naming another column, it
// would be Long. A type other than INTEGER or TEXT throws, and so does a table-level line such as
// PRIMARY KEY (A, B), whose second word is no type.
jet::Column columnOf(const QString& table, const QString& definition) {
    const QStringList words = definition.simplified().split(u' ');
    const QString name = words.value(0);
    const QString type = words.value(1).toUpper();
    const QRegularExpression yesNo(
        QStringLiteral("CHECK\\s*\\(\\s*%1\\s+IN\\s*\\(\\s*0\\s*,\\s*1\\s*\\)\\s*\\)")
            .arg(QRegularExpression::escape(name)),
        QRegularExpression::CaseInsensitiveOption);
    if (type == QLatin1String("INTEGER"))
        return {name, yesNo.match(definition).hasMatch() ? jet::ColumnType::Boolean
                                                         : jet::ColumnType::Long};
    if (type == QLatin1String("TEXT"))
        return isMemo(table, name) ? jet::Column{name, jet::ColumnType::Memo}
                                   : jet::Column{name, jet::ColumnType::Text, 255};
    throw AppError(QStringLiteral("Column %1.%2: no Access type for %3").arg(table, name, type));
}

// The definitions between the outer parentheses, split at the commas outside inner ones.
QStringList definitions(const QString& body) {
    QStringList out;
    QString current;
    int depth = 0;
    for (const QChar c : body) {
        if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
        // "A INTEGER, B INTEGER CHECK (B IN (0, 1))" yields two definitions: the comma between 0
        // and 1 is met at depth 2 and stays in the text.
        if (c == u',' && depth == 0) {
            out << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

} // namespace

QList<jet::Table> jetTables() {
    // The greedy body runs to the closing parenthesis that ends the statement. A statement of
    // another shape, an index for instance, does not match and is passed over.
    static const QRegularExpression create(
        QStringLiteral("^CREATE\\s+TABLE\\s+(\\w+)\\s*\\((.*)\\)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QList<jet::Table> tables;
    for (const QString& statement :
         dbschema::statements(dbschema::script(QStringLiteral("sqlite")))) {
        const QRegularExpressionMatch m = create.match(statement);
        if (!m.hasMatch())
            continue;
        jet::Table table{m.captured(1), {}, {}};
        for (const QString& definition : definitions(m.captured(2)))
            table.columns << columnOf(table.name, definition);
        tables << table;
    }
    return tables;
}

QList<jet::Table> readTables(const QString& sqliteFile) {
    DatabaseConfig config;
    config.driver = QStringLiteral("sqlite");
    config.name = sqliteFile;
    const std::unique_ptr<Database> db = Database::open(config);
    QList<jet::Table> tables = jetTables();
    for (jet::Table& table : tables) {
        // Naming the columns puts the values in the order of table.columns, whatever order the
        // file has. The writer matches them by position alone.
        QStringList names;
        for (const jet::Column& c : table.columns)
            names << c.name;
        QSqlQuery q(db->connection());
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                        .arg(names.join(QStringLiteral(", ")), table.name)))
            throw AppError(QStringLiteral("Cannot read %1 from %2: %3")
                               .arg(table.name, db->location(), q.lastError().text().trimmed()));
        while (q.next()) {
            QVariantList row;
            // NULL becomes an unset QVariant, which the writer stores as NULL and not as an empty
            // text.
            for (int i = 0; i < names.size(); ++i)
                row << (q.isNull(i) ? QVariant() : q.value(i));
            table.rows << row;
        }
    }
    return tables;
}

namespace {

const QString OptionsTable = QStringLiteral("Options");
const QString HostColumn = QStringLiteral("ServerIPAddr");
const QString PortColumn = QStringLiteral("ServerIPPort");

// Compares names with case. It throws instead of returning -1 because its callers use the result
// as an index at once.
qsizetype columnIndex(const jet::Table& table, const QString& name) {
    for (qsizetype i = 0; i < table.columns.size(); ++i) {
        if (table.columns[i].name == name)
            return i;
    }
    throw AppError(QStringLiteral("No column %1 in %2").arg(name, table.name));
}

} // namespace

// Replaces whatever rows Options had with a single one, in which the columns other than host and
// port are NULL. A list without that table is left as it is.
void setServer(QList<jet::Table>& tables, const QString& host, int port) {
    for (jet::Table& table : tables) {
        if (table.name != OptionsTable)
            continue;
        QVariantList row(table.columns.size());
        row[columnIndex(table, HostColumn)] = host;
        row[columnIndex(table, PortColumn)] = port;
        table.rows = {row};
    }
}

QString serverOf(const QList<jet::Table>& tables) {
    for (const jet::Table& table : tables) {
        if (table.name != OptionsTable || table.rows.isEmpty())
            continue;
        const QVariantList& row = table.rows.first();
        return QStringLiteral("%1:%2").arg(row.value(columnIndex(table, HostColumn)).toString(),
                                           row.value(columnIndex(table, PortColumn)).toString());
    }
    return {};
}

} // namespace demodb
