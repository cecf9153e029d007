#include "common/apperror.h"
#include "common/cp1251.h"
#include "common/protocol.h"
#include "guardpost/db/schema.h"
#include "jet/jetwriter.h"
#include "tests/support/patience.h"
#include "tools/demodb/jetschema.h"
#include "tools/sim/messages.h"
#include "tools/sim/simdatabase.h"
#include "tools/sim/simserver.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace sim;

namespace {

const QString UserPassword = QStringLiteral("пароль");

// Values are bound by position, so their order must follow the question marks in the text.
void exec(QSqlDatabase& db, const QString& text, const QVariantList& values = {}) {
    QSqlQuery q(db);
    QVERIFY2(q.prepare(text), qPrintable(q.lastError().text()));
    for (const QVariant& v : values)
        q.addBindValue(v);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
}

// Two posts: "all" with devices 123 and 124, "store" with 555.
void buildFixture(const QString& path) {
    {
        // The inner block ends the life of this handle before removeDatabase is called; Qt
        // complains about a connection that is removed while a handle still refers to it.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fixture");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        // The schema script is split first because one QSqlQuery call on SQLite runs a single
        // statement.
        for (const QString& s : dbschema::statements(dbschema::script("sqlite")))
            exec(db, s);
        const QString person = "INSERT INTO Ankets (Code, Card, Name1, Name2, Name3, Deleted, "
                               "UserPass) VALUES (?, ?, ?, ?, ?, ?, ?)";
        // The four people cover the cases the tests rely on: the first is the one current user
        // with a password, the second has a full card but an empty password, the third is deleted
        // though he has both, and the fourth has a card of only five digits. recordsForThePost
        // expects just the first two cards, so adding a person here can change its list.
        exec(db, person, {1, "000000012345", "Иванов", "Иван", "Иванович", 0, UserPassword});
        exec(db, person, {2, "000000099999", "Петров", "Пётр", "", 0, ""});
        exec(db, person, {3, "000000055555", "Сидоров", "", "", 1, "old"});
        exec(db, person, {4, "12345", "Короткий", "", "", 0, ""});
        exec(db, "INSERT INTO ListEvents VALUES (1, 'Проход'), (3, 'Отказ'), (13, 'Нет доступа')");
        exec(db, "INSERT INTO ListKPP VALUES (1, 123, 'Вход'), (2, 124, 'Выход'), (3, 555, "
                 "'Склад')");
        exec(db, "INSERT INTO ListPost VALUES (1, 'Главный', 'all'), (2, 'Склад', 'store')");
        // Each pair is a post followed by a checkpoint row: post 1 gets rows 1 and 2, which are
        // devices 123 and 124, and post 2 gets row 3, which is device 555.
        exec(db, "INSERT INTO KPP4Post VALUES (1, 1), (1, 2), (2, 3)");
    }
    QSqlDatabase::removeDatabase("fixture");
}

// Reads, with the event loop running so the server in this process can answer, until `done`
// holds for what has arrived or the peer has closed.
QByteArray readUntil(QTcpSocket& socket, const std::function<bool(const QByteArray&)>& done) {
    QByteArray data;
    (void)QTest::qWaitFor(
        [&] {
            data += socket.readAll();
            return done(data) || socket.state() == QAbstractSocket::UnconnectedState;
        },
        testenv::PatienceMs);
    return data + socket.readAll();
}

bool connectTo(QTcpSocket& socket, quint16 port) {
    socket.connectToHost(QHostAddress::LocalHost, port);
    return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; },
                           testenv::PatienceMs);
}

// Counts terminators, so an unfinished tail is left out: "one#tw" counts as 1.
int pieceCount(const QByteArray& data) {
    return int(data.count(proto::Terminator));
}

} // namespace

class TestSimServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void recordsForThePost_data();
    void recordsForThePost();
    void clockRequestAnswered_data();
    void clockRequestAnswered();
    void clockConnectionGetsNoRecords();
    void script_data();
    void script();
    void programRunsScriptOnce();
    void accessFileReadAsTheSqliteOne();

private:
    std::unique_ptr<SimServer> start(ServerOptions options, std::unique_ptr<RecordGenerator> gen);
    // Declared before db_ so that it is destroyed after it: the database is closed before its
    // folder is deleted.
    QTemporaryDir dir_;
    QString dbPath_;
    std::unique_ptr<SimDatabase> db_;
    // Lines printed by the server started last; start() empties the list, so one test or data row
    // never sees another's output.
    QStringList output_;
};

void TestSimServer::initTestCase() {
    QVERIFY(dir_.isValid());
    dbPath_ = dir_.filePath("mirtal.mdb");
    buildFixture(dbPath_);
    db_ = SimDatabase::open(dbPath_);
}

void TestSimServer::accessFileReadAsTheSqliteOne() {
    // The installation's Access file, with its password: the same cards, checkpoints, event
    // codes and users as the SQLite file it was made from.
    const QString mdb = dir_.filePath(QStringLiteral("access.mdb"));
    jet::WriteOptions options;
    options.password = QStringLiteral("ab123456");
    jet::writeDatabase(mdb, demodb::readTables(dbPath_), options);
    qputenv("POSTVIEW_DB_PASSWORD", "ab123456");
    const std::unique_ptr<SimDatabase> access = SimDatabase::open(mdb);
    qunsetenv("POSTVIEW_DB_PASSWORD");
    QCOMPARE(access->cards(), db_->cards());
    QCOMPARE(access->devices(), db_->devices());
    QCOMPARE(access->eventCodes(), db_->eventCodes());
    QString a, b;
    QCOMPARE(access->postDevices(QString(), &a), db_->postDevices(QString(), &b));
    QCOMPARE(a, b);
    const QByteArray password = cp1251::encode(UserPassword);
    QVERIFY(db_->userName(password));
    QCOMPARE(access->userName(password), db_->userName(password));
    // Without the password the file is refused, saying why.
    try {
        SimDatabase::open(mdb);
        QFAIL("opened without its password");
    } catch (const AppError& e) {
        QVERIFY2(e.text().contains(QStringLiteral("POSTVIEW_DB_PASSWORD")), qPrintable(e.text()));
    }
}

// The server gets a plain pointer to the shared database, which stays owned by the test object. A
// null generator means that no records are produced, so a test can compare the whole traffic byte
// for byte.
std::unique_ptr<SimServer> TestSimServer::start(ServerOptions options,
                                                std::unique_ptr<RecordGenerator> gen) {
    // Port 0 makes the system pick a free port, so a test must ask server->port() for the real
    // one.
    options.port = 0;
    auto server = std::make_unique<SimServer>(std::move(options), db_.get(), std::move(gen));
    output_.clear();
    // Connected before listen(), so whatever is printed while the server starts listening is
    // collected too.
    connect(server.get(), &SimServer::output, this, [this](const QString& l) { output_ << l; });
    QString error;
    if (!server->listen(&error))
        qWarning() << error;
    return server;
}

void TestSimServer::recordsForThePost_data() {
    QTest::addColumn<QString>("post");
    QTest::addColumn<QList<int>>("own");
    QTest::newRow("default post") << "all" << QList<int>{123, 124};
    QTest::newRow("named post") << "store" << QList<int>{555};
    // An unknown post name falls back to the first post, hence the same devices as for "all".
    QTest::newRow("no such post: the first") << "nosuch" << QList<int>{123, 124};
}

void TestSimServer::recordsForThePost() {
    QFETCH(QString, post);
    QFETCH(QList<int>, own);
    const RecordPools pools = recordPools(*db_, post, nullptr);
    QCOMPARE(pools.ownDevices, own);
    ServerOptions options;
    options.rate = 500;
    // No foreign checkpoints and no unknown cards: every record must be the post's own.
    auto server = start(options, std::make_unique<RecordGenerator>(
                                     pools, *parseStatusMix(defaultStatusMix()), 0.0, 0.0, 3));

    QTcpSocket peer;
    QVERIFY(connectTo(peer, server->port()));
    QByteArray data;
    QTRY_VERIFY_WITH_TIMEOUT((data += peer.readAll(), pieceCount(data) >= 20), testenv::PatienceMs);

    const QList<QByteArray> pieces = proto::splitMessages(data);
    QCOMPARE(data.size() % (proto::EventRecordLength + 1), 0);
    const QList<QByteArray> cards{"000000012345", "000000099999"};
    for (const QByteArray& piece : pieces) {
        const auto r = proto::parseEventRecord(piece);
        QVERIFY2(r, piece.constData());
        QVERIFY(own.contains(proto::deviceNumber(*r)));
        QVERIFY(cards.contains(proto::cardNumber(*r)));
        const int code = int(proto::eventCode(*r));
        if (proto::status(*r) != "Ok")
            QCOMPARE(code % 10, proto::deviceNumber(*r) % 10);
    }
}

// Only an exact match with a current user's password is accepted. The empty row matters because
// two people in the fixture have an empty password, and an empty request must not match them.
void TestSimServer::clockRequestAnswered_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("user's password") << UserPassword << true;
    QTest::newRow("other case") << UserPassword.toUpper() << false;
    QTest::newRow("trailing space") << UserPassword + ' ' << false;
    QTest::newRow("prefix") << UserPassword.left(3) << false;
    QTest::newRow("deleted user's") << "old" << false;
    QTest::newRow("empty, as non-users have") << QString() << false;
}

void TestSimServer::clockRequestAnswered() {
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    auto server = start(ServerOptions(), nullptr);
    const QByteArray wire = cp1251::encode(password);

    QTcpSocket clock;
    QVERIFY(connectTo(clock, server->port()));
    // Arguments are the checkpoint, the event (1 is printed as departure, 0 as arrival) and the
    // password bytes. The result is optional and is dereferenced unchecked, so the passwords in
    // the data rows must be ones that a request can carry.
    clock.write(*proto::buildClockRequest(7, 1, wire));
    const QByteArray reply = readUntil(clock, [](const QByteArray& d) { return d.endsWith('#'); });

    QCOMPARE(reply, buildClockReply(accepted, wire));
    // The same bytes go through the client's own matcher, which takes a piece without its
    // terminator, hence the chopped last byte.
    QCOMPARE(proto::matchClockReply(reply.chopped(1), wire),
             accepted ? proto::ClockMatch::Accepted : proto::ClockMatch::Refused);
    const QString printed = output_.join('\n');
    QCOMPARE(printed.contains("registration: Иванов Иван Иванович, departure, checkpoint 00007"),
             accepted);
    // Every string contains the empty one, so that row has to be left out of this check.
    if (!password.isEmpty())
        QVERIFY2(!printed.contains(password, Qt::CaseInsensitive), qPrintable(printed));
}

void TestSimServer::clockConnectionGetsNoRecords() {
    ServerOptions options;
    options.rate = 500;
    auto server =
        start(options,
              std::make_unique<RecordGenerator>(recordPools(*db_, "all", nullptr),
                                                *parseStatusMix(defaultStatusMix()), 0.1, 0.1, 5));
    QTcpSocket clock;
    QVERIFY(connectTo(clock, server->port()));
    clock.write(*proto::buildClockRequest(5, 0, "x"));
    // Records sent before the request stand before the reply.
    const QByteArray reply = "!Passw!Nox#";
    const QByteArray got = readUntil(clock, [&](const QByteArray& d) { return d.contains(reply); });
    QVERIFY(got.contains(reply));
    // Whatever follows the reply is kept; it must still be empty at the end.
    QByteArray after = got.mid(got.indexOf(reply) + reply.size());

    // The second connection proves that records really are being sent. Silence on the clock's
    // socket alone would also fit a generator that had produced nothing yet.
    QTcpSocket post;
    QVERIFY(connectTo(post, server->port()));
    const QByteArray records =
        readUntil(post, [](const QByteArray& d) { return pieceCount(d) >= 5; });
    QVERIFY(pieceCount(records) >= 5);
    // Every record goes to all posts in the same write: none may have reached the clock.
    (void)clock.waitForReadyRead(0);
    after += clock.readAll();
    QCOMPARE(after, QByteArray());
}

void TestSimServer::script_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QByteArray>("peerSends");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("exitCode");

    // A plain line is sent with a terminator added, @raw sends its bytes untouched, so "ab#c" gets
    // none, and a doubled @ stands for a literal one. Nothing after @close is sent, so "never"
    // must be missing from the expected bytes.
    QTest::newRow("lines, raw bytes, close")
        << QByteArray("00012 03 000000012345 No 03.03.2004 14:05:09\n@raw ab#c\n@sleep 10\n"
                      "@@second\n@close\nnever\n")
        << QByteArray() << QByteArray("00012 03 000000012345 No 03.03.2004 14:05:09#ab#c@second#")
        << 0;
    // Replies from the script instead of the database, each after the request it answers.
    QTest::newRow("wait for the peer")
        << QByteArray("@wait\n!Admin!Okpw\n@wait\n@raw !Passw!No\n@close")
        << QByteArray("!Passw!00005 00 pw#!Passw!00005 00 pw#")
        << QByteArray("!Admin!Okpw#!Passw!No") << 0;
    QTest::newRow("played to the end without closing")
        << QByteArray("one\ntwo") << QByteArray() << QByteArray("one#two#") << 0;
}

void TestSimServer::script() {
    QFETCH(QByteArray, script);
    QFETCH(QByteArray, peerSends);
    QFETCH(QByteArray, expected);
    QFETCH(int, exitCode);
    ServerOptions options;
    options.script = parseScript(script);
    QCOMPARE(options.script->error, QString());
    options.once = true;
    options.answerClock = false;
    auto server = start(options, nullptr);
    QSignalSpy finished(server.get(), &SimServer::finished);

    QTcpSocket peer;
    QVERIFY(connectTo(peer, server->port()));
    peer.write(peerSends);
    const QByteArray got =
        readUntil(peer, [&](const QByteArray& d) { return d.size() >= expected.size(); });
    QCOMPARE(got, expected);
    peer.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, testenv::PatienceMs);
    QCOMPARE(finished.first().first().toInt(), exitCode);
    QVERIFY(!output_.join('\n').contains("pw"));
}

// The program itself: script from standard input, a free port, one connection, no password in
// what it prints.
void TestSimServer::programRunsScriptOnce() {
    QProcess sim;
    sim.start(MIRTAL_SIM_PATH, {"--port", "0", "--db", dbPath_, "--script", "-", "--once"});
    QVERIFY(sim.waitForStarted(5000));
    sim.write("hello\n@wait\n@raw bye");
    sim.closeWriteChannel();
    QByteArray printed;
    const QRegularExpression listening("listening on 127\\.0\\.0\\.1:(\\d+)");
    QRegularExpressionMatch m;
    QTRY_VERIFY_WITH_TIMEOUT(
        (printed += sim.readAllStandardOutput(), m = listening.match(printed), m.hasMatch()),
        testenv::PatienceMs);

    QTcpSocket clock;
    QVERIFY(connectTo(clock, quint16(m.captured(1).toUInt())));
    const QByteArray wire = cp1251::encode(UserPassword);
    clock.write(*proto::buildClockRequest(9, 0, wire));
    const QByteArray expected = "hello#" + buildClockReply(true, wire) + "bye";
    const QByteArray got =
        readUntil(clock, [&](const QByteArray& d) { return d.size() >= expected.size(); });
    QCOMPARE(got, expected);
    clock.disconnectFromHost();
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);

    const QString text = QString::fromUtf8(printed + sim.readAllStandardOutput());
    QVERIFY2(text.contains("registration: Иванов Иван Иванович, arrival, checkpoint 00009"),
             qPrintable(text));
    QVERIFY2(!text.contains(UserPassword), qPrintable(text));
}

QTEST_GUILESS_MAIN(TestSimServer)
#include "test_simserver.moc"
