// Writes Microsoft Access database files, Jet 4 (Access 2000-2003) or Jet 3 (Access 97): the
// tables an installation's server keeps, for test fixtures and the demo. No indexes, no queries or
// forms: a plain file of tables that Access and independent readers (mdbtools, mdb-reader) open.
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

enum class Version {
    Jet4, // 4 KB pages, texts in Unicode
    Jet3, // 2 KB pages, texts and names in Windows-1251, as the installations' older files
};

struct WriteOptions {
    QString password; // empty = none; at most 20 characters
    QDateTime
        created; // Jet 4: the file's creation time, which also masks the password; invalid = now
    Version version = Version::Jet4;
};

// Replaces the file at `path` only when the whole new file is written. Throws std::runtime_error
// with a clear text on a bad table, a value that does not fit its column (for Jet 3 also a text
// with a character Windows-1251 lacks), or a write failure.
void writeDatabase(const QString& path, const QList<Table>& tables,
                   const WriteOptions& options = {});

} // namespace jet
