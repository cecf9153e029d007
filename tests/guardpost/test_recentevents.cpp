// The strip of the post's last events on the real window: what it holds after a flood, a pass
// for a refused card that is no longer the newest, its menu item and where it is stored.
#include "common/protocol.h"
#include "guardpost/Event.h"
#include "guardpost/strip/recentevents.h"
#include "tests/support/guardsite.h"
#include "tests/support/guardwindow.h"
#include "tests/support/recordingstore.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QSemaphore>

namespace {

using namespace guardsite;

QString card(int n) {
    return QStringLiteral("0000001%1").arg(n, 5, 10, QLatin1Char('0'));
}

} // namespace

class TestRecentEvents : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void offByDefaultAndHiddenInCompactMode();
    void floodLeavesTheLastEventsAndDecodesOnlyThose();
    void floodLooksUpOnlyThePersonsShown_data();
    void floodLooksUpOnlyThePersonsShown();
    void olderRefusedCardLetThrough();
    void thumbnailWaitsForThePanelsPhoto();
    void thumbnailsDecodedOnceTheEventsSettle();
    void thumbnailsComeBackWhenTheFolderAnswers();
    void storedAfterTheExistingKeys();
    void countFromTheSettingsFile_data();
    void countFromTheSettingsFile();

private:
    RecentEvents* strip() const {
        return g_->window->findChild<RecentEvents*>(QStringLiteral("RecentStrip"));
    }
    QAction* item() const { return g_->window->modes().menus().recentEvents(); }
    bool shown() const { return strip()->isVisibleTo(g_->window.get()); }

    std::unique_ptr<GuardWindow> g_;
};

void TestRecentEvents::init() {
    g_ = std::make_unique<GuardWindow>();
}

void TestRecentEvents::cleanup() {
    g_.reset();
}

void TestRecentEvents::offByDefaultAndHiddenInCompactMode() {
    QVERIFY(g_->admit());
    QCOMPARE(item()->text(), QStringLiteral("Последние события"));
    QVERIFY(g_->window->modes().menus().settingsMenu()->actions().contains(item()));
    QVERIFY(!item()->isChecked());
    QVERIFY(!shown());
    item()->trigger();
    QVERIFY(shown());
    g_->window->toggleMode();
    QVERIFY(g_->window->isCompact());
    QVERIFY(!shown());
    g_->window->toggleMode();
    QVERIFY(shown());
}

void TestRecentEvents::floodLeavesTheLastEventsAndDecodesOnlyThose() {
    constexpr int People = 24;
    for (int i = 0; i < People; ++i) {
        g_->fixture->addPerson(person(card(i), QStringLiteral("Фамилия%1").arg(i), "Имя",
                                      "Отчество", QStringLiteral("p%1.jpg").arg(i)));
        writeJpeg(QStringLiteral("FOTO/p%1.jpg").arg(i), QColor(i * 10, 100, 50));
    }
    g_->fixture->addPerson(person("000000000777", "Безфото", "Пётр"));
    QVERIFY(g_->admit());
    item()->trigger();
    QVERIFY(g_->deliver(record(123, 3, "000000000777", "No", "21.12.2026 09:00:00") + '#' +
                        record(123, 3, "000000000404", "Ok", "21.12.2026 09:00:01") + '#'));
    QCOMPARE(strip()->entries().size(), size_t(2));
    QTRY_COMPARE(strip()->entries()[0].name, QStringLiteral("000000000404"));
    QCOMPARE(strip()->entries()[1].name, QStringLiteral("Безфото П."));
    QVERIFY(strip()->entries()[1].photoFile.isEmpty());

    // A flood of others, in one chunk, every one with a photo of its own.
    QByteArray flood;
    for (int i = 0; i < People; ++i)
        flood +=
            record(
                i % 2 ? 120 : 123, i % 2 ? 20 : 3, card(i), i % 2 ? "20" : "Ok",
                QStringLiteral("21.12.2026 10:00:%1").arg(i, 2, 10, QLatin1Char('0')).toLatin1()) +
            '#';
    QVERIFY(g_->deliver(flood));
    const auto& e = strip()->entries();
    QCOMPARE(int(e.size()), RecentEvents::DefaultCapacity);
    QTRY_VERIFY(!e[size_t(e.size() - 1)].lookupDue);
    // Undecided refusals keep their place: the newest ones, the granted cards gone.
    for (int k = 0; k < int(e.size()); ++k) {
        const int i = People - 1 - 2 * k;
        QCOMPARE(e[size_t(k)].name, QStringLiteral("Фамилия%1 И.О.").arg(i));
        QCOMPARE(e[size_t(k)].time, QStringLiteral("10:00:%1").arg(i, 2, 10, QLatin1Char('0')));
        QCOMPARE(e[size_t(k)].eventName, QStringLiteral("Повторный проход"));
        QVERIFY(e[size_t(k)].undecided());
    }
    QCOMPARE(strip()->current(), 0);
    QTRY_VERIFY(
        std::all_of(e.begin(), e.end(), [](const auto& x) { return !x.thumbnail.isNull(); }));
    // Small, and decoded only for the entries on screen; the newest is the panel's photo.
    QVERIFY(e[1].thumbnail.width() <= 80 && e[1].thumbnail.height() <= 80);
    QVERIFY2(strip()->decodeCount() <= RecentEvents::DefaultCapacity - 1,
             QByteArray::number(strip()->decodeCount()));
}

void TestRecentEvents::floodLooksUpOnlyThePersonsShown_data() {
    QTest::addColumn<bool>("stripOn");
    QTest::addColumn<int>("stripLookups");
    QTest::newRow("strip off") << false << 0;
    // The newest entry is the panel's person; the others are looked up once each.
    QTest::newRow("strip on") << true << RecentEvents::DefaultCapacity - 1;
}

void TestRecentEvents::floodLooksUpOnlyThePersonsShown() {
    QFETCH(bool, stripOn);
    QFETCH(int, stripLookups);
    constexpr int Records = 60;
    for (int i = 0; i < Records; ++i)
        g_->fixture->addPerson(person(card(i), QStringLiteral("Фамилия%1").arg(i), "Имя"));
    QVERIFY(g_->open());
    if (stripOn)
        item()->trigger();
    QStringList panelCards;
    connect(&g_->views->cardholder, &View::afterOpen, this,
            [&] { panelCards << g_->views->cardholder.card(); });
    const int stripBefore = g_->views->recentCardholder.queryCount();
    const qint64 cutBefore = g_->window->link().slicesCut();

    QByteArray flood;
    for (int i = 0; i < Records; ++i)
        flood +=
            record(
                123, 3, card(i), i % 2 ? "No" : "Ok",
                QStringLiteral("21.12.2026 10:00:%1").arg(i, 2, 10, QLatin1Char('0')).toLatin1()) +
            '#';
    // All of it waits in the connection before the window reads any.
    g_->peer()->write(flood);
    g_->peer()->flush();
    QTRY_COMPARE(g_->window->link().handledCount(), qint64(Records));
    QTRY_COMPARE(g_->panel().field("Name1")->text(), QStringLiteral("Фамилия%1").arg(Records - 1));
    // The strip looks its persons up by itself once the flood is worked off; reading its
    // entries here might look them up too, so only the count is watched until then.
    QTRY_COMPARE(g_->views->recentCardholder.queryCount() - stripBefore, stripLookups);

    // The panel's person is looked up for the record it shows when the flood is worked off,
    // not for every record; each slice that ended with records still waiting adds one for the
    // record shown meanwhile, however many slices this machine needed.
    const qint64 cut = g_->window->link().slicesCut() - cutBefore;
    QVERIFY2(!panelCards.isEmpty() && panelCards.size() <= 1 + cut,
             qPrintable(QStringLiteral("%1 slices cut: ").arg(cut) + panelCards.join(u' ')));
    QCOMPARE(panelCards.last(), card(Records - 1));
    QCOMPARE(g_->views->recentCardholder.queryCount() - stripBefore, stripLookups);
    // Those pushed off the strip were never looked up; the rest, the newest of the undecided
    // refusals that keep their place, are the right persons.
    const auto& e = strip()->entries();
    for (int k = 0; stripOn && k < int(e.size()); ++k)
        QCOMPARE(e[size_t(k)].name, QStringLiteral("Фамилия%1 И.").arg(Records - 1 - 2 * k));
}

void TestRecentEvents::olderRefusedCardLetThrough() {
    QVERIFY(g_->open());
    item()->trigger();
    const QByteArray refused = record(123, 3, IvanovCard, "No", "21.12.2026 09:00:00");
    const QByteArray later = record(120, 20, PetrovCard, "Ok", "21.12.2026 09:00:05");
    QVERIFY(g_->deliver(refused + '#' + later + '#'));
    QTRY_COMPARE(g_->shown(), later);
    QVERIFY(strip()->entries()[1].refused && !strip()->entries()[1].passed);

    QTest::mouseClick(strip(), Qt::LeftButton, {}, strip()->entryRect(1).center());
    QTRY_COMPARE(g_->shown(), refused);
    QCOMPARE(strip()->current(), 1);
    QCOMPARE(g_->panel().field("Name1")->text(), QStringLiteral("Иванов"));
    auto* pass = g_->panel().findChild<QPushButton*>("BitBtnPass");
    QTRY_VERIFY(pass->isVisibleTo(g_->window.get()));
    g_->look(); // at the person brought back
    QTest::mouseClick(pass, Qt::LeftButton);
    QTRY_COMPARE(g_->peer()->bytesAvailable(), qint64(90));
    const QList<QByteArray> sent = proto::splitMessages(g_->peer()->readAll());
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[0].left(25), refused.left(9) + GuardCard.toLatin1() + " 10 ");
    QCOMPARE(sent[1].left(25), refused.left(22) + "02 ");
    QVERIFY(strip()->entries()[1].passed);
    QVERIFY(!strip()->entries()[0].passed);
    QCOMPARE(strip()->entries().size(), size_t(2)); // bringing one back adds nothing
}

void TestRecentEvents::thumbnailWaitsForThePanelsPhoto() {
    QVERIFY(g_->open());
    item()->trigger();
    // Shared with the worker's thread, which may still be leaving the hook when the test ends.
    auto begun = std::make_shared<QSemaphore>();
    auto gate = std::make_shared<QSemaphore>();
    g_->panel().photoWorker().setBeforeRead([begun, gate] {
        begun->release();
        gate->acquire();
    });
    auto open = qScopeGuard([&] {
        g_->panel().photoWorker().setBeforeRead({});
        gate->release(10);
    });
    QVERIFY(g_->deliver(record(123, 3, PetrovCard, "Ok") + '#'));
    QVERIFY(begun->tryAcquire(1, 5000));
    strip()->repaint();
    // While the panel makes the photo, the strip does not make it a second time.
    QVERIFY(strip()->entries()[0].thumbnail.isNull());
    QCOMPARE(strip()->decodeCount(), 0);
    gate->release(10);
    QTRY_VERIFY(!strip()->entries()[0].thumbnail.isNull());
    QCOMPARE(strip()->decodeCount(), 0);
    QVERIFY(strip()->entries()[0].thumbnail.pixelColor(5, 5).blue() > 200);
}

void TestRecentEvents::thumbnailsDecodedOnceTheEventsSettle() {
    for (int i = 0; i < 6; ++i) {
        g_->fixture->addPerson(person(card(i), QStringLiteral("Фамилия%1").arg(i), "Имя", "",
                                      QStringLiteral("p%1.jpg").arg(i)));
        writeJpeg(QStringLiteral("FOTO/p%1.jpg").arg(i), QColor(i * 40, 100, 50));
    }
    QVERIFY(g_->admit());
    item()->trigger();
    strip()->setSettleMs(60000); // events keep coming, as far as the strip can tell
    QByteArray chunk;
    for (int i = 0; i < 6; ++i)
        chunk += record(123, 3, card(i), "Ok", "21.12.2026 10:00:0" + QByteArray::number(i)) + '#';
    QVERIFY(g_->deliver(chunk)); // the panel shows the last one only
    QTRY_VERIFY(!g_->panel().awaitsPhoto());
    const auto& e = strip()->entries();
    QTRY_VERIFY(!e[0].thumbnail.isNull()); // the panel's photo
    // The others wait, undecoded.
    QVERIFY(std::any_of(e.begin(), e.end(), [](const auto& x) { return x.thumbnail.isNull(); }));
    QCOMPARE(strip()->decodeCount(), 0);
    strip()->setSettleMs(0); // quiet now
    QTRY_VERIFY(
        std::all_of(e.begin(), e.end(), [](const auto& x) { return !x.thumbnail.isNull(); }));
    // The others' own decodes; fewer if the chunk came in two reads and the panel showed one.
    QVERIFY2(strip()->decodeCount() >= 1 && strip()->decodeCount() <= 5,
             QByteArray::number(strip()->decodeCount()));
}

void TestRecentEvents::thumbnailsComeBackWhenTheFolderAnswers() {
    QVERIFY(g_->open());
    item()->trigger();
    strip()->setSettleMs(0);
    // The folder stops answering, as a dead share does.
    auto gate = std::make_shared<QSemaphore>();
    g_->panel().pathProbe().setBeforeLook([gate] { gate->acquire(); });
    auto open = qScopeGuard([&] {
        g_->panel().pathProbe().setBeforeLook({});
        gate->release(100);
    });
    QVERIFY(g_->deliver(record(123, 3, PetrovCard, "Ok") + '#'));
    strip()->repaint();
    const auto& e = strip()->entries();
    QVERIFY(e[0].thumbnail.isNull());
    QVERIFY(!e[0].photoFailed); // asked again once it answers, not given up
    gate->release(100);
    QTRY_VERIFY(!strip()->entries()[0].thumbnail.isNull());
    QVERIFY(strip()->entries()[0].thumbnail.pixelColor(5, 5).blue() > 200);
}

void TestRecentEvents::storedAfterTheExistingKeys() {
    auto* recording = new RecordingStore(std::move(g_->store));
    g_->store.reset(recording);
    QVERIFY(g_->admit());
    item()->trigger();
    QVERIFY(g_->window->close());
    const QString s = QStringLiteral("MIRTAL\\Kelmar\\all|");
    QStringList settings;
    for (const QString& w : recording->writes) {
        if (w.startsWith(s))
            settings << w.mid(s.size());
    }
    const QStringList expected = {
        "FormVersion=1",        "N101_Checked=False",       "N10_Checked=True",
        "N11_Checked=False",    "N14_Checked=True",         "N201_Checked=False",
        "N301_Checked=False",   "N6_Checked=False",         "N602_Checked=False",
        "N7_Checked=False",     "N601_Checked=False",       "N751_Checked=False",
        "N701_Checked=False",   "N8_Checked=True",          "N9_Checked=False",
        "FOTOPath_Text=FOTO\\", "RecentEvents_Checked=True"};
    QCOMPARE(settings.mid(0, expected.size()), expected); // items added later follow

    // The next start shows the strip again.
    g_->destroyWindow();
    QVERIFY(g_->admit());
    QVERIFY(item()->isChecked());
    QVERIFY(shown());
}

void TestRecentEvents::countFromTheSettingsFile_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("count");
    QTest::newRow("missing") << QByteArray() << 6;
    QTest::newRow("three") << QByteArray("[Display]\nRecentEvents=3\n") << 3;
    QTest::newRow("most") << QByteArray("[Display]\nRecentEvents=12\n") << 12;
    QTest::newRow("too many") << QByteArray("[Display]\nRecentEvents=13\n") << 6;
    QTest::newRow("none") << QByteArray("[Display]\nRecentEvents=0\n") << 6;
    QTest::newRow("not a number") << QByteArray("[Display]\nRecentEvents=six\n") << 6;
}

void TestRecentEvents::countFromTheSettingsFile() {
    QFETCH(QByteArray, ini);
    QFETCH(int, count);
    QFile f(g_->dir->filePath("postview.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ini);
    f.close();
    QCOMPARE(recentEventsSetting(f.fileName()), count);
}

MIRTAL_TEST_MAIN(TestRecentEvents)
#include "test_recentevents.moc"
