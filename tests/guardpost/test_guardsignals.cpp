// What tells the guard at a glance what a card means and whether the post is live: the frame
// and strip colour of every kind of status, the verdict band, the link band with the stale
// data column, the items that turn them off, and the error box that keeps off the controls.
#include "common/apperror.h"
#include "common/widgets/colours.h"
#include "common/widgets/messageboxes.h"
#include "guardpost/panel/photosignals.h"
#include "guardpost/strip/recentevents.h"
#include "tests/support/guardwindow.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

namespace {

using namespace guardsite;

// Nobody here has a photo, so the only colours painted are the window's own.
const QString SinevCard = QStringLiteral("000000010000");
const QString GuestCard = QStringLiteral("000000077777");
const QString WithdrawnCard = QStringLiteral("000000088888");
const QString UnknownCard = QStringLiteral("000000000404");

// How many pixels of the image have exactly this colour.
int pixelsOf(const QImage& image, const QColor& colour) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb wanted = colour.rgb();
    int n = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            n += (line[x] | 0xff000000) == (wanted | 0xff000000);
    }
    return n;
}

} // namespace

class TestGuardSignals : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void colourAndVerdictOfEveryKind_data();
    void colourAndVerdictOfEveryKind();
    void signalsCanBeTurnedOffAndStaySo();
    void linkBandWhileTheLinkIsDown();
    void errorBoxKeepsOffTheControls();

private:
    PhotoSignals& bands() { return g_->panel().photoSignals(); }
    QColor edge() { return g_->panel().picture()->grab().toImage().pixelColor(1, 1); }
    QPushButton* passButton() { return g_->panel().findChild<QPushButton*>("BitBtnPass"); }
    QLabel* line(const char* name) { return g_->panel().findChild<QLabel*>(name); }

    std::unique_ptr<GuardWindow> g_;
};

void TestGuardSignals::init() {
    g_ = std::make_unique<GuardWindow>(QSize());
    g_->fixture->addPerson(person(SinevCard, "Синев", "Семён", "Сергеевич"));
    FixtureDb::Person guest = person(GuestCard, "Гостева");
    guest.guest = true;
    g_->fixture->addPerson(guest);
    FixtureDb::Person withdrawn = person(WithdrawnCard, "Уволенов");
    withdrawn.deleted = true;
    g_->fixture->addPerson(withdrawn);
}

void TestGuardSignals::cleanup() {
    if (g_)
        QVERIFY2(g_->errors.isEmpty(), qPrintable(g_->errors.join(u'\n')));
    g_.reset();
}

void TestGuardSignals::colourAndVerdictOfEveryKind_data() {
    QTest::addColumn<QString>("card");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("verdict");
    const QString pass = QStringLiteral("ПРОХОД"), refusal = QStringLiteral("ОТКАЗ");
    QTest::newRow("Ok: a grant") << SinevCard << QByteArray("Ok") << colours::Lime << pass;
    QTest::newRow("No: refused") << SinevCard << QByteArray("No") << colours::Red << refusal;
    QTest::newRow("20: refused") << SinevCard << QByteArray("20") << colours::Red << refusal;
    QTest::newRow("05: card blocked") << SinevCard << QByteArray("05") << colours::Amber << refusal;
    QTest::newRow("03: neither") << SinevCard << QByteArray("03") << colours::Amber << refusal;
    QTest::newRow("ok is not Ok") << SinevCard << QByteArray("ok") << colours::Amber << refusal;
    QTest::newRow("a guest let in")
        << GuestCard << QByteArray("Ok") << colours::Lime << QStringLiteral("ГОСТЬ");
    QTest::newRow("a guest refused") << GuestCard << QByteArray("No") << colours::Red << refusal;
    QTest::newRow("unknown card") << UnknownCard << QByteArray("No") << colours::Red
                                  << QStringLiteral("КАРТА НЕ НАЙДЕНА");
    QTest::newRow("withdrawn card")
        << WithdrawnCard << QByteArray("No") << colours::Red << QStringLiteral("КАРТА ИЗЪЯТА");
    // Only a known person's grant looks granted.
    QTest::newRow("withdrawn card, Ok")
        << WithdrawnCard << QByteArray("Ok") << colours::Amber << QStringLiteral("КАРТА ИЗЪЯТА");
    QTest::newRow("unknown card, Ok")
        << UnknownCard << QByteArray("Ok") << colours::Amber << QStringLiteral("КАРТА НЕ НАЙДЕНА");
}

void TestGuardSignals::colourAndVerdictOfEveryKind() {
    QFETCH(QString, card);
    QFETCH(QByteArray, status);
    QFETCH(QColor, colour);
    QFETCH(QString, verdict);
    QVERIFY(g_->open());
    g_->window->modes().menus().recentEvents()->trigger();
    QVERIFY(!bands().verdictBand()->isVisibleTo(g_->window.get())); // nothing read yet
    QVERIFY(g_->deliver(record(123, 3, card, status.constData()) + '#'));
    QTRY_COMPARE(edge(), colour);
    QLabel* band = bands().verdictBand();
    QCOMPARE(band->text(), verdict);
    QVERIFY(band->isVisible());
    QCOMPARE(band->palette().color(QPalette::Window), colour);
    // Across the photo's foot, in letters larger than any of the data column's.
    const QRect picture = g_->panel().picture()->geometry();
    QVERIFY(picture.contains(band->geometry()));
    QVERIFY(band->geometry().bottom() >= picture.bottom() - PhotoPicture::FrameWidth - 1);
    QVERIFY(band->font().pixelSize() > 20);
    if (card == UnknownCard || card == WithdrawnCard)
        QVERIFY(line("UnknownCard")
                    ->text()
                    .endsWith(card == WithdrawnCard ? QStringLiteral("Карта изъята")
                                                    : QStringLiteral("Карта не найдена")));

    // The strip's entry in the same colour, and in neither of the other two.
    RecentEvents& strip = g_->window->recentEvents();
    QTRY_VERIFY(strip.isVisible());
    const QImage entry = strip.grab(strip.entryRect(0).adjusted(4, 4, -4, -4)).toImage();
    QTRY_VERIFY(pixelsOf(strip.grab(strip.entryRect(0).adjusted(4, 4, -4, -4)).toImage(), colour) >
                0);
    for (const QColor& other : {colours::Red, colours::Amber, colours::Yellow}) {
        if (other != colour)
            QCOMPARE(pixelsOf(entry, other), 0);
    }

    // Compact mode keeps the band, above the name line.
    g_->window->modes().menus().item("N11")->trigger(); // stays compact on a refusal
    g_->window->toggleMode();
    QVERIFY(g_->window->isCompact());
    QTRY_VERIFY(band->isVisible());
    QCOMPARE(band->text(), verdict);
    QVERIFY(g_->panel().picture()->geometry().contains(band->geometry()));
}

void TestGuardSignals::signalsCanBeTurnedOffAndStaySo() {
    QVERIFY(g_->open());
    const ModeMenus& menus = g_->window->modes().menus();
    const QList<QAction*> items = {menus.verdictFrame(), menus.linkBand(), menus.verdictBand()};
    // The last items of "Настройка", checked from the first start.
    const QList<QAction*> all = menus.settingsMenu()->actions();
    QCOMPARE(all.mid(all.size() - 3), items);
    for (QAction* a : items)
        QVERIFY(a->isCheckable() && a->isChecked());
    for (QAction* a : items)
        a->trigger();
    QVERIFY(g_->deliver(record(123, 3, SinevCard, "No") + '#'));
    QVERIFY(edge() != colours::Red);
    QVERIFY(!bands().verdictBand()->isVisibleTo(g_->window.get()));
    g_->server->close();
    g_->peer()->abort();
    QTRY_VERIFY(!g_->window->link().isConnected());
    QTRY_VERIFY(g_->panel().dataStale());
    QVERIFY(!bands().linkBand()->isVisibleTo(g_->window.get()));

    g_->answer = true;
    QVERIFY(g_->window->close());
    for (const char* key : {"VerdictFrame_Checked", "LinkBand_Checked", "VerdictBand_Checked"})
        QCOMPARE(g_->stored("MIRTAL\\Kelmar\\all", key), QStringLiteral("False"));
    g_->destroyWindow();
    QVERIFY(g_->server->listen(QHostAddress::LocalHost, 0));
    g_->fixture->setServer("127.0.0.1", g_->server->serverPort());
    QVERIFY(g_->open());
    const ModeMenus& again = g_->window->modes().menus();
    for (QAction* a : {again.verdictFrame(), again.linkBand(), again.verdictBand()})
        QVERIFY(!a->isChecked());
    QVERIFY(g_->deliver(record(123, 3, SinevCard, "No") + '#'));
    QVERIFY(!bands().verdictBand()->isVisibleTo(g_->window.get()));
    // Turned on again, the band shows what is on screen.
    again.verdictBand()->trigger();
    QVERIFY(bands().verdictBand()->isVisibleTo(g_->window.get()));
    QCOMPARE(bands().verdictBand()->text(), QStringLiteral("ОТКАЗ"));
}

void TestGuardSignals::linkBandWhileTheLinkIsDown() {
    QVERIFY(g_->open());
    QLabel* band = bands().linkBand();
    QVERIFY(!band->isVisibleTo(g_->window.get()));
    QVERIFY(g_->deliver(record(123, 3, SinevCard, "No") + '#'));
    g_->peer()->abort(); // the window dials again at once
    QTRY_VERIFY(band->isVisible());
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^НЕТ СВЯЗИ С СЕРВЕРОМ с \d\d:\d\d:\d\d$)"))
                 .match(band->text())
                 .hasMatch(),
             qPrintable(band->text()));
    QCOMPARE(band->palette().color(QPalette::Window), colours::Red);
    QVERIFY(g_->panel().picture()->geometry().contains(band->geometry()));
    QVERIFY(g_->panel().dataStale());
    QVERIFY(g_->panel().dataColumn()->graphicsEffect());
    QCOMPARE(g_->status(0), QStringLiteral("Связь закончена")); // the status bar as ever
    QTest::mouseClick(passButton(), Qt::LeftButton);
    QCOMPARE(line("PassFeedback")->text(),
             QStringLiteral("Нет связи с сервером: команда не отправлена"));
    // Compact mode keeps the band.
    g_->window->toggleMode();
    QVERIFY(g_->window->isCompact());
    QVERIFY(band->isVisible());
    g_->window->toggleMode();

    // The link comes back: band and greying go at once, and the guard is asked to press again.
    QTcpSocket* peer = g_->acceptPeer();
    QVERIFY(peer);
    QTRY_VERIFY(g_->window->link().isConnected());
    QVERIFY(!band->isVisibleTo(g_->window.get()));
    QVERIFY(!g_->panel().dataStale());
    QVERIFY(!g_->panel().dataColumn()->graphicsEffect());
    QCOMPARE(g_->status(0), QStringLiteral("Связь установлена"));
    QCOMPARE(line("PassFeedback")->text(), QStringLiteral("Связь восстановлена: нажмите ещё раз"));
    QTest::mouseClick(passButton(), Qt::LeftButton);
    QTRY_COMPARE(peer->bytesAvailable(), qint64(90));
    QVERIFY(line("PassFeedback")->text().startsWith(QStringLiteral("Команда на проход")));
}

void TestGuardSignals::errorBoxKeepsOffTheControls() {
    // A photo that cannot be read gives the box.
    g_->fixture->addPerson(person(QStringLiteral("000000066666"), "Сломанов", {}, {}, "b.jpg"));
    QFile b("FOTO/b.jpg");
    QVERIFY(b.open(QIODevice::WriteOnly));
    b.write("this is not a photo");
    b.close();
    QVERIFY(g_->open());
    installMessageBoxes();
    setErrorPresenter({}); // the real box
    auto openBoxes = [] {
        QList<QMessageBox*> boxes;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                boxes << box;
        }
        return boxes;
    };
    TFormEvent& w = *g_->window;
    QWidget* column = g_->panel().dataColumn();
    auto globalRect = [](const QWidget* x) { return QRect(x->mapToGlobal(QPoint()), x->size()); };
    auto check = [&] {
        QTRY_COMPARE(openBoxes().size(), 1);
        QMessageBox* box = openBoxes().first();
        QVERIFY(!QApplication::activeModalWidget());
        const QRect at = box->frameGeometry();
        QVERIFY2(!at.intersects(globalRect(column)) &&
                     !at.intersects(globalRect(g_->panel().passButton())),
                 qPrintable(QStringLiteral("box %1,%2 %3x%4, column %5,%6")
                                .arg(at.x())
                                .arg(at.y())
                                .arg(at.width())
                                .arg(at.height())
                                .arg(globalRect(column).x())
                                .arg(globalRect(column).y())));
        box->close();
        QTRY_COMPARE(openBoxes().size(), 0);
    };
    // Where the screen has room beside the window, and where it has none.
    for (const QPoint& corner : {QPoint(0, 0), QPoint(100, 50)}) {
        w.move(corner);
        QVERIFY(g_->deliver(record(123, 3, QStringLiteral("000000066666"), "No") + '#'));
        QVERIFY(passButton()->isVisible());
        check();
        QVERIFY(g_->deliver(record(123, 3, SinevCard, "Ok") + '#'));
    }
}

MIRTAL_TEST_MAIN(TestGuardSignals)
#include "test_guardsignals.moc"
