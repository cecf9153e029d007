// The guard post's real window against hostile photo files and notes, fed by a loopback
// peer: each must be refused or cut quickly, be told once per record, keep the window
// answering and its memory bounded, and leave the next good record to be shown whole.
#include "guardpost/notes/rtfreader.h"
#include "tests/support/guardwindow.h"
#include "tests/support/memoryuse.h"
#include "tests/support/testenv.h"
#include "tests/support/testjpeg.h"
#include "tests/support/threadclock.h"

#include <QFile>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace guardsite;

namespace {

const QString HostileCard = QStringLiteral("000000033333");
const QString SecondCard = QStringLiteral("000000044444");

QByteArray costlyJpeg(int side) {
    return testjpeg::withDeclaredSize(testjpeg::makeJpeg(16, 16, testjpeg::Kind::CmykEveryBitAScan),
                                      side, side);
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

} // namespace

class TestHostilePhoto : public QObject {
    Q_OBJECT
private slots:
    void hostileInput_data();
    void hostileInput();
};

void TestHostilePhoto::hostileInput_data() {
    QTest::addColumn<QString>("foto");
    QTest::addColumn<QString>("secondFoto"); // a second person, records alternating
    QTest::addColumn<QByteArray>("memo");
    QTest::addColumn<QString>("error"); // the box's text, once per record; empty: none

    const QString outside = QStringLiteral("It is outside the photo folder.");
    QTest::newRow("FIFO") << "fifo.jpg" << QString() << QByteArray()
                          << "Cannot open file \"FOTO/fifo.jpg\". It is not a regular file.";
    QTest::newRow("standard input")
        << "../../../../dev/stdin" << QString() << QByteArray()
        << "Cannot open file \"FOTO/../../../../dev/stdin\". " + outside;
    QTest::newRow("out of the folder") << "../outside.jpg" << QString() << QByteArray()
                                       << "Cannot open file \"FOTO/../outside.jpg\". " + outside;
    QTest::newRow("link to /dev/zero") << "zero.jpg" << QString() << QByteArray()
                                       << "Cannot open file \"FOTO/zero.jpg\". " + outside;
    QTest::newRow("1 GB file") << "huge.jpg" << QString() << QByteArray()
                               << "Cannot open file \"FOTO/huge.jpg\". It is larger than 33554432 "
                                  "bytes.";
    const QString costly = QStringLiteral(
        "JPEG image too costly to decode: 10000 x 10000 pixels, 4 components, 512 scans.");
    QTest::newRow("progressive 10000 x 10000 x 4, 512 scans")
        << "bomb.jpg" << QString() << QByteArray() << costly;
    QTest::newRow("two such, alternating") << "bomb.jpg"
                                           << "bomb2.jpg" << QByteArray() << costly;

    QByteArray words;
    while (words.size() < 50 * 1024 * 1024)
        words += "слово ";
    QTest::newRow("notes: 50 MB of words") << QString() << QString() << words << QString();
    QTest::newRow("notes: 180 KB of switches")
        << QString() << QString()
        << "{\\rtf1 " + QByteArray("\\b a\\b0 a").repeated(20 * 1024) + "}" << QString();
    QTest::newRow("notes: 50 MB colour table")
        << QString() << QString()
        << "{\\rtf1{\\colortbl;" + QByteArray("\\red1\\green2\\blue3;").repeated(2'700'000) + "}x}"
        << QString();
}

void TestHostilePhoto::hostileInput() {
    QFETCH(QString, foto);
    QFETCH(QString, secondFoto);
    QFETCH(QByteArray, memo);
    QFETCH(QString, error);

#ifdef Q_OS_WIN
    if (foto == "fifo.jpg" || foto == "zero.jpg" || foto.contains("dev/"))
        QSKIP("pipes and devices in the photo folder are a POSIX matter");
#endif
    GuardWindow g;
#ifndef Q_OS_WIN
    QCOMPARE(mkfifo("FOTO/fifo.jpg", 0600), 0);
    QVERIFY(QFile::link("/dev/zero", "FOTO/zero.jpg"));
#endif
    writeJpeg("outside.jpg", Qt::green, QSize(64, 64));
    {
        QFile huge("FOTO/huge.jpg");
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(1) << 30)); // sparse
    }
    writeBytes("FOTO/bomb.jpg", costlyJpeg(10000));
    writeBytes("FOTO/bomb2.jpg", costlyJpeg(10000));
    FixtureDb::Person hostile = person(HostileCard, "Враждебный", {}, {}, foto);
    hostile.mem1 = QString::fromUtf8(memo);
    g.fixture->addPerson(hostile);
    g.fixture->addPerson(person(SecondCard, "Второй", {}, {}, secondFoto));
    memo.clear();
    hostile.mem1.clear();
    QTcpSocket* peer = g.open();
    QVERIFY(peer);
    CardholderPanel& p = g.panel();

    // The window answers when its timers tick; the longest gap between two ticks is how long
    // it did not, less the time the machine's load kept it from a processor.
    testenv::ThreadClock sinceTick;
    qint64 longestGap = 0;
    const qint64 memoryBefore = testenv::memoryInUse();
    qint64 memoryPeak = memoryBefore;
    int tickCount = 0;
    QTimer tick;
    tick.setInterval(5);
    connect(&tick, &QTimer::timeout, &tick, [&] {
        ++tickCount;
        longestGap = std::max(longestGap, sinceTick.restartMs());
        memoryPeak = std::max(memoryPeak, testenv::memoryInUse());
    });
    sinceTick.start();
    tick.start();

    const QStringList cards = secondFoto.isEmpty()
                                  ? QStringList{HostileCard, HostileCard}
                                  : QStringList{HostileCard, SecondCard, HostileCard, SecondCard};
    for (int i = 0; i < cards.size(); ++i) {
        const QByteArray r =
            record(123, 3, cards[i], "No", "21.12.2026 09:00:0" + QByteArray::number(i));
        peer->write(r + '#');
        QTRY_COMPARE(g.shown(), r);
        if (!error.isEmpty())
            QTRY_COMPARE(g.errors.size(), i + 1);
        QVERIFY(!p.picture()->hasImage());
        // A few ticks after each record.
        const int ticks = tickCount;
        QTRY_VERIFY(tickCount >= ticks + 3);
    }
    // The texts name the file in the platform's separators; the reasons hold no "/".
    QCOMPARE(g.errors, error.isEmpty()
                           ? QStringList()
                           : QStringList(cards.size(), QDir::toNativeSeparators(error)));
    if (foto.isEmpty()) {
        QVERIFY(p.findChild<QTextEdit*>("Mem1")->toPlainText().endsWith(rtf::cutMark()));
        p.findChild<QTextEdit*>("Mem1")->document()->setTextWidth(
            p.findChild<QTextEdit*>("Mem1")->viewport()->width());
        (void)p.findChild<QTextEdit*>("Mem1")->document()->size();
    } else {
        // The same file again costs no second decode.
        QVERIFY(p.photoLoader().decodeCount() <= (secondFoto.isEmpty() ? 1 : 2));
    }

    const QByteArray good = record(123, 3, IvanovCard, "Ok", "21.12.2026 09:01:00");
    peer->write(good + '#');
    QTRY_COMPARE(g.shown(), good);
    QCOMPARE(p.field("Name1")->text(), QStringLiteral("Иванов"));
    QVERIFY(p.picture()->hasImage());
    QVERIFY(p.picture()->image().pixelColor(10, 10).red() > 200);
    const int ticks = tickCount;
    QTRY_VERIFY(tickCount >= ticks + 3);
    tick.stop();
    qInfo("longest time without a tick: %lld ms; memory grew by %lld KiB", longestGap,
          (memoryPeak - memoryBefore) / 1024);
    // Far above what it takes; a frozen window takes seconds. A 50 MB field spends most of
    // the gap in the database, not in the notes.
#ifdef MIRTAL_TEST_ASAN
    constexpr qint64 frozen = 4000;
#else
    constexpr qint64 frozen = 1500;
#endif
    // Under wine the figure follows the machine's load (2.5 to 6.6 s seen here): printed only.
    if (!testenv::underWine())
        QVERIFY2(longestGap < frozen, qPrintable(QString::number(longestGap)));
    QVERIFY2(memoryPeak - memoryBefore < 200 * 1024 * 1024,
             qPrintable(QString::number((memoryPeak - memoryBefore) / 1024)));
    QCOMPARE(g.errors.size(), error.isEmpty() ? 0 : cards.size());
}

MIRTAL_TEST_MAIN(TestHostilePhoto)
#include "test_hostile_photo.moc"
