// The running guard post on the installation's Access file: cardholders added and withdrawn by
// another program while it runs, the file written in place or replaced, and the server's event
// log written beside them, are shown right at the next card events.
#include "guardpost/db/jetengine.h"
#include "tests/support/guardwindow.h"
#include "tests/support/patience.h"
#include "tests/support/testenv.h"
#include "tools/demodb/jetschema.h"
#include "tools/jet/jetwriter.h"

#include <QFile>
#include <QTest>

using namespace guardsite;

namespace {

QByteArray timeText(int second) {
    return QDateTime(QDate(2026, 12, 21), QTime(8, 0))
        .addSecs(second)
        .toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
        .toLatin1();
}

} // namespace

class TestJetPost : public QObject {
    Q_OBJECT
private slots:
    void changesShownAtTheNextCardEvent_data();
    void changesShownAtTheNextCardEvent();
};

void TestJetPost::changesShownAtTheNextCardEvent_data() {
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("written in place") << true;
    QTest::newRow("file replaced") << false;
}

void TestJetPost::changesShownAtTheNextCardEvent() {
    QFETCH(bool, inPlace);
    GuardWindow site;
    const QString mdb = site.dir->filePath(QStringLiteral("mirtal.mdb"));
    int logRows = 0;
    // The file as the server writes it: the site's tables, and its event log last.
    auto write = [&] {
        QList<jet::Table> tables = demodb::readTables(site.fixture->file());
        jet::Table log{QStringLiteral("Events"),
                       {{QStringLiteral("Code"), jet::ColumnType::Long},
                        {QStringLiteral("Card"), jet::ColumnType::Text, 12}},
                       {}};
        for (int i = 0; i < logRows; ++i)
            log.rows << QVariantList{i + 1, IvanovCard};
        tables << log;
        if (!inPlace || !QFile::exists(mdb)) {
            jet::writeDatabase(mdb, tables);
            return;
        }
        jet::writeDatabase(mdb + QStringLiteral(".new"), tables);
        QFile from(mdb + QStringLiteral(".new")), to(mdb);
        QVERIFY(from.open(QIODevice::ReadOnly) && to.open(QIODevice::ReadWrite));
        const QByteArray bytes = from.readAll();
        QCOMPARE(to.write(bytes), bytes.size());
        QVERIFY(to.resize(bytes.size()));
        from.remove();
    };
    write();

    DatabaseConfig config;
    config.name = mdb; // an Access file by its header
    site.create(config, {"all", GuardPassword});
    QCOMPARE(site.db->engine(), QStringLiteral("jet"));
    site.window->setScreenInfo({1280, 1024, 96});
    site.window->show();
    QTRY_COMPARE(site.window->activationMark(), 1);
    QTRY_VERIFY(site.server->hasPendingConnections());
    QTcpSocket* peer = site.server->nextPendingConnection();
    QTRY_VERIFY(site.window->link().isConnected());
    const JetEngine::Stats& stats = site.db->jet()->stats();
    const QHash<QString, int> loadsAtStart = stats.loads;

    int second = 0;
    auto event = [&](const QString& card) {
        peer->write(record(123, 3, card, "No", timeText(++second)) + '#');
        const QByteArray sent = record(123, 3, card, "No", timeText(second));
        return QTest::qWaitFor([&] { return site.shown() == sent; }, testenv::PatienceMs)
                   ? site.panel().field("Name1")->text()
                   : QStringLiteral("(not shown)");
    };
    const QString newcomer = QStringLiteral("000000077777");
    QCOMPARE(event(PetrovCard), QStringLiteral("Петров"));
    QCOMPARE(event(newcomer), QString());

    // The server logs events all day: the cardholders are not read again.
    for (int round = 0; round < 3; ++round) {
        logRows += 200;
        write();
        const int looks = stats.fileLooks;
        QTRY_VERIFY_WITH_TIMEOUT(stats.fileLooks > looks, testenv::PatienceMs);
        QCOMPARE(event(IvanovCard), QStringLiteral("Иванов"));
    }
    QCOMPARE(stats.loads, loadsAtStart);

    // A cardholder added, another withdrawn: each shown right once the post has read the
    // cardholders again.
    auto cardholdersRead = [&] {
        const int loads = stats.loads.value(QStringLiteral("Ankets"));
        return QTest::qWaitFor([&] { return stats.loads.value(QStringLiteral("Ankets")) > loads; },
                               testenv::PatienceMs);
    };
    site.fixture->addPerson(person(newcomer, "Новиков"));
    write();
    QVERIFY(cardholdersRead());
    QCOMPARE(event(newcomer), QStringLiteral("Новиков"));
    site.fixture->exec(QStringLiteral("UPDATE Ankets SET Deleted=1 WHERE Card=?"), {PetrovCard});
    write();
    QVERIFY(cardholdersRead());
    QCOMPARE(event(PetrovCard), QString());
    QCOMPARE(event(IvanovCard), QStringLiteral("Иванов"));
    // Each change read the cardholders once more, and nothing else.
    for (const QString& table : JetEngine::tableNames())
        QCOMPARE(stats.loads.value(table),
                 loadsAtStart.value(table) + (table == QLatin1String("Ankets") ? 2 : 0));
    QVERIFY2(site.errors.isEmpty(), qPrintable(site.errors.join(u'\n')));
}

MIRTAL_TEST_MAIN(TestJetPost)
#include "test_jetpost.moc"
