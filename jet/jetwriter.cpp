#include "jet/jetwriter.h"

#include "common/cp1251.h"
#include "jet/jetfile.h"

#include <QSaveFile>
#include <QSet>

#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace jet {

namespace {

// What the two versions lay out differently.
struct Format {
    bool jet3;
    int pageSize;
    int rowCountAt;    // data pages: the number of rows
    int rowTableStart; // data pages: row offsets follow the header
    int maxRowSize() const { return pageSize - rowTableStart - 2; }
    int mapPageBits() const { return (pageSize - 4) * 8; } // pages one map page holds
};
constexpr Format Jet4Format{false, 4096, 12, 14};
constexpr Format Jet3Format{true, 2048, 8, 10};

constexpr int MaxRowsPerPage = 255; // a row pointer holds the row number in one byte
constexpr int MapRowSize = 64;      // a table's usage map row
constexpr int InlineMapPages = (MapRowSize - 5) * 8; // pages a map row holds itself
constexpr int InlineMemo = 64;                       // longer memo texts go to long-value pages
constexpr int CompressibleMemo = 1024;               // longer memo texts are never compressed
constexpr quint32 TableMagic = 0x0659;               // Access repeats it in every table definition

// Object ids of the catalogue's containers.
constexpr qint32 RootId = 0x0F000000;
constexpr qint32 TablesId = 0x0F000001;
constexpr qint32 DatabasesId = 0x0F000002;
constexpr qint32 RelationshipsId = 0x0F000003;
constexpr qint32 SystemFlag = qint32(0x80000000u);

enum class Kind : quint8 {
    Boolean = 0x01,
    Short = 0x03,
    Long = 0x04,
    DateTime = 0x08,
    Text = 0x0A,
    Ole = 0x0B, // written NULL only
    Memo = 0x0C,
};

[[noreturn]] void fail(const QString& text) {
    throw std::runtime_error(text.toStdString());
}

void put16(QByteArray& b, int at, quint32 v) {
    b[at] = char(v & 0xff);
    b[at + 1] = char((v >> 8) & 0xff);
}

void put32(QByteArray& b, int at, quint32 v) {
    put16(b, at, v & 0xffff);
    put16(b, at + 2, v >> 16);
}

void append16(QByteArray& b, quint32 v) {
    b.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}

QByteArray ucs2(const QString& text) {
    QByteArray out;
    out.reserve(text.size() * 2);
    for (const QChar c : text)
        append16(out, c.unicode());
    return out;
}

// Jet 3 keeps texts and names in the file's code page, Windows-1251 at the installations.
QByteArray codePage(const QString& text, const QString& at) {
    // Through the project's converter: Qt's own has no code pages on Windows.
    const std::optional<QByteArray> bytes = cp1251::encodeExactly(text);
    if (!bytes)
        fail(QStringLiteral("%1: a character that Windows-1251 does not have").arg(at));
    return *bytes;
}

// Jet 4's short form of a text: after FF FE, one byte per character while every character fits.
QByteArray encodeText(const QString& text, bool memo) {
    bool compressible = text.size() > 2 && (!memo || text.size() <= CompressibleMemo);
    for (const QChar c : text) {
        if (!compressible)
            break;
        compressible = c.unicode() >= 0x01 && c.unicode() <= 0xff;
    }
    if (!compressible)
        return ucs2(text);
    QByteArray out("\xff\xfe", 2);
    for (const QChar c : text)
        out.append(char(c.unicode()));
    return out;
}

// Days since 30 December 1899; before it, the fraction still counts forward from midnight.
double dateValue(const QDateTime& when) {
    const double days = double(QDate(1899, 12, 30).daysTo(when.date()));
    const double fraction = when.time().msecsSinceStartOfDay() / 86'400'000.0;
    return days < 0 ? days - fraction : days + fraction;
}

quint64 doubleBits(double v) {
    quint64 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// The keystream that masks the header of page 0.
QByteArray rc4(const QByteArray& key, int length) {
    QByteArray out(length, '\0');
    jetfile::rc4(reinterpret_cast<const quint8*>(key.constData()), int(key.size()), out.data(),
                 length);
    return out;
}

class Pager {
public:
    Pager(const QString& path, const Format& format) : file_(path), pageSize_(format.pageSize) {
        if (!file_.open(QIODevice::WriteOnly))
            fail(QStringLiteral("Cannot write %1: %2").arg(path, file_.errorString()));
    }
    quint32 allocate() { return next_++; }
    void write(quint32 page, const QByteArray& bytes) {
        if (!file_.seek(qint64(page) * pageSize_) || file_.write(bytes) != pageSize_)
            fail(QStringLiteral("Cannot write %1: %2").arg(file_.fileName(), file_.errorString()));
    }
    void commit() {
        if (!file_.commit())
            fail(QStringLiteral("Cannot write %1: %2").arg(file_.fileName(), file_.errorString()));
    }

private:
    QSaveFile file_;
    int pageSize_;
    quint32 next_ = 0;
};

// A data page: rows from the end of the page towards its row table.
class RowPage {
public:
    RowPage(const Format& format, quint32 number, quint32 owner)
        : format_(format), number_(number), bytes_(format.pageSize, '\0'), top_(format.pageSize) {
        bytes_[0] = 0x01;
        bytes_[1] = 0x01;
        put32(bytes_, 4, owner);
    }
    quint32 number() const { return number_; }
    bool fits(qsizetype size) const {
        return count_ < MaxRowsPerPage && format_.rowTableStart + 2 * (count_ + 1) + size <= top_;
    }
    // Returns the row's pointer: page number and row number.
    quint32 add(const QByteArray& row) {
        top_ -= int(row.size());
        std::memcpy(bytes_.data() + top_, row.constData(), size_t(row.size()));
        put16(bytes_, format_.rowTableStart + 2 * count_, quint32(top_));
        return (number_ << 8) | quint32(count_++);
    }
    const QByteArray& finish() {
        put16(bytes_, 2, quint32(top_ - format_.rowTableStart - 2 * count_));
        put16(bytes_, format_.rowCountAt, quint32(count_));
        return bytes_;
    }

private:
    const Format& format_;
    quint32 number_;
    QByteArray bytes_;
    int count_ = 0;
    int top_;
};

constexpr quint32 LvalOwner = 0x4C41564C; // "LVAL" where a data page names its table

// Memo texts too long to stay in their row.
class LongValues {
public:
    LongValues(const Format& format, Pager& pager) : format_(format), pager_(pager) {}

    QByteArray field(const QByteArray& data) {
        if (data.size() > 0xffffff)
            fail(QStringLiteral("a memo of %1 bytes is longer than a file holds").arg(data.size()));
        QByteArray f(12, '\0');
        const auto length = quint32(data.size());
        if (data.size() <= InlineMemo) {
            put32(f, 0, length | 0x80000000u);
            f += data;
        } else if (data.size() <= format_.maxRowSize()) {
            put32(f, 0, length | 0x40000000u);
            put32(f, 4, single(data));
        } else {
            put32(f, 0, length);
            put32(f, 4, chain(data));
        }
        return f;
    }
    void flush() {
        if (page_)
            pager_.write(page_->number(), page_->finish());
        page_.reset();
    }

private:
    quint32 single(const QByteArray& data) {
        if (!page_ || !page_->fits(data.size())) {
            flush();
            page_.emplace(format_, pager_.allocate(), LvalOwner);
        }
        return page_->add(data);
    }
    // Each piece on a page of its own, led by the pointer to the next piece.
    quint32 chain(const QByteArray& data) {
        const int piece = format_.maxRowSize() - 4;
        const int pieces = int((data.size() + piece - 1) / piece);
        const quint32 first = pager_.allocate();
        for (int i = 1; i < pieces; ++i)
            pager_.allocate();
        for (int i = 0; i < pieces; ++i) {
            const quint32 number = first + quint32(i);
            QByteArray row(4, '\0');
            if (i + 1 < pieces)
                put32(row, 0, (number + 1) << 8);
            row += data.mid(qsizetype(i) * piece, piece);
            RowPage page(format_, number, LvalOwner);
            page.add(row);
            pager_.write(number, page.finish());
        }
        return first << 8;
    }

    const Format& format_;
    Pager& pager_;
    std::optional<RowPage> page_;
};

struct FieldDef {
    QString name;
    Kind kind;
    int maxLength = 0;
    bool fixed = false;
    int size = 0;     // bytes in the table definition
    int varIndex = 0; // variable columns: place in the row's offset table
    int fixedAt = 0;  // fixed columns: offset in the row's fixed part
};

struct TableDef {
    QString name;
    QList<FieldDef> fields;
    const QList<QVariantList>* rows = nullptr;
    bool system = false;
    int varCount = 0;
    int fixedSize = 0;
};

// Bytes of a fixed-length value in the row; 0 for the variable-length kinds.
int fixedSize(Kind kind) {
    switch (kind) {
    case Kind::Boolean:
        return 1; // declared so; the value itself lives in the null mask
    case Kind::Short:
        return 2;
    case Kind::Long:
        return 4;
    case Kind::DateTime:
        return 8;
    case Kind::Text:
    case Kind::Memo:
    case Kind::Ole:
        break;
    }
    return 0;
}

void layOut(TableDef& t, const Format& format) {
    for (FieldDef& f : t.fields) {
        f.size = fixedSize(f.kind);
        f.fixed = f.size > 0;
        if (!f.fixed) {
            f.size = f.kind == Kind::Text ? f.maxLength * (format.jet3 ? 1 : 2) : 0;
            f.varIndex = t.varCount++;
        } else if (f.kind != Kind::Boolean) {
            f.fixedAt = t.fixedSize;
            t.fixedSize += f.size;
        }
    }
}

QString where(const TableDef& t, qsizetype row, const FieldDef& f) {
    return QStringLiteral("%1, row %2, column %3").arg(t.name).arg(row + 1).arg(f.name);
}

qint64 wholeNumber(const QVariant& v, qint64 min, qint64 max, const QString& at) {
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!ok || n < min || n > max)
        fail(QStringLiteral("%1: %2 is not a whole number from %3 to %4")
                 .arg(at, v.toString())
                 .arg(min)
                 .arg(max));
    return n;
}

QDateTime moment(const QVariant& v, const QString& at) {
    QDateTime when;
    if (v.metaType().id() == QMetaType::QDate)
        when = v.toDate().startOfDay();
    else if (v.metaType().id() == QMetaType::QDateTime)
        when = v.toDateTime();
    else
        when = QDateTime::fromString(v.toString(), Qt::ISODate);
    if (!when.isValid())
        fail(QStringLiteral("%1: %2 is not a date").arg(at, v.toString()));
    return when;
}

// Jet 3's end of a row: offsets of one byte, with a jump table telling where they pass a
// multiple of 256. `starts` holds the variable columns' offsets and the end of their data.
QByteArray jet3Trailer(const QList<int>& starts, int maskSize, const QString& at) {
    const int end = starts.last();
    const int vars = int(starts.size()) - 1;
    // A reader counts (size - 1) / 256 jumps and takes the last for filler when the data ends
    // before its multiple of 256.
    const int real = end / 256;
    int jumps = real;
    auto size = [&] { return end + vars + 1 + jumps + 1 + maskSize; };
    if ((size() - 1) / 256 != jumps)
        ++jumps;
    if ((size() - 1) / 256 != jumps)
        fail(QStringLiteral("%1: too many columns for a Jet 3 row").arg(at));
    QByteArray out;
    for (int i = vars; i >= 0; --i)
        out.append(char(starts[i] & 0xff));
    for (int j = jumps - 1; j >= 0; --j) {
        int first = 0xff; // the filler
        if (j < real) {
            first = 0;
            while (starts[first] < 256 * (j + 1))
                ++first;
        }
        out.append(char(first));
    }
    out.append(char(vars));
    return out;
}

// num_cols, fixed part, variable part, end of data, offsets backwards, variable count, null mask.
QByteArray encodeRow(const Format& format, const TableDef& t, qsizetype index,
                     LongValues& longValues) {
    const QVariantList& values = t.rows->at(index);
    if (values.size() != t.fields.size())
        fail(QStringLiteral("%1, row %2: %3 values for %4 columns")
                 .arg(t.name)
                 .arg(index + 1)
                 .arg(values.size())
                 .arg(t.fields.size()));
    const int count = int(t.fields.size());
    const int head = format.jet3 ? 1 : 2; // the column count
    QByteArray row(head + t.fixedSize, '\0');
    if (format.jet3)
        row[0] = char(count);
    else
        put16(row, 0, quint32(count));
    QByteArray mask((count + 7) / 8, '\0');
    QList<int> starts(t.varCount);
    for (int i = 0; i < count; ++i) {
        const FieldDef& f = t.fields[i];
        const QVariant& v = values[i];
        const bool present = f.kind == Kind::Boolean ? v.toBool() : !v.isNull();
        if (present)
            mask[i / 8] = char(mask[i / 8] | (1 << (i % 8)));
        if (!f.fixed)
            starts[f.varIndex] = int(row.size());
        if (!present || f.kind == Kind::Boolean)
            continue;
        const int at = head + f.fixedAt;
        switch (f.kind) {
        case Kind::Short:
            put16(row, at, quint32(wholeNumber(v, -32768, 32767, where(t, index, f))));
            break;
        case Kind::Long:
            put32(row, at,
                  quint32(wholeNumber(v, -2147483648LL, 2147483647LL, where(t, index, f))));
            break;
        case Kind::DateTime: {
            const quint64 bits = doubleBits(dateValue(moment(v, where(t, index, f))));
            put32(row, at, quint32(bits));
            put32(row, at + 4, quint32(bits >> 32));
            break;
        }
        case Kind::Text: {
            const QString text = v.toString();
            if (text.size() > f.maxLength)
                fail(QStringLiteral("%1: %2 characters, the column holds %3")
                         .arg(where(t, index, f))
                         .arg(text.size())
                         .arg(f.maxLength));
            row += format.jet3 ? codePage(text, where(t, index, f)) : encodeText(text, false);
            break;
        }
        case Kind::Memo:
            row += longValues.field(format.jet3 ? codePage(v.toString(), where(t, index, f))
                                                : encodeText(v.toString(), true));
            break;
        case Kind::Ole:
            fail(QStringLiteral("%1: long binary values are not written").arg(where(t, index, f)));
        case Kind::Boolean:
            break;
        }
    }
    if (t.varCount > 0 && format.jet3) {
        starts << int(row.size());
        row += jet3Trailer(starts, int(mask.size()),
                           QStringLiteral("%1, row %2").arg(t.name).arg(index + 1));
    } else if (t.varCount > 0) {
        append16(row, quint32(row.size())); // end of the variable part
        for (int k = t.varCount - 1; k >= 0; --k)
            append16(row, quint32(starts[k]));
        append16(row, quint32(t.varCount));
    }
    row += mask;
    if (row.size() > format.maxRowSize())
        fail(QStringLiteral("%1, row %2: %3 bytes, more than a page holds")
                 .arg(t.name)
                 .arg(index + 1)
                 .arg(row.size()));
    return row;
}

// A usage map row: a bitmap of the pages from the first one, or pointers to bitmap pages.
QByteArray usageMap(const Format& format, const QList<quint32>& pages, Pager& pager) {
    QByteArray map(MapRowSize, '\0');
    if (pages.isEmpty() || pages.last() - pages.first() < quint32(InlineMapPages)) {
        const quint32 start = pages.isEmpty() ? 0 : pages.first();
        put32(map, 1, start);
        for (const quint32 p : pages)
            map[5 + (p - start) / 8] = char(map[5 + (p - start) / 8] | (1 << ((p - start) % 8)));
        return map;
    }
    map[0] = 0x01;
    const auto bits = quint32(format.mapPageBits());
    const quint32 bitmaps = pages.last() / bits + 1;
    if (bitmaps > quint32(MapRowSize - 1) / 4)
        fail(QStringLiteral("the file would be larger than Access allows"));
    for (quint32 b = 0; b < bitmaps; ++b) {
        QByteArray bitmap(format.pageSize, '\0');
        bool any = false;
        for (const quint32 p : pages) {
            if (p / bits != b)
                continue;
            const quint32 bit = p % bits;
            bitmap[4 + bit / 8] = char(bitmap[4 + bit / 8] | (1 << (bit % 8)));
            any = true;
        }
        if (!any)
            continue;
        bitmap[0] = 0x05;
        bitmap[1] = 0x01;
        const quint32 number = pager.allocate();
        pager.write(number, bitmap);
        put32(map, 1 + 4 * int(b), number);
    }
    return map;
}

// Jet 3: the same parts as Jet 4's below, narrower, and names in the code page.
QByteArray jet3TableDefinition(const TableDef& t, qsizetype rows, quint32 mapPage) {
    const int pageSize = Jet3Format.pageSize;
    QByteArray d(43, '\0');
    d[0] = 0x02;
    d[1] = 0x01;
    d[2] = 'V';
    d[3] = 'C';
    put32(d, 12, quint32(rows));
    d[20] = t.system ? 0x53 : 0x4E;
    const auto count = quint32(t.fields.size());
    put16(d, 21, count);
    put16(d, 23, quint32(t.varCount));
    put16(d, 25, count);
    put32(d, 35, mapPage << 8);       // used pages: row 0 of the map page
    put32(d, 39, (mapPage << 8) | 1); // pages with free space: row 1
    for (int i = 0; i < t.fields.size(); ++i) {
        const FieldDef& f = t.fields[i];
        QByteArray c(18, '\0');
        c[0] = char(f.kind);
        put16(c, 1, quint32(i));
        put16(c, 3, quint32(f.fixed ? 0 : f.varIndex));
        put16(c, 5, quint32(i));
        if (f.kind == Kind::Text || f.kind == Kind::Memo)
            put16(c, 7, 0x0409); // the general sort order
        c[13] = char(f.fixed ? 0x03 : 0x02);
        put16(c, 14, quint32(f.fixedAt));
        put16(c, 16, quint32(f.size));
        d += c;
    }
    for (const FieldDef& f : t.fields) {
        const QByteArray name = codePage(f.name, QStringLiteral("Table %1").arg(t.name));
        d.append(char(name.size()));
        d += name;
    }
    if (d.size() > pageSize - 8)
        fail(QStringLiteral("%1: too many columns for one definition page").arg(t.name));
    put32(d, 8, quint32(d.size()));
    d.resize(pageSize, '\0');
    return d;
}

QByteArray tableDefinition(const TableDef& t, qsizetype rows, quint32 mapPage) {
    const int pageSize = Jet4Format.pageSize;
    QByteArray d(63, '\0');
    d[0] = 0x02;
    d[1] = 0x01;
    put32(d, 12, TableMagic);
    put32(d, 16, quint32(rows));
    d[24] = 0x01;
    d[40] = t.system ? 0x53 : 0x4E;
    const auto count = quint32(t.fields.size());
    put16(d, 41, count);
    put16(d, 43, quint32(t.varCount));
    put16(d, 45, count);
    put32(d, 55, mapPage << 8);       // used pages: row 0 of the map page
    put32(d, 59, (mapPage << 8) | 1); // pages with free space: row 1
    for (int i = 0; i < t.fields.size(); ++i) {
        const FieldDef& f = t.fields[i];
        QByteArray c(25, '\0');
        c[0] = char(f.kind);
        put32(c, 1, TableMagic);
        put16(c, 5, quint32(i));
        put16(c, 7, quint32(f.fixed ? 0 : f.varIndex));
        put16(c, 9, quint32(i));
        const bool text = f.kind == Kind::Text || f.kind == Kind::Memo;
        if (text)
            put16(c, 11, 0x0409); // the general sort order
        c[15] = char(f.fixed ? 0x03 : 0x02);
        c[16] = char(text ? 0x01 : 0x00); // texts may be compressed
        put16(c, 21, quint32(f.fixedAt));
        put16(c, 23, quint32(f.size));
        d += c;
    }
    for (const FieldDef& f : t.fields) {
        const QByteArray name = ucs2(f.name);
        append16(d, quint32(name.size()));
        d += name;
    }
    append16(d, 0xffff); // no long-value column maps follow
    if (d.size() > pageSize - 8)
        fail(QStringLiteral("%1: too many columns for one definition page").arg(t.name));
    put16(d, 2, quint32(pageSize - d.size() - 8));
    put32(d, 8, quint32(d.size()));
    d.resize(pageSize, '\0');
    return d;
}

// Writes a table's data and long-value pages, then its map page, its bitmaps and its definition.
void writeTable(const Format& format, const TableDef& t, quint32 definitionPage, quint32 mapPage,
                Pager& pager) {
    LongValues longValues(format, pager);
    QList<quint32> dataPages;
    std::optional<RowPage> page;
    for (qsizetype i = 0; i < t.rows->size(); ++i) {
        const QByteArray row = encodeRow(format, t, i, longValues);
        if (!page || !page->fits(row.size())) {
            if (page)
                pager.write(page->number(), page->finish());
            page.emplace(format, pager.allocate(), definitionPage);
            dataPages << page->number();
        }
        page->add(row);
    }
    if (page)
        pager.write(page->number(), page->finish());
    longValues.flush();

    RowPage maps(format, mapPage, definitionPage);
    maps.add(usageMap(format, dataPages, pager));
    maps.add(usageMap(format, {}, pager));
    pager.write(mapPage, maps.finish());
    pager.write(definitionPage, format.jet3 ? jet3TableDefinition(t, t.rows->size(), mapPage)
                                            : tableDefinition(t, t.rows->size(), mapPage));
}

Kind kindOf(ColumnType type) {
    switch (type) {
    case ColumnType::Boolean:
        return Kind::Boolean;
    case ColumnType::Long:
        return Kind::Long;
    case ColumnType::Text:
        return Kind::Text;
    case ColumnType::Memo:
        return Kind::Memo;
    case ColumnType::DateTime:
        return Kind::DateTime;
    }
    fail(QStringLiteral("unknown column type %1").arg(int(type)));
}

TableDef userTable(const Format& format, const Table& table, const QSet<QString>& systemNames) {
    const auto bad = [&](const QString& why) {
        fail(QStringLiteral("Table %1: %2").arg(table.name, why));
    };
    if (table.name.isEmpty() || table.name.size() > 64)
        bad(QStringLiteral("a table name has 1 to 64 characters"));
    if (systemNames.contains(table.name.toLower()))
        bad(QStringLiteral("the name is taken by the catalogue"));
    if (table.columns.isEmpty() || table.columns.size() > 255)
        bad(QStringLiteral("a table has 1 to 255 columns"));
    TableDef t;
    t.name = table.name;
    t.rows = &table.rows;
    QSet<QString> names;
    for (const Column& c : table.columns) {
        if (c.name.isEmpty() || c.name.size() > 64)
            bad(QStringLiteral("a column name has 1 to 64 characters"));
        if (names.contains(c.name.toLower()))
            bad(QStringLiteral("column %1 twice").arg(c.name));
        names.insert(c.name.toLower());
        if (c.type == ColumnType::Text && (c.maxLength < 1 || c.maxLength > 255))
            bad(QStringLiteral("text column %1 holds 1 to 255 characters").arg(c.name));
        t.fields << FieldDef{c.name, kindOf(c.type), c.type == ColumnType::Text ? c.maxLength : 0};
    }
    layOut(t, format);
    return t;
}

// Jet 3 keeps the password in the code page, masked only with the header's keystream.
QByteArray jet3HeaderPage(const WriteOptions& options) {
    QByteArray p(Jet3Format.pageSize, '\0');
    p[1] = 0x01;
    std::memcpy(p.data() + 4, "Standard Jet DB", 15);
    p[0x14] = 0x00; // Jet 3
    put16(p, 0x3A, 0x0409);
    put16(p, 0x3C, 1251);
    const QByteArray password = codePage(options.password, QStringLiteral("The password"));
    std::memcpy(p.data() + 0x42, password.constData(), size_t(password.size()));
    const QByteArray stream = rc4(QByteArray("\xc7\xda\x39\x6b", 4), 126);
    for (int i = 0; i < 126; ++i)
        p[0x18 + i] = char(p[0x18 + i] ^ stream[i]);
    return p;
}

QByteArray headerPage(const WriteOptions& options) {
    if (options.password.size() > 20)
        fail(QStringLiteral("A database password has at most 20 characters"));
    if (options.version == Version::Jet3)
        return jet3HeaderPage(options);
    QByteArray p(Jet4Format.pageSize, '\0');
    p[1] = 0x01;
    std::memcpy(p.data() + 4, "Standard Jet DB", 15);
    p[0x14] = 0x01; // Jet 4
    put16(p, 0x3C, 1251);
    put16(p, 0x6E, 0x0409);
    const QDateTime created =
        options.created.isValid() ? options.created : QDateTime::currentDateTime();
    const double date = dateValue(created);
    const quint64 bits = doubleBits(date);
    put32(p, 0x72, quint32(bits));
    put32(p, 0x76, quint32(bits >> 32));
    // The password's 40 bytes, unused ones zero, are masked with the whole days of that time.
    QByteArray mask(4, '\0');
    put32(mask, 0, quint32(qint32(std::floor(date))));
    const QByteArray password = ucs2(options.password);
    for (int i = 0; i < 40; ++i) {
        const char c = i < password.size() ? password[i] : '\0';
        p[0x42 + i] = char(c ^ mask[i % 4]);
    }
    const QByteArray stream = rc4(QByteArray("\xc7\xda\x39\x6b", 4), 128);
    for (int i = 0; i < 128; ++i)
        p[0x18 + i] = char(p[0x18 + i] ^ stream[i]);
    return p;
}

} // namespace

void writeDatabase(const QString& path, const QList<Table>& tables, const WriteOptions& options) {
    const Format& format = options.version == Version::Jet3 ? Jet3Format : Jet4Format;
    const QByteArray header = headerPage(options);

    TableDef catalogue;
    catalogue.name = QStringLiteral("MSysObjects");
    catalogue.system = true;
    const auto text = [](const char* name, int length) {
        return FieldDef{QLatin1String(name), Kind::Text, length};
    };
    catalogue.fields = {
        {QStringLiteral("Id"), Kind::Long},
        {QStringLiteral("ParentId"), Kind::Long},
        text("Name", 128),
        {QStringLiteral("Type"), Kind::Short},
        {QStringLiteral("Flags"), Kind::Long},
        {QStringLiteral("DateCreate"), Kind::DateTime},
        {QStringLiteral("DateUpdate"), Kind::DateTime},
        {QStringLiteral("Connect"), Kind::Memo},
        {QStringLiteral("Database"), Kind::Memo},
        text("ForeignName", 128),
        {QStringLiteral("LvProp"), Kind::Ole},
    };
    layOut(catalogue, format);
    const QSet<QString> systemNames = {QStringLiteral("msysobjects")};

    QList<TableDef> defs;
    QSet<QString> names;
    for (const Table& table : tables) {
        defs << userTable(format, table, systemNames);
        if (names.contains(table.name.toLower()))
            fail(QStringLiteral("Table %1 twice").arg(table.name));
        names.insert(table.name.toLower());
    }

    Pager pager(path, format);
    const quint32 headerNumber = pager.allocate();
    const quint32 freeMapPage = pager.allocate();
    const quint32 catalogueDefinition = pager.allocate(); // readers look for it at page 2
    const quint32 catalogueMap = pager.allocate();

    const QDateTime now =
        options.created.isValid() ? options.created : QDateTime::currentDateTime();
    const auto object = [&](qint32 id, qint32 parent, const QString& name, int type, qint32 flags) {
        return QVariantList{id,  parent, name,       type,       flags,     now,
                            now, {},     QVariant(), QVariant(), QVariant()};
    };
    QList<QVariantList> objects = {
        object(TablesId, RootId, QStringLiteral("Tables"), 3, SystemFlag),
        object(DatabasesId, RootId, QStringLiteral("Databases"), 3, SystemFlag),
        object(RelationshipsId, RootId, QStringLiteral("Relationships"), 3, SystemFlag),
        object(qint32(catalogueDefinition), TablesId, catalogue.name, 1, SystemFlag),
    };
    for (const TableDef& t : defs) {
        const quint32 definition = pager.allocate();
        const quint32 map = pager.allocate();
        writeTable(format, t, definition, map, pager);
        objects << object(qint32(definition), TablesId, t.name, 1, 0);
    }
    catalogue.rows = &objects;
    writeTable(format, catalogue, catalogueDefinition, catalogueMap, pager);

    // Page 1: the file's own map of free pages; a new file has none.
    RowPage freeMap(format, freeMapPage, 0);
    freeMap.add(usageMap(format, {}, pager));
    pager.write(freeMapPage, freeMap.finish());
    pager.write(headerNumber, header);
    pager.commit();
}

} // namespace jet
