#include "common/apperror.h"
#include "common/cp1251.h"
#include "common/formstorage.h"
#include "common/settingsstore.h"
#include "common/userfiles.h"
#include "tests/support/patience.h"
#include "tests/support/peerkit.h"
#include "tests/support/ports.h"
#include "tests/support/testenv.h"
#include "tests/support/virtualdisplay.h"
#include "timeclock/Otm.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

// The departure text: a test that expects it must first set ComboBox1 to index 1, because index 0
// is answered with the arrival text.
const QString Accepted = QStringLiteral("Пароль принят. Уход зарегистрирован!");
// After this text the window stays open for another try.
const QString Refused = QStringLiteral("Ошибка при вводе пароля!");
// After this text the window closes, unlike after a refusal.
const QString NoServer = QStringLiteral("Ошибка связи с сервером!");

} // namespace

class TestOtm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void request_data();
    void request();
    void reply_data();
    void reply();
    void replySplitAcrossReads();
    void passwordEditedWhileWaiting();
    void refusedThenOkReconnects();
    void serverClosesWithoutReply();
    void resetAfterRequest();
    void unfitPassword_data();
    void unfitPassword();
    void enterPressesOkOnlyWhileEnabled();
    void connectionFails_data();
    void connectionFails();
    void unusablePort_data();
    void unusablePort();

    void settingsRead_data();
    void settingsRead();
    void settingsWrittenOnClose();
    void placement_data();
    void placement();
    void unreadableSettingsDoNotStopShowOrClose();
    void usersCopyHoldsOnlyWhatTheUserChanged();

    void settingsWord_data();
    void settingsWord();
    void settingsWordAsTyped_data();
    void settingsWordAsTyped();
    void focusAndTabOrder();
    void wholeNumberBox_data();
    void wholeNumberBox();
    void programFolderBecomesCurrent();

private:
    // Holds client.ini and whatever else a test creates; the folder is removed when this is reset.
    std::unique_ptr<QTemporaryDir> dir_;
    // Also owns the accepted sockets, so a peer pointer is valid only as long as this server is.
    std::unique_ptr<QTcpServer> server_;
    // Texts of the message boxes in the order shown; tests compare the whole list, so an
    // unexpected extra box fails them.
    QStringList messages_;
    // Kept apart from messages_ so that trouble with the settings file can be counted on its own.
    QStringList errors_;
    // Per box: the password was cleared, OK enabled and the connection closed before it showed.
    QList<bool> settledAtBox_;
    // Not owned. shownWindow() points it at the newest window for the message presenter; the
    // test's own unique_ptr decides how long that window lives.
    TFormOtm* window_ = nullptr;

    QString iniPath() const { return dir_->filePath(QStringLiteral("client.ini")); }
    void writeIni(const QByteArray& text) {
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    std::unique_ptr<TFormOtm> shownWindow(const QStringList& args = {}) {
        auto w = std::make_unique<TFormOtm>(args, iniPath());
        window_ = w.get();
        w->show();
        return w;
    }
    // The window pointed at the test peer.
    std::unique_ptr<TFormOtm> windowAtPeer() {
        auto w = shownWindow();
        w->ComboEdit1->setEditText(QStringLiteral("127.0.0.1"));
        w->RxSpinEdit2->setValue(server_->serverPort());
        return w;
    }
    QTcpSocket* acceptPeer() {
        if (!QTest::qWaitFor([this] { return server_->hasPendingConnections(); },
                             testenv::PatienceMs))
            return nullptr;
        return server_->nextPendingConnection();
    }
    // Everything the client sent up to and including its "#".
    static QByteArray request(QTcpSocket* peer) {
        QByteArray got;
        (void)QTest::qWaitFor(
            [&] {
                got += peer->readAll();
                return got.contains('#') || peer->state() != QAbstractSocket::ConnectedState;
            },
            testenv::PatienceMs);
        return got;
    }
};

void TestOtm::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    setApplicationTitle(QStringLiteral("Учет рабочего времени"));
}

// Runs before each data row as well, so rows cannot see each other's files, connections or
// messages.
void TestOtm::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    server_ = std::make_unique<QTcpServer>();
    QVERIFY(server_->listen(QHostAddress::LocalHost, 0));
    messages_.clear();
    errors_.clear();
    settledAtBox_.clear();
    window_ = nullptr;
    setMessagePresenter([this](const QString&, const QString& text) {
        messages_ << text;
        // The state is sampled inside the callback because a later look could find the window
        // settled even if the box had come too early.
        if (window_)
            settledAtBox_ << (window_->Edit1->text().isEmpty() && window_->Button1->isEnabled() &&
                              window_->connectionState() == QAbstractSocket::UnconnectedState);
    });
    setErrorPresenter([this](const QString&, const QString& text) { errors_ << text; });
}

// Runs after a failed test too. The presenters capture this object and are removed before the
// server and folder go.
void TestOtm::cleanup() {
    window_ = nullptr;
    setMessagePresenter({});
    setErrorPresenter({});
    server_.reset();
    dir_.reset();
}

void TestOtm::request_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("event");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("departure at checkpoint 12")
        << "12" << 1 << "tk-77" << QByteArray("!Passw!00012 01 tk-77#");
    QTest::newRow("defaults, empty password") << "" << 0 << "" << QByteArray("!Passw!00005 00 #");
    QTest::newRow("code above the limit") << "150" << 0 << "x" << QByteArray("!Passw!00100 00 x#");
    QTest::newRow("cyrillic password in windows-1251")
        << "7" << 0 << QStringLiteral("Пароль")
        << QByteArray("!Passw!00007 00 \xcf\xe0\xf0\xee\xeb\xfc#");
    QTest::newRow("signs the code page holds")
        << "7" << 0 << QStringLiteral("\u20ac\u2116") << QByteArray("!Passw!00007 00 \x88\xb9#");
}

void TestOtm::request() {
    QFETCH(QString, code);
    QFETCH(int, event);
    QFETCH(QString, password);
    QFETCH(QByteArray, sent);
    auto w = windowAtPeer();
    if (!code.isEmpty())
        w->RxSpinEdit1->setText(code);
    w->ComboBox1->setCurrentIndex(event);
    w->Edit1->setText(password);
    w->Button1->click();
    // Checked before the connection is accepted: OK is disabled by the click itself, not by the
    // connection's progress.
    QVERIFY(!w->Button1->isEnabled());
    QTcpSocket* peer = acceptPeer();
    QVERIFY(peer);
    QCOMPARE(request(peer), sent);
}

// A reply is a tag, a two-letter result, the password repeated and "#". For s3cret an acceptance
// reads "!Passw!Oks3cret#".
void TestOtm::reply_data() {
    QTest::addColumn<int>("event");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QString>("message");
    const QByteArray pw = "s3cret";
    QTest::newRow("accepted") << 1 << "s3cret"
                              << "!Passw!Ok" + pw + "#" << Accepted;
    QTest::newRow("accepted arrival")
        << 0 << "s3cret"
        << "!Passw!Ok" + pw + "#" << QStringLiteral("Пароль принят. Приход зарегистрирован!");
    QTest::newRow("admin tag accepted") << 1 << "s3cret"
                                        << "!Admin!Ok" + pw + "#" << Accepted;
    QTest::newRow("refused") << 1 << "s3cret"
                             << "!Passw!No" + pw + "#" << Refused;
    // The result is compared with its case: "ok" is a refusal, not an acceptance and not an
    // ignored reply.
    QTest::newRow("admin tag, result not exactly Ok") << 1 << "s3cret"
                                                      << "!Admin!ok" + pw + "#" << Refused;
    // With an empty password the reply has nothing between the result and the "#", and still
    // matches.
    QTest::newRow("empty password") << 1 << "" << QByteArray("!Passw!Ok#") << Accepted;
    QTest::newRow("cyrillic password")
        << 1 << QStringLiteral("Пароль")
        << "!Passw!Ok" + cp1251::encode(QStringLiteral("Пароль")) + "#" << Accepted;
    // Ignored replies come first; the matching one after them decides.
    QTest::newRow("another password ignored, second matches")
        << 1 << "s3cret" << QByteArray("!Passw!Oks3cre#!Passw!Nos3cret#") << Refused;
    // Tags are case-sensitive. Were "!PASSW!" taken, its Ok would decide and the text would be an
    // acceptance.
    QTest::newRow("unknown tag ignored")
        << 1 << "s3cret" << QByteArray("!PASSW!Oks3cret#!Passw!Nos3cret#") << Refused;
    // Two matching replies in one chunk: the refusal decides, and the Ok behind it must neither
    // close the window nor raise a second box.
    QTest::newRow("first match ends the chunk")
        << 1 << "s3cret" << QByteArray("!Passw!Nos3cret#!Passw!Oks3cret#") << Refused;
}

void TestOtm::reply() {
    QFETCH(int, event);
    QFETCH(QString, password);
    QFETCH(QByteArray, chunk);
    QFETCH(QString, message);
    auto w = windowAtPeer();
    QSignalSpy closed(w.get(), &TFormOtm::closed);
    w->ComboBox1->setCurrentIndex(event);
    w->Edit1->setText(password);
    w->Button1->click();
    QTcpSocket* peer = acceptPeer();
    QVERIFY(peer);
    // The reply is written only after the whole request has arrived, as a real exchange would go.
    QVERIFY(request(peer).endsWith('#'));
    peer->write(chunk);
    QTRY_VERIFY(!messages_.isEmpty());
    QCOMPARE(messages_, QStringList{message});
    QCOMPARE(settledAtBox_, QList<bool>{true});
    // Seen from the server's side: the client ends the connection after a refusal as well as after
    // an acceptance.
    QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
    // The arrival and departure texts both count as accepted, so the test is against the refusal.
    const bool accepted = message != Refused;
    QCOMPARE(closed.count(), accepted ? 1 : 0);
    QCOMPARE(w->isVisible(), !accepted);
}

void TestOtm::replySplitAcrossReads() {
    auto w = windowAtPeer();
    QSignalSpy closed(w.get(), &TFormOtm::closed);
    w->ComboBox1->setCurrentIndex(1);
    w->Edit1->setText(QStringLiteral("abc"));
    w->Button1->click();
    QTcpSocket* peer = acceptPeer();
    QVERIFY(peer);
    QVERIFY(request(peer).endsWith('#'));
    peer->write("!Passw!O");
    // "!Passw!O" is 8 bytes. Waiting until the client holds them proves the first part was read
    // alone; otherwise both writes could arrive in one read and nothing would be split.
    QTRY_COMPARE(w->pendingReplyBytes(), 8);
    QVERIFY(messages_.isEmpty());
    peer->write("kabc#");
    QTRY_COMPARE(messages_, QStringList{Accepted});
    QCOMPARE(closed.count(), 1);
}

void TestOtm::passwordEditedWhileWaiting() {
    auto w = windowAtPeer();
    w->Edit1->setText(QStringLiteral("abc"));
    w->Button1->click();
    QTcpSocket* peer = acceptPeer();
    QVERIFY(peer);
    QVERIFY(request(peer).endsWith('#'));
    // Replies are matched against the text in the box when they arrive, not against the password
    // that was sent.
    w->Edit1->setText(QStringLiteral("abd"));
    // Replies for what was sent no longer match; only one for the edit's text would.
    peer->write("!Passw!Okabc#");
    // The second tag follows the same matching rule, so this reply is passed over too.
    peer->write("!Admin!Noabc#");
    // This one matches the edited text "abd" and brings the box.
    peer->write("!Passw!Noabd#");
    QTRY_VERIFY(!messages_.isEmpty());
    QCOMPARE(messages_, QStringList{Refused});
    QVERIFY(w->isVisible());
}

void TestOtm::refusedThenOkReconnects() {
    auto w = windowAtPeer();
    w->Edit1->setText(QStringLiteral("one"));
    w->Button1->click();
    QTcpSocket* first = acceptPeer();
    QVERIFY(first);
    QCOMPARE(request(first), QByteArray("!Passw!00005 00 one#"));
    first->write("!Passw!Noone#");
    QTRY_COMPARE(messages_, QStringList{Refused});

    // The same window tries again. Index 1 makes the coming acceptance use the departure text.
    w->ComboBox1->setCurrentIndex(1);
    w->Edit1->setText(QStringLiteral("two"));
    w->Button1->click();
    // A second connection has to arrive here: the first one ended with the refusal and is not
    // reused.
    QTcpSocket* second = acceptPeer();
    QVERIFY(second);
    QCOMPARE(request(second), QByteArray("!Passw!00005 01 two#"));
    second->write("!Passw!Oktwo#");
    QTRY_COMPARE(messages_, (QStringList{Refused, Accepted}));
    QVERIFY(!w->isVisible());
}

void TestOtm::serverClosesWithoutReply() {
    // An hour, so that no stall of a busy machine ends the wait before the test has looked.
    writeIni("[MIRTAL]\nFormVersion=0\nReplyTimeout=3600\n");
    auto w = windowAtPeer();
    QCOMPARE(w->replyTimeoutSeconds(), 3600);
    QSignalSpy closed(w.get(), &TFormOtm::closed);
    w->Edit1->setText(QStringLiteral("abc"));
    w->Button1->click();
    QTcpSocket* peer = acceptPeer();
    QVERIFY(peer);
    QVERIFY(request(peer).endsWith('#'));
    QTRY_COMPARE(w->connectionState(), QAbstractSocket::ConnectedState);
    peer->write("!Passw!Okabd#");
    peer->disconnectFromHost();
    QTRY_COMPARE(w->connectionState(), QAbstractSocket::UnconnectedState);
    // The close itself is not told; the reply timeout is, when its hour is up (made now).
    QVERIFY(messages_.isEmpty());
    QVERIFY(!w->Button1->isEnabled());
    auto* timeout = w->findChild<QTimer*>(QStringLiteral("ReplyTimer"));
    QVERIFY(timeout && timeout->isActive());
    QCOMPARE(timeout->interval(), 3600 * 1000);
    timeout->start(0);
    QTRY_COMPARE(messages_, QStringList{NoServer});
    QVERIFY(w->Edit1->text().isEmpty());
    QCOMPARE(closed.count(), 1);
    QVERIFY(!w->isVisible());
}

void TestOtm::resetAfterRequest() {
    writeIni("[MIRTAL]\nFormVersion=0\nReplyTimeout=3600\n");
    auto w = windowAtPeer();
    QSignalSpy closed(w.get(), &TFormOtm::closed);
    w->Edit1->setText(QStringLiteral("abc"));
    w->Button1->click();
    QTcpSocket* peer = acceptPeer();
    QVERIFY(peer);
    QVERIFY(request(peer).endsWith('#'));
    if (testenv::underWine())
        QSKIP("wine does not pass a peer's reset on to the program");
    peerkit::resetConnection(peer);
    // Told for the reset: the reply timeout is an hour away.
    QTRY_COMPARE_WITH_TIMEOUT(messages_, QStringList{NoServer}, testenv::PatienceMs);
    QCOMPARE(closed.count(), 1);
    QVERIFY(!w->isVisible());
}

void TestOtm::unfitPassword_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("beforeOk");
    const QString hash = QStringLiteral("ab#!Passw!00005 00 x");
    // Windows-1251 has neither: they would go out as byte 0x1A or a look-alike.
    const QString foreign = QStringLiteral("пароль\u0101");
    const QString emoji = QStringLiteral("ab\U0001F600");
    QTest::newRow("hash typed before OK") << hash << true;
    QTest::newRow("hash typed while connecting") << hash << false;
    QTest::newRow("foreign letter typed before OK") << foreign << true;
    QTest::newRow("foreign letter typed while connecting") << foreign << false;
    QTest::newRow("emoji typed before OK") << emoji << true;
}

void TestOtm::unfitPassword() {
    QFETCH(QString, password);
    QFETCH(bool, beforeOk);
    auto w = windowAtPeer();
    QSignalSpy closed(w.get(), &TFormOtm::closed);
    w->Edit1->setText(beforeOk ? password : QStringLiteral("abc"));
    w->Button1->click();
    if (!beforeOk)
        w->Edit1->setText(password);
    QTRY_COMPARE(messages_, QStringList{Refused});
    QCOMPARE(settledAtBox_, QList<bool>{true});
    QCOMPARE(closed.count(), 0);
    // Nothing reached the server.
    if (QTcpSocket* peer = server_->nextPendingConnection()) {
        QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(peer->readAll(), QByteArray());
    }
}

void TestOtm::enterPressesOkOnlyWhileEnabled() {
    auto w = windowAtPeer();
    w->Edit1->setText(QStringLiteral("pw"));
    QTest::keyClick(w->Edit1, Qt::Key_Return);
    QVERIFY(!w->Button1->isEnabled());
    QTcpSocket* first = acceptPeer();
    QVERIFY(first);
    QCOMPARE(request(first), QByteArray("!Passw!00005 00 pw#"));
    // OK is disabled: Enter anywhere does nothing.
    QTest::keyClick(w->RxSpinEdit1, Qt::Key_Return);
    // Key_Enter is the keypad's key and Key_Return the main one; both are tried while OK is
    // disabled.
    QTest::keyClick(w->Edit1, Qt::Key_Enter);
    first->write("!Passw!Nopw#");
    QTRY_COMPARE(messages_, QStringList{Refused});

    w->Edit1->setText(QStringLiteral("pw2"));
    // Enter works from the address box as well as from the password box.
    QTest::keyClick(w->ComboEdit1, Qt::Key_Return);
    QTcpSocket* second = acceptPeer();
    QVERIFY(second);
    QCOMPARE(request(second), QByteArray("!Passw!00005 00 pw2#"));
    // Had a disabled OK been pressed, its connection would have come before this one.
    QVERIFY(!server_->hasPendingConnections());
    // Enter in the address box must not have added to its suggestions.
    QCOMPARE(w->ComboEdit1->count(), 1);
}

void TestOtm::connectionFails_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("portOpen");
    QTest::newRow("connection refused") << "127.0.0.1" << false;
    // The port is a listening one here, so the missing address alone must cause the failure.
    QTest::newRow("no server address") << "" << true;
}

void TestOtm::connectionFails() {
    QFETCH(QString, address);
    QFETCH(bool, portOpen);
    auto w = shownWindow();
    QSignalSpy closed(w.get(), &TFormOtm::closed);
    w->ComboEdit1->setEditText(address);
    const ports::ClosedPort closedPort;
    w->RxSpinEdit2->setValue(portOpen ? server_->serverPort() : closedPort.number());
    w->Button1->click();
    QTRY_COMPARE(messages_, QStringList{NoServer});
    QCOMPARE(closed.count(), 1);
    QVERIFY(!w->isVisible());
}

// Values that are no TCP port. Cut down to 16 bits, -3399 would become 62137 and 65536 would
// become 0, so the range has to be checked on the full number.
void TestOtm::unusablePort_data() {
    QTest::addColumn<QString>("port");
    QTest::newRow("0") << "0";
    QTest::newRow("empty") << "";
    QTest::newRow("not a number") << "+-";
    QTest::newRow("negative") << "-3399";
    QTest::newRow("above 65535") << "65536";
}

void TestOtm::unusablePort() {
    QFETCH(QString, port);
    auto w = shownWindow();
    QSignalSpy closed(w.get(), &TFormOtm::closed);
    w->ComboEdit1->setEditText(QStringLiteral("127.0.0.1"));
    // Set as text, because the rows include input that is no number at all.
    w->RxSpinEdit2->setText(port);
    w->Button1->click();
    // Compared without waiting: the message must be there when click() returns, before any
    // connection could have been answered.
    QCOMPARE(messages_, QStringList{NoServer});
    QCOMPARE(closed.count(), 1);
}

void TestOtm::settingsRead_data() {
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("address");
    // These are the defaults for a file that has the section but none of the three values.
    QTest::newRow("no file values") << QByteArray() << "5"
                                    << "3399"
                                    << "localhost";
    QTest::newRow("all three")
        << QByteArray("RxSpinEdit1_Value=12\nRxSpinEdit2_Value=4000\nComboEdit1_Text=tc-server\n")
        << "12"
        << "4000"
        << "tc-server";
    // Numbers outside the code's limits are pulled to the nearer end: 150 becomes 100, and -2 in
    // the next row becomes 5.
    QTest::newRow("code above the limit") << QByteArray("RxSpinEdit1_Value=150\n") << "100"
                                          << "3399"
                                          << "localhost";
    QTest::newRow("code below the limit") << QByteArray("RxSpinEdit1_Value=-2\n") << "5"
                                          << "3399"
                                          << "localhost";
    QTest::newRow("port not a number") << QByteArray("RxSpinEdit2_Value=port\n") << "5"
                                       << "3399"
                                       << "localhost";
    // "x12" is not read as 12; the default stands. The port 0 is kept as it is, since reading sets
    // no limits on the port and it is rejected when OK is pressed.
    QTest::newRow("code not a number")
        << QByteArray("RxSpinEdit1_Value=x12\nRxSpinEdit2_Value=0\n") << "5"
        << "0"
        << "localhost";
    // A valid number, but far beyond an int, so the default is used.
    QTest::newRow("port too large for a number") << QByteArray("RxSpinEdit2_Value=1e30\n") << "5"
                                                 << "3399"
                                                 << "localhost";
}

void TestOtm::settingsRead() {
    QFETCH(QByteArray, section);
    QFETCH(QString, code);
    QFETCH(QString, port);
    QFETCH(QString, address);
    writeIni("[MIRTAL]\nFormVersion=0\n" + section);
    auto w = shownWindow();
    QCOMPARE(w->RxSpinEdit1->text(), code);
    QCOMPARE(w->RxSpinEdit2->text(), port);
    QCOMPARE(w->ComboEdit1->currentText(), address);
    // Bad values fall back silently; they are not reported as errors.
    QVERIFY(errors_.isEmpty());
}

void TestOtm::settingsWrittenOnClose() {
    // A foreign section, which saving must leave alone; checked at the end of the test.
    writeIni("[Other]\nKeep=1\n");
    {
        // Narrow: the panel cannot be seen, its fields still keep and save their values.
        auto w = shownWindow();
        w->RxSpinEdit1->setText(QStringLiteral("12"));
        w->RxSpinEdit2->setText(QStringLiteral("4000"));
        w->ComboEdit1->setEditText(QStringLiteral("  127.0.0.1"));
        QVERIFY(w->close());
        // Stored trimmed, but the box keeps what was typed until the next start.
        QCOMPARE(w->ComboEdit1->currentText(), QStringLiteral("  127.0.0.1"));
    }
    QVERIFY(errors_.isEmpty());
    // Read as plain text and not through the settings store, because the order of the keys is part
    // of what is checked.
    QFile f(iniPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QStringList keys;
    QMap<QString, QString> values;
    bool inSection = false;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.startsWith(u'['))
            inSection = line == QLatin1String("[MIRTAL]");
        else if (inSection && line.contains(u'=')) {
            // The key ends at the first "="; the value below takes the rest of the line, further
            // "=" signs included.
            const QString key = line.section(u'=', 0, 0).trimmed();
            keys << key;
            values[key] = line.section(u'=', 1).trimmed();
        }
    }
    // Two of the keys carry the screen size: on a 1024 by 768 screen the first is
    // "MinMaxPos(1024x768)".
    const ScreenInfo s = ScreenInfo::primary();
    const QString size = QStringLiteral("(%1x%2)").arg(s.width).arg(s.height);
    // Compares the full list, so a missing, additional or moved key fails.
    QCOMPARE(keys,
             (QStringList{"FormVersion", "Flags", "ShowCmd", "PixelsPerInch", "MinMaxPos" + size,
                          "MinMaxPos", "NormPos" + size, "NormPos", "Visible", "RxSpinEdit1_Value",
                          "RxSpinEdit2_Value", "ComboEdit1_Text", "ReplyTimeout"}));
    QCOMPARE(values["FormVersion"], QStringLiteral("0"));
    QCOMPARE(values["Visible"], QStringLiteral("0"));
    QCOMPARE(values["RxSpinEdit1_Value"], QStringLiteral("12"));
    QCOMPARE(values["RxSpinEdit2_Value"], QStringLiteral("4000"));
    QCOMPARE(values["ComboEdit1_Text"], QStringLiteral("127.0.0.1"));
    // The file held no timeout, so the default in seconds is written out.
    QCOMPARE(values["ReplyTimeout"], QStringLiteral("15"));

    auto again = shownWindow();
    QCOMPARE(again->ComboEdit1->currentText(), QStringLiteral("127.0.0.1"));
    QCOMPARE(again->RxSpinEdit1->text(), QStringLiteral("12"));
    QCOMPARE(again->RxSpinEdit2->text(), QStringLiteral("4000"));
    QCOMPARE(openIniFile(iniPath())->value("Other", "Keep"), std::optional<QString>("1"));
}

// The window is saved at 300, 200 in both rows. When the density recorded with it differs from the
// screen's, that position is not taken over.
void TestOtm::placement_data() {
    QTest::addColumn<int>("densityShift");
    QTest::addColumn<QPoint>("position");
    QTest::newRow("same pixel density") << 0 << QPoint(300, 200);
    QTest::newRow("another pixel density") << 24 << QPoint(229, 123);
}

void TestOtm::placement() {
    QFETCH(int, densityShift);
    QFETCH(QPoint, position);
    {
        // The inner block ends before the window is made, so the store is flushed and gone when
        // the window reads the file.
        const auto store = openIniFile(iniPath());
        FormStorage storage(*store, "MIRTAL", 0);
        ScreenInfo screen = ScreenInfo::primary();
        // Makes the file look as if it was saved on a screen of another density; the real screen
        // is unchanged.
        screen.pixelsPerInch += densityShift;
        WindowPlacement p;
        // A size of its own that the fixed window must not take.
        p.left = 300, p.top = 200, p.right = 900, p.bottom = 700;
        storage.writeVersion();
        storage.writePlacement(p, screen);
        storage.flush();
    }
    auto w = shownWindow({"QUILT"});
    QCOMPARE(w->pos(), position);
    // The saved rectangle is 600 by 500; only its position may have an effect.
    QCOMPARE(w->size(), QSize(TFormOtm::WideWidth, TFormOtm::ClientHeight));
}

void TestOtm::unreadableSettingsDoNotStopShowOrClose() {
    // A folder where the file should be cannot be read or written.
    QVERIFY(QDir(dir_->path()).mkdir("client.ini"));
    auto w = shownWindow();
    QVERIFY(w->isVisible());
    QCOMPARE(errors_.size(), 1);
    QCOMPARE(w->RxSpinEdit2->text(), QStringLiteral("3399"));
    QVERIFY(w->close());
    QCOMPARE(errors_.size(), 2);
    QVERIFY(!w->isVisible());
    // Each says what is in the file's place, and closing tells of the writing.
    const QString where = QDir::toNativeSeparators(iniPath());
    QCOMPARE(errors_,
             (QStringList{"Не удалось прочитать файл " + where + ": это папка, а не файл.",
                          "Не удалось записать файл " + where + ": это папка, а не файл."}));
}

void TestOtm::usersCopyHoldsOnlyWhatTheUserChanged() {
    // The installation's file, which this user cannot write, and the user's copy over it.
    writeIni("[MIRTAL]\r\nComboEdit1_Text=old-server\r\nRxSpinEdit1_Value=12\r\n"
             "ReplyTimeout=20\r\n");
    const QString own = dir_->filePath(QStringLiteral("user/client.ini"));
    QVERIFY(QDir().mkpath(QFileInfo(own).path()));
    const SettingsFile settings(own, iniPath());
    {
        TFormOtm w({}, settings);
        w.show();
        QCOMPARE(w.ComboEdit1->currentText(), QStringLiteral("old-server"));
        QCOMPARE(w.RxSpinEdit1->value(), 12);
        w.RxSpinEdit2->setValue(4000);
        QVERIFY(w.close());
    }
    QVERIFY(errors_.isEmpty());
    const auto copy = openIniFile(own);
    QCOMPARE(copy->value("MIRTAL", "RxSpinEdit2_Value"), std::optional<QString>("4000"));
    QVERIFY(copy->value("MIRTAL", "NormPos"));
    for (const char* key : {"ComboEdit1_Text", "RxSpinEdit1_Value", "ReplyTimeout"})
        QVERIFY2(!copy->value("MIRTAL", key), key);

    // The administrator points the clocks elsewhere: this user follows, keeping the port.
    writeIni("[MIRTAL]\r\nComboEdit1_Text=new-server\r\nRxSpinEdit1_Value=30\r\n"
             "RxSpinEdit2_Value=5000\r\n");
    TFormOtm again({}, settings);
    again.show();
    QCOMPARE(again.ComboEdit1->currentText(), QStringLiteral("new-server"));
    QCOMPARE(again.RxSpinEdit1->value(), 30);
    QCOMPARE(again.RxSpinEdit2->value(), 4000);
    QVERIFY(again.close());
    QVERIFY(errors_.isEmpty());
}

// The settings word counts only as the first argument and as a whole word, whatever the case of
// its ASCII letters.
void TestOtm::settingsWord_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("panelShown");
    QTest::newRow("no arguments") << QStringList{} << false;
    QTest::newRow("upper case") << QStringList{"QUILT"} << true;
    QTest::newRow("lower case") << QStringList{"quilt"} << true;
    QTest::newRow("mixed case, more arguments") << QStringList{"QuIlT", "x"} << true;
    QTest::newRow("only as second argument") << QStringList{"x", "QUILT"} << false;
    QTest::newRow("longer word") << QStringList{"QUILTS"} << false;
    // Only ASCII letters are upper-cased: a dotless i does not become "I".
    QTest::newRow("dotless i") << QStringList{QStringLiteral("qu\u0131lt")} << false;
}

void TestOtm::settingsWord() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, panelShown);
    auto w = shownWindow(arguments);
    QCOMPARE(w->width(), panelShown ? TFormOtm::WideWidth : TFormOtm::NarrowWidth);
    QCOMPARE(w->height(), TFormOtm::ClientHeight);
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    QCOMPARE(w->minimumSize(), w->maximumSize());
    // In the narrow window the panel still exists but lies beyond the edge; the word only widens
    // the window to uncover it.
    QCOMPARE(w->rect().contains(w->GroupBox1->geometry()), panelShown);
    QCOMPARE(w->rect().contains(w->Button1->geometry()), true);
}

void TestOtm::settingsWordAsTyped_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("width");
    // Qt takes -reverse for itself; the program still sees it as the first argument.
    QTest::newRow("Qt's option first") << QStringList{"-reverse", "quilt"} << TFormOtm::NarrowWidth;
    QTest::newRow("settings word first") << QStringList{"quilt", "-reverse"} << TFormOtm::WideWidth;
}

// Needs the real program: QApplication takes its own options out of the arguments, and a window
// made inside the test is handed its list directly, so it cannot show which list the program looks
// at.
void TestOtm::settingsWordAsTyped() {
    QFETCH(QStringList, arguments);
    QFETCH(int, width);
    const VirtualDisplay display;
    if (!display.isValid())
        QSKIP("no Xvfb");
    // The program, alone in a folder of its own where it keeps its client.ini.
    const QString program = dir_->filePath("Client");
    QVERIFY(QFile::copy(CLIENT_BINARY, program));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The window must be a real X window for the display's tools to find it, whatever platform the
    // tests themselves use.
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", display.name());
    env.insert("HOME", testenv::home().path());
    env.insert("XDG_CONFIG_HOME", testenv::home().path() + "/config");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    QVERIFY(p.waitForStarted());
    QList<QSize> sizes;
    // Each check asks the display again and keeps the answer in sizes for the comparison below.
    // The title is a pattern that may match anywhere, so the spaces around the real title do no
    // harm.
    const bool shown = QTest::qWaitFor(
        [&] { return !(sizes = display.windowSizes("Учет рабочего времени")).isEmpty(); }, 60000);
    // Ended before the checks, because a failing check returns at once and would skip this.
    p.kill();
    p.waitForFinished();
    QVERIFY2(shown, p.readAllStandardError().constData());
    // Exactly one visible window may match, so a stray second one fails too.
    QCOMPARE(sizes, QList<QSize>{QSize(width, TFormOtm::ClientHeight)});
}

void TestOtm::focusAndTabOrder() {
    auto w = shownWindow({"QUILT"});
    QCOMPARE(w->windowTitle(), QStringLiteral(" Учет рабочего времени "));
    const Qt::WindowFlags flags = w->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(w->focusWidget(), w->ComboBox1);
    QList<QWidget*> order;
    QWidget* next = w->ComboBox1;
    // The focus chain is a ring, so the walk ends when it is back at its start. The size limit
    // stops it should it fail to come round.
    do {
        // The address box's own line edit is part of the box.
        if ((next->focusPolicy() & Qt::TabFocus) && next->parentWidget() != w->ComboEdit1)
            order << next;
        next = next->nextInFocusChain();
    } while (next != w->ComboBox1 && order.size() < 20);
    // The address comes before the port although the port box has the lower position in the
    // settings file.
    QCOMPARE(order, (QList<QWidget*>{w->ComboBox1, w->Edit1, w->Button1, w->RxSpinEdit1,
                                     w->ComboEdit1, w->RxSpinEdit2, w->BitBtn1}));
    QCOMPARE(w->Edit1->echoMode(), QLineEdit::Password);
    QCOMPARE(w->Edit1->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, w->Edit1),
             int(u'*'));
    QVERIFY(!w->ComboBox1->isEditable());
    QCOMPARE(w->ComboBox1->currentText(), QStringLiteral("Приход"));

    QSignalSpy closed(w.get(), &TFormOtm::closed);
    // This button closes the window, and closing saves: no file existed before in this test.
    w->BitBtn1->click();
    QCOMPARE(closed.count(), 1);
    QVERIFY(QFile::exists(iniPath()));
}

// "typed" is the text right after the keys, "value" the number read at that moment, and "left" the
// text once the focus has moved on.
void TestOtm::wholeNumberBox_data() {
    QTest::addColumn<bool>("code");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("left");
    QTest::newRow("code, letters dropped") << true << "1a2 b"
                                           << "12" << 12 << "12";
    // The text is not touched while typing, but the value already obeys the limit: "150" reads as
    // 100, and leaving the box rewrites the text.
    QTest::newRow("code above the limit") << true << "150"
                                          << "150" << 100 << "100";
    QTest::newRow("code below the limit") << true << "-3"
                                          << "-3" << 5 << "5";
    QTest::newRow("code empty") << true << ""
                                << "" << 5 << "5";
    QTest::newRow("code signs only") << true << "+-"
                                     << "+-" << 5 << "5";
    QTest::newRow("code with plus") << true << "+42"
                                    << "+42" << 42 << "42";
    QTest::newRow("port empty counts as 0, left as typed") << false << ""
                                                           << "" << 0 << "";
    // Neither value nor text is corrected here; whether the port is usable is decided when OK is
    // pressed.
    QTest::newRow("port has no limits") << false << "-70000"
                                        << "-70000" << -70000 << "-70000";
    QTest::newRow("port, dot dropped") << false << "33.99"
                                       << "3399" << 3399 << "3399";
}

void TestOtm::wholeNumberBox() {
    QFETCH(bool, code);
    QFETCH(QString, keys);
    QFETCH(QString, typed);
    QFETCH(int, value);
    QFETCH(QString, left);
    auto w = shownWindow({"QUILT"});
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get(), testenv::PatienceMs));
    WholeNumberEdit* box = code ? w->RxSpinEdit1 : w->RxSpinEdit2;
    box->setFocus();
    box->clear();
    QTest::keyClicks(box, keys);
    QCOMPARE(box->text(), typed);
    QCOMPARE(box->value(), value);
    w->Edit1->setFocus();
    QTRY_VERIFY(w->Edit1->hasFocus());
    QCOMPARE(box->text(), left);
}

void TestOtm::programFolderBecomesCurrent() {
    const QString before = QDir::currentPath();
    QVERIFY(QDir(dir_->path()).mkdir("bin"));
    // Takes the path of the program file and enters its folder; the file itself does not exist
    // here, only "bin" does.
    enterProgramFolder(dir_->filePath("bin/Client"));
    const QString now = QDir::currentPath();
    // Restored before the check, so that a failure does not leave the process inside a folder
    // about to be removed.
    QDir::setCurrent(before);
    // Canonical paths, because the temporary folder may be reached through a symbolic link.
    QCOMPARE(QDir(now).canonicalPath(), QDir(dir_->filePath("bin")).canonicalPath());
    // A bare name has no folder: the current directory stays.
    enterProgramFolder("Client");
    QCOMPARE(QDir::currentPath(), before);
}

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included below.
MIRTAL_TEST_MAIN(TestOtm)
#include "test_otm.moc"
