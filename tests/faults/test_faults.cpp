// The guard post's real window against what goes wrong around it: a server that drops, resets
// and floods the connection or writes a record in pieces, a database that is locked or removed
// while the post runs, and photos replaced while they are on screen.
#include "common/MyLib.h"
#include "common/apperror.h"
#include "common/link/serverlink.h"
#include "guardpost/Event.h"
#include "guardpost/LoginA.h"
#include "guardpost/db/database.h"
#include "guardpost/db/views.h"
#include "tests/support/fixturedb.h"
#include "tests/support/guardsite.h"
#include "tests/support/guardwindow.h"
#include "tests/support/memoryuse.h"
#include "tests/support/patience.h"
#include "tests/support/peerkit.h"
#include "tests/support/testenv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

using namespace guardsite;
using peerkit::resetConnection;

const QString Connected = QStringLiteral("Связь установлена");
const QString Closed = QStringLiteral("Связь закончена");
const QString NotFound = QStringLiteral("Сервер не найден!");

QByteArray timeText(int second) {
    return QDateTime(QDate(2026, 12, 21), QTime(8, 0))
        .addSecs(second)
        .toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
        .toLatin1();
}

QByteArray rec(int device, int code, const QString& card, const char* status,
               const QByteArray& time = timeText(0)) {
    return record(device, code, card, status, time);
}

QByteArray noise(QRandomGenerator& random, qsizetype size, bool terminators) {
    QByteArray bytes((size + 3) / 4 * 4, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    bytes.truncate(size);
    if (!terminators)
        bytes.replace('#', '$');
    return bytes;
}

void setModified(const QString& path, const QDateTime& when) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void peerDroppingEveryFewMilliseconds();
    void resetThenReconnect_data();
    void resetThenReconnect();
    void randomBytes();
    void megabytesWithoutTerminator();
    void recordInPieces_data();
    void recordInPieces();
    void noWholeRecordLost();

    void databaseLocked();
    void databaseLockedInTheMiddleOfABurst();
    void databaseFileDeleted();
    void databaseFileCopiedOverWhileRunning();
    void photoReplacedWhileShown_data();
    void photoReplacedWhileShown();

private:
    // Writes and runs the event loop until the bytes have left this side, so the guard post
    // reads them piece by piece and the test's own buffers stay small.
    bool writeOut(QTcpSocket* s, const QByteArray& bytes);
    QByteArray shown() const { return g_->shown(); }

    std::unique_ptr<GuardWindow> g_;
};

void TestFaults::init() {
    g_ = std::make_unique<GuardWindow>(QSize(1280, 960));
}

void TestFaults::cleanup() {
    g_.reset();
}

bool TestFaults::writeOut(QTcpSocket* s, const QByteArray& bytes) {
    s->write(bytes);
    QElapsedTimer t;
    t.start();
    while (s->bytesToWrite() > 0 && t.elapsed() < testenv::PatienceMs) {
        s->flush();
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    return s->bytesToWrite() == 0;
}

// ---- the connection ------------------------------------------------------------------------

void TestFaults::peerDroppingEveryFewMilliseconds() {
    QVERIFY(g_->admit());
    ServerLink& link = g_->window->link();
    QSignalSpy statuses(&link, &ServerLink::statusChanged);
    const QByteArray half = rec(123, 3, IvanovCard, "No").left(30);

    // Through the window's own reconnect: a peer that hangs up at once, resets, leaves half a
    // record behind, or hangs up right after a whole one (which still counts).
    const QByteArray whole = rec(123, 3, PetrovCard, "No", timeText(1));
    for (int kind = 0; kind < 4; ++kind) {
        QTcpSocket* s = g_->acceptPeer();
        QVERIFY2(s, qPrintable(QString("cycle %1").arg(kind)));
        QTest::qWait(kind);
        // Wine does not pass a peer's reset on to the program: an orderly close stands in.
        const bool reset = kind == 1 && !testenv::underWine();
        if (reset)
            resetConnection(s);
        else if (kind == 2)
            s->write(half);
        else if (kind == 3)
            s->write(whole + '#');
        if (!reset)
            s->disconnectFromHost();
        QTRY_COMPARE(link.statusText(), reset ? NotFound : Closed);
        QVERIFY(!link.isConnected());
        QVERIFY(link.reconnectArmed());
    }
    QTRY_COMPARE(shown(), whole);

    // Fifty more, each dropped within a few milliseconds, the next one started at once.
    QRandomGenerator random(9);
    for (int i = 0; i < 50; ++i) {
        link.start("127.0.0.1", g_->server->serverPort());
        QTcpSocket* s = g_->acceptPeer();
        QVERIFY2(s, qPrintable(QString("rapid cycle %1").arg(i)));
        if (i % 3 == 0)
            s->write(half);
        QTest::qWait(int(random.bounded(4)));
        if (i % 2)
            resetConnection(s);
        else
            s->abort();
        QTest::qWait(int(random.bounded(3)));
    }
    // The window's timer brings the link back; the first record of the new connection is not
    // mixed with the half one a dead connection left behind.
    // Whichever connection it is: the link may not have seen the last peer go yet, or the server
    // may not have taken the new one in when the link is connected.
    const QByteArray after = rec(120, 20, IvanovCard, "20", timeText(2));
    auto sendToNewPeers = [&] {
        while (QTcpSocket* s = g_->server->nextPendingConnection()) {
            s->write(after + '#');
            s->flush();
        }
        return shown() == after;
    };
    QTRY_VERIFY_WITH_TIMEOUT(sendToNewPeers(), testenv::PatienceMs);
    QCOMPARE(g_->window->panel().field("Name1")->text(), QStringLiteral("Иванов"));
    QCOMPARE(g_->status(0), Connected);
    for (const QList<QVariant>& s : statuses)
        QVERIFY2((QStringList{Connected, Closed, NotFound}.contains(s.value(0).toString())),
                 qPrintable(s.value(0).toString()));
    QVERIFY(g_->errors.isEmpty());
}

void TestFaults::resetThenReconnect_data() {
    QTest::addColumn<bool>("serverDown");
    QTest::newRow("server stays") << false;
    QTest::newRow("server down, then back") << true;
}

void TestFaults::resetThenReconnect() {
    if (testenv::underWine())
        QSKIP("wine does not pass a peer's reset on to the program");
    QFETCH(bool, serverDown);
    QVERIFY(g_->admit());
    ServerLink& link = g_->window->link();
    QTcpSocket* s = g_->peer();
    QVERIFY(s);
    const QByteArray before = rec(123, 3, IvanovCard, "No", timeText(1));
    s->write(before + '#');
    QTRY_COMPARE(shown(), before);

    resetConnection(s);
    QTRY_COMPARE(link.statusText(), NotFound);
    QElapsedTimer back;
    back.start();
    if (serverDown) {
        const quint16 port = g_->server->serverPort();
        g_->server->close();
        QTRY_COMPARE_WITH_TIMEOUT(link.statusText(), NotFound, testenv::PatienceMs);
        QVERIFY(g_->server->listen(QHostAddress::LocalHost, port));
        back.restart();
    }
    // About a second after the server is there again; far less than three.
    s = g_->acceptPeer();
    QVERIFY(s);
    qInfo("connected again %lld ms later", back.elapsed());
    QTRY_COMPARE(link.statusText(), Connected);
    QCOMPARE(g_->status(0), Connected);
    const QByteArray after = rec(120, 20, PetrovCard, "20", timeText(2));
    s->write(after + '#');
    QTRY_COMPARE(shown(), after);
    QCOMPARE(g_->window->panel().field("Name1")->text(), QStringLiteral("Петров"));
}

void TestFaults::randomBytes() {
    QVERIFY(g_->admit());
    QTcpSocket* s = g_->peer();
    QVERIFY(s);
    QRandomGenerator random(20261221);
    for (qsizetype sent = 0; sent < 4 * 1024 * 1024;) {
        const qsizetype size = 1 + random.bounded(65536);
        QVERIFY(writeOut(s, noise(random, size, true)));
        sent += size;
    }
    // Records of the post's own device with random bytes in every other place: NUL, bytes
    // Windows-1251 has no letter for.
    QByteArray hostile = "#";
    for (int i = 0; i < 20; ++i)
        hostile += "00012 03" + noise(random, 36, false) + '#';
    QVERIFY(writeOut(s, hostile));
    QTRY_VERIFY(shown().startsWith("00012 03"));
    QVERIFY(g_->window->panel().field("Name1")->text().isEmpty());
    QVERIFY(!g_->window->panel().picture()->hasImage());

    const QByteArray good = rec(123, 3, PetrovCard, "No", timeText(1));
    QVERIFY(writeOut(s, good + '#'));
    QTRY_COMPARE(shown(), good);
    QCOMPARE(g_->window->panel().field("Name1")->text(), QStringLiteral("Петров"));
    QVERIFY(g_->window->panel().picture()->hasImage());
    QCOMPARE(g_->window->panel().findChild<QLabel*>("EventTime")->text(),
             QString::fromLatin1(timeText(1)));
    QVERIFY(g_->window->link().isConnected());
    QVERIFY(g_->errors.isEmpty());
}

void TestFaults::megabytesWithoutTerminator() {
    QVERIFY(g_->admit());
    QTcpSocket* s = g_->peer();
    QVERIFY(s);
    QRandomGenerator random(44);
    const QByteArray chunk = noise(random, 64 * 1024, false);
    const qint64 start = testenv::memoryInUse();
    QVERIFY(start > 0);
    qint64 peak = start;
    // Far more than the growth allowed: keeping it all would show.
    constexpr qint64 flood = 40 * 1024 * 1024;
    constexpr qint64 allowed = 16 * 1024 * 1024;
    for (qint64 sent = 0; sent < flood; sent += chunk.size()) {
        QVERIFY(writeOut(s, chunk));
        peak = std::max(peak, testenv::memoryInUse());
    }
    const QByteArray good = rec(123, 3, IvanovCard, "Ok", timeText(1));
    QVERIFY(writeOut(s, '#' + good + '#'));
    QTRY_COMPARE(shown(), good);
    peak = std::max(peak, testenv::memoryInUse());
    qInfo("memory in use: %lld KiB before, %lld KiB at most during %lld MiB without \"#\"",
          start / 1024, peak / 1024, flood / (1024 * 1024));
    QVERIFY2(peak - start < allowed,
             qPrintable(QString("grew by %1 KiB").arg((peak - start) / 1024)));
    QCOMPARE(g_->window->panel().field("Name1")->text(), QStringLiteral("Иванов"));
}

void TestFaults::recordInPieces_data() {
    QTest::addColumn<QList<int>>("cuts");
    QTest::addColumn<int>("pauseMs");
    QList<int> everyByte;
    for (int i = 1; i <= 44; ++i)
        everyByte << i;
    QTest::newRow("one byte at a time") << everyByte << 2;
    QTest::newRow("stall half-way") << QList<int>{22} << 300;
    QTest::newRow("stall before the terminator") << QList<int>{44} << 300;
}

void TestFaults::recordInPieces() {
    QFETCH(QList<int>, cuts);
    QFETCH(int, pauseMs);
    QVERIFY(g_->admit());
    QTcpSocket* s = g_->peer();
    QVERIFY(s);
    const QByteArray record = rec(123, 3, IvanovCard, "No", timeText(7));
    const QByteArray bytes = record + '#';
    int from = 0;
    for (int cut : cuts) {
        s->write(bytes.mid(from, cut - from));
        s->flush();
        from = cut;
        QTest::qWait(pauseMs);
        QVERIFY(shown().isEmpty());
    }
    s->write(bytes.mid(from));
    s->flush();
    QTRY_COMPARE(shown(), record);
    QCOMPARE(g_->window->panel().field("Name1")->text(), QStringLiteral("Иванов"));
    QCOMPARE(g_->window->panel().findChild<QLabel*>("EventTime")->text(),
             QString::fromLatin1(timeText(7)));
}

void TestFaults::noWholeRecordLost() {
    QVERIFY(g_->admit());
    QTcpSocket* s = g_->peer();
    QVERIFY(s);
    // Every record of this post reaches the checkpoint view's locate once, after it has become
    // the current record.
    QList<QByteArray> handled;
    connect(&g_->views->checkpoint, &View::afterScroll, this,
            [&] { handled << g_->window->currentRecord().bytes(); });

    QRandomGenerator random(500);
    QList<QByteArray> expected;
    QByteArray stream;
    for (int i = 0; i < 500; ++i) {
        switch (random.bounded(4)) {
        case 0: { // garbage of any length but a record's
            qsizetype size = random.bounded(300);
            if (size == 44)
                ++size;
            stream += noise(random, size, false) + '#';
            break;
        }
        case 1:
            stream += rec(555, 5, IvanovCard, "No", timeText(i)) + '#';
            break;
        case 2:
            if (i % 50 == 0) // longer than any unterminated tail is kept
                stream += noise(random, 5000 + random.bounded(5000), false) + '#';
            break;
        default:
            break;
        }
        const QString& card = i % 2 ? IvanovCard : PetrovCard;
        const QByteArray r = i % 3 == 0   ? rec(120, 20, card, "20", timeText(i))
                             : i % 3 == 1 ? rec(123, 3, card, "No", timeText(i))
                                          : rec(123, 3, card, "Ok", timeText(i));
        expected << r;
        stream += r + '#';
    }
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype size = 1 + random.bounded(1500);
        QVERIFY(writeOut(s, stream.mid(at, size)));
        at += size;
    }
    QTRY_COMPARE(handled.size(), expected.size());
    QCOMPARE(handled, expected);
    QTRY_COMPARE(shown(), expected.last());
    QCOMPARE(g_->window->panel().findChild<QLabel*>("EventTime")->text(),
             QString::fromLatin1(timeText(499)));
    QVERIFY(g_->errors.isEmpty());
}

// ---- the database and the photos -----------------------------------------------------------

void TestFaults::databaseLocked() {
    // A short busy wait, so each record during the lock fails quickly.
    QVERIFY(g_->admit("QSQLITE_BUSY_TIMEOUT=100"));
    CardholderPanel& p = g_->window->panel();
    int entered = 0; // records of this post that reached the handler
    connect(&g_->views->postCheckpoint, &View::afterScroll, this, [&] { ++entered; });
    QTcpSocket* s = g_->peer();
    QVERIFY(s);
    const QByteArray before = rec(123, 3, IvanovCard, "No", timeText(1));
    s->write(before + '#');
    QTRY_COMPARE(shown(), before);
    QVERIFY(p.picture()->hasImage());

    // The box stands open while more records fail behind it; it is never opened twice.
    int open = 0, mostOpen = 0;
    setErrorPresenter([&](const QString&, const QString& t) {
        mostOpen = std::max(mostOpen, ++open);
        g_->errors << t;
        if (g_->errors.size() == 1) {
            const int seen = entered;
            s->write(rec(123, 3, PetrovCard, "No", timeText(5)) + '#');
            s->flush();
            (void)QTest::qWaitFor([&] { return entered > seen; }, testenv::PatienceMs);
            QCoreApplication::processEvents();
        }
        --open;
    });

    g_->fixture->exec("BEGIN EXCLUSIVE");
    s->write(rec(123, 3, PetrovCard, "No", timeText(2)) + '#' +
             rec(120, 20, PetrovCard, "20", timeText(3)) + '#' +
             rec(123, 3, IvanovCard, "Ok", timeText(4)) + '#');
    QTRY_COMPARE(g_->errors.size(), 1);
    QTRY_COMPARE(entered, 5);
    QCOMPARE(mostOpen, 1);
    QVERIFY2(g_->errors[0].startsWith("Ошибка запроса CardholderView") &&
                 g_->errors[0].contains("locked"),
             qPrintable(g_->errors[0]));
    // The last card of the lock is on screen with its time, its person said unread: not the
    // person before it, not that person's photo.
    const QString unread = QStringLiteral("\nБаза данных занята: данные не прочитаны");
    QCOMPARE(shown(), rec(123, 3, PetrovCard, "No", timeText(5)));
    QCOMPARE(p.field("Name1")->text(), QString());
    QCOMPARE(p.findChild<QLabel*>("EventTime")->text(), QString::fromLatin1(timeText(5)));
    QCOMPARE(p.findChild<QLabel*>("UnknownCard")->text(), PetrovCard + unread);
    QVERIFY(!p.picture()->hasImage());
    // Told once until a lookup succeeds: the next card of the lock shows, untold.
    const QByteArray sixth = rec(123, 3, IvanovCard, "No", timeText(6));
    s->write(sixth + '#');
    QTRY_COMPARE(shown(), sixth);
    QCOMPARE(p.findChild<QLabel*>("UnknownCard")->text(), IvanovCard + unread);
    QCOMPARE(g_->errors.size(), 1);

    g_->fixture->exec("COMMIT");
    const QByteArray after = rec(123, 3, PetrovCard, "No", timeText(7));
    s->write(after + '#');
    QTRY_COMPARE(shown(), after);
    QCOMPARE(p.field("Name1")->text(), QStringLiteral("Петров"));
    QVERIFY(p.picture()->image().pixelColor(10, 10).blue() > 200);
    QCOMPARE(p.findChild<QLabel*>("EventTime")->text(), QString::fromLatin1(timeText(7)));
    QVERIFY(p.findChild<QLabel*>("UnknownCard")->isHidden());
    QCOMPARE(g_->errors.size(), 1);
    // A lookup has succeeded: the next lock is told again.
    g_->fixture->exec("BEGIN EXCLUSIVE");
    s->write(rec(123, 3, IvanovCard, "No", timeText(8)) + '#');
    QTRY_COMPARE(g_->errors.size(), 2);
    g_->fixture->exec("COMMIT");
}

void TestFaults::databaseLockedInTheMiddleOfABurst() {
    QVERIFY(g_->admit("QSQLITE_BUSY_TIMEOUT=100"));
    CardholderPanel& p = g_->window->panel();
    QTcpSocket* s = g_->peer();
    QVERIFY(s);
    const QByteArray before = rec(123, 3, PetrovCard, "No", timeText(40));
    QVERIFY(g_->deliver(before + '#'));
    // Another program locks the file while the post works through a burst, from its twelfth
    // record on; only the last one, the one to be shown, asks for its person.
    int entered = 0;
    connect(&g_->views->postCheckpoint, &View::afterScroll, this, [&] {
        if (++entered == 12)
            g_->fixture->exec("BEGIN EXCLUSIVE");
    });
    // The guard leaves the box open while the burst is worked off behind it.
    setErrorPresenter([&](const QString&, const QString& t) {
        g_->errors << t;
        (void)QTest::qWaitFor([&] { return entered == 20; }, testenv::PatienceMs);
    });
    QList<QByteArray> burst;
    QByteArray bytes;
    for (int i = 0; i < 20; ++i) {
        burst << rec(123, 3, i % 2 ? IvanovCard : PetrovCard, "No", timeText(i));
        bytes += burst.last() + '#';
    }
    s->write(bytes);
    QTRY_COMPARE(entered, 20);
    QTRY_COMPARE(g_->errors.size(), 1);
    QCoreApplication::processEvents();
    // The burst's last record is on screen with its time; its person, the only one asked
    // for, is said unread, and nobody else's name or photo stands beside it.
    QCOMPARE(shown(), burst.last());
    QCOMPARE(p.findChild<QLabel*>("EventTime")->text(), QString::fromLatin1(timeText(19)));
    QCOMPARE(p.field("Name1")->text(), QString());
    QCOMPARE(p.findChild<QLabel*>("UnknownCard")->text(),
             IvanovCard + QStringLiteral("\nБаза данных занята: данные не прочитаны"));
    QVERIFY(!p.picture()->hasImage());

    g_->fixture->exec("COMMIT");
    const QByteArray after = rec(120, 20, IvanovCard, "20", timeText(30));
    s->write(after + '#');
    QTRY_COMPARE(shown(), after);
    QCOMPARE(p.field("Name1")->text(), QStringLiteral("Иванов"));
    QCOMPARE(p.findChild<QLabel*>("EventTime")->text(), QString::fromLatin1(timeText(30)));
}

void TestFaults::databaseFileDeleted() {
#ifdef Q_OS_WIN
    QSKIP("Windows does not delete a file while it is open");
#endif
    QVERIFY(g_->admit());
    CardholderPanel& p = g_->window->panel();
    QTcpSocket* s = g_->peer();
    QVERIFY(s);
    s->write(rec(123, 3, IvanovCard, "No", timeText(1)) + '#');
    QTRY_COMPARE(p.field("Name1")->text(), QStringLiteral("Иванов"));

    // The open file stays readable after its name is gone: the post goes on as before.
    QVERIFY(QFile::remove(g_->fixture->file()));
    const QByteArray next = rec(120, 20, PetrovCard, "20", timeText(2));
    s->write(next + '#');
    QTRY_COMPARE(shown(), next);
    QCOMPARE(p.field("Name1")->text(), QStringLiteral("Петров"));
    QVERIFY(p.picture()->hasImage());
    const QByteArray unknown = rec(123, 3, "000000000404", "No", timeText(3));
    s->write(unknown + '#');
    QTRY_COMPARE(shown(), unknown);
    QVERIFY(p.field("Name1")->text().isEmpty());
    QVERIFY(!p.picture()->hasImage());
    QVERIFY(g_->errors.isEmpty());
}

void TestFaults::databaseFileCopiedOverWhileRunning() {
    QVERIFY(g_->admit());
    CardholderPanel& p = g_->window->panel();
    QTcpSocket* s = g_->peer();
    QVERIFY(s);
    s->write(rec(123, 3, IvanovCard, "No", timeText(1)) + '#');
    QTRY_COMPARE(p.field("Name1")->text(), QStringLiteral("Иванов"));

    // Copying a database over the one in use empties the file, then fills it again.
    QFile file(g_->fixture->file());
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QByteArray content = file.readAll();
    QVERIFY(file.resize(0));
    s->write(rec(123, 3, PetrovCard, "No", timeText(2)) + '#');
    QTRY_COMPARE(g_->errors.size(), 1);
    QCOMPARE(p.field("Name1")->text(), QStringLiteral("Иванов"));
    QVERIFY(file.seek(0));
    QCOMPARE(file.write(content), qint64(content.size()));
    file.close();

    // The post reads the file as it is now, not the empty one it saw.
    const QByteArray after = rec(123, 3, PetrovCard, "No", timeText(3));
    s->write(after + '#');
    QTRY_COMPARE(shown(), after);
    QCOMPARE(p.field("Name1")->text(), QStringLiteral("Петров"));
    QVERIFY(p.picture()->hasImage());
    QCOMPARE(g_->errors.size(), 1);
}

void TestFaults::photoReplacedWhileShown_data() {
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<bool>("someoneBetween");
    for (const bool between : {false, true}) {
        const char* suffix = between ? ", someone between" : ", same person next";
        for (const char* r : {"other colour", "junk", "removed", "other size, old time kept"})
            QTest::newRow(qPrintable(QString(r) + suffix)) << QString(r) << between;
    }
}

void TestFaults::photoReplacedWhileShown() {
    QFETCH(QString, replacement);
    QFETCH(bool, someoneBetween);
    QVERIFY(g_->admit());
    CardholderPanel& p = g_->window->panel();
    QTcpSocket* s = g_->peer();
    QVERIFY(s);
    s->write(rec(123, 3, IvanovCard, "No", timeText(1)) + '#');
    QTRY_COMPARE(p.field("Name1")->text(), QStringLiteral("Иванов"));
    QTRY_VERIFY(p.picture()->hasImage());
    QVERIFY(p.picture()->image().pixelColor(10, 10).red() > 200);
    if (someoneBetween) {
        s->write(rec(123, 3, PetrovCard, "No", timeText(2)) + '#');
        QTRY_COMPARE(p.field("Name1")->text(), QStringLiteral("Петров"));
    }

    const QString file = "FOTO/ivanov.jpg";
    const QDateTime was = QFileInfo(file).lastModified();
    const QDateTime later = was.addSecs(5);
    if (replacement == "other colour") {
        writeJpeg(file, Qt::green, QSize(1280, 960));
        setModified(file, later);
    } else if (replacement == "junk") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not a photo any more");
        f.close();
        setModified(file, later);
    } else if (replacement == "removed") {
        QVERIFY(QFile::remove(file));
    } else {
        writeJpeg(file, Qt::green, QSize(1600, 1200));
        setModified(file, was);
    }

    const QByteArray next = rec(123, 3, IvanovCard, "Ok", timeText(3));
    s->write(next + '#');
    QTRY_COMPARE(shown(), next);
    QCOMPARE(p.field("Name1")->text(), QStringLiteral("Иванов"));
    if (replacement == "junk") {
        QTRY_COMPARE(g_->errors, QStringList{"JPEG error #52."});
        QVERIFY(!p.picture()->hasImage());
    } else if (replacement == "removed") {
        QVERIFY(!p.picture()->hasImage());
        QVERIFY(g_->errors.isEmpty());
    } else {
        QVERIFY(p.picture()->hasImage());
        const QColor c = p.picture()->image().pixelColor(10, 10);
        QVERIFY2(c.green() > 200 && c.red() < 50, qPrintable(c.name()));
        QVERIFY(g_->errors.isEmpty());
    }
}

MIRTAL_TEST_MAIN(TestFaults)
#include "test_faults.moc"
