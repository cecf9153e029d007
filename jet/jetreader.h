// Reads the tables of an Access file: Jet 3 (Access 97), Jet 4 (Access 2000-2003) and ACE
// (Access 2007 and later) without encryption. Only reads, takes no lock and leaves no lock file.
// Every walk over the file (pages, rows, maps, long values) is bounded by the file's size and
// visits no page twice; a file that cannot be read so is an AppError saying what is wrong.
#pragma once

#include "jet/jetfile.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

namespace jet {

// The kinds of column the file stores, by their number in a table's definition.
enum class FieldType : quint8 {
    Boolean = 0x01,
    Byte = 0x02,
    Integer = 0x03,
    Long = 0x04,
    Currency = 0x05,
    Single = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Binary = 0x09,
    Text = 0x0A,
    Ole = 0x0B,
    Memo = 0x0C,
    Guid = 0x0F,
    Decimal = 0x10,
};

// A column as the table's definition gives it.
struct Field {
    QString name;
    quint8 type = 0;     // FieldType, or a kind not read (its values come as bytes)
    int number = 0;      // its bit in a row's null mask
    bool fixed = false;  // in the row's fixed part, else in its variable part
    int fixedOffset = 0; // in the fixed part
    int varIndex = 0;    // in the variable part's offset table
    int length = 0;      // bytes
    int precision = 0;
    int scale = 0;
};

struct TableDefinition {
    QString name;
    quint32 page = 0;
    quint32 storedRows = 0; // what the definition says; only a hint
    quint32 usageMap = 0;   // the row listing its pages
    QVector<Field> fields;  // in the order of their numbers
    // The column's place in `fields`, names compared as Access does (case aside); -1: none.
    int indexOf(const QString& name) const;
};

struct Value {
    enum Type : quint8 {
        Null,
        Boolean,
        Integer,
        Real,
        DateTime,
        Currency,
        Decimal,
        Guid,
        Text,
        Bytes
    };
    Type type = Null;
    qint64 integer = 0; // Boolean (0, 1), Integer; Currency in ten-thousandths
    double real = 0;    // Real; DateTime: days since 30 December 1899, the fraction the time
    QString text;       // Text; Decimal and Guid written out
    QByteArray bytes;   // Bytes
};

// "yyyy-MM-dd hh:mm:ss" of a stored date, to the nearest second; empty when out of range.
QString dateText(double days);
// A currency value, ten-thousandths, as digits with four decimals.
QString currencyText(qint64 tenThousandths);
// A value as JSON: null, true/false, a number, a string, a date as dateText, bytes as "hex:…".
QJsonValue jsonOf(const Value& v);

// Only the rows whose value of one field `keep` accepts; the others' wanted fields are never
// decoded, which makes picking a few rows out of a large table cheap.
struct RowFilter {
    int field = -1; // a place in the definition's fields
    std::function<bool(const Value&)> keep;
};

class Reader {
public:
    struct Entry {
        QString name;
        quint32 page = 0; // of its definition
        bool system = false;
    };

    // Opens the file and reads its table of tables; throws AppError.
    explicit Reader(const QString& path);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    const jetfile::Header& header() const;
    quint32 pageCount() const;
    // The file's tables, system ones among them, as the table of tables lists them.
    const QVector<Entry>& tables() const;
    // The table of that name, case aside; null when there is none.
    const Entry* find(const QString& name) const;

    TableDefinition definition(const Entry& table);
    // Calls `row` for each row of the table (or of those `filter` keeps), with the values of the
    // fields `wanted` (places in `definition.fields`) in that order. Deleted rows are left out;
    // the stored row count is not looked at. Throws AppError; what `row` throws comes through.
    void readRows(const TableDefinition& definition, const QVector<int>& wanted,
                  const std::function<void(const QVector<Value>&)>& row,
                  const RowFilter& filter = {});

    // From here on, notes each page a table's definition, its map or a delivered row was read
    // from, with what it held then; notedPagesUnchanged() reads those pages again and tells
    // whether each still holds that: the rows delivered came from pages that stood still.
    void notePages();
    bool notedPagesUnchanged();

private:
    void readCatalog();
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace jet
