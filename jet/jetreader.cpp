#include "jet/jetreader.h"

#include "common/apperror.h"
#include "common/cp1251.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QVarLengthArray>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace jet {

namespace {

using jetfile::PageTypeData;
using jetfile::PageTypeDefinition;
using jetfile::PageTypeUsageMap;
constexpr quint32 CatalogPage = 2;
constexpr int FlagDeleted = 0x8000;
constexpr int FlagLookup = 0x4000;
constexpr int OffsetMask = 0x1fff;
// A long value's header in the row: length and kind, then where it lies.
constexpr int LongValueHeader = 12;
constexpr quint32 LongValueInline = 0x80000000u;
constexpr quint32 LongValueSingle = 0x40000000u;
constexpr quint32 LongValueLengthMask = 0x3fffffffu;
// A row moved to another page may be moved again; never more than this.
constexpr int MaxLookups = 4;

[[noreturn]] void fail(const QString& text) {
    throw AppError(text);
}

// Byte by byte: GCC takes a QByteArray's shared empty array for the data otherwise.
quint16 u16(const char* d) {
    const auto* b = reinterpret_cast<const quint8*>(d);
    return quint16(b[0] | b[1] << 8);
}

quint32 u32(const char* d) {
    const auto* b = reinterpret_cast<const quint8*>(d);
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

// Bounds-checked reads of a buffer; out of bounds is `failure`.
class Bytes {
public:
    Bytes(const QByteArray& b, QString failure)
        : data_(b.constData()), size_(b.size()), failure_(std::move(failure)) {}
    void need(qint64 at, qint64 size) const {
        if (at < 0 || size < 0 || size > size_ || at > size_ - size)
            fail(failure_);
    }
    quint8 u8(qint64 at) const {
        need(at, 1);
        return quint8(data_[at]);
    }
    quint16 w16(qint64 at) const {
        need(at, 2);
        return quint16(u8(at) | u8(at + 1) << 8);
    }
    quint32 w32(qint64 at) const {
        need(at, 4);
        return quint32(w16(at)) | quint32(w16(at + 2)) << 16;
    }
    const char* at(qint64 at, qint64 size) const {
        need(at, size);
        return data_ + at;
    }

private:
    const char* data_;
    qint64 size_;
    QString failure_;
};

// Jet 4 text: UTF-16, or, after FF FE, runs of single bytes (the high byte 0) and of UTF-16
// that each 00 byte switches between.
QString unicodeText(const char* bytes, qsizetype size) {
    const auto* b = reinterpret_cast<const quint8*>(bytes);
    const bool packed = size >= 2 && b[0] == 0xff && b[1] == 0xfe;
    if (!packed)
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes), size / 2);
    QString out;
    out.resize(size);
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    qsizetype n = 0;
    bool compressed = true;
    for (qsizetype i = 2; i < size;) {
        if (b[i] == 0) {
            compressed = !compressed;
            ++i;
        } else if (compressed) {
            to[n++] = b[i++];
        } else if (i + 1 < size) {
            to[n++] = char16_t(b[i] | b[i + 1] << 8);
            i += 2;
        } else {
            break;
        }
    }
    out.truncate(n);
    return out;
}

int fixedSizeOf(quint8 type) {
    switch (FieldType(type)) {
    case FieldType::Boolean:
        return 0;
    case FieldType::Byte:
        return 1;
    case FieldType::Integer:
        return 2;
    case FieldType::Long:
    case FieldType::Single:
        return 4;
    case FieldType::Currency:
    case FieldType::Double:
    case FieldType::DateTime:
        return 8;
    case FieldType::Guid:
        return 16;
    case FieldType::Decimal:
        return 17;
    default:
        return -1;
    }
}

// 96 bits of a decimal's digits, most significant word first, as text with `scale` decimals.
QString decimalText(bool negative, quint32 words[4], int scale) {
    QByteArray digits;
    while (words[0] || words[1] || words[2] || words[3]) {
        quint64 rest = 0;
        for (int i = 0; i < 4; ++i) {
            const quint64 v = rest << 32 | words[i];
            words[i] = quint32(v / 10);
            rest = v % 10;
        }
        digits.prepend(char('0' + rest));
    }
    scale = std::clamp(scale, 0, 38);
    while (digits.size() <= scale)
        digits.prepend('0');
    if (scale > 0)
        digits.insert(digits.size() - scale, '.');
    if (negative && digits.count('0') + (scale > 0 ? 1 : 0) != digits.size())
        digits.prepend('-');
    return QString::fromLatin1(digits);
}

QString guidText(const char* b) {
    auto hex = [&](int from, int n, bool reversed) {
        QByteArray part;
        for (int i = 0; i < n; ++i)
            part.append(b[from + (reversed ? n - 1 - i : i)]);
        return QString::fromLatin1(part.toHex().toUpper());
    };
    return QStringLiteral("{%1-%2-%3-%4-%5}")
        .arg(hex(0, 4, true), hex(4, 2, true), hex(6, 2, true), hex(8, 2, false),
             hex(10, 6, false));
}

} // namespace

QString dateText(double days) {
    // Access's own range: years 100 to 9999.
    if (!std::isfinite(days) || days < -657434.0 || days > 2958466.0)
        return {};
    double whole = std::trunc(days);
    qint64 seconds = std::llround(std::fabs(days - whole) * 86400.0);
    if (seconds >= 86400) {
        seconds -= 86400;
        whole += 1;
    }
    const QDate date = QDate(1899, 12, 30).addDays(qint64(whole));
    return QStringLiteral("%1 %2:%3:%4")
        .arg(date.toString(QStringLiteral("yyyy-MM-dd")))
        .arg(seconds / 3600, 2, 10, QChar(u'0'))
        .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
}

QString currencyText(qint64 v) {
    const bool negative = v < 0;
    const quint64 magnitude = negative ? 0 - quint64(v) : quint64(v);
    return QStringLiteral("%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 10000)
        .arg(magnitude % 10000, 4, 10, QChar(u'0'));
}

QJsonValue jsonOf(const Value& v) {
    switch (v.type) {
    case Value::Null:
        break;
    case Value::Boolean:
        return v.integer != 0;
    case Value::Integer:
        return v.integer;
    case Value::Real:
        return std::isfinite(v.real) ? QJsonValue(v.real) : QJsonValue();
    case Value::DateTime: {
        const QString text = dateText(v.real);
        return text.isEmpty() ? QJsonValue(v.real) : QJsonValue(text);
    }
    case Value::Currency:
        return double(v.integer) / 10000.0;
    case Value::Decimal:
        return v.text.toDouble();
    case Value::Guid:
    case Value::Text:
        return v.text;
    case Value::Bytes:
        return QStringLiteral("hex:") + QString::fromLatin1(v.bytes.toHex());
    }
    return QJsonValue::Null;
}

int TableDefinition::indexOf(const QString& wanted) const {
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].name.compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

struct Reader::Impl {
    explicit Impl(const QString& path) : pages(path) {
        jet3 = pages.header().version == 0;
        pageSize = pages.header().pageSize;
        rowCountAt = jet3 ? 8 : 12;
        codePage = pages.header().codePage;
    }

    jetfile::PageReader pages;
    bool jet3 = false;
    int pageSize = 0;
    int rowCountAt = 0;
    int codePage = 0;
    QVector<Entry> tables;
    // The long-value page read last: many short notes share one.
    quint32 cachedNumber = 0;
    QByteArray cached;
    // Reader::notePages(): the pages a delivered row, a definition or a map was read from,
    // by number, with the hash of what they held then. `noteEvery` while such is being read.
    bool noting = false;
    bool noteEvery = false;
    QHash<quint32, quint64> noted;

    static quint64 hashOf(const QByteArray& bytes) {
        jetfile::Hasher h;
        h.add(bytes.constData(), bytes.size());
        return h.result();
    }
    void note(quint32 number, const QByteArray& bytes) {
        if (noting)
            noted.insert(number, hashOf(bytes));
    }
    // Sets `noteEvery` for as long as it lives.
    struct NoteEvery {
        explicit NoteEvery(Impl& d) : d(d), was(d.noteEvery) { d.noteEvery = true; }
        ~NoteEvery() { d.noteEvery = was; }
        Impl& d;
        bool was;
    };

    QByteArray page(quint32 number, const QString& failure) {
        if (number == 0 || number >= pages.pageCount())
            fail(failure);
        QByteArray p = pages.page(number);
        if (p.size() != pageSize)
            fail(failure);
        if (noteEvery)
            note(number, p);
        return p;
    }

    // Jet 3 text is in the code page the header names; Windows-1251 where it names none known.
    QString text(const char* b, qsizetype n) const {
        if (!jet3)
            return unicodeText(b, n);
        if (codePage != 1251 && codePage > 0 && cp1251::knownCodePage(codePage))
            return cp1251::decodeCodePage(codePage, QByteArrayView(b, n));
        return cp1251::decode(QByteArrayView(b, n));
    }

    // The bytes of row `row` of a data page: [start, end) within it, and its flags.
    struct RowSpan {
        int start = 0;
        int end = 0;
        int flags = 0;
    };
    std::optional<RowSpan> rowSpan(const QByteArray& p, int row) const {
        const int count = u16(p.constData() + rowCountAt);
        const int tableEnd = rowCountAt + 2 + 2 * count;
        if (row < 0 || row >= count || tableEnd > pageSize)
            return std::nullopt;
        const int raw = u16(p.constData() + rowCountAt + 2 + 2 * row);
        RowSpan s;
        s.flags = raw & ~OffsetMask;
        s.start = raw & OffsetMask;
        s.end = row == 0 ? pageSize : u16(p.constData() + rowCountAt + 2 * row) & OffsetMask;
        if (s.start < tableEnd || s.start > s.end || s.end > pageSize)
            return std::nullopt;
        return s;
    }

    // The bytes a row pointer (page above, row in the low byte) names.
    QByteArray pointedRow(quint32 pointer, const QString& failure) {
        const quint32 number = pointer >> 8;
        if (number != cachedNumber || cached.isEmpty()) {
            cached = page(number, failure);
            cachedNumber = number;
        } else if (noteEvery) {
            note(number, cached);
        }
        if (quint8(cached[0]) != PageTypeData)
            fail(failure);
        const auto s = rowSpan(cached, int(pointer & 0xff));
        if (!s)
            fail(failure);
        return cached.mid(s->start, s->end - s->start);
    }

    // The pages a usage map row lists, in order, each once.
    QVector<quint32> mappedPages(quint32 pointer, const QString& failure, const QString& table) {
        const QByteArray holder = page(pointer >> 8, failure);
        if (quint8(holder[0]) != PageTypeData)
            fail(failure);
        const auto s = rowSpan(holder, int(pointer & 0xff));
        if (!s || s->end - s->start < 1)
            fail(failure);
        const QByteArray map = holder.mid(s->start, s->end - s->start);
        const quint32 count = pages.pageCount();
        QVector<quint32> out;
        auto addBits = [&](const char* bits, qsizetype size, quint64 first) {
            for (qsizetype i = 0; i < size; ++i) {
                const quint8 byte = quint8(bits[i]);
                for (int bit = 0; byte && bit < 8; ++bit) {
                    if (!((byte >> bit) & 1))
                        continue;
                    // Access never lists a page it has not written.
                    const quint64 n = first + quint64(i) * 8 + quint64(bit);
                    if (n >= count)
                        fail(QStringLiteral("файл усечён: страницы таблицы %1 за его концом")
                                 .arg(table));
                    out << quint32(n);
                }
            }
        };
        if (map[0] == 0) {
            if (map.size() < 5)
                fail(failure);
            addBits(map.constData() + 5, map.size() - 5, u32(map.constData() + 1));
        } else if (map[0] == 1) {
            const quint64 perPage = quint64(pageSize - 4) * 8;
            QSet<quint32> seen;
            for (qsizetype i = 0; 1 + 4 * i + 4 <= map.size(); ++i) {
                const quint32 bitmap = u32(map.constData() + 1 + 4 * i);
                if (bitmap == 0)
                    continue;
                if (seen.contains(bitmap))
                    fail(failure);
                seen.insert(bitmap);
                const QByteArray bits = page(bitmap, failure);
                if (quint8(bits[0]) != PageTypeUsageMap)
                    fail(failure);
                addBits(bits.constData() + 4, bits.size() - 4, quint64(i) * perPage);
            }
        } else {
            fail(failure);
        }
        // Listed in order already, except where a map's start lies below an earlier run.
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    TableDefinition definition(const QString& name, quint32 first) {
        pages.dropReadAhead();
        const NoteEvery noteDefinition(*this);
        const QString failure =
            QStringLiteral("не удалось прочитать определение таблицы %1").arg(name);
        QByteArray whole;
        QSet<quint32> seen;
        for (quint32 n = first; n != 0;) {
            if (seen.contains(n))
                fail(failure);
            seen.insert(n);
            const QByteArray p = page(n, failure);
            if (quint8(p[0]) != PageTypeDefinition)
                fail(failure);
            whole += whole.isEmpty() ? p : p.mid(8);
            n = u32(p.constData() + 4);
        }
        const Bytes b(whole, failure);
        TableDefinition t;
        t.name = name;
        t.page = first;
        const QString fieldsFailure =
            QStringLiteral("не удалось прочитать поля таблицы %1").arg(name);
        const Bytes f(whole, fieldsFailure);
        qint64 at = 0;
        int columns = 0;
        qint64 realIndexes = 0;
        if (jet3) {
            t.storedRows = b.w32(12);
            columns = b.w16(25);
            realIndexes = b.w32(31);
            at = 43 + realIndexes * 8;
        } else {
            t.storedRows = b.w32(16);
            columns = b.w16(45);
            realIndexes = b.w32(51);
            at = 63 + realIndexes * 12;
        }
        const int descriptor = jet3 ? 18 : 25;
        f.need(at, qint64(columns) * descriptor);
        for (int i = 0; i < columns; ++i, at += descriptor) {
            Field c;
            c.type = f.u8(at);
            if (jet3) {
                c.number = f.w16(at + 1);
                c.varIndex = f.w16(at + 3);
                c.precision = f.u8(at + 9);
                c.scale = f.u8(at + 10);
                c.fixed = f.u8(at + 13) & 0x01;
                c.fixedOffset = f.w16(at + 14);
                c.length = f.w16(at + 16);
            } else {
                c.number = f.w16(at + 5);
                c.varIndex = f.w16(at + 7);
                c.precision = f.u8(at + 11);
                c.scale = f.u8(at + 12);
                c.fixed = f.u8(at + 15) & 0x01;
                c.fixedOffset = f.w16(at + 21);
                c.length = f.w16(at + 23);
            }
            t.fields << c;
        }
        for (Field& c : t.fields) {
            if (jet3) {
                const int n = f.u8(at);
                c.name = text(f.at(at + 1, n), n);
                at += 1 + n;
            } else {
                const int n = f.w16(at);
                c.name = unicodeText(f.at(at + 2, n), n);
                at += 2 + n;
            }
        }
        std::stable_sort(t.fields.begin(), t.fields.end(),
                         [](const Field& a, const Field& b) { return a.number < b.number; });
        t.usageMap = b.w32(jet3 ? 35 : 55);
        return t;
    }

    // The whole of a long value (memo, OLE) from its header in the row.
    // What a reading of one table may take: in a sound file rows do not overlap and every
    // long value has pages of its own, so neither can come to more than the file holds.
    qint64 rowBudget = 0;
    qint64 longValueBudget = 0;
    void spend(qint64& budget, qint64 bytes, const QString& failure) {
        budget -= bytes;
        if (budget < 0)
            fail(failure);
    }

    QByteArray longValue(const char* field, qsizetype size, const QString& failure) {
        if (size == 0)
            return {};
        if (size < LongValueHeader)
            fail(failure);
        const quint32 head = u32(field);
        const qsizetype length = qsizetype(head & LongValueLengthMask);
        const quint32 pointer = u32(field + 4);
        if (head & LongValueInline) {
            if (length > size - LongValueHeader)
                fail(failure);
            return QByteArray(field + LongValueHeader, length);
        }
        // Never more than the file holds.
        spend(longValueBudget, length, failure);
        if (head & LongValueSingle) {
            const QByteArray row = pointedRow(pointer, failure);
            if (row.size() < length)
                fail(failure);
            return row.left(length);
        }
        // Pieces on pages of their own, each led by the pointer to the next.
        QByteArray out;
        QSet<quint32> seen;
        for (quint32 next = pointer; out.size() < length;) {
            if (next == 0 || seen.contains(next >> 8))
                fail(failure);
            seen.insert(next >> 8);
            const QByteArray piece = pointedRow(next, failure);
            if (piece.size() < 4)
                fail(failure);
            next = u32(piece.constData());
            out.append(piece.constData() + 4,
                       std::min<qsizetype>(piece.size() - 4, length - out.size()));
        }
        return out;
    }

    void value(const Field& c, const char* b, qsizetype n, Value& v, const QString& rowFailure,
               const QString& noteFailure) {
        const auto type = FieldType(c.type);
        auto need = [&](qsizetype size) {
            if (n < size)
                fail(rowFailure);
        };
        switch (type) {
        case FieldType::Byte:
            need(1);
            v.type = Value::Integer;
            v.integer = quint8(b[0]);
            return;
        case FieldType::Integer:
            need(2);
            v.type = Value::Integer;
            v.integer = qint16(u16(b));
            return;
        case FieldType::Long:
            need(4);
            v.type = Value::Integer;
            v.integer = qint32(u32(b));
            return;
        case FieldType::Currency:
            need(8);
            v.type = Value::Currency;
            v.integer = qFromLittleEndian<qint64>(b);
            return;
        case FieldType::Single: {
            need(4);
            const quint32 bits = u32(b);
            float x;
            std::memcpy(&x, &bits, 4);
            v.type = Value::Real;
            v.real = double(x);
            return;
        }
        case FieldType::Double:
        case FieldType::DateTime: {
            need(8);
            const quint64 bits = qFromLittleEndian<quint64>(b);
            std::memcpy(&v.real, &bits, 8);
            v.type = type == FieldType::Double ? Value::Real : Value::DateTime;
            return;
        }
        case FieldType::Guid:
            need(16);
            v.type = Value::Guid;
            v.text = guidText(b);
            return;
        case FieldType::Decimal: {
            need(17);
            quint32 words[4];
            for (int i = 0; i < 4; ++i)
                words[i] = u32(b + 1 + 4 * i);
            v.type = Value::Decimal;
            v.text = decimalText(quint8(b[0]) & 0x80, words, c.scale);
            return;
        }
        case FieldType::Text:
            v.type = Value::Text;
            v.text = text(b, n);
            return;
        case FieldType::Memo: {
            const QByteArray bytes = longValue(b, n, noteFailure);
            v.type = Value::Text;
            v.text = text(bytes.constData(), bytes.size());
            return;
        }
        case FieldType::Ole:
            v.type = Value::Bytes;
            v.bytes = longValue(b, n, noteFailure);
            return;
        default:
            v.type = Value::Bytes;
            v.bytes = QByteArray(b, n);
            return;
        }
    }

    // Splits one row into the wanted fields' values.
    void crack(const TableDefinition& t, const QVector<int>& wanted, const QByteArray& row,
               QVector<Value>& out, bool hasVar, const QString& rowFailure,
               const QString& noteFailure) {
        const Bytes r(row, rowFailure);
        const qint64 n = row.size();
        const int numCols = jet3 ? r.u8(0) : r.w16(0);
        const int fixedStart = jet3 ? 1 : 2;
        const qint64 maskSize = (numCols + 7) / 8;
        const qint64 maskAt = n - maskSize;
        r.need(maskAt, maskSize);
        if (maskAt < fixedStart)
            fail(rowFailure);
        int varCount = 0;
        qint64 varEnd = maskAt; // where the variable part's tables begin
        auto varOffset = [&](int i) -> qint64 {
            if (jet3) {
                // Offsets are single bytes; the jump table says where each next 256 begins.
                const qint64 jumps = (n - 1) / 256;
                const qint64 tablesAt = maskAt - 1 - jumps;
                qint64 offset = r.u8(tablesAt - 1 - i);
                for (qint64 j = 0; j < jumps; ++j) {
                    if (r.u8(tablesAt + j) <= i)
                        offset += 256;
                }
                return offset;
            }
            return r.w16(maskAt - 4 - 2 * qint64(i));
        };
        qint64 eod = varEnd;
        if (hasVar) {
            if (jet3) {
                varCount = r.u8(maskAt - 1);
                const qint64 jumps = (n - 1) / 256;
                varEnd = maskAt - 1 - jumps - (varCount + 1);
            } else {
                varCount = r.w16(maskAt - 2);
                varEnd = maskAt - 4 - 2 * qint64(varCount);
            }
            if (varEnd < fixedStart)
                fail(rowFailure);
            eod = varOffset(varCount);
            if (eod > varEnd || eod < fixedStart)
                fail(rowFailure);
        }
        const qint64 fixedEnd = hasVar ? eod : maskAt;
        for (int k = 0; k < wanted.size(); ++k) {
            const Field& c = t.fields[wanted[k]];
            Value& v = out[k];
            v.type = Value::Null;
            const bool present =
                c.number < numCols &&
                (quint8(row[qsizetype(maskAt + c.number / 8)]) >> (c.number % 8)) & 1;
            if (FieldType(c.type) == FieldType::Boolean) {
                v.type = Value::Boolean;
                v.integer = present ? 1 : 0;
                continue;
            }
            if (!present)
                continue;
            if (c.fixed) {
                const int size = fixedSizeOf(c.type) >= 0 ? fixedSizeOf(c.type) : c.length;
                const qint64 at = fixedStart + qint64(c.fixedOffset);
                if (at + size > fixedEnd)
                    fail(rowFailure);
                value(c, row.constData() + at, size, v, rowFailure, noteFailure);
                continue;
            }
            if (!hasVar || c.varIndex >= varCount)
                continue;
            const qint64 start = varOffset(c.varIndex);
            const qint64 end = c.varIndex + 1 < varCount ? varOffset(c.varIndex + 1) : eod;
            if (start < fixedStart || start > end || end > eod)
                fail(rowFailure);
            value(c, row.constData() + start, end - start, v, rowFailure, noteFailure);
        }
    }

    void readRows(const TableDefinition& t, const QVector<int>& wanted,
                  const std::function<void(const QVector<Value>&)>& deliver,
                  const RowFilter& filter = {}) {
        pages.dropReadAhead();
        const QString rowFailure = QStringLiteral("строка таблицы %1 не читается").arg(t.name);
        const QString noteFailure =
            QStringLiteral("примечание в таблице %1 не читается").arg(t.name);
        const QString mapFailure =
            QStringLiteral("не удалось прочитать карту страниц таблицы %1").arg(t.name);
        for (int k : wanted) {
            if (k < 0 || k >= t.fields.size())
                fail(rowFailure);
        }
        const bool filtered = bool(filter.keep);
        if (filtered && (filter.field < 0 || filter.field >= t.fields.size()))
            fail(rowFailure);
        const QVector<int> tested{filter.field};
        QVector<Value> test(1);
        bool hasVar = false;
        for (const Field& c : t.fields)
            hasVar = hasVar || !c.fixed;
        const QVector<quint32> list = [&] {
            const NoteEvery noteMap(*this);
            return mappedPages(t.usageMap, mapFailure, t.name);
        }();
        rowBudget = longValueBudget = qint64(pages.pageCount()) * pageSize;
        QVector<Value> values(wanted.size());
        for (const quint32 number : list) {
            if (number == 0)
                continue;
            const QByteArray p = page(number, rowFailure);
            // Pages of the file's other kinds (definitions, indexes, maps) hold no rows; a
            // page of no kind at all is damage, never skipped: its rows would be lost unseen.
            const quint8 kind = quint8(p[0]);
            if (kind >= PageTypeDefinition && kind <= PageTypeUsageMap)
                continue;
            if (kind != PageTypeData)
                fail(QStringLiteral("страница %1 таблицы %2 не является страницей данных")
                         .arg(number)
                         .arg(t.name));
            // A page of rows the map still lists but another table owns now.
            if (u32(p.constData() + 4) != t.page)
                continue;
            const int count = u16(p.constData() + rowCountAt);
            if (rowCountAt + 2 + 2 * count > pageSize)
                fail(rowFailure);
            for (int i = 0; i < count; ++i) {
                // A deleted row's place is not looked at: nothing of it is read.
                if (u16(p.constData() + rowCountAt + 2 + 2 * i) & FlagDeleted)
                    continue;
                const auto s = rowSpan(p, i);
                if (!s)
                    fail(rowFailure);
                // The row in the page's bytes, not copied: the page lives as long.
                QByteArray row =
                    QByteArray::fromRawData(p.constData() + s->start, s->end - s->start);
                // Moved to another page: here only its pointer.
                QSet<quint32> seen;
                QVarLengthArray<std::pair<quint32, QByteArray>, 2> holders;
                for (int flags = s->flags; flags & FlagLookup;) {
                    if (row.size() < 4 || seen.size() >= MaxLookups)
                        fail(rowFailure);
                    const quint32 pointer = u32(row.constData());
                    if (seen.contains(pointer))
                        fail(rowFailure);
                    seen.insert(pointer);
                    const QByteArray holder = page(pointer >> 8, rowFailure);
                    if (quint8(holder[0]) != PageTypeData)
                        fail(rowFailure);
                    if (noting)
                        holders.push_back({pointer >> 8, holder});
                    const auto moved = rowSpan(holder, int(pointer & 0xff));
                    if (!moved)
                        fail(rowFailure);
                    row = holder.mid(moved->start, moved->end - moved->start);
                    flags =
                        moved->flags & FlagLookup && !(moved->flags & FlagDeleted) ? FlagLookup : 0;
                }
                spend(rowBudget, row.size(), rowFailure);
                if (filtered) {
                    crack(t, tested, row, test, hasVar, rowFailure, noteFailure);
                    if (!filter.keep(test[0]))
                        continue;
                }
                if (noting) {
                    note(number, p);
                    for (const auto& [holderNumber, holder] : holders)
                        note(holderNumber, holder);
                }
                {
                    const NoteEvery noteValues(*this);
                    crack(t, wanted, row, values, hasVar, rowFailure, noteFailure);
                }
                deliver(values);
            }
        }
    }
};

Reader::Reader(const QString& path) : d_(std::make_unique<Impl>(path)) {
    try {
        readCatalog();
    } catch (const AppError&) {
        fail(QStringLiteral("не удалось прочитать список таблиц"));
    }
}

void Reader::readCatalog() {
    const TableDefinition catalog = d_->definition(QStringLiteral("MSysObjects"), CatalogPage);
    const int id = catalog.indexOf(QStringLiteral("Id"));
    const int name = catalog.indexOf(QStringLiteral("Name"));
    const int type = catalog.indexOf(QStringLiteral("Type"));
    const int flags = catalog.indexOf(QStringLiteral("Flags"));
    if (id < 0 || name < 0 || type < 0 || flags < 0)
        fail(QString());
    d_->readRows(catalog, {id, name, type, flags}, [&](const QVector<Value>& v) {
        // Type 1: a table of this file (linked ones are of other types).
        if (v[0].type != Value::Integer || v[1].type != Value::Text ||
            v[2].type != Value::Integer || (v[2].integer & 0x7fff) != 1)
            return;
        Entry e;
        e.name = v[1].text;
        e.page = quint32(v[0].integer) & 0x00ffffffu;
        const quint32 f = v[3].type == Value::Integer ? quint32(v[3].integer) : 0;
        e.system =
            (f & 0x80000002u) != 0 || e.name.startsWith(QLatin1String("MSys"), Qt::CaseInsensitive);
        d_->tables << e;
    });
}

Reader::~Reader() = default;

void Reader::notePages() {
    d_->noting = true;
    d_->noted.clear();
}

bool Reader::notedPagesUnchanged() {
    d_->pages.dropReadAhead();
    for (auto it = d_->noted.cbegin(); it != d_->noted.cend(); ++it) {
        const QByteArray now = d_->pages.page(it.key());
        if (now.size() != d_->pageSize || Impl::hashOf(now) != it.value())
            return false;
    }
    return true;
}

const jetfile::Header& Reader::header() const {
    return d_->pages.header();
}

quint32 Reader::pageCount() const {
    return d_->pages.pageCount();
}

const QVector<Reader::Entry>& Reader::tables() const {
    return d_->tables;
}

const Reader::Entry* Reader::find(const QString& name) const {
    for (const Entry& e : d_->tables) {
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return &e;
    }
    return nullptr;
}

TableDefinition Reader::definition(const Entry& table) {
    return d_->definition(table.name, table.page);
}

void Reader::readRows(const TableDefinition& definition, const QVector<int>& wanted,
                      const std::function<void(const QVector<Value>&)>& row,
                      const RowFilter& filter) {
    d_->readRows(definition, wanted, row, filter);
}

} // namespace jet
