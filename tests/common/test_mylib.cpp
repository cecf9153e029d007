/*
 * Checks small text helpers: padded numbers, date text, the folder part of a path, hex digit
 * values and the Windows-1251 conversion. Each slot ending in _data fills a table, and Qt Test
 * then runs the slot of the same name once per row, where QFETCH picks the columns up by name. No
 * state passes from one case to another.
 */
#include "common/MyLib.h"
#include "common/cp1251.h"

#include <QTest>

class TestMyLib : public QObject {
    Q_OBJECT
private slots:
    void padded_data();
    void padded();
    void dateTime();
    void folder_data();
    void folder();
    void hexDigit_data();
    void hexDigit();
    void cp1251RoundTrip();
};

void TestMyLib::padded_data() {
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("spaces");
    QTest::addColumn<QString>("text");
    QTest::newRow("7,5") << qint64(7) << 5 << false << "00007";
    QTest::newRow("1,2") << qint64(1) << 2 << false << "01";
    // The width is a minimum: six digits in a width of 5 come out whole.
    QTest::newRow("never cut") << qint64(123456) << 5 << false << "123456";
    QTest::newRow("spaces") << qint64(7) << 3 << true << "  7";
    // The minus counts towards the width and the zeros go in front of it: "-5" takes two places,
    // so three zeros are added.
    QTest::newRow("minus inside") << qint64(-5) << 5 << false << "000-5";
    QTest::newRow("zero width") << qint64(42) << 0 << false << "42";
}

void TestMyLib::padded() {
    QFETCH(qint64, value);
    QFETCH(int, width);
    QFETCH(bool, spaces);
    QFETCH(QString, text);
    QCOMPARE(paddedNumber(value, width, spaces), text);
}

void TestMyLib::dateTime() {
    const QDateTime t(QDate(2004, 1, 9), QTime(7, 3, 2));
    QCOMPARE(dateTimeText(t, u':'), QStringLiteral("09.01.2004 07:03:02"));
    QCOMPARE(dateTimeText(t, u'.'), QStringLiteral("09.01.2004 07.03.02"));
    // Ten characters of date, a space and eight of time make 19.
    QCOMPARE(dateTimeText(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)), u':').size(), 19);
}

void TestMyLib::folder_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("drive folder file") << "C:\\DIR\\prog.exe"
                                       << "C:\\DIR\\";
    // A drive colon ends the folder part just as a backslash does.
    QTest::newRow("drive and file") << "C:prog.exe"
                                    << "C:";
    // A backslash at the very start yields no folder, unlike the one after "a" below.
    QTest::newRow("single leading backslash") << "\\prog.exe"
                                              << "";
    QTest::newRow("no separator") << "prog.exe"
                                  << "";
    QTest::newRow("one-letter folder") << "a\\b"
                                       << "a\\";
    QTest::newRow("network path") << "\\\\server\\share\\file"
                                  << "\\\\server\\share\\";
    // The last separator of either kind decides: the colon at index 3 comes after the backslash at
    // index 1.
    QTest::newRow("colon after backslash") << "x\\y:z"
                                           << "x\\y:";
}

void TestMyLib::folder() {
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QCOMPARE(folderOf(path), folder);
}

// The characters next to the digit ranges are not digits.
void TestMyLib::hexDigit_data() {
    QTest::addColumn<char>("c");
    QTest::addColumn<int>("value");
    const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},  {'a', 10},  {'f', 15},   {'A', 10},
                                          {'F', 15}, {'/', -1}, {':', -1},  {'@', -1},   {'G', -1},
                                          {'`', -1}, {'g', -1}, {'\0', -1}, {'\xff', -1}};
    // The cast keeps row names positive: '\xff' becomes 255 even where char is signed.
    for (const auto& [c, value] : cases)
        QTest::addRow("%d", int(uchar(c))) << c << value;
}

void TestMyLib::hexDigit() {
    QFETCH(char, c);
    QFETCH(int, value);
    QCOMPARE(hexDigitValue(c), value);
}

void TestMyLib::cp1251RoundTrip() {
    const QString text = QStringLiteral("Пост охраны №1 Ёё");
    const QByteArray bytes = cp1251::encode(text);
    // The literal is split before the 1 because a hex escape takes in every hex digit that
    // follows, so "\xb91" would be read as one escape.
    QCOMPARE(bytes, QByteArray("\xcf\xee\xf1\xf2 \xee\xf5\xf0\xe0\xed\xfb \xb9"
                               "1 \xa8\xb8"));
    QCOMPARE(cp1251::decode(bytes), text);
}

QTEST_APPLESS_MAIN(TestMyLib)
#include "test_mylib.moc"
