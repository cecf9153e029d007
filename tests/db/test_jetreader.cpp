// The Access reader: every column kind of Jet 3 and Jet 4 files, rows as the file has them
// (deleted, moved, duplicated, NULL, with a stale count), the writer's files against their
// SQLite source and against mdbtools, and damaged files that end in their message.
#include "common/apperror.h"
#include "guardpost/db/database.h"
#include "guardpost/db/views.h"
#include "jet/jetreader.h"
#include "jet/jetwriter.h"
#include "tests/support/environment.h"
#include "tests/support/fixturedb.h"
#include "tests/support/jetcraft.h"
#include "tests/support/mdbtools.h"
#include "tests/support/memoryuse.h"
#include "tests/support/replacefile.h"
#include "tools/demodb/demogen.h"
#include "tools/demodb/dump.h"
#include "tools/demodb/jetschema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <sys/stat.h>

using jetcraft::Column;
using jetcraft::Row;
using jetcraft::Stored;

namespace {

// Every row of the table, each value as JSON.
QList<QJsonArray> readAll(const QString& path, const QString& table,
                          const std::function<void()>& duringRead = {},
                          const jet::RowFilter& filter = {}) {
    jet::Reader reader(path);
    const jet::Reader::Entry* e = reader.find(table);
    if (!e)
        throw AppError(QStringLiteral("no table %1").arg(table));
    const jet::TableDefinition def = reader.definition(*e);
    QVector<int> all;
    for (int i = 0; i < def.fields.size(); ++i)
        all << i;
    QList<QJsonArray> rows;
    reader.readRows(
        def, all,
        [&](const QVector<jet::Value>& values) {
            QJsonArray row;
            for (const jet::Value& v : values)
                row << jet::jsonOf(v);
            rows << row;
            if (duringRead && rows.size() == 1)
                duringRead();
        },
        filter);
    return rows;
}

QString errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const AppError& e) {
        return e.text();
    }
    return {};
}

void save(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray dateBytes(double days) {
    quint64 bits = 0;
    std::memcpy(&bits, &days, 8);
    return jetcraft::le(bits, 8);
}

// The writer's value as the reader gives it.
QJsonValue expected(const jet::Column& c, const QVariant& v) {
    if (c.type == jet::ColumnType::Boolean)
        return v.toBool();
    if (v.isNull())
        return QJsonValue::Null;
    switch (c.type) {
    case jet::ColumnType::Long:
        return v.toLongLong();
    case jet::ColumnType::DateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    default:
        return v.toString();
    }
}

// mdbtools' value beside the reader's: the same, numbers compared as numbers.
bool sameAsMdb(const QJsonValue& ours, const QJsonValue& theirs) {
    // mdbtools gives no value for an empty text.
    if (ours.isString() && ours.toString().isEmpty())
        return theirs.isUndefined() || theirs.isNull() || theirs.toString().isEmpty();
    if (ours.isBool())
        return theirs.isBool() ? theirs.toBool() == ours.toBool()
                               : theirs.toDouble() == (ours.toBool() ? 1 : 0);
    if (ours.isDouble()) {
        const double t = theirs.isString() ? theirs.toString().toDouble() : theirs.toDouble();
        return std::fabs(t - ours.toDouble()) <= 1e-9 * std::max(1.0, std::fabs(t));
    }
    // Bytes come base64-coded; a GUID as the bytes of its text, one dash short.
    if (theirs.isObject() && theirs.toObject().contains(QStringLiteral("$binary"))) {
        const QByteArray bytes = QByteArray::fromBase64(
            theirs.toObject().value(QStringLiteral("$binary")).toString().toLatin1());
        const QString text = ours.toString();
        if (text.startsWith(QLatin1String("hex:")))
            return text == QStringLiteral("hex:") + QString::fromLatin1(bytes.toHex());
        return QString(text).remove(u'-').compare(QString::fromLatin1(bytes).remove(u'-'),
                                                  Qt::CaseInsensitive) == 0;
    }
    return ours == theirs;
}

// Compares every value with what mdb-json gives for the table (a NULL is a missing key).
void compareWithMdb(const QString& path, const QString& table, const QStringList& names,
                    const QList<QJsonArray>& ours, const QSet<int>& skip = {}) {
    const QList<QJsonObject> theirs = mdbtools::rows(path, table);
    QCOMPARE(theirs.size(), ours.size());
    for (int r = 0; r < ours.size(); ++r) {
        for (int c = 0; c < names.size(); ++c) {
            if (skip.contains(c))
                continue;
            const QJsonValue mine = ours[r][c];
            const QJsonValue other = theirs[r].value(names[c]);
            if (mine.isNull()) {
                QVERIFY2(
                    other.isUndefined() || other.isNull(),
                    qPrintable(QStringLiteral("%1 row %2 %3").arg(table).arg(r).arg(names[c])));
                continue;
            }
            QVERIFY2(sameAsMdb(mine, other),
                     qPrintable(QStringLiteral("%1 row %2 %3: ours %4, mdbtools %5")
                                    .arg(table)
                                    .arg(r)
                                    .arg(names[c],
                                         QString::fromUtf8(QJsonDocument(QJsonArray{mine})
                                                               .toJson(QJsonDocument::Compact)),
                                         QString::fromUtf8(QJsonDocument(QJsonArray{other})
                                                               .toJson(QJsonDocument::Compact)))));
        }
    }
}

// A note long enough for its own pages, in both scripts.
QString note(int size) {
    QString s;
    while (s.size() < size)
        s += QStringLiteral("Примечание %1 note; ").arg(s.size());
    return s.left(size);
}

} // namespace

class TestJetReader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void writerFilesAgainstSource();
    void writerJet3FilesAgainstSource();
    void everyKind_data();
    void everyKind();
    void jet3TextInTheHeadersCodePage_data();
    void jet3TextInTheHeadersCodePage();
    void rowsAsTheyAre_data();
    void rowsAsTheyAre();
    void longRowsAgainstMdb_data();
    void longRowsAgainstMdb();
    void scrambledAndAce_data();
    void scrambledAndAce();
    void staleRowCountAtTheGuardPost_data();
    void staleRowCountAtTheGuardPost();
    void aceEncryptionIsNamed_data();
    void aceEncryptionIsNamed();
    void damaged_data();
    void damaged();
    void fileChangingDuringRead();
    void fileReplacedWhileRead();
    void readingHoldsOnlyARow();
    void dumpPrintsTheUserTables();

private:
    void checkWriterFiles(const jet::WriteOptions& writeOptions);
    QString path(const QString& name) const { return temp_.filePath(name); }
    QTemporaryDir temp_;
};

void TestJetReader::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(temp_.isValid());
    qputenv("HOME", temp_.path().toLocal8Bit());
}

void TestJetReader::writerFilesAgainstSource() {
    checkWriterFiles({});
}

// The writer learns Jet 3 on a branch of its own. Once it is merged, set the option that asks it
// for Jet 3 here and drop the skip: the same checks then run on its Jet 3 files.
void TestJetReader::writerJet3FilesAgainstSource() {
    jet::WriteOptions jet3;
    jet3.version = jet::Version::Jet3;
    checkWriterFiles(jet3);
}

void TestJetReader::checkWriterFiles(const jet::WriteOptions& writeOptions) {
    // The fixture, and a generated installation of many pages, notes and photos' names, in a
    // folder of each version's own.
    const QString folder = writeOptions.version == jet::Version::Jet3 ? QStringLiteral("jet3/")
                                                                      : QStringLiteral("jet4/");
    QVERIFY(QDir().mkpath(path(folder)));
    const QString fixture = path(folder + QStringLiteral("fixture.sqlite"));
    FixtureDb(fixture).addSharedRows();
    demodb::Options options;
    options.outDir = path(folder + QStringLiteral("demo"));
    options.cardholders = 2000;
    options.photos = 0;
    const demodb::Result generated = demodb::generate(options);
    for (const QString& source : {fixture, generated.databasePath}) {
        QList<jet::Table> tables = demodb::readTables(source);
        // Notes on a page of their own and over several.
        jet::Table& ankets = tables[0];
        QCOMPARE(ankets.name, QStringLiteral("Ankets"));
        for (int c = 0; c < ankets.columns.size(); ++c) {
            if (ankets.columns[c].type == jet::ColumnType::Memo && ankets.rows.size() > 2) {
                ankets.rows[0][c] = note(3000);
                ankets.rows[1][c] = note(20000);
            }
        }
        const QString mdb = path(folder + QStringLiteral("writer.mdb"));
        jet::writeDatabase(mdb, tables, writeOptions);
        for (const jet::Table& t : tables) {
            const QList<QJsonArray> rows = readAll(mdb, t.name);
            QCOMPARE(rows.size(), t.rows.size());
            QStringList names;
            for (const jet::Column& c : t.columns)
                names << c.name;
            for (int r = 0; r < rows.size(); ++r) {
                for (int c = 0; c < t.columns.size(); ++c)
                    QCOMPARE(rows[r][c], expected(t.columns[c], t.rows[r][c]));
            }
            if (mdbtools::installed())
                compareWithMdb(mdb, t.name, names, rows);
        }
    }
}

void TestJetReader::everyKind_data() {
    QTest::addColumn<bool>("jet3");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QByteArray>("stored"); // empty: a long value made by the test
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("oracle"); // mdbtools reads this kind the same way

    for (const bool jet3 : {false, true}) {
        const char* v = jet3 ? "Jet 3" : "Jet 4";
        auto row = [&](const char* name, int type, bool fixed, int length, const QByteArray& b,
                       const QJsonValue& value, int scale = 0, bool oracle = true) {
            QTest::addRow("%s %s", v, name)
                << jet3 << type << fixed << length << scale << b << value << oracle;
        };
        row("yes/no", 0x01, true, 1, "\x01", true);
        row("byte", 0x02, true, 1, "\xc8", 200);
        row("integer", 0x03, true, 2, jetcraft::le(quint16(-12345), 2), -12345);
        row("long", 0x04, true, 4, jetcraft::le(quint32(-2000000000), 4), -2000000000);
        row("currency", 0x05, true, 8, jetcraft::le(quint64(-12345678), 8), -1234.5678);
        float f = 1.5f;
        quint32 fb;
        std::memcpy(&fb, &f, 4);
        row("single", 0x06, true, 4, jetcraft::le(fb, 4), 1.5);
        double d = 3.141592653589793;
        quint64 db;
        std::memcpy(&db, &d, 8);
        row("double", 0x07, true, 8, jetcraft::le(db, 8), d);
        // 21 December 2026 08:15:30, and a time before 30 December 1899.
        row("date", 0x08, true, 8, dateBytes(46377 + (8 * 3600 + 15 * 60 + 30) / 86400.0),
            "2026-12-21 08:15:30");
        // mdbtools misreads dates before 1900 ("1900-01-00").
        row("date before 1900", 0x08, true, 8, dateBytes(-1.25), "1899-12-29 06:00:00", 0, false);
        row("guid", 0x0F, true, 16, QByteArray::fromHex("33221100554477668899aabbccddeeff"),
            "{00112233-4455-6677-8899-AABBCCDDEEFF}");
        // Sign, then 96 bits from the most significant word: -12345.67 at scale 2.
        row("decimal", 0x10, true, 17,
            QByteArray(1, '\x80') + QByteArray(12, '\0') + jetcraft::le(1234567, 4), -12345.67, 2);
        row("binary", 0x09, false, 255, "\x01\x02\xff", "hex:0102ff");
        row("unknown kind", 0x11, true, 4, "\x01\x02\x03\x04", "hex:01020304", 0, false);
        if (jet3) {
            row("text in Windows-1251", 0x0A, false, 255, jetcraft::cp1251("Отдел «Ё», №5"),
                "Отдел «Ё», №5");
        } else {
            row("text in UTF-16", 0x0A, false, 255, jetcraft::ucs2("Отдел «Ё», №5 €"),
                "Отдел «Ё», №5 €");
            row("compressed text", 0x0A, false, 255,
                QByteArray("\xff\xfe"
                           "caf\xe9 2"),
                "caf\u00e9 2");
            row("compressed text with a wide run", 0x0A, false, 255,
                QByteArray("\xff\xfe"
                           "ab\0",
                           5) +
                    jetcraft::ucs2("Жж") + QByteArray("\0cd", 3),
                "abЖжcd");
        }
        row("empty text", 0x0A, false, 255, "", "");
        for (const char* memo : {"memo in the row", "memo on a page", "memo over pages"})
            row(memo, 0x0C, false, 0, {}, QString::fromLatin1(memo));
        row("long binary in the row", 0x0B, false, 0, {}, "hex:00ff10");
    }
}

void TestJetReader::everyKind() {
    QFETCH(bool, jet3);
    QFETCH(int, type);
    QFETCH(bool, fixed);
    QFETCH(int, length);
    QFETCH(int, scale);
    QFETCH(QByteArray, stored);
    QFETCH(QJsonValue, value);
    QFETCH(bool, oracle);

    jetcraft::File file(jet3);
    const QList<Column> columns = {
        {QStringLiteral("Id"), 0x04, true, 4},
        {QStringLiteral("Value"), quint8(type), fixed, length, 18, scale}};
    QJsonValue want = value;
    if (type == 0x0C || type == 0x0B) {
        // The 12-byte long value header in the row, its text where the row says.
        const QString kind = value.toString();
        QByteArray data = type == 0x0B ? QByteArray("\x00\xff\x10", 3)
                                       : file.text(kind == "memo in the row"  ? note(40)
                                                   : kind == "memo on a page" ? note(1500)
                                                                              : note(9000));
        if (type == 0x0C)
            want = kind == "memo in the row"  ? note(40)
                   : kind == "memo on a page" ? note(1500)
                                              : note(9000);
        QByteArray head(12, '\0');
        if (kind == "memo in the row" || type == 0x0B) {
            jetcraft::put32(head, 0, quint32(data.size()) | 0x80000000u);
            stored = head + data;
        } else if (kind == "memo on a page") {
            const quint32 lval = file.newPage();
            file.dataPage(lval, 0x4C41564C, {Row{QByteArray(10, 'x')}, Row{data}});
            jetcraft::put32(head, 0, quint32(data.size()) | 0x40000000u);
            jetcraft::put32(head, 4, lval << 8 | 1);
            stored = head;
        } else {
            // Pieces on pages of their own, each led by the next one's pointer.
            const int piece = file.pageSize() - 64;
            QList<quint32> pages;
            for (qsizetype at = 0; at < data.size(); at += piece)
                pages << file.newPage();
            for (int i = 0; i < pages.size(); ++i) {
                QByteArray r(4, '\0');
                if (i + 1 < pages.size())
                    jetcraft::put32(r, 0, pages[i + 1] << 8);
                file.dataPage(pages[i], 0x4C41564C, {Row{r + data.mid(i * piece, piece)}});
            }
            jetcraft::put32(head, 0, quint32(data.size()));
            jetcraft::put32(head, 4, pages[0] << 8);
            stored = head;
        }
    }
    const QList<Row> rows = {Row{file.row(columns, {jetcraft::le(1, 4), stored})},
                             Row{file.row(columns, {jetcraft::le(2, 4), Stored()})}};
    file.catalog({{QStringLiteral("T"), file.table(columns, rows)}});
    const QString mdb = path(QStringLiteral("kind.mdb"));
    save(mdb, file.bytes());

    const QList<QJsonArray> got = readAll(mdb, QStringLiteral("T"));
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[0], (QJsonArray{1, want}));
    QCOMPARE(got[1], (QJsonArray{2, type == 0x01 ? QJsonValue(false) : QJsonValue()}));
    if (oracle && mdbtools::installed())
        compareWithMdb(mdb, QStringLiteral("T"), {QStringLiteral("Id"), QStringLiteral("Value")},
                       got);
}

void TestJetReader::jet3TextInTheHeadersCodePage_data() {
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("text");
    QTest::newRow("1251, the installations'") << 1251 << "cafй Ђ";
    QTest::newRow("1252") << 1252 << "café €";
    QTest::newRow("none named: 1251") << 0 << "cafй Ђ";
}

void TestJetReader::jet3TextInTheHeadersCodePage() {
    QFETCH(int, codePage);
    QFETCH(QString, text);
    jetcraft::File file(true);
    const QList<Column> columns = {{QStringLiteral("Name"), 0x0A, false, 100}};
    file.catalog({{QStringLiteral("T"),
                   file.table(columns, {Row{file.row(columns, {QByteArray("caf\xe9 \x80")})}})}});
    const QString mdb = path(QStringLiteral("codepage.mdb"));
    save(mdb, file.bytes(0, -1, codePage));
    QCOMPARE(readAll(mdb, QStringLiteral("T")), (QList<QJsonArray>{{text}}));
}

void TestJetReader::rowsAsTheyAre_data() {
    QTest::addColumn<bool>("jet3");
    QTest::newRow("Jet 4") << false;
    QTest::newRow("Jet 3") << true;
}

void TestJetReader::rowsAsTheyAre() {
    QFETCH(bool, jet3);
    // Deleted rows left out, a moved row followed to its page, duplicates and NULLs as they are,
    // a stored count that is stale or huge only a hint; a row long enough for Jet 3's jumps.
    jetcraft::File file(jet3);
    const QList<Column> columns = {{QStringLiteral("Code"), 0x04, true, 4},
                                   {QStringLiteral("Name"), 0x0A, false, 510},
                                   {QStringLiteral("Note"), 0x0A, false, 510}};
    auto row = [&](std::optional<int> code, const QString& name, const QString& extra = {}) {
        return file.row(columns, {code ? Stored(jetcraft::le(quint32(*code), 4)) : Stored(),
                                  file.text(name), extra.isEmpty() ? Stored() : file.text(extra)});
    };
    // The moved row's bytes on a page of its own, hidden from a scan there.
    const quint32 elsewhere = file.newPage();
    const QString longName = QString(200, u'Ж'), longNote = QString(150, u'ы');
    QList<Row> rows = {Row{row(1, QStringLiteral("Первый"))},
                       Row{row(2, QStringLiteral("Удалённый")), 0x8000},
                       Row{row(1, QStringLiteral("Дубль"))},
                       Row{row(std::nullopt, QStringLiteral("Без кода"))},
                       Row{jetcraft::le(elsewhere << 8, 4), 0x4000},
                       Row{row(5, longName, longNote)}};
    const quint32 def = file.table(columns, rows, quint32(2));
    file.dataPage(elsewhere, def, {Row{row(4, QStringLiteral("Перенесённый")), 0xC000}});
    file.catalog({{QStringLiteral("T"), def}});
    const QString mdb = path(QStringLiteral("rows.mdb"));
    const QList<QJsonArray> expected = {{1, "Первый", QJsonValue()},
                                        {1, "Дубль", QJsonValue()},
                                        {QJsonValue(), "Без кода", QJsonValue()},
                                        {4, "Перенесённый", QJsonValue()},
                                        {5, longName, longNote}};
    save(mdb, file.bytes());
    QCOMPARE(readAll(mdb, QStringLiteral("T")), expected);
    // Picked by one field: the same rows, the moved one among them, the others passed over.
    const auto codeIs = [](std::optional<int> code) {
        return jet::RowFilter{0, [code](const jet::Value& v) {
                                  return code ? v.type == jet::Value::Integer && v.integer == *code
                                              : v.type == jet::Value::Null;
                              }};
    };
    QCOMPARE(readAll(mdb, QStringLiteral("T"), {}, codeIs(1)),
             (QList<QJsonArray>{expected[0], expected[1]}));
    QCOMPARE(readAll(mdb, QStringLiteral("T"), {}, codeIs(4)), QList<QJsonArray>{expected[3]});
    QCOMPARE(readAll(mdb, QStringLiteral("T"), {}, codeIs(std::nullopt)),
             QList<QJsonArray>{expected[2]});
    QCOMPARE(readAll(mdb, QStringLiteral("T"), {}, codeIs(2)), QList<QJsonArray>{});
    // No mdbtools here: libmdb 1.0 gives the deleted row and leaves out the moved one.
    // A count far above the rows: nothing is made ready for it.
    QByteArray bytes = file.bytes();
    jetcraft::put32(bytes, qsizetype(def) * file.pageSize() + (jet3 ? 12 : 16), 0xffffffffu);
    save(mdb, bytes);
    QCOMPARE(readAll(mdb, QStringLiteral("T")), expected);
}

void TestJetReader::longRowsAgainstMdb_data() {
    QTest::addColumn<bool>("jet3");
    QTest::newRow("Jet 4") << false;
    QTest::newRow("Jet 3, offsets past 256 told by the jump table") << true;
}

void TestJetReader::longRowsAgainstMdb() {
    // Rows whose texts end below and past each 256 bytes, and one past 512 and 768.
    QFETCH(bool, jet3);
    jetcraft::File file(jet3);
    const QList<Column> columns = {{QStringLiteral("Code"), 0x04, true, 4},
                                   {QStringLiteral("A"), 0x0A, false, 255},
                                   {QStringLiteral("B"), 0x0A, false, 255},
                                   {QStringLiteral("C"), 0x0A, false, 255}};
    QList<Row> rows;
    QList<QJsonArray> expected;
    const QList<QList<int>> lengths = {{10, 20, 30},    {250, 3, 3},   {240, 20, 1}, {0, 255, 255},
                                       {255, 255, 255}, {100, 0, 200}, {1, 254, 2},  {128, 128, 0}};
    for (int i = 0; i < lengths.size(); ++i) {
        QList<Stored> values = {jetcraft::le(quint32(i), 4)};
        QJsonArray row{i};
        for (int k = 0; k < 3; ++k) {
            // Jet 4 texts are two bytes a character: half as many reach as far.
            const QString text =
                QString(jet3 ? lengths[i][k] : lengths[i][k] / 2, QChar(u'а' + k + i));
            values << file.text(text);
            row << text;
        }
        rows << Row{file.row(columns, values)};
        expected << row;
    }
    file.catalog({{QStringLiteral("T"), file.table(columns, rows)}});
    const QString mdb = path(QStringLiteral("long.mdb"));
    save(mdb, file.bytes());
    QCOMPARE(readAll(mdb, QStringLiteral("T")), expected);
    if (mdbtools::installed())
        compareWithMdb(
            mdb, QStringLiteral("T"),
            {QStringLiteral("Code"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")},
            expected);
}

void TestJetReader::scrambledAndAce_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<quint32>("key");
    QTest::addColumn<bool>("encrypted"); // pages Access 2007+ encrypted
    QTest::newRow("Jet 4, pages scrambled with the database key") << 1 << 0x6b39dac7u << false;
    QTest::newRow("ACE (Access 2010)") << 3 << 0u << false;
    QTest::newRow("ACE (Access 2016)") << 5 << 0u << false;
    QTest::newRow("ACE, encrypted") << 3 << 0u << true;
}

void TestJetReader::scrambledAndAce() {
    QFETCH(int, version);
    QFETCH(quint32, key);
    QFETCH(bool, encrypted);
    jetcraft::File file(false);
    const QList<Column> columns = {{QStringLiteral("Code"), 0x04, true, 4},
                                   {QStringLiteral("Name"), 0x0A, false, 100}};
    const quint32 def = file.table(
        columns, {Row{file.row(columns, {jetcraft::le(7, 4), file.text(QStringLiteral("Имя"))})}});
    file.catalog({{QStringLiteral("T"), def}});
    QByteArray bytes = file.bytes(key, version);
    if (encrypted) {
        // What a cipher leaves of the pages after the first.
        for (qsizetype i = file.pageSize(); i < bytes.size(); ++i)
            bytes[i] = char((i * 2654435761u) >> 13);
    }
    const QString mdb = path(QStringLiteral("scrambled.mdb"));
    save(mdb, bytes);
    QList<QJsonArray> rows;
    const QString error = errorOf([&] { rows = readAll(mdb, QStringLiteral("T")); });
    if (encrypted) {
        QCOMPARE(error, jetfile::aceEncryptionText());
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(rows, (QList<QJsonArray>{{7, "Имя"}}));
}

void TestJetReader::staleRowCountAtTheGuardPost_data() {
    QTest::addColumn<quint32>("stored");
    QTest::newRow("three short, as Access leaves it") << 3u;
    QTest::newRow("none") << 0u;
    QTest::newRow("far above") << 0xffffffu;
}

void TestJetReader::staleRowCountAtTheGuardPost() {
    // The cardholders' stored count disagrees with their rows: the guard post reads them all
    // and a guard logs in, as with Access itself.
    QFETCH(quint32, stored);
    const QString fixture = path(QStringLiteral("stale.sqlite"));
    QFile::remove(fixture);
    FixtureDb(fixture).addSharedRows();
    const QList<jet::Table> tables = demodb::readTables(fixture);
    const QString mdb = path(QStringLiteral("stale.mdb"));
    jet::writeDatabase(mdb, tables);
    quint32 page = 0;
    {
        jet::Reader reader(mdb);
        page = reader.find(QStringLiteral("Ankets"))->page;
    }
    QByteArray bytes;
    {
        QFile f(mdb);
        QVERIFY(f.open(QIODevice::ReadOnly));
        bytes = f.readAll();
    }
    const qsizetype rows = tables[0].rows.size();
    QVERIFY(rows > 3);
    jetcraft::put32(bytes, qsizetype(page) * 4096 + 16, stored == 3 ? quint32(rows - 3) : stored);
    save(mdb, bytes);
    DatabaseConfig config;
    config.name = mdb;
    std::unique_ptr<Database> db;
    QCOMPARE(errorOf([&] { db = Database::open(config); }), QString());
    Views views(*db);
    QCOMPARE(errorOf([&] { views.user.open(); }), QString());
    QVERIFY(views.user.locate(QStringLiteral("UserPass"), QStringLiteral("1111")));
    QSqlQuery q(db->connection());
    QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM Ankets")) && q.next());
    QCOMPARE(q.value(0).toLongLong(), qint64(rows));
}

void TestJetReader::aceEncryptionIsNamed_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("no password given") << "";
    QTest::newRow("a password given") << "ab123456";
}

void TestJetReader::aceEncryptionIsNamed() {
    // The guard post's open of an encrypted Access 2010 file names the encryption, whatever
    // password it is given: never "неверный пароль" for the right one.
    QFETCH(QString, password);
    jetcraft::File file(false);
    const QList<Column> columns = {{QStringLiteral("Code"), 0x04, true, 4}};
    file.catalog({{QStringLiteral("Ankets"), file.table(columns, {})}});
    QByteArray bytes = file.bytes(0, 3);
    for (qsizetype i = file.pageSize(); i < bytes.size(); ++i)
        bytes[i] = char((i * 2654435761u) >> 11);
    // What the old scheme's password place holds in such a file.
    for (int i = 0x42; i < 0x42 + 40; ++i)
        bytes[i] = char(i * 37);
    const QString mdb = path(QStringLiteral("encrypted.accdb"));
    save(mdb, bytes);
    {
        // Long unchanged: nobody is writing it, so it is not read again and again.
        QFile f(mdb);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                      QFileDevice::FileModificationTime);
    }
    if (password.isEmpty())
        qunsetenv(DatabasePasswordVariable);
    else
        putTextEnv(DatabasePasswordVariable, password);
    DatabaseConfig config;
    config.name = mdb;
    const QString error = errorOf([&] { Database::open(config); });
    qunsetenv(DatabasePasswordVariable);
    QVERIFY2(error.contains(QStringLiteral("Не удалось прочитать базу данных Microsoft Access")) &&
                 error.contains(jetfile::aceEncryptionText()),
             qPrintable(error));
    QVERIFY(!error.contains(QStringLiteral("пароль")));
}

void TestJetReader::damaged_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("error");
    QTest::newRow("sound") << "none"
                           << "";
    QTest::newRow("empty usage map") << "empty map"
                                     << "не удалось прочитать карту страниц таблицы T";
    QTest::newRow("usage map of an unknown kind") << "map kind"
                                                  << "не удалось прочитать карту страниц таблицы T";
    QTest::newRow("map lists a page of no kind")
        << "map lists blank"
        << "страница 10 таблицы T не является страницей данных";
    QTest::newRow("definition pages in a loop") << "definition loop"
                                                << "не удалось прочитать определение таблицы T";
    QTest::newRow("more columns than the definition holds")
        << "column count"
        << "не удалось прочитать поля таблицы T";
    QTest::newRow("memo chain out of the file") << "chain out"
                                                << "примечание в таблице T не читается";
    QTest::newRow("memo chain in a loop") << "chain loop"
                                          << "примечание в таблице T не читается";
    QTest::newRow("many notes on the same pages") << "shared chain"
                                                  << "примечание в таблице T не читается";
    QTest::newRow("memo longer than the file") << "memo length"
                                               << "примечание в таблице T не читается";
    QTest::newRow("moved row pointing at itself") << "moved loop"
                                                  << "строка таблицы T не читается";
    QTest::newRow("row inside the page's header") << "row offset"
                                                  << "строка таблицы T не читается";
    QTest::newRow("row's tables past its end") << "row tables"
                                               << "строка таблицы T не читается";
    QTest::newRow("truncated file") << "truncated"
                                    << "файл усечён: страницы таблицы T за его концом";
    QTest::newRow("table of tables is garbage") << "garbage catalog"
                                                << "не удалось прочитать список таблиц";
    QTest::newRow("not an Access file") << "text"
                                        << "файл не является базой данных Microsoft Access";
    QTest::newRow("a FIFO in the file's place") << "fifo"
                                                << "это не обычный файл";
}

void TestJetReader::damaged() {
    QFETCH(QString, damage);
    QFETCH(QString, error);
    jetcraft::File file(false);
    const QList<Column> columns = {{QStringLiteral("Code"), 0x04, true, 4},
                                   {QStringLiteral("Mem1"), 0x0C, false, 0}};
    // Definition on page 3, its map on 4, rows on 5; a note's two pieces on 6 and 7.
    const quint32 first = 6, second = 7;
    QByteArray head(12, '\0');
    jetcraft::put32(head, 0, damage == "memo length" ? 0x3fffffffu : 6000u);
    jetcraft::put32(head, 4, first << 8);
    QByteArray code = jetcraft::le(1, 4);
    QList<Row> rows = {Row{file.row(columns, {code, head})}};
    if (damage == "moved loop")
        rows = {Row{jetcraft::le(5u << 8, 4), 0x4000}};
    if (damage == "shared chain") {
        // Each row's note the same pages: read once per row, more than the file holds.
        for (int i = 0; i < 12; ++i)
            rows << rows[0];
    }
    const quint32 def = file.table(columns, rows);
    QCOMPARE(def, 3u);
    QCOMPARE(file.newPage(), first);
    QCOMPARE(file.newPage(), second);
    QByteArray piece(4, '\0');
    jetcraft::put32(piece, 0,
                    damage == "chain out"    ? 99999u << 8
                    : damage == "chain loop" ? first << 8
                                             : second << 8);
    file.dataPage(first, 0x4C41564C, {Row{piece + QByteArray(3000, 'a')}});
    file.dataPage(second, 0x4C41564C, {Row{QByteArray(4, '\0') + QByteArray(3000, 'b')}});
    file.catalog({{QStringLiteral("T"), def}});
    // The map page, looked up anew: a new page may move the pages.
    auto map = [&]() -> QByteArray& { return file.page(4); };
    const int rowAt = file.rowCountAt();
    if (damage == "empty map") {
        // The map's row is there, and empty: both offsets the same.
        jetcraft::put16(map(), rowAt + 2, quint32(file.pageSize()));
    } else if (damage == "map kind") {
        const int at = (map()[rowAt + 2] & 0xff) | (map()[rowAt + 3] & 0x1f) << 8;
        map()[at] = 0x07;
    } else if (damage == "map lists blank") {
        // Its definition page is listed too, and passed over: no rows there.
        const quint32 blank = file.newPage();
        QCOMPARE(blank, 10u);
        const int at = (map()[rowAt + 2] & 0xff) | (map()[rowAt + 3] & 0x1f) << 8;
        map().replace(at, 64, jetcraft::File::map({3, 5, blank}));
    } else if (damage == "definition loop") {
        jetcraft::put32(file.page(def), 4, def);
    } else if (damage == "column count") {
        jetcraft::put16(file.page(def), 45, 200);
    } else if (damage == "row offset") {
        jetcraft::put16(file.page(5), rowAt + 2, 8);
    } else if (damage == "row tables") {
        // The row's variable count says more offsets than the row holds.
        jetcraft::put16(file.page(5), file.pageSize() - 1 - 2, 900);
    } else if (damage == "truncated") {
        // The table's last page is the file's last, and cut off.
        const quint32 last = file.newPage();
        file.dataPage(last, def, rows);
        const int at = (map()[rowAt + 2] & 0xff) | (map()[rowAt + 3] & 0x1f) << 8;
        map().replace(at, 64, jetcraft::File::map({5, last}));
    } else if (damage == "garbage catalog") {
        for (int i = 0; i < file.pageSize(); ++i)
            file.page(2)[i] = char(i * 7 + 3);
        file.page(2)[0] = 0x02;
    }
    QByteArray bytes = file.bytes();
    if (damage == "truncated")
        bytes.chop(file.pageSize());
    const QString mdb = path(QStringLiteral("damaged-%1.mdb").arg(QTest::currentDataTag()));
    QFile::remove(mdb);
    if (damage == "fifo") {
#ifdef Q_OS_WIN
        QSKIP("Windows keeps no FIFO in a folder");
#else
        QCOMPARE(::mkfifo(QFile::encodeName(mdb).constData(), 0600), 0);
#endif
    } else if (damage == "text")
        save(mdb, "[Database]\nName=bd\\mirtal.mdb\n" + QByteArray(300, ' '));
    else
        save(mdb, bytes);
    QCOMPARE(errorOf([&] { readAll(mdb, QStringLiteral("T")); }), error);
    QFile::remove(mdb);
}

void TestJetReader::fileReplacedWhileRead() {
    // The server may move the file being read aside and put a new one in its place (compacting
    // does): it is not held back, and the reading goes on in the file it began with.
    const QList<Column> columns = {{QStringLiteral("Code"), 0x04, true, 4}};
    auto fileOf = [&](int code) {
        jetcraft::File file(false);
        file.catalog({{QStringLiteral("T"),
                       file.table(columns, {Row{file.row(columns, {jetcraft::le(code, 4)})}})}});
        return file.bytes();
    };
    const QString mdb = path(QStringLiteral("replaced.mdb"));
    const QString fresh = path(QStringLiteral("replaced.new"));
    save(mdb, fileOf(1));
    save(fresh, fileOf(2));
    jet::Reader reader(mdb);
    QVERIFY(QFile::rename(mdb, path(QStringLiteral("replaced.old"))));
    QVERIFY(QFile::rename(fresh, mdb));
    const jet::TableDefinition def = reader.definition(*reader.find(QStringLiteral("T")));
    QList<QJsonArray> rows;
    reader.readRows(def, {0}, [&](const QVector<jet::Value>& values) {
        rows << QJsonArray{jet::jsonOf(values[0])};
    });
    QCOMPARE(rows, (QList<QJsonArray>{{1}}));
    QCOMPARE(readAll(mdb, QStringLiteral("T")), (QList<QJsonArray>{{2}}));
}

void TestJetReader::fileChangingDuringRead() {
    // Rows on many pages; after the first is read, the pages well after it (past what is read
    // ahead) are overwritten, as a program writing the file may do: the read ends in its
    // message.
    jetcraft::File file(false);
    const QList<Column> columns = {{QStringLiteral("Code"), 0x04, true, 4},
                                   {QStringLiteral("Name"), 0x0A, false, 510}};
    QList<Row> rows;
    for (int i = 0; i < 2000; ++i)
        rows << Row{
            file.row(columns, {jetcraft::le(quint32(i), 4), file.text(QString(100, u'Щ'))})};
    const quint32 table = file.table(columns, rows);
    file.catalog({{QStringLiteral("T"), table}});
    const QString mdb = path(QStringLiteral("changing.mdb"));
    const QByteArray bytes = file.bytes();
    save(mdb, bytes);
    const QString error = errorOf([&] {
        readAll(mdb, QStringLiteral("T"), [&] {
            QFile f(mdb);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(40 * file.pageSize());
            f.write(QByteArray(bytes.size() - 40 * file.pageSize(), '\x5a'));
        });
    });
    QVERIFY2(error.contains(QStringLiteral("таблицы T")), qPrintable(error));

    // A signature taken again by the same reader sees the file as it is now, not the pages it
    // read ahead before: a page changed next to the definition tells the change.
    save(mdb, bytes);
    jetfile::PageReader pages(mdb);
    const quint64 before = pages.tableSignature(table);
    {
        QFile f(mdb);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.seek(qint64(table + 2) * file.pageSize() + file.pageSize() - 8);
        f.write("changed!");
    }
    QVERIFY(pages.tableSignature(table) != before);
}

void TestJetReader::readingHoldsOnlyARow() {
    // 30,000 cardholders with notes: a reading holds a row and a few pages, not the table.
    const QString mdb = path(QStringLiteral("memory.mdb"));
    int expectedRows = 0;
    {
        const QString fixture = path(QStringLiteral("memory.sqlite"));
        FixtureDb(fixture).addSharedRows();
        QList<jet::Table> tables = demodb::readTables(fixture);
        jet::Table& ankets = tables[0];
        const QVariantList model = ankets.rows[0];
        for (int i = 0; i < 30000; ++i) {
            QVariantList row = model;
            row[0] = 100000 + i;
            for (int c = 0; c < ankets.columns.size(); ++c) {
                if (ankets.columns[c].type == jet::ColumnType::Memo)
                    row[c] = note(i % 7 == 0 ? 2000 : 200);
            }
            ankets.rows << row;
        }
        expectedRows = int(ankets.rows.size());
        jet::writeDatabase(mdb, tables);
    }
    const qint64 fileSize = QFileInfo(mdb).size();

    jet::Reader reader(mdb);
    const jet::TableDefinition def = reader.definition(*reader.find(QStringLiteral("Ankets")));
    QVector<int> all;
    for (int i = 0; i < def.fields.size(); ++i)
        all << i;
    testenv::resetPeakMemory();
    const qint64 before = testenv::memoryInUse();
    qint64 most = 0;
    int rows = 0;
    reader.readRows(def, all, [&](const QVector<jet::Value>&) {
        if (++rows % 1000 == 0)
            most = std::max(most, testenv::memoryInUse() - before);
    });
    most = std::max(most, testenv::peakMemory() - before);
    QCOMPARE(rows, expectedRows);
    QVERIFY2(most < fileSize / 4,
             qPrintable(QStringLiteral("%1 bytes for a file of %2").arg(most).arg(fileSize)));
}

void TestJetReader::dumpPrintsTheUserTables() {
    const QString fixture = path(QStringLiteral("dump.sqlite"));
    FixtureDb(fixture).addSharedRows();
    const QList<jet::Table> tables = demodb::readTables(fixture);
    const QString mdb = path(QStringLiteral("dump.mdb"));
    jet::WriteOptions options;
    options.password = QStringLiteral("ab123456");
    jet::writeDatabase(mdb, tables, options);
    auto dump = [&](const QString& file, const QString& password, QByteArray& text) {
        QTextStream out(&text);
        return errorOf([&] { demodb::dumpAccessFile(file, password, out); });
    };

    QByteArray text;
    QCOMPARE(dump(mdb, QStringLiteral("ab123456"), text), QString());
    QJsonParseError parsed;
    const QJsonObject all =
        QJsonDocument::fromJson(text, &parsed).object().value(QStringLiteral("tables")).toObject();
    QCOMPARE(parsed.error, QJsonParseError::NoError);
    QCOMPARE(all.size(), tables.size()); // the user tables, not the catalog
    for (const jet::Table& t : tables) {
        const QJsonObject table = all.value(t.name).toObject();
        const QJsonArray columns = table.value(QStringLiteral("columns")).toArray();
        const QJsonArray rows = table.value(QStringLiteral("rows")).toArray();
        QCOMPARE(columns.size(), t.columns.size());
        QCOMPARE(rows.size(), t.rows.size());
        for (int c = 0; c < t.columns.size(); ++c) {
            const QString type = columns[c].toArray()[1].toString();
            const jet::ColumnType kind = t.columns[c].type;
            QCOMPARE(columns[c].toArray()[0].toString(), t.columns[c].name);
            QCOMPARE(type, kind == jet::ColumnType::Boolean ? QStringLiteral("boolean")
                           : kind == jet::ColumnType::Long  ? QStringLiteral("long")
                           : kind == jet::ColumnType::Text  ? QStringLiteral("text")
                           : kind == jet::ColumnType::Memo  ? QStringLiteral("memo")
                                                            : QStringLiteral("datetime"));
            for (int r = 0; r < t.rows.size(); ++r)
                QCOMPARE(rows[r].toObject().value(t.columns[c].name),
                         expected(t.columns[c], t.rows[r][c]));
        }
    }
    // Nothing printed for a file it cannot read, or without its password.
    text.clear();
    QCOMPARE(dump(mdb, QStringLiteral("wrong"), text),
             QStringLiteral("Не удалось прочитать базу данных Microsoft Access %1: неверный "
                            "пароль базы данных")
                 .arg(QDir::toNativeSeparators(mdb)));
    QVERIFY(text.isEmpty());
    QByteArray bytes;
    {
        QFile f(mdb);
        QVERIFY(f.open(QIODevice::ReadOnly));
        bytes = f.readAll();
    }
    save(mdb, bytes.left(bytes.size() - 4096));
    QVERIFY(dump(mdb, QStringLiteral("ab123456"), text)
                .startsWith(QStringLiteral("Не удалось прочитать базу данных Microsoft Access")));
    QVERIFY(text.isEmpty());
}

QTEST_GUILESS_MAIN(TestJetReader)
#include "test_jetreader.moc"
