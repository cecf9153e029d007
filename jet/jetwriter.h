// Writes Microsoft Access (Jet 4) database files: the tables an installation's server keeps, for
// test fixtures and the demo. No indexes, no queries or forms: a plain file of tables that Access
// and independent readers (mdbtools, mdb-reader) open.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

namespace jet {

enum class ColumnType { Boolean, Long, Text, Memo, DateTime };

struct Column {
    QString name;
    ColumnType type;
    int maxLength = 0; // Text: characters, <= 255
};

struct Table {
    QString name;
    QList<Column> columns;
    QList<QVariantList> rows; // QVariant() = NULL
};

struct WriteOptions {
    QString password;  // empty = none; at most 20 characters
    QDateTime created; // the file's creation time, which also masks the password; invalid = now
};

// Replaces the file at `path` only when the whole new file is written. Throws std::runtime_error
// with a clear text on a bad table, a value that does not fit its column, or a write failure.
void writeDatabase(const QString& path, const QList<Table>& tables,
                   const WriteOptions& options = {});

} // namespace jet
