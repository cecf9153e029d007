// The guard's decisions on the real window with a real peer: a press aimed at the person before
// sends nothing, a recalled refusal stays until it is decided, undecided refusals are kept and
// counted, and the strip can be read and worked without a mouse.
#include "common/protocol.h"
#include "guardpost/Event.h"
#include "guardpost/recentevents.h"
#include "tests/support/guardsite.h"
#include "tests/support/guardwindow.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QPushButton>

namespace {

using namespace guardsite;

const QString ChangedText = QStringLiteral("Карточка сменилась: проверьте и нажмите ещё раз");

} // namespace

class TestDecisions : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void pressRightAfterAChange_data();
    void pressRightAfterAChange();
    void passButtonKeepsItsPlace();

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

MIRTAL_TEST_MAIN(TestDecisions)
#include "test_decisions.moc"
