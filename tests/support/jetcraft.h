// Access files built page by page, Jet 3 or Jet 4, for the reader's tests: every column kind,
// rows moved to other pages, deleted rows, long values, scrambled pages, and any damage a test
// wants to make to them. Plain code: it knows only what a test asks for.
#pragma once

#include "common/cp1251.h"
#include "jet/jetfile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace jetcraft {

struct Column {
    QString name;
    quint8 type;
    bool fixed;
    int length; // bytes: of a fixed value, or at most of a variable one
    int precision = 0;
    int scale = 0;
};

// A value as stored in the row: its bytes, or none (NULL). A yes/no column's value is its
// first byte (0 or not).
using Stored = std::optional<QByteArray>;

inline void put16(QByteArray& b, qsizetype at, quint32 v) {
    b[at] = char(v & 0xff);
    b[at + 1] = char(v >> 8 & 0xff);
}
inline void put32(QByteArray& b, qsizetype at, quint32 v) {
    put16(b, at, v & 0xffff);
    put16(b, at + 2, v >> 16);
}
inline QByteArray le(quint64 v, int size) {
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char(v >> (8 * i) & 0xff);
    return b;
}
inline QByteArray ucs2(const QString& s) {
    QByteArray b;
    for (const QChar c : s)
        b += le(c.unicode(), 2);
    return b;
}
// The project's own: Qt without ICU (the Windows build) knows no Windows-1251.
inline QByteArray cp1251(const QString& s) {
    return ::cp1251::encode(s);
}

inline void rc4(const QByteArray& key, char* data, qsizetype size) {
    jetfile::rc4(reinterpret_cast<const quint8*>(key.constData()), int(key.size()), data, size);
}

struct Row {
    QByteArray bytes;
    int flags = 0; // 0x8000 deleted, 0x4000 moved (the bytes are a pointer)
};

class File {
public:
    explicit File(bool jet3) : jet3_(jet3), pageSize_(jet3 ? 2048 : 4096) {
        pages_ << QByteArray(pageSize_, '\0') << QByteArray(pageSize_, '\0');
        pages_ << QByteArray(pageSize_, '\0'); // the table of tables' definition, at page 2
    }
    bool jet3() const { return jet3_; }
    int pageSize() const { return pageSize_; }
    int rowCountAt() const { return jet3_ ? 8 : 12; }
    quint32 newPage() {
        pages_ << QByteArray(pageSize_, '\0');
        return quint32(pages_.size() - 1);
    }
    QByteArray& page(quint32 n) { return pages_[n]; }

    // A page of rows owned by `owner` (a definition page, or "LVAL").
    void dataPage(quint32 n, quint32 owner, const QList<Row>& rows) {
        QByteArray p(pageSize_, '\0');
        p[0] = 0x01;
        p[1] = 0x01;
        put32(p, 4, owner);
        put16(p, rowCountAt(), quint32(rows.size()));
        int top = pageSize_;
        for (int i = 0; i < rows.size(); ++i) {
            top -= int(rows[i].bytes.size());
            p.replace(top, rows[i].bytes.size(), rows[i].bytes);
            put16(p, rowCountAt() + 2 + 2 * i, quint32(top) | quint32(rows[i].flags));
        }
        pages_[n] = p;
    }
    // A usage map of type 0 listing `listed` pages.
    static QByteArray map(const QList<quint32>& listed) {
        QByteArray m(64, '\0');
        const quint32 start = listed.isEmpty() ? 0 : listed.first() / 8 * 8;
        put32(m, 1, start);
        for (const quint32 p : listed)
            m[5 + (p - start) / 8] = char(m[5 + (p - start) / 8] | 1 << ((p - start) % 8));
        return m;
    }

    QByteArray definition(const QList<Column>& columns, quint32 rows, quint32 usageMap) const {
        QByteArray d(jet3_ ? 43 : 63, '\0');
        d[0] = 0x02;
        d[1] = 0x01;
        int vars = 0;
        for (const Column& c : columns)
            vars += c.fixed ? 0 : 1;
        if (jet3_) {
            d[2] = 'V';
            d[3] = 'C';
            put32(d, 12, rows);
            d[20] = 0x4e;
            put16(d, 21, quint32(columns.size()));
            put16(d, 23, quint32(vars));
            put16(d, 25, quint32(columns.size()));
            put32(d, 35, usageMap);
            put32(d, 39, usageMap | 1); // pages with free space: the map page's next row
        } else {
            put32(d, 16, rows);
            d[40] = 0x4e;
            put16(d, 41, quint32(columns.size()));
            put16(d, 43, quint32(vars));
            put16(d, 45, quint32(columns.size()));
            put32(d, 55, usageMap);
            put32(d, 59, usageMap | 1);
        }
        int fixedAt = 0, varIndex = 0;
        for (int i = 0; i < columns.size(); ++i) {
            const Column& c = columns[i];
            QByteArray e(jet3_ ? 18 : 25, '\0');
            e[0] = char(c.type);
            const int f = c.fixed ? fixedAt : 0, v = c.fixed ? 0 : varIndex;
            if (jet3_) {
                put16(e, 1, quint32(i));
                put16(e, 3, quint32(v));
                put16(e, 5, quint32(i));
                if (c.type == 0x0A || c.type == 0x0C)
                    put16(e, 9, 1251);
                else {
                    e[9] = char(c.precision);
                    e[10] = char(c.scale);
                }
                e[13] = char(c.fixed ? 0x03 : 0x02);
                put16(e, 14, quint32(f));
                put16(e, 16, quint32(c.length));
            } else {
                put16(e, 5, quint32(i));
                put16(e, 7, quint32(v));
                put16(e, 9, quint32(i));
                e[11] = char(c.precision);
                e[12] = char(c.scale);
                e[15] = char(c.fixed ? 0x03 : 0x02);
                put16(e, 21, quint32(f));
                put16(e, 23, quint32(c.length));
            }
            if (c.fixed && c.type != 0x01)
                fixedAt += c.length;
            if (!c.fixed)
                ++varIndex;
            d += e;
        }
        for (const Column& c : columns) {
            if (jet3_) {
                const QByteArray n = cp1251(c.name);
                d += char(n.size());
                d += n;
            } else {
                const QByteArray n = ucs2(c.name);
                d += le(quint64(n.size()), 2);
                d += n;
            }
        }
        d += le(0xffff, 2);
        put32(d, 8, quint32(d.size()));
        d.resize(pageSize_, '\0');
        return d;
    }

    // A row of `columns` holding `values`, laid out as the format has it.
    QByteArray row(const QList<Column>& columns, const QList<Stored>& values) const {
        const int count = int(columns.size());
        QByteArray r = jet3_ ? le(quint64(count), 1) : le(quint64(count), 2);
        QByteArray mask((count + 7) / 8, '\0');
        for (int i = 0; i < count; ++i) {
            const bool present = values[i] && (columns[i].type != 0x01 ||
                                               (!values[i]->isEmpty() && values[i]->at(0)));
            if (present)
                mask[i / 8] = char(mask[i / 8] | 1 << (i % 8));
            if (columns[i].fixed && columns[i].type != 0x01) {
                QByteArray v = values[i] ? *values[i] : QByteArray();
                v.resize(columns[i].length, '\0');
                r += v;
            }
        }
        QList<int> starts;
        for (int i = 0; i < count; ++i) {
            if (columns[i].fixed)
                continue;
            starts << int(r.size());
            if (values[i])
                r += *values[i];
        }
        if (!starts.isEmpty()) {
            const int eod = int(r.size());
            if (jet3_) {
                QList<int> entries = starts;
                entries << eod;
                // Offsets above 255 are told by the jump table; its size follows the row's.
                qsizetype jumps = 0;
                for (;;) {
                    const qsizetype size = r.size() + entries.size() + jumps + 1 + mask.size();
                    const qsizetype needed = (size - 1) / 256;
                    if (needed == jumps)
                        break;
                    jumps = needed;
                }
                for (qsizetype k = entries.size() - 1; k >= 0; --k)
                    r += char(entries[k] & 0xff);
                QByteArray table;
                for (qsizetype j = 1; j <= jumps; ++j) {
                    int first = 0xff;
                    for (int k = 0; k < entries.size(); ++k) {
                        if (entries[k] >= 256 * j) {
                            first = k;
                            break;
                        }
                    }
                    table.prepend(char(first));
                }
                r += table;
                r += char(starts.size());
            } else {
                r += le(quint64(eod), 2);
                for (qsizetype k = starts.size() - 1; k >= 0; --k)
                    r += le(quint64(starts[k]), 2);
                r += le(quint64(starts.size()), 2);
            }
        }
        return r + mask;
    }

    // The table of tables, and a table for each of `tables` at the definition pages given.
    void catalog(const QList<std::pair<QString, quint32>>& tables) {
        const QList<Column> columns = catalogColumns();
        QList<Row> rows;
        auto entry = [&](qint64 id, const QString& name, qint64 flags) {
            QList<Stored> values = {le(quint64(id), 4), le(0x0F000001, 4), text(name), le(1, 2),
                                    le(quint64(flags), 4)};
            while (values.size() < columns.size())
                values << Stored();
            rows << Row{row(columns, values)};
        };
        entry(2, QStringLiteral("MSysObjects"), 0x80000000);
        for (const auto& [name, page] : tables)
            entry(page, name, 0);
        const quint32 mapPage = newPage(), dataPage_ = newPage();
        dataPage(dataPage_, 2, rows);
        dataPage(mapPage, 2, {Row{map({dataPage_})}, Row{map({})}});
        pages_[2] = definition(columns, quint32(rows.size()), mapPage << 8);
    }
    static QList<Column> catalogColumns() {
        return {{QStringLiteral("Id"), 0x04, true, 4},
                {QStringLiteral("ParentId"), 0x04, true, 4},
                {QStringLiteral("Name"), 0x0A, false, 128},
                {QStringLiteral("Type"), 0x03, true, 2},
                {QStringLiteral("Flags"), 0x04, true, 4},
                {QStringLiteral("DateCreate"), 0x08, true, 8},
                {QStringLiteral("DateUpdate"), 0x08, true, 8},
                {QStringLiteral("Connect"), 0x0C, false, 0},
                {QStringLiteral("Database"), 0x0C, false, 0},
                {QStringLiteral("ForeignName"), 0x0A, false, 255},
                {QStringLiteral("LvProp"), 0x0B, false, 0}};
    }

    // A table: its definition, map and pages of rows (as many rows as fit on each).
    quint32 table(const QList<Column>& columns, const QList<Row>& rows,
                  std::optional<quint32> storedRows = {}) {
        const quint32 def = newPage(), mapPage = newPage();
        QList<quint32> data;
        QList<Row> pending;
        int used = rowCountAt() + 2;
        auto flush = [&] {
            const quint32 n = newPage();
            dataPage(n, def, pending);
            data << n;
            pending.clear();
            used = rowCountAt() + 2;
        };
        for (const Row& r : rows) {
            if (!pending.isEmpty() && used + r.bytes.size() + 2 > pageSize_)
                flush();
            pending << r;
            used += int(r.bytes.size()) + 2;
        }
        if (!pending.isEmpty() || data.isEmpty())
            flush();
        dataPage(mapPage, def, {Row{map(data)}, Row{map({})}});
        page(def) = definition(columns, storedRows.value_or(quint32(rows.size())), mapPage << 8);
        return def;
    }

    QByteArray text(const QString& s) const { return jet3_ ? cp1251(s) : ucs2(s); }

    // The whole file; with a `key` its pages after the first are scrambled as Jet does.
    QByteArray bytes(quint32 key = 0, int version = -1, int codePage = 1251) const {
        QByteArray head(pageSize_, '\0');
        head[1] = 0x01;
        head.replace(4, 15, "Standard Jet DB");
        head[0x14] = char(version >= 0 ? version : (jet3_ ? 0 : 1));
        if (version >= 2)
            head.replace(4, 15, "Standard ACE DB");
        put16(head, 0x3c, quint32(codePage));
        put32(head, 0x3e, key);
        rc4(QByteArray("\xc7\xda\x39\x6b", 4), head.data() + 0x18, jet3_ ? 126 : 128);
        QByteArray out = head;
        for (int n = 1; n < pages_.size(); ++n) {
            QByteArray p = pages_[n];
            if (key != 0)
                rc4(le(key ^ quint32(n), 4), p.data(), p.size());
            out += p;
        }
        return out;
    }

private:
    bool jet3_;
    int pageSize_;
    QList<QByteArray> pages_;
};

} // namespace jetcraft
