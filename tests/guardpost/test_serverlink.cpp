#include "common/apperror.h"
#include "common/link/serverlink.h"
#include "tests/support/patience.h"
#include "tests/support/peerkit.h"
#include "tests/support/ports.h"
#include "tests/support/underwine.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// 44 bytes is the length the link accepts between two # signs; recordsAcrossReadsInOrder() shows
// pieces of 43 and 45 being dropped.
QByteArray rec(char fill) {
    return QByteArray(44, fill);
}

} // namespace

class TestServerLink : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void noServerRetriesEverySecond();
    void serverComingUpConnects();
    void serverClosingReconnects();
    void peerEnding_data();
    void peerEnding();
    void disabledWindowArmsNothing();
    void sendWhileDownIsDropped();
    void recordsAcrossReadsInOrder();
    void handlerErrorDoesNotDropLaterRecords();

private:
    // Read by the link through a callback, so a test can change it after the link is made.
    bool enabled_ = true;
    QList<QByteArray> records_;
    std::unique_ptr<ServerLink> link_;
    std::unique_ptr<QTcpServer> server_;
    quint16 port_ = 0;

    ServerLink& makeLink() {
        link_ = std::make_unique<ServerLink>([this] { return enabled_; });
        link_->setRecordHandler(
            [this](const proto::EventRecord& r) { records_.append(r.bytes()); });
        return *link_;
    }
    // Waits with the event loop running, so the link's own timer keeps ticking.
    QTcpSocket* acceptPeer() {
        (void)QTest::qWaitFor([this] { return server_->hasPendingConnections(); },
                              testenv::PatienceMs);
        return server_->nextPendingConnection();
    }
    void listen() {
        server_ = std::make_unique<QTcpServer>();
        QVERIFY(server_->listen(QHostAddress::LocalHost, port_));
    }
};

void TestServerLink::init() {
    enabled_ = true;
    records_.clear();
    port_ = ports::freePort();
}

void TestServerLink::cleanup() {
    // The link goes first, so it does not see the server close and react to it.
    link_.reset();
    server_.reset();
}

void TestServerLink::noServerRetriesEverySecond() {
    ServerLink& link = makeLink();
    QVERIFY(link.statusText().isEmpty());
    link.start("127.0.0.1", port_);
    QTRY_COMPARE(link.statusText(), QStringLiteral("Сервер не найден!"));
    QVERIFY(link.reconnectArmed());
    // Each failure arms the next attempt, a second later, again and again.
    const int before = link.connectAttempts();
    QElapsedTimer t;
    t.start();
    QTRY_VERIFY_WITH_TIMEOUT(link.connectAttempts() >= before + 2, testenv::PatienceMs);
    QVERIFY(t.elapsed() >= 1900);
    QCOMPARE(link.statusText(), QStringLiteral("Сервер не найден!"));
}

void TestServerLink::serverComingUpConnects() {
    ServerLink& link = makeLink();
    link.start("localhost", port_);
    QTRY_COMPARE(link.statusText(), QStringLiteral("Сервер не найден!"));
    listen();
    QElapsedTimer t;
    t.start();
    QTRY_COMPARE_WITH_TIMEOUT(link.statusText(), QStringLiteral("Связь установлена"),
                              testenv::PatienceMs);
    qInfo("connected %lld ms after the server came up", t.elapsed());
}

void TestServerLink::serverClosingReconnects() {
    listen();
    ServerLink& link = makeLink();
    link.start("127.0.0.1", port_);
    QTRY_COMPARE(link.statusText(), QStringLiteral("Связь установлена"));
    QTcpSocket* peer = acceptPeer();
    QVERIFY(peer);
    peer->disconnectFromHost();
    QTRY_COMPARE(link.statusText(), QStringLiteral("Связь закончена"));
    QVERIFY(link.reconnectArmed());
    // The first connection was already taken from the queue, so this one is new and can only come
    // from the link's retry.
    QVERIFY(acceptPeer());
    QTRY_COMPARE(link.statusText(), QStringLiteral("Связь установлена"));
}

void TestServerLink::peerEnding_data() {
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QString>("status");
    QTest::newRow("orderly close") << false << QStringLiteral("Связь закончена");
    // A reset ends in the same text as a failed attempt, not in the one for an orderly close.
    QTest::newRow("reset") << true << QStringLiteral("Сервер не найден!");
}

void TestServerLink::peerEnding() {
    QFETCH(bool, reset);
    QFETCH(QString, status);
    listen();
    ServerLink& link = makeLink();
    // Attached before start() so that no change is missed. Two are expected: connected, then the
    // ending, which must be reported once even for a reset. The retry, a second later, adds the
    // next.
    QSignalSpy statuses(&link, &ServerLink::statusChanged);
    link.start("127.0.0.1", port_);
    QTcpSocket* peer = acceptPeer();
    QVERIFY(peer);
    QTRY_VERIFY(link.isConnected());
    if (reset) {
        if (testenv::underWine())
            QSKIP("wine does not pass a peer's reset on to the program");
        peerkit::resetConnection(peer); // RST instead of FIN
    } else {
        peer->disconnectFromHost();
    }
    QTRY_COMPARE(link.statusText(), status);
    QTRY_COMPARE(statuses.count(), 2);
    QVERIFY(link.reconnectArmed());
    // The link's own end is closed too: the next connection comes from the timer.
    QVERIFY(acceptPeer());
    QTRY_COMPARE(link.statusText(), QStringLiteral("Связь установлена"));
}

void TestServerLink::disabledWindowArmsNothing() {
    listen();
    ServerLink& link = makeLink();
    link.start("127.0.0.1", port_);
    QTRY_VERIFY(link.isConnected());
    QTcpSocket* peer = acceptPeer();
    QVERIFY(peer);
    // The attempt armed at creation runs out first.
    QTRY_VERIFY_WITH_TIMEOUT(!link.reconnectArmed(), testenv::PatienceMs);
    enabled_ = false;
    peer->disconnectFromHost();
    QTRY_COMPARE(link.statusText(), QStringLiteral("Связь закончена"));
    QVERIFY(!link.reconnectArmed());
    link.stop();
    QVERIFY(!link.reconnectArmed());
}

void TestServerLink::sendWhileDownIsDropped() {
    ServerLink& link = makeLink();
    link.start("127.0.0.1", port_);
    link.send("dropped#");
    QTRY_COMPARE(link.statusText(), QStringLiteral("Сервер не найден!"));
    listen();
    QTRY_COMPARE_WITH_TIMEOUT(link.statusText(), QStringLiteral("Связь установлена"),
                              testenv::PatienceMs);
    QTcpSocket* peer = acceptPeer();
    QVERIFY(peer);
    link.send("sent#");
    QTRY_COMPARE(peer->bytesAvailable(), qint64(5));
    QCOMPARE(peer->readAll(), QByteArray("sent#"));
}

void TestServerLink::recordsAcrossReadsInOrder() {
    listen();
    ServerLink& link = makeLink();
    link.start("127.0.0.1", port_);
    QTcpSocket* peer = acceptPeer();
    QVERIFY(peer);
    QTRY_VERIFY(link.isConnected());
    // A good record, a too-short piece, a record written in two halves, then garbage.
    peer->write(rec('a') + '#' + QByteArray(43, 'x') + '#' + rec('b').left(10));
    peer->flush();
    // Waiting here makes the link read the first 10 bytes of b before the other 34 are written, so
    // it has to keep the unfinished piece between reads.
    QTRY_COMPARE(records_.size(), 1);
    peer->write(rec('b').mid(10) + "#" + QByteArray(45, 'y') + "#" + rec('c') + "#tail");
    QTRY_COMPARE(records_.size(), 3);
    // The final "tail" has no # after it and gives no record.
    QCOMPARE(records_, (QList{rec('a'), rec('b'), rec('c')}));
}

void TestServerLink::handlerErrorDoesNotDropLaterRecords() {
    listen();
    ServerLink& link = makeLink();
    QStringList errors;
    const auto old = setErrorPresenter([&](const QString&, const QString& t) { errors << t; });
    // Takes the place of the handler from makeLink(): it throws for b and stores the others, so a
    // and c make the two records expected below.
    link.setRecordHandler([this](const proto::EventRecord& r) {
        if (r.bytes()[0] == 'b')
            throw AppError("JPEG error #52");
        records_.append(r.bytes());
    });
    link.start("127.0.0.1", port_);
    QTcpSocket* peer = acceptPeer();
    QVERIFY(peer);
    peer->write(rec('a') + '#' + rec('b') + '#' + rec('c') + '#');
    QTRY_COMPARE(records_.size(), 2);
    QCOMPARE(records_, (QList{rec('a'), rec('c')}));
    QTRY_COMPARE(errors, QStringList{"JPEG error #52."});
    setErrorPresenter(old);
}

QTEST_GUILESS_MAIN(TestServerLink)
#include "test_serverlink.moc"
