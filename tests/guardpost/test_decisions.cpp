// The guard's decisions on the real window with a real peer: a press aimed at the person before
// sends nothing, a recalled refusal stays until it is decided, undecided refusals are kept and
// counted, and the strip can be read and worked without a mouse.
#include "common/protocol.h"
#include "guardpost/Event.h"
#include "guardpost/refusalsound.h"
#include "guardpost/strip/recentevents.h"
#include "tests/support/guardsite.h"
#include "tests/support/guardwindow.h"
#include "tests/support/testenv.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>

namespace {

using namespace guardsite;

const QString ChangedText = QStringLiteral("Карточка сменилась: проверьте и нажмите ещё раз");
const QString UnknownCard = QStringLiteral("000000000404");
const QByteArray Refused = record(123, 3, IvanovCard, "No", "21.12.2026 09:00:00");
const QByteArray Granted = record(123, 3, PetrovCard, "Ok", "21.12.2026 09:00:05");
const QByteArray NewRefusal = record(120, 20, UnknownCard, "20", "21.12.2026 09:00:09");

} // namespace

class TestDecisions : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void pressRightAfterAChange_data();
    void pressRightAfterAChange();
    void passButtonKeepsItsPlace();
    void recallHeldUntilDecided_data();
    void recallHeldUntilDecided();
    void undecidedRefusalsKeptAndCounted();
    void stripIsAccessible();

private:
    QPushButton* passButton() const {
        return g_->panel().findChild<QPushButton*>(QStringLiteral("BitBtnPass"));
    }
    QString feedback() const {
        return g_->panel().findChild<QLabel*>(QStringLiteral("PassFeedback"))->text();
    }
    // The pass command's two messages, once they have come.
    QList<QByteArray> sentCommand() {
        if (!QTest::qWaitFor([this] { return g_->peer()->bytesAvailable() >= 90; }, 5000))
            return {};
        return proto::splitMessages(g_->peer()->read(90));
    }

    RecentEvents* strip() const { return &g_->window->recentEvents(); }
    // The strip on, a refusal replaced on the panel by a granted card, and the refusal
    // brought back with a click.
    bool recallTheRefusal() {
        if (!g_->open())
            return false;
        g_->window->modes().menus().recentEvents()->trigger();
        if (!g_->deliver(Refused + '#' + Granted + '#'))
            return false;
        QTest::mouseClick(strip(), Qt::LeftButton, {}, strip()->entryRect(1).center());
        return g_->window->currentRecord().bytes() == Refused && g_->window->holdsRecall();
    }
    // "Не пускать" from the entry's context menu, as the guard chooses it.
    bool dismissFromMenu(int index) {
        const QPoint at = strip()->entryRect(index).center();
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, strip()->mapToGlobal(at));
        QCoreApplication::sendEvent(strip(), &menu);
        QMenu* popup = strip()->findChild<QMenu*>();
        if (!popup || popup->actions().size() != 1 ||
            popup->actions()[0]->text() != QStringLiteral("Не пускать"))
            return false;
        popup->actions()[0]->trigger();
        popup->close();
        return true;
    }

    std::unique_ptr<GuardWindow> g_;
};

void TestDecisions::init() {
    g_ = std::make_unique<GuardWindow>();
}

void TestDecisions::cleanup() {
    g_.reset();
}

void TestDecisions::pressRightAfterAChange_data() {
    QTest::addColumn<qint64>("after");
    QTest::addColumn<bool>("sent");
    QTest::newRow("at once") << qint64(0) << false;
    QTest::newRow("just short") << qint64(499) << false;
    QTest::newRow("half a second") << qint64(500) << true;
}

void TestDecisions::pressRightAfterAChange() {
    QFETCH(qint64, after);
    QFETCH(bool, sent);
    QVERIFY(g_->open());
    const QByteArray first = record(123, 3, IvanovCard, "No", "21.12.2026 09:00:00");
    const QByteArray second = record(123, 3, PetrovCard, "No", "21.12.2026 09:00:01");
    QVERIFY(g_->deliver(first + '#'));
    // The guard aims at Иванов; Петров's card comes just before the click lands.
    QVERIFY(g_->deliver(second + '#', false));
    g_->look(after);
    QTest::mouseClick(passButton(), Qt::LeftButton);
    if (!sent) {
        QCOMPARE(feedback(), ChangedText);
        // Nothing went out: the next press, after a look, is the first command on the wire.
        g_->look();
        QTest::mouseClick(passButton(), Qt::LeftButton);
    }
    const QList<QByteArray> command = sentCommand();
    QCOMPARE(command.size(), 2);
    QCOMPARE(command[1].left(25), second.left(22) + "02 ");
    QVERIFY2(feedback().startsWith(QStringLiteral("Команда на проход отправлена ")) &&
                 !feedback().contains(QStringLiteral("-й раз")),
             qPrintable(feedback()));
}

void TestDecisions::passButtonKeepsItsPlace() {
    FixtureDb::Person longName =
        person(QStringLiteral("000000050001"), QStringLiteral("Константинопольский-Задунайский"),
               QStringLiteral("Александра"), QStringLiteral("Вячеславовна"));
    longName.otdel = QStringLiteral("Отдел");
    FixtureDb::Person wrapping = person(QStringLiteral("000000050002"), QStringLiteral("Ли"));
    wrapping.otdel = QStringLiteral("Управление капитального строительства и эксплуатации зданий "
                                    "и сооружений головного предприятия");
    wrapping.work = QStringLiteral("Ведущий инженер по технической эксплуатации инженерных систем "
                                   "и оборудования зданий");
    g_->fixture->addPerson(longName);
    g_->fixture->addPerson(wrapping);
    QVERIFY(g_->open());
    const QList<QPair<QString, QByteArray>> records = {
        {IvanovCard, "No"},    {longName.card, "No"},
        {wrapping.card, "20"}, {QStringLiteral("000000000404"), "No"},
        {PetrovCard, "20"},
    };
    QRect first;
    for (const auto& [card, status] : records) {
        QVERIFY(g_->deliver(record(123, 3, card, status.constData()) + '#'));
        QTRY_VERIFY(passButton()->isVisibleTo(g_->window.get()));
        QCoreApplication::sendPostedEvents(); // the layout settles
        const QRect at(passButton()->mapTo(g_->window.get(), QPoint()), passButton()->size());
        if (first.isNull())
            first = at;
        QCOMPARE(at, first);
    }
    // What did not fit whole is in the tool tip.
    QVERIFY(g_->deliver(record(123, 3, wrapping.card, "No") + '#'));
    QCOMPARE(g_->panel().field("Otdel")->toolTip(), wrapping.otdel);
    QVERIFY(g_->panel().field("Otdel")->text() != wrapping.otdel);
    QVERIFY(g_->deliver(record(123, 3, IvanovCard, "No") + '#'));
    QVERIFY(g_->panel().field("Otdel")->toolTip().isEmpty());
}

void TestDecisions::recallHeldUntilDecided_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("pass") << "pass";
    QTest::newRow("menu") << "menu";
    QTest::newRow("Esc") << "Esc";
    QTest::newRow("button") << "button";
    QTest::newRow("left alone") << "left alone";
}

void TestDecisions::recallHeldUntilDecided() {
    QFETCH(QString, how);
    QVERIFY(recallTheRefusal());
    // A new refusal comes while the guard looks: the strip takes it, the panel keeps Иванов.
    QVERIFY(g_->deliver(NewRefusal + '#'));
    QCOMPARE(g_->window->currentRecord().bytes(), Refused);
    QCOMPARE(g_->panel().field("Name1")->text(), QStringLiteral("Иванов"));
    QCOMPARE(strip()->record(0).bytes(), NewRefusal);
    QVERIFY(strip()->entries()[0].blinking);
    QCOMPARE(strip()->current(), 2);
    QVERIFY(g_->window->holdsRecall());

    if (how == "pass") {
        QTest::mouseClick(passButton(), Qt::LeftButton);
        const QList<QByteArray> command = sentCommand();
        QCOMPARE(command.size(), 2);
        QCOMPARE(command[1].left(25), Refused.left(22) + "02 ");
        QVERIFY(strip()->entries()[2].passed);
    } else if (how == "menu") {
        QVERIFY(dismissFromMenu(2));
    } else if (how == "Esc") {
        QTest::keyClick(g_->window.get(), Qt::Key_Escape);
    } else if (how == "button") {
        auto* dismiss = g_->panel().findChild<QPushButton*>(QStringLiteral("BitBtnDismiss"));
        QVERIFY(dismiss->isVisibleTo(g_->window.get()));
        QCOMPARE(dismiss->text(), QStringLiteral("Не пускать"));
        QTest::mouseClick(dismiss, Qt::LeftButton);
    } else {
        // A touch keeps it; twenty seconds untouched let it go.
        g_->look(TFormEvent::HoldMs - 1000);
        QTest::mouseClick(g_->panel().field("Name1"), Qt::LeftButton);
        g_->look(TFormEvent::HoldMs - 1000);
        g_->window->decisionTick();
        QVERIFY(g_->window->holdsRecall());
        g_->look(1000);
    }
    QTRY_VERIFY(!g_->window->holdsRecall());
    QVERIFY(!strip()->entries()[0].blinking);
    if (how == "pass") {
        // Let through: the panel stays on him until the next card.
        QCOMPARE(g_->window->currentRecord().bytes(), Refused);
        return;
    }
    QCOMPARE(strip()->entries()[2].dismissed, how != "left alone");
    // The panel is live again, on the newest card; a press at once is not taken for it.
    QCOMPARE(g_->window->currentRecord().bytes(), NewRefusal);
    QCOMPARE(strip()->current(), 0);
    QTest::mouseClick(passButton(), Qt::LeftButton);
    QCOMPARE(feedback(), ChangedText);
    QCOMPARE(g_->peer()->bytesAvailable(), qint64(0));
}

void TestDecisions::undecidedRefusalsKeptAndCounted() {
    int tones = 0;
    setSoundPresenter([&tones] { ++tones; });
    auto quiet = qScopeGuard([] { setSoundPresenter({}); });
    QVERIFY(g_->open());
    g_->window->modes().menus().recentEvents()->trigger();
    g_->window->modes().menus().refusalSound()->trigger();
    QLabel* count = strip()->countLabel();
    QVERIFY(!count->isVisibleTo(g_->window.get()));
    QVERIFY(g_->deliver(Refused + '#'));
    QCOMPARE(tones, 1);
    QVERIFY(count->isVisibleTo(g_->window.get()));
    QCOMPARE(count->text(), QStringLiteral("Отказов без решения: 1"));
    // Twice the strip's length of granted cards after it: the refusal keeps its place.
    QByteArray granted;
    for (int i = 0; i < 2 * RecentEvents::DefaultCapacity; ++i)
        granted += record(123, 3, PetrovCard, "Ok",
                          QByteArray("21.12.2026 09:01:") + QByteArray::number(10 + i)) +
                   '#';
    QVERIFY(g_->deliver(granted));
    QCOMPARE(int(strip()->entries().size()), RecentEvents::DefaultCapacity);
    QCOMPARE(strip()->entries().back().record.bytes(), Refused);
    QVERIFY(strip()->entries().back().undecided());
    QCOMPARE(tones, 1);
    // The tone comes again while it waits.
    g_->look(TFormEvent::ToneRepeatMs);
    QTRY_COMPARE(tones, 2);
    QVERIFY(g_->deliver(NewRefusal + '#'));
    QCOMPARE(tones, 3);
    QCOMPARE(count->text(), QStringLiteral("Отказов без решения: 2"));

    // Decided, one from its menu and one on the panel with Esc: no count, no tone.
    QVERIFY(dismissFromMenu(RecentEvents::DefaultCapacity - 1));
    QCOMPARE(count->text(), QStringLiteral("Отказов без решения: 1"));
    QVERIFY(!strip()->entries().back().undecided());
    QTest::keyClick(g_->window.get(), Qt::Key_Escape);
    QVERIFY(strip()->entries()[0].dismissed);
    QVERIFY(!count->isVisibleTo(g_->window.get()));
    QVERIFY(feedback().startsWith(QStringLiteral("Решение: не пускать ")));
    g_->look(TFormEvent::ToneRepeatMs);
    g_->window->decisionTick();
    QCOMPARE(tones, 3);
    // A decided refusal makes room like any other.
    QVERIFY(g_->deliver(granted));
    QVERIFY(std::none_of(strip()->entries().begin(), strip()->entries().end(),
                         [](const RecentEvents::Entry& e) { return e.refused; }));
}

void TestDecisions::stripIsAccessible() {
    QVERIFY(recallTheRefusal());
    QTRY_VERIFY(!strip()->entries()[1].lookupDue);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(strip());
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->childCount(), 3);
    QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("Отказов без решения: 1"));
    QCOMPARE(list->child(1)->text(QAccessible::Name),
             QStringLiteral("Петров, 09:00:05, Проход разрешен"));
    QCOMPARE(list->child(2)->text(QAccessible::Name),
             QStringLiteral("Иванов, 09:00:00, Карта заблокирована"));
    QCOMPARE(list->child(2)->role(), QAccessible::ListItem);
    QVERIFY(list->child(2)->state().selected); // on the panel

    // Tab reaches the strip; the arrow keys go along it; Enter brings the entry back.
    g_->window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(g_->window.get()));
    QTest::keyClick(g_->window.get(), Qt::Key_Escape); // Иванов: not let in
    QTRY_COMPARE(g_->window->currentRecord().bytes(), Granted);
    QCOMPARE(list->childCount(), 2); // no count now
    strip()->clearFocus();           // the click gave it the focus
    QTest::keyClick(g_->window.get(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), strip());
    QVERIFY(list->child(0)->state().focused);
    QTest::keyClick(strip(), Qt::Key_Right);
    QVERIFY(list->child(1)->state().focused);
    QVERIFY(!list->child(0)->state().focused);
    QTest::keyClick(strip(), Qt::Key_Return);
    QTRY_COMPARE(g_->window->currentRecord().bytes(), Refused);
    QVERIFY(!g_->window->holdsRecall()); // decided already
    // Pressed as automation does.
    QAccessibleActionInterface* press = list->child(0)->actionInterface();
    QVERIFY(press);
    press->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(g_->window->currentRecord().bytes(), Granted);
}

MIRTAL_TEST_MAIN(TestDecisions)
#include "test_decisions.moc"
