// The running guard post on the installation's Access file: cardholders added and withdrawn by
// another program while it runs, the file written in place or replaced, and the server's event
// log written beside them, are shown right at the next card events.
#include "guardpost/db/jetengine.h"
#include "jet/jetwriter.h"
#include "tests/support/gate.h"
#include "tests/support/guardwindow.h"
#include "tests/support/patience.h"
#include "tests/support/testenv.h"
#include "tools/demodb/jetschema.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace guardsite;

namespace {

QByteArray timeText(int second) {
    return QDateTime(QDate(2026, 12, 21), QTime(8, 0))
        .addSecs(second)
        .toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
        .toLatin1();
}

// The site's tables as an Access file at `mdb`, with 3,000 cardholders more: enough rows for a
// test's hold on a reading to be reached before it ends.
void writeWithMoreCardholders(GuardWindow& site, const QString& mdb) {
    QList<jet::Table> tables = demodb::readTables(site.fixture->file());
    for (jet::Table& t : tables) {
        if (t.name != QLatin1String("Ankets"))
            continue;
        const QVariantList model = t.rows[0];
        for (int i = 0; i < 3000; ++i) {
            QVariantList row = model;
            row[0] = 1000 + i;
            row[1] = QStringLiteral("8%1").arg(i, 11, 10, QChar(u'0'));
            t.rows << row;
        }
    }
    jet::writeDatabase(mdb, tables);
}

// The window on the Access file at `mdb` (told by its header), made with `arguments`; not shown.
void makeOnAccessFile(GuardWindow& site, const QString& mdb, const QStringList& arguments) {
    DatabaseConfig config;
    config.name = mdb;
    site.create(config, arguments);
    site.window->setScreenInfo({1280, 1024, 96});
}

} // namespace

class TestJetPost : public QObject {
    Q_OBJECT
private slots:
    void changesShownAtTheNextCardEvent_data();
    void changesShownAtTheNextCardEvent();
    void loginWaitsForTheCardholdersWithoutHoldingTheWindow_data();
    void loginWaitsForTheCardholdersWithoutHoldingTheWindow();
    void guardAdmittedBeforeTheOtherCardholdersAreRead_data();
    void guardAdmittedBeforeTheOtherCardholdersAreRead();
    void pickOfAFileChangedMeanwhileIsNotTrusted();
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

    makeOnAccessFile(site, mdb, {"all", GuardPassword});
    QCOMPARE(site.db->engine(), QStringLiteral("jet"));
    site.window->show();
    QTRY_COMPARE(site.window->activationMark(), 1);
    QTRY_VERIFY(site.server->hasPendingConnections());
    QTcpSocket* peer = site.server->nextPendingConnection();
    QTRY_VERIFY(site.window->link().isConnected());
    const JetEngine::Stats& stats = site.db->jet()->stats();
    // The guard is let in once the users are read; the other cardholders follow.
    QTRY_COMPARE_WITH_TIMEOUT(stats.loads.value(QStringLiteral("Ankets")), 1, testenv::PatienceMs);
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

void TestJetPost::loginWaitsForTheCardholdersWithoutHoldingTheWindow_data() {
    QTest::addColumn<bool>("givenAtStart"); // the password on the command line, or typed
    QTest::newRow("typed in the dialog") << false;
    QTest::newRow("given at the start") << true;
}

void TestJetPost::loginWaitsForTheCardholdersWithoutHoldingTheWindow() {
    QFETCH(bool, givenAtStart);
    GuardWindow site;
    const QString mdb = site.dir->filePath(QStringLiteral("mirtal.mdb"));
    writeWithMoreCardholders(site, mdb);

    // The cardholders' first reading held until the test lets it go, and the picking of the
    // password's rows with it.
    const auto hold = std::make_shared<Gate>();
    JetEngine::setDuringLoadOfEvery([hold](const QString& table, unsigned) {
        if (table.startsWith(QLatin1String("Ankets")))
            hold->pass();
    });
    const auto release = qScopeGuard([hold] {
        hold->open();
        JetEngine::setDuringLoadOfEvery({});
    });

    makeOnAccessFile(site, mdb,
                     givenAtStart ? QStringList{"all", GuardPassword} : QStringList{"all"});
    const JetEngine::Stats& stats = site.db->jet()->stats();

    // The steps run from the event loop, as the dialog's own loop holds the test's.
    int paints = 0;
    struct PaintCounter : QObject {
        int& n;
        explicit PaintCounter(int& count) : n(count) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint)
                ++n;
            return false;
        }
    } counter(paints);
    QLabel* waiting = nullptr;
    QString wrong;
    int step = 0;
    qint64 handled = 0;
    QTimer stepper;
    stepper.setInterval(5);
    QObject::connect(&stepper, &QTimer::timeout, [&] {
        switch (step) {
        case 0: // the guard's password typed, or given at the start
            if (!hold->reached())
                return;
            if (givenAtStart) {
                waiting = site.window->findChild<QLabel*>(QStringLiteral("Reading"));
            } else {
                if (!site.login->isVisible())
                    return;
                QTest::keyClicks(site.login->Edit1, GuardPassword);
                QTest::mouseClick(site.login->BitBtn5, Qt::LeftButton);
                waiting = site.login->Reading;
            }
            ++step;
            return;
        case 1: // where the guard waits, "Чтение базы…" is painted while the reading is held
            if (!waiting || !waiting->isVisible())
                return;
            if (waiting->text() != QStringLiteral("Чтение базы…"))
                wrong = waiting->text();
            if (!givenAtStart && (site.login->BitBtn5->isEnabled() || !site.login->isVisible()))
                wrong = QStringLiteral("the dialog does not wait");
            waiting->installEventFilter(&counter);
            waiting->update();
            ++step;
            return;
        case 2: // a card event meanwhile is taken in, not waited on
            if (paints == 0)
                return;
            handled = site.window->link().handledCount();
            if (QTcpSocket* peer = site.peer())
                peer->write(record(123, 3, IvanovCard, "No", timeText(1)) + '#');
            ++step;
            return;
        case 3:
            if (site.window->link().handledCount() <= handled)
                return;
            if (site.window->activationMark() != TFormEvent::NotActivated ||
                stats.loads.value(QStringLiteral("Ankets")) != 0)
                wrong = QStringLiteral("not waiting for the reading");
            waiting->removeEventFilter(&counter);
            hold->open();
            ++step;
            return;
        default:
            return;
        }
    });
    stepper.start();
    site.window->show();
    // Read: the check runs, the guard is let in, and the card event's person is shown.
    QTRY_COMPARE_WITH_TIMEOUT(site.window->activationMark(), TFormEvent::Activated,
                              testenv::PatienceMs);
    stepper.stop();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(step, 4);
    QVERIFY(!waiting->isVisible());
    QCOMPARE(site.status(1), QStringLiteral("Сидоров Пётр Ильич"));
    QTRY_COMPARE(site.panel().field("Name1")->text(), QStringLiteral("Иванов"));
    QVERIFY2(site.errors.isEmpty(), qPrintable(site.errors.join(u'\n')));
}

void TestJetPost::guardAdmittedBeforeTheOtherCardholdersAreRead_data() {
    QTest::addColumn<bool>("writtenLongAgo"); // the file's status proves it stood still
    QTest::addColumn<bool>("guardWithdrawn");
    QTest::newRow("written long ago") << true << false;
    QTest::newRow("written just now") << false << false;
    QTest::newRow("the guard's card withdrawn") << true << true;
}

void TestJetPost::guardAdmittedBeforeTheOtherCardholdersAreRead() {
    QFETCH(bool, writtenLongAgo);
    QFETCH(bool, guardWithdrawn);
    GuardWindow site;
    if (guardWithdrawn)
        site.fixture->exec("UPDATE Ankets SET Deleted = 1 WHERE UserPass = '1111'");
    const QString mdb = site.dir->filePath(QStringLiteral("mirtal.mdb"));
    writeWithMoreCardholders(site, mdb);
    if (writtenLongAgo) {
        QFile file(mdb);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    }

    // The cardholders' first reading held until the test lets it go; the guard's password's
    // rows are picked meanwhile.
    const auto hold = std::make_shared<Gate>();
    JetEngine::setDuringLoadOfEvery([hold](const QString& table, unsigned) {
        if (table == QLatin1String("Ankets"))
            hold->pass();
    });
    const auto release = qScopeGuard([hold] {
        hold->open();
        JetEngine::setDuringLoadOfEvery({});
    });
    makeOnAccessFile(site, mdb, {"all", GuardPassword});
    site.window->show();
    QTRY_VERIFY_WITH_TIMEOUT(site.window->activationMark() != TFormEvent::NotActivated,
                             testenv::PatienceMs);
    const JetEngine::Stats& stats = site.db->jet()->stats();
    QCOMPARE(stats.loads.value(QStringLiteral("Ankets")), 0);
    QCOMPARE(stats.picks, 1);
    if (guardWithdrawn) {
        QCOMPARE(site.window->activationMark(), TFormEvent::AccessRefused);
        QCOMPARE(site.messages, QStringList{"Доступ запрещен!"});
        return;
    }
    QCOMPARE(site.window->activationMark(), TFormEvent::Activated);
    QCOMPARE(site.status(1), QStringLiteral("Сидоров Пётр Ильич"));

    // A card event meanwhile shows its person once the cardholders are read, not the picked
    // rows as all there is.
    QTcpSocket* peer = site.peer();
    QVERIFY(peer);
    const qint64 handled = site.window->link().handledCount();
    peer->write(record(123, 3, IvanovCard, "No", timeText(1)) + '#');
    QTRY_VERIFY_WITH_TIMEOUT(site.window->link().handledCount() > handled, testenv::PatienceMs);
    QCOMPARE(stats.loads.value(QStringLiteral("Ankets")), 0);
    hold->open();
    QTRY_COMPARE_WITH_TIMEOUT(site.panel().field("Name1")->text(), QStringLiteral("Иванов"),
                              testenv::PatienceMs);

    // Read again later, the cardholders come from the new reading, not from the pick's file.
    const QString newcomer = QStringLiteral("000000077777");
    site.fixture->addPerson(person(newcomer, "Новиков"));
    jet::writeDatabase(mdb + QStringLiteral(".new"), demodb::readTables(site.fixture->file()));
    QVERIFY(QFile::remove(mdb) && QFile::rename(mdb + QStringLiteral(".new"), mdb));
    QTRY_COMPARE_WITH_TIMEOUT(stats.loads.value(QStringLiteral("Ankets")), 2, testenv::PatienceMs);
    const qint64 before = site.window->link().handledCount();
    peer->write(record(123, 3, newcomer, "No", timeText(2)) + '#');
    QTRY_VERIFY_WITH_TIMEOUT(site.window->link().handledCount() > before, testenv::PatienceMs);
    QTRY_COMPARE_WITH_TIMEOUT(site.panel().field("Name1")->text(), QStringLiteral("Новиков"),
                              testenv::PatienceMs);
    QVERIFY2(site.errors.isEmpty(), qPrintable(site.errors.join(u'\n')));
}

void TestJetPost::pickOfAFileChangedMeanwhileIsNotTrusted() {
    // The server takes the guard's rights away while the post picks the password's rows out of
    // a file written a moment before: the page the pick read the guard from holds something
    // else now, so the pick is not trusted and the whole reading, read again, refuses.
    GuardWindow site;
    const QString mdb = site.dir->filePath(QStringLiteral("mirtal.mdb"));
    writeWithMoreCardholders(site, mdb);
    site.fixture->exec("UPDATE Ankets SET Dostup = 5 WHERE UserPass = '1111'");
    const QString lowered = site.dir->filePath(QStringLiteral("lowered.mdb"));
    writeWithMoreCardholders(site, lowered);
    QFile loweredFile(lowered);
    QVERIFY(loweredFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = loweredFile.readAll();
    QCOMPARE(bytes.size(), QFileInfo(mdb).size());

    // The whole reading waits until the file has been written over in place, in the middle
    // of the pick.
    const auto written = std::make_shared<Gate>();
    JetEngine::setDuringLoadOfEvery([written, mdb, bytes](const QString& table, unsigned) {
        if (table == QLatin1String("Ankets")) {
            written->pass();
        } else if (!written->left() && table == QLatin1String("Ankets (picked)")) {
            QFile f(mdb);
            if (f.open(QIODevice::ReadWrite))
                f.write(bytes);
            f.close();
            written->open();
        }
    });
    const auto release = qScopeGuard([written] {
        written->open();
        JetEngine::setDuringLoadOfEvery({});
    });
    makeOnAccessFile(site, mdb, {"all", GuardPassword});
    site.window->show();
    QTRY_VERIFY_WITH_TIMEOUT(site.window->activationMark() != TFormEvent::NotActivated,
                             testenv::PatienceMs);
    QVERIFY(written->left());
    QCOMPARE(site.db->jet()->stats().picks, 0);
    QCOMPARE(site.window->activationMark(), TFormEvent::AccessRefused);
    QCOMPARE(site.messages, QStringList{"Доступ запрещен!"});
}

MIRTAL_TEST_MAIN(TestJetPost)
#include "test_jetpost.moc"
