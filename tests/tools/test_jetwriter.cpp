// Access files from the writer must read back exactly through mdbtools, which shares no code
// with it.
#include "jet/jetwriter.h"
#include "tests/support/mdbtools.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

// Both types are columns of the data tables below, so QTest has to carry them through its
// meta-type system from addColumn to QFETCH.
Q_DECLARE_METATYPE(jet::ColumnType)
Q_DECLARE_METATYPE(QList<jet::Table>)

using jet::ColumnType;

namespace {

// The name goes through fromLatin1, so a Cyrillic name cannot be given here. A length of 0 suits
// the types that have none; a Text column needs 1 to 255, and the refusal table relies on 0 being
// turned down.
jet::Column column(const char* name, ColumnType type, int maxLength = 0) {
    return {QString::fromLatin1(name), type, maxLength};
}

// The result is times copies of the whole piece, not times characters: the 26-character note
// repeated 60 times makes a memo of 1,560 characters. A count of zero gives an empty string.
QString repeated(const QString& piece, int times) {
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A note as the rich edit control writes it: escapes, line ends, Cyrillic as \'hh.
QString longRtf() {
    QString rtf =
        QStringLiteral("{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0 Arial CYR;}}\r\n");
    // The loop stops at the first line that brings the text to 6,000 characters or more. The
    // running number makes the lines differ, so pages of a memo joined in the wrong order would
    // show in the comparison.
    for (int i = 0; rtf.size() < 6000; ++i)
        rtf +=
            QStringLiteral("\\b %1 \\'c7\\'e0\\'ec\\'e5\\'f2\\'ea\\'e0 \"q\"\\b0\\par\r\n").arg(i);
    return rtf + u'}';
}

// A file that does not open gives an empty array. The caller compares a slice of the page before
// it indexes a byte, so the test then fails at that comparison.
QByteArray pageZero(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.read(4096) : QByteArray();
}

} // namespace

class TestJetWriter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void valueReadsBack_data();
    void valueReadsBack();
    void catalogueNamesTheTables();
    void hundredThousandRows();
    void passwordAsAccessStoresIt_data();
    void passwordAsAccessStoresIt();
    void refusesWhatDoesNotFit_data();
    void refusesWhatDoesNotFit();
    void jet3ReadsBack();

private:
    // The directory and the databases in it live as long as the test object and are removed with
    // it.
    QTemporaryDir temp_;
};

// A failure or a skip here keeps the other slots from running, so they can use temp_ and the
// mdbtools programs without checking again.
void TestJetWriter::initTestCase() {
    QVERIFY(temp_.isValid());
    if (!mdbtools::installed())
        QSKIP("mdbtools (mdb-json) is not installed");
}

// Each row puts one value into a column of the given type and states what the JSON from mdbtools
// must hold for it. The rows cover the ends of each type's range, null, and memos of growing size.
void TestJetWriter::valueReadsBack_data() {
    QTest::addColumn<ColumnType>("type");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QVariant>("value");
    // Undefined: NULL. mdbtools' programs print an empty text as NULL too; the case still shows
    // that an empty value keeps its neighbours in place.
    QTest::addColumn<QJsonValue>("expected");

    // QJsonObject::value returns Undefined for a key that is absent, so this matches a row in
    // which mdbtools left the column out.
    const QJsonValue null(QJsonValue::Undefined);
    QTest::newRow("long zero") << ColumnType::Long << 0 << QVariant(0) << QJsonValue(0);
    QTest::newRow("long negative") << ColumnType::Long << 0 << QVariant(-1) << QJsonValue(-1);
    QTest::newRow("long largest") << ColumnType::Long << 0 << QVariant(2147483647)
                                  << QJsonValue(2147483647);
    // The value arrives as a 64-bit integer, so the writer has to judge the number and not the
    // variant's type. One past the other end, 2147483648, is refused further down.
    QTest::newRow("long smallest")
        << ColumnType::Long << 0 << QVariant(qint64(-2147483648LL)) << QJsonValue(-2147483648LL);
    QTest::newRow("long null") << ColumnType::Long << 0 << QVariant() << null;
    QTest::newRow("text empty") << ColumnType::Text << 50 << QVariant(QString("")) << null;
    QTest::newRow("text null") << ColumnType::Text << 50 << QVariant() << null;
    QTest::newRow("text cyrillic") << ColumnType::Text << 50 << QVariant("Ёлкина Пётр Ильич")
                                   << QJsonValue("Ёлкина Пётр Ильич");
    // Leading zeros must survive: passed through a number, the text would come back as 12345.
    QTest::newRow("text digits") << ColumnType::Text << 12 << QVariant("000000012345")
                                 << QJsonValue("000000012345");
    QTest::newRow("text two letters")
        << ColumnType::Text << 12 << QVariant("ab") << QJsonValue("ab");
    // The quotes and the backslash also have to pass through the JSON escaping and come back
    // single.
    QTest::newRow("text mixed") << ColumnType::Text << 80
                                << QVariant("ООО «Миртал», цех №1 (line 5) \\ \"x\"")
                                << QJsonValue("ООО «Миртал», цех №1 (line 5) \\ \"x\"");
    // 255 is the longest Text column the writer accepts. Each of these letters takes two bytes in
    // UTF-16, so the value fills 510 bytes.
    const QString full = repeated(QStringLiteral("Ж"), 255);
    QTest::newRow("text full") << ColumnType::Text << 255 << QVariant(full) << QJsonValue(full);
    // mdbtools gives a yes/no column as the numbers 1 and 0, hence numbers and not JSON booleans
    // in the expected column.
    QTest::newRow("yes") << ColumnType::Boolean << 0 << QVariant(true) << QJsonValue(1);
    QTest::newRow("no") << ColumnType::Boolean << 0 << QVariant(false) << QJsonValue(0);
    // An integer is accepted for a yes/no column as well as a bool.
    QTest::newRow("yes as 1") << ColumnType::Boolean << 0 << QVariant(1) << QJsonValue(1);
    QTest::newRow("date and time")
        << ColumnType::DateTime << 0 << QVariant(QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7)))
        << QJsonValue("2025-03-04 05:06:07");
    // A date without a time is stored as midnight of that day.
    QTest::newRow("date") << ColumnType::DateTime << 0 << QVariant(QDate(1999, 12, 31))
                          << QJsonValue("1999-12-31 00:00:00");
    QTest::newRow("date null") << ColumnType::DateTime << 0 << QVariant() << null;
    QTest::newRow("memo null") << ColumnType::Memo << 0 << QVariant() << null;
    QTest::newRow("memo empty") << ColumnType::Memo << 0 << QVariant(QString("")) << null;
    QTest::newRow("memo short, in the row")
        << ColumnType::Memo << 0 << QVariant("{\\rtf1 short}") << QJsonValue("{\\rtf1 short}");
    const QString cyrillic = repeated(QStringLiteral("Заметка пропускного бюро. "), 60);
    QTest::newRow("memo cyrillic, a page of its own")
        << ColumnType::Memo << 0 << QVariant(cyrillic) << QJsonValue(cyrillic);
    const QString rtf = longRtf();
    QTest::newRow("memo long rtf, a chain of pages")
        << ColumnType::Memo << 0 << QVariant(rtf) << QJsonValue(rtf);
    // 100,000 bytes in UTF-16, which needs at least 25 pages of 4,096. The letters are all alike,
    // so this row shows a wrong length; pages in the wrong order show in the RTF row.
    const QString huge = repeated(QStringLiteral("Ж"), 50'000);
    QTest::newRow("memo 50,000 characters")
        << ColumnType::Memo << 0 << QVariant(huge) << QJsonValue(huge);
}

void TestJetWriter::valueReadsBack() {
    QFETCH(ColumnType, type);
    QFETCH(int, maxLength);
    QFETCH(QVariant, value);
    QFETCH(QJsonValue, expected);

    // Neighbours on both sides: a value that spills or shifts shows in them.
    jet::Table t{QStringLiteral("T"),
                 {column("Before", ColumnType::Long),
                  {QStringLiteral("V"), type, maxLength},
                  column("After", ColumnType::Text, 10)},
                 {{7, value, QStringLiteral("конец")}, {8, QVariant(), QStringLiteral("ещё")}}};
    // Written anew for every data row, over the file of the row before.
    const QString file = temp_.filePath(QStringLiteral("value.mdb"));
    jet::writeDatabase(file, {t});

    const QList<QJsonObject> rows = mdbtools::rows(file, QStringLiteral("T"));
    // A failed QCOMPARE leaves the function, so rows[0] and rows[1] below are reached only when
    // both exist.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].value(QStringLiteral("Before")), QJsonValue(7));
    QCOMPARE(rows[0].value(QStringLiteral("V")), expected);
    QCOMPARE(rows[0].value(QStringLiteral("After")), QJsonValue("конец"));
    QCOMPARE(rows[1].value(QStringLiteral("Before")), QJsonValue(8));
    QCOMPARE(rows[1].value(QStringLiteral("After")), QJsonValue("ещё"));
}

// Writes two tables, the first without rows, and asks three mdbtools programs for the format
// version, the table names and the column definitions.
void TestJetWriter::catalogueNamesTheTables() {
    const QString file = temp_.filePath(QStringLiteral("catalogue.mdb"));
    jet::writeDatabase(file,
                       {{QStringLiteral("Ankets"),
                         {column("Code", ColumnType::Long), column("Card", ColumnType::Text, 12),
                          column("PGuest", ColumnType::Boolean), column("Mem1", ColumnType::Memo),
                          column("Seen", ColumnType::DateTime)},
                         {}},
                        {QStringLiteral("Options"),
                         {column("ServerIPAddr", ColumnType::Text, 50)},
                         {{QStringLiteral("127.0.0.1")}}}});
    QCOMPARE(mdbtools::run(QStringLiteral("mdb-ver"), {file}), QByteArray("JET4\n"));
    // With -1 the names come one to a line. The whole output is compared, so an extra table in the
    // list fails as well as a missing one.
    QCOMPARE(mdbtools::run(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), file}),
             QByteArray("Ankets\nOptions\n"));
    const QString schema = QString::fromUtf8(mdbtools::run(QStringLiteral("mdb-schema"), {file}));
    // Only these fragments are looked for, tabs included, so the rest of the schema text may
    // change. "Text (12)" shows that the declared length is stored, and a failure prints the
    // missing line.
    for (const char* line : {"[Code]\t\t\tLong Integer", "[Card]\t\t\tText (12)",
                             "[PGuest]\t\t\tBoolean", "[Mem1]\t\t\tMemo", "[Seen]\t\t\tDateTime"})
        QVERIFY2(schema.contains(QLatin1String(line)), line);
    // A table without rows must read as empty and still be in the catalogue.
    QVERIFY(mdbtools::rows(file, QStringLiteral("Ankets")).isEmpty());
    QCOMPARE(mdbtools::rows(file, QStringLiteral("Options")).size(), 1);
}

// Fills one table until it spreads over more than a thousand pages, then checks every value of
// every row.
void TestJetWriter::hundredThousandRows() {
    constexpr int count = 100'000;
    jet::Table t{QStringLiteral("Ankets"),
                 {column("Code", ColumnType::Long), column("Card", ColumnType::Text, 12),
                  column("Name1", ColumnType::Text, 50), column("Deleted", ColumnType::Boolean),
                  column("Mem1", ColumnType::Memo)},
                 {}};
    // The same function makes the rows to write and the values to expect, so it must depend on i
    // alone. Row 7 is -149979, "000000000007", deleted, with no memo; row 100 is -149700,
    // "000000000100", not deleted, with a memo. The codes run from -150000 to 149997 and so cross
    // zero.
    auto row = [](int i) {
        return QVariantList{i * 3 - 150'000, QStringLiteral("%1").arg(i, 12, 10, QLatin1Char('0')),
                            QStringLiteral("Сотрудник %1").arg(i), i % 7 == 0,
                            i % 100 == 0 ? QVariant(QStringLiteral("{\\rtf1 №%1}").arg(i))
                                         : QVariant()};
    };
    for (int i = 0; i < count; ++i)
        t.rows << row(i);
    const QString file = temp_.filePath(QStringLiteral("many.mdb"));
    jet::writeDatabase(file, {t});
    // More pages than one map row holds: the table's pages are found through bitmap pages.
    QVERIFY(QFile(file).size() > 4096 * 1000);

    const QList<QJsonObject> rows = mdbtools::rows(file, QStringLiteral("Ankets"));
    QCOMPARE(rows.size(), count);
    const QStringList names = {QStringLiteral("Code"), QStringLiteral("Card"),
                               QStringLiteral("Name1"), QStringLiteral("Deleted"),
                               QStringLiteral("Mem1")};
    for (int i = 0; i < count; ++i) {
        const QVariantList want = row(i);
        for (int c = 0; c < names.size(); ++c) {
            const QJsonValue got = rows[i].value(names[c]);
            // Null is tested first and becomes Undefined, the absent key. Booleans are turned into
            // 1 or 0 as mdbtools gives them, and the rest convert directly.
            const QJsonValue expected = want[c].isNull() ? QJsonValue(QJsonValue::Undefined)
                                        : want[c].typeId() == QMetaType::Bool
                                            ? QJsonValue(want[c].toBool() ? 1 : 0)
                                            : QJsonValue::fromVariant(want[c]);
            if (got != expected)
                QFAIL(qPrintable(QStringLiteral("row %1 %2").arg(i).arg(names[c])));
        }
    }
    // The program's own count is a second check, apart from the rows parsed above.
    QCOMPARE(mdbtools::run(QStringLiteral("mdb-count"), {file, QStringLiteral("Ankets")}),
             QByteArray("100000\n"));
}

// Both rows share one creation time and so one mask, which makes them differ only where the
// password lies. "Т" is U+0422, bytes 22 04; b1 50 XOR 22 04 is 93 54, the start of the second
// row. Ten characters cover 20 bytes, so the last 20 are the same in both.
void TestJetWriter::passwordAsAccessStoresIt_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("stored"); // bytes 0x42-0x69 of the file, masked twice
    // Computed apart from the writer: RC4 keystream of C7 DA 39 6B over the header from 0x18,
    // under it the UCS-2 password XOR the whole days of the creation time (43831).
    QTest::newRow("none") << QString()
                          << QByteArray("b150ec376aef9cfaf1f528e6241d8a60633f7b36"
                                        "c2d9dfb1405f1343f804b13303ca795ba51e7c2a");
    QTest::newRow("cyrillic") << QStringLiteral("Тайна 2025")
                              << QByteArray("9354dc3353eba1fec1f108e6161dba60513f4e36"
                                            "c2d9dfb1405f1343f804b13303ca795ba51e7c2a");
}

void TestJetWriter::passwordAsAccessStoresIt() {
    QFETCH(QString, password);
    QFETCH(QByteArray, stored);
    const QString file = temp_.filePath(QStringLiteral("password.mdb"));
    // The creation time is fixed because the stored bytes depend on it; with the current time they
    // would change from day to day.
    jet::writeDatabase(file, {{QStringLiteral("T"), {column("A", ColumnType::Long)}, {{1}}}},
                       {password, QDateTime(QDate(2020, 1, 1), QTime(12, 0))});
    const QByteArray page = pageZero(file);
    // The length is given because the text holds a zero byte, at which a plain C string would end:
    // 15 letters and the zero make 16.
    QCOMPARE(page.mid(4, 16), QByteArray("Standard Jet DB\0", 16));
    QCOMPARE(int(page[0x14]), 1); // Jet 4
    QCOMPARE(page.mid(0x42, 40).toHex(), stored);
    QCOMPARE(page.mid(0x72, 8).toHex(), QByteArray("124f4a949c588566")); // 43831.5, masked
    // mdbtools reads past the password, as readers of the file's data may.
    QCOMPARE(mdbtools::rows(file, QStringLiteral("T")).value(0).value(QStringLiteral("A")),
             QJsonValue(1));
}

// Each row names tables or a password the writer must refuse, and a piece of the message it must
// give. The pieces must not be empty, since an empty one would be found in any text, even when
// nothing was thrown.
void TestJetWriter::refusesWhatDoesNotFit_data() {
    QTest::addColumn<QList<jet::Table>>("tables");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("error");

    // One table T with one column and one row, so the messages can be expected to name row 1.
    auto one = [](jet::Column c, QVariant v) {
        return QList<jet::Table>{{QStringLiteral("T"), {c}, {{v}}}};
    };
    QTest::newRow("text too long")
        << one(column("A", ColumnType::Text, 3), QStringLiteral("abcd")) << QString()
        << QStringLiteral("T, row 1, column A: 4 characters, the "
                          "column holds 3");
    // One more than the largest 32-bit integer, which the reading test accepts.
    QTest::newRow("long too large") << one(column("A", ColumnType::Long), qint64(2147483648LL))
                                    << QString() << QStringLiteral("not a whole number");
    QTest::newRow("long from words")
        << one(column("A", ColumnType::Long), QStringLiteral("пять")) << QString()
        << QStringLiteral("T, row 1, column A: пять is not a whole number");
    QTest::newRow("not a date") << one(column("A", ColumnType::DateTime), QStringLiteral("завтра"))
                                << QString() << QStringLiteral("завтра is not a date");
    // The value is null, so the refusal comes from the column's definition and not from what is
    // stored in it.
    QTest::newRow("text of no length") << one(column("A", ColumnType::Text, 0), QVariant())
                                       << QString() << QStringLiteral("1 to 255 characters");
    QTest::newRow("values short of columns")
        << QList<jet::Table>{{QStringLiteral("T"),
                              {column("A", ColumnType::Long), column("B", ColumnType::Long)},
                              {{1}}}}
        << QString() << QStringLiteral("T, row 1: 1 values for 2 columns");
    // The table starts with one empty row, which the loop fills along with the columns. Each value
    // fits its own column, but nine of 255 two-byte letters are 4,590 bytes, more than a page of
    // 4,096.
    jet::Table wide{QStringLiteral("T"), {}, {{}}};
    for (int i = 0; i < 9; ++i) {
        wide.columns << jet::Column{QStringLiteral("C%1").arg(i), ColumnType::Text, 255};
        wide.rows[0] << repeated(QStringLiteral("Ж"), 255);
    }
    QTest::newRow("row larger than a page")
        << QList<jet::Table>{wide} << QString() << QStringLiteral("more than a page holds");
    QTest::newRow("no columns") << QList<jet::Table>{{QStringLiteral("T"), {}, {}}} << QString()
                                << QStringLiteral("1 to 255 columns");
    // "A" and "a" count as one name: column names are compared without regard to case.
    QTest::newRow("column twice") << QList<jet::Table>{{QStringLiteral("T"),
                                                        {column("A", ColumnType::Long),
                                                         column("a", ColumnType::Long)},
                                                        {}}}
                                  << QString() << QStringLiteral("column a twice");
    QTest::newRow("table twice") << (one(column("A", ColumnType::Long), 1) +
                                     one(column("A", ColumnType::Long), 2))
                                 << QString() << QStringLiteral("Table T twice");
    QTest::newRow("the catalogue's name")
        << QList<jet::Table>{{QStringLiteral("MSysObjects"), {column("A", ColumnType::Long)}, {}}}
        << QString() << QStringLiteral("taken by the catalogue");
    // The 40 bytes kept for the password in the header hold 20 two-byte characters, so 21 is the
    // first length refused.
    QTest::newRow("password too long")
        << one(column("A", ColumnType::Long), 1) << repeated(QStringLiteral("п"), 21)
        << QStringLiteral("at most 20 characters");
}

void TestJetWriter::refusesWhatDoesNotFit() {
    QFETCH(QList<jet::Table>, tables);
    QFETCH(QString, password);
    QFETCH(QString, error);
    // A refused write leaves the file that was there.
    const QString file = temp_.filePath(QStringLiteral("kept.mdb"));
    // A good file is laid down afresh before each refused write, so no row depends on what the row
    // before left.
    jet::writeDatabase(file, {{QStringLiteral("Kept"), {column("A", ColumnType::Long)}, {{5}}}});
    // Stays empty if nothing is thrown, and the search for the message then fails the test.
    QString text;
    try {
        jet::writeDatabase(file, tables, {password, {}});
    } catch (const std::runtime_error& e) {
        text = QString::fromUtf8(e.what());
    }
    QVERIFY2(text.contains(error), qPrintable(text));
    // value(0) gives an empty object when there are no rows, so a lost table fails the comparison
    // instead of indexing past the end.
    QCOMPARE(mdbtools::rows(file, QStringLiteral("Kept")).value(0).value(QStringLiteral("A")),
             QJsonValue(5));
}

void TestJetWriter::jet3ReadsBack() {
    // The installation's older files: every kind of column, rows whose one-byte offsets pass
    // 256 and 512 (and end on every side of those), memos of every size, NULLs, and enough rows
    // for the table's pages to be found through bitmap pages.
    jet::Table t{QStringLiteral("Ankets"),
                 {column("Code", ColumnType::Long), column("Card", ColumnType::Text, 12),
                  column("Name1", ColumnType::Text, 255), column("PGuest", ColumnType::Boolean),
                  column("Name2", ColumnType::Text, 255), column("Seen", ColumnType::DateTime),
                  column("Mem1", ColumnType::Memo), column("Firm", ColumnType::Text, 255)},
                 {}};
    const QString memos[] = {QStringLiteral("{\\rtf1 №1}"),
                             repeated(QStringLiteral("Заметка. "), 200), longRtf(),
                             repeated(QStringLiteral("Ж"), 50'000)};
    auto row = [&](int i) -> QVariantList {
        if (i == 1)
            return {1,          QVariant(), QVariant(), false,
                    QVariant(), QVariant(), QVariant(), QVariant()};
        const int wide = i < 700 ? i : i % 40;
        return {i - 10'000,
                QStringLiteral("%1").arg(i, 12, 10, QLatin1Char('0')),
                repeated(QStringLiteral("Ё"), std::min(wide, 255)),
                i % 3 == 0,
                wide > 255 ? QVariant(repeated(QStringLiteral("я"), std::min(wide - 255, 255)))
                           : QVariant(),
                QDateTime(QDate(1990 + i % 30, 1 + i % 12, 1 + i % 28), QTime(i % 24, i % 60, 7)),
                i < 8 ? QVariant(memos[i % 4]) : QVariant(),
                QStringLiteral("ООО «Миртал» №%1").arg(i)};
    };
    for (int i = 0; i < 20'000; ++i)
        t.rows << row(i);
    const QString file = temp_.filePath(QStringLiteral("jet3.mdb"));
    jet::writeDatabase(file, {t}, {{}, {}, jet::Version::Jet3});
    QCOMPARE(mdbtools::run(QStringLiteral("mdb-ver"), {file}), QByteArray("JET3\n"));
    QVERIFY(QFile(file).size() > 2048 * 500); // more pages than one map row holds
    QCOMPARE(QFile(file).size() % 2048, 0);

    // libmdb takes the code page of Jet 3 texts from the environment, not from the file.
    qputenv("MDB_JET3_CHARSET", "CP1251");
    const QList<QJsonObject> rows = mdbtools::rows(file, QStringLiteral("Ankets"));
    QCOMPARE(rows.size(), t.rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantList want = row(i);
        for (int c = 0; c < t.columns.size(); ++c) {
            const QJsonValue got = rows[i].value(t.columns[c].name);
            const QVariant& v = want[c];
            QJsonValue expected = QJsonValue::fromVariant(v);
            if (v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty()))
                expected = QJsonValue(QJsonValue::Undefined); // mdbtools prints "" as NULL
            else if (v.typeId() == QMetaType::Bool)
                expected = v.toBool() ? 1 : 0;
            else if (v.typeId() == QMetaType::QDateTime)
                expected = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (got != expected)
                QFAIL(qPrintable(QStringLiteral("row %1 %2").arg(i).arg(t.columns[c].name)));
        }
    }

    // A text Windows-1251 cannot hold is refused, not written as question marks.
    QString text;
    try {
        jet::writeDatabase(file,
                           {{QStringLiteral("T"), {column("A", ColumnType::Text, 9)}, {{"漢字"}}}},
                           {{}, {}, jet::Version::Jet3});
    } catch (const std::runtime_error& e) {
        text = QString::fromUtf8(e.what());
    }
    QCOMPARE(text,
             QStringLiteral("T, row 1, column A: a character that Windows-1251 does not have"));
}

// Supplies main with a QCoreApplication and no GUI. The class is declared in a .cpp, so the moc
// output has to be included after it.
QTEST_GUILESS_MAIN(TestJetWriter)
#include "test_jetwriter.moc"
