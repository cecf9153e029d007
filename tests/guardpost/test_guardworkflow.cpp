// What the guard sees of his own actions and of cards that need him: the pass feedback, the
// "no photo" sign, the unknown card, the granted/refused frame, the error box that does not
// hold the door, and the optional refusal sound.
#include "common/apperror.h"
#include "common/widgets/colours.h"
#include "common/widgets/messageboxes.h"
#include "guardpost/refusalsound.h"
#include "tests/support/guardwindow.h"
#include "tests/support/recordingstore.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

namespace {

using namespace guardsite;

// init() adds a person for each of these three cards, and each ends without a photo for a
// different reason.
const QString GuestCard = QStringLiteral("000000077777");   // empty Foto
const QString MissingCard = QStringLiteral("000000011111"); // Foto names no file
const QString BrokenCard = QStringLiteral("000000066666");  // Foto is not a picture
// init() adds nobody under this number, so looking it up finds no person.
const QString UnknownCard = QStringLiteral("000000000404");

// Reads the colour from the palette, not from painted pixels, so it works on a label that isn't on
// screen.
QColor textColour(const QWidget* w) {
    return w->palette().color(QPalette::WindowText);
}

} // namespace

// Qt Test calls init() and cleanup() around every test function and every data row, so each case
// starts with its own GuardWindow and no state passes from one to the next.
class TestGuardWorkflow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void passFeedbackCountsPresses();
    void passWhileLinkDownIsToldAndKeepsTheWindowOpen();
    void noPhotoSign_data();
    void noPhotoSign();
    void errorBoxDoesNotHoldTheDoor();
    void unknownCard_data();
    void unknownCard();
    void frameFollowsTheEvent();
    void refusalSoundIsAnExtraStoredItem();

private:
    // Looks the label up by its object name, so renaming it in the panel means changing the name
    // here too.
    QLabel* line(const char* name) { return g_->panel().findChild<QLabel*>(name); }
    QPushButton* passButton() { return g_->panel().findChild<QPushButton*>("BitBtnPass"); }
    // The colour of the picture's edge as painted.
    QColor edge() { return g_->panel().picture()->grab().toImage().pixelColor(1, 1); }

    // Made by init() and dropped by cleanup(); the tests reach the window, panel, server, store
    // and collected errors through it.
    std::unique_ptr<GuardWindow> g_;
};

// Runs before a test calls open(), so the people and the broken file are in place by the time a
// card arrives. A failed check here makes Qt Test skip the test function.
void TestGuardWorkflow::init() {
    g_ = std::make_unique<GuardWindow>();
    g_->fixture->addPerson(person(GuestCard, "Гостева"));
    g_->fixture->addPerson(person(MissingCard, "Безфотов", {}, {}, "nobody.jpg"));
    g_->fixture->addPerson(person(BrokenCard, "Сломанов", {}, {}, "broken.jpg"));
    // The path is relative to the current directory, and QFile doesn't create folders, so FOTO
    // must already exist. Leaving the function closes the file, which flushes the text to disk.
    QFile b("FOTO/broken.jpg");
    QVERIFY(b.open(QIODevice::WriteOnly));
    b.write("this is not a photo");
}

void TestGuardWorkflow::cleanup() {
    // Also runs after a failed check, so the window never lives on into the next test.
    g_.reset();
}

void TestGuardWorkflow::passFeedbackCountsPresses() {
    QTcpSocket* peer = g_->open();
    QVERIFY(peer);
    QVERIFY(g_->deliver(record(123, 3, IvanovCard, "No") + '#'));
    // isVisibleTo() asks whether the label would show with the window, so the answer doesn't
    // depend on the window itself being on screen.
    QVERIFY(!line("PassFeedback")->isVisibleTo(g_->window.get()));
    QTest::mouseClick(passButton(), Qt::LeftButton);
    // The time is matched by shape because the clock varies. The closing $ also rejects a "(2-й
    // раз)" ending, so a match proves that this was counted as a first press.
    const QRegularExpression sent(R"(^Команда на проход отправлена \d\d:\d\d:\d\d$)");
    QVERIFY2(sent.match(line("PassFeedback")->text()).hasMatch(),
             qPrintable(line("PassFeedback")->text()));
    QVERIFY(line("PassFeedback")->isVisibleTo(g_->window.get()));
    QCOMPARE(textColour(line("PassFeedback")), colours::Lime);
    // A second press sends again and says so.
    QTest::mouseClick(passButton(), Qt::LeftButton);
    // Each press sends 90 bytes and nothing is read from the peer here, so two presses add up to
    // 180.
    QTRY_COMPARE(peer->bytesAvailable(), qint64(180));
    QVERIFY(line("PassFeedback")->text().endsWith(QStringLiteral(" (2-й раз)")));
    // The next record starts afresh.
    QVERIFY(g_->deliver(record(123, 3, PetrovCard, "No") + '#'));
    QVERIFY(!line("PassFeedback")->isVisibleTo(g_->window.get()));
    QTest::mouseClick(passButton(), Qt::LeftButton);
    QVERIFY2(sent.match(line("PassFeedback")->text()).hasMatch(),
             qPrintable(line("PassFeedback")->text()));
}

void TestGuardWorkflow::passWhileLinkDownIsToldAndKeepsTheWindowOpen() {
    QVERIFY(g_->open());
    // Goes compact first, so that the refusal below is what opens the window and sets
    // expandedByEvent().
    g_->window->toggleMode();
    QVERIFY(g_->deliver(record(123, 3, IvanovCard, "No") + '#'));
    QTRY_VERIFY(!g_->window->isCompact());
    QVERIFY(g_->window->modes().expandedByEvent());
    // The order matters: closing the server only stops new connections, so the peer is aborted as
    // well. With the server still listening, the window could connect again before the press.
    g_->server->close(); // no reconnecting either
    g_->peer()->abort();
    QTRY_VERIFY(!g_->window->link().isConnected());
    QTest::mouseClick(passButton(), Qt::LeftButton);
    QCOMPARE(line("PassFeedback")->text(),
             QStringLiteral("Нет связи с сервером: команда не отправлена"));
    QVERIFY(line("PassFeedback")->isVisibleTo(g_->window.get()));
    QCOMPARE(textColour(line("PassFeedback")), colours::Red);
    // Nothing was sent, so the window stays open for the guard to act.
    QVERIFY(!g_->window->isCompact());
    QVERIFY(g_->window->modes().expandedByEvent());
    // The lost link is told by the red line alone, with no error reported.
    QVERIFY(g_->errors.isEmpty());
}

void TestGuardWorkflow::noPhotoSign_data() {
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("detail");
    QTest::newRow("empty Foto") << GuestCard << QString();
    QTest::newRow("missing file") << MissingCard << QString();
    // Only a file that exists but can't be decoded gives a detail; an empty or missing Foto shows
    // the plain sign.
    QTest::newRow("broken file") << BrokenCard << QStringLiteral("JPEG error #52");
}

void TestGuardWorkflow::noPhotoSign() {
    QFETCH(QString, card);
    QFETCH(QString, detail);
    QVERIFY(g_->open());
    PhotoPicture* picture = g_->panel().picture();
    // A real photo is shown first; otherwise the later check that no image is left would pass on a
    // picture that never had one.
    QVERIFY(g_->deliver(record(123, 3, IvanovCard, "Ok") + '#'));
    QTRY_VERIFY(picture->hasImage());
    QVERIFY(!picture->showsNoPhoto());
    QVERIFY(g_->deliver(record(123, 3, card, "Ok") + '#'));
    QTRY_VERIFY(picture->showsNoPhoto());
    QVERIFY(!picture->hasImage()); // never the previous person's photo
    QCOMPARE(picture->noPhotoDetail(), detail);
    // The sign is drawn in the window's colours: lime caption on dark green, no photo's red.
    const QImage shot = picture->grab().toImage();
    // The scan leaves out 8 pixels on every side because an "Ok" card also has a lime frame, which
    // would pass for the caption. Lime must match exactly in at least one pixel. Red is a range:
    // (200, 40, 40) counts, while white doesn't, its green being 255.
    bool lime = false, red = false;
    for (int y = 8; y < shot.height() - 8; ++y) {
        for (int x = 8; x < shot.width() - 8; ++x) {
            const QColor c = shot.pixelColor(x, y);
            lime = lime || c == colours::Lime;
            red = red || (c.red() > 150 && c.green() < 100);
        }
    }
    QVERIFY(lime);
    QVERIFY(!red);
    // A person with a photo replaces the sign.
    QVERIFY(g_->deliver(record(123, 3, PetrovCard, "Ok") + '#'));
    QTRY_VERIFY(picture->hasImage());
    QVERIFY(!picture->showsNoPhoto());
}

void TestGuardWorkflow::errorBoxDoesNotHoldTheDoor() {
    QTcpSocket* peer = g_->open();
    QVERIFY(peer);
    installMessageBoxes();
    setErrorPresenter({}); // the real box
    // Counts visible boxes only, since a closed box may stay among the top-level widgets until it
    // is deleted.
    auto openBoxes = [] {
        QList<QMessageBox*> boxes;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                boxes << box;
        }
        return boxes;
    };
    QVERIFY(g_->deliver(record(123, 3, BrokenCard, "No") + '#'));
    QTRY_COMPARE(openBoxes().size(), 1);
    QMessageBox* box = openBoxes().first();
    QCOMPARE(box->text(), QStringLiteral("JPEG error #52."));
    QCOMPARE(box->windowTitle(), applicationTitle());
    QCOMPARE(box->icon(), QMessageBox::Critical);
    // The box must not be modal, or it would keep the guard from the pass button pressed below.
    QVERIFY(!QApplication::activeModalWidget());

    // With the box open, a refused card arrives, is shown and is let through.
    QVERIFY(g_->deliver(record(120, 20, PetrovCard, "20") + '#'));
    QCOMPARE(g_->panel().field("Name1")->text(), QStringLiteral("Петров"));
    QTest::mouseClick(passButton(), Qt::LeftButton);
    QTRY_COMPARE(peer->bytesAvailable(), qint64(90));
    // The second message starts with the same 21 bytes as the current record, so the pass is for
    // the card now shown and not for the one whose photo failed.
    QCOMPARE(proto::splitMessages(peer->readAll()).at(1).left(21),
             g_->window->currentRecord().bytes().left(21));

    // One box at a time: another failure while it is open adds none.
    QVERIFY(g_->deliver(record(123, 3, BrokenCard, "No") + '#'));
    // A fixed wait, because the count is already 1: QTRY_COMPARE would pass at once and miss a
    // second box that opens a little later.
    QTest::qWait(50);
    QCOMPARE(openBoxes().size(), 1);
    box->close();
    QTRY_COMPARE(openBoxes().size(), 0);
    // The same failure gets a box again once the first is closed, so it is held back only while a
    // box is open.
    QVERIFY(g_->deliver(record(123, 3, BrokenCard, "No") + '#'));
    QTRY_COMPARE(openBoxes().size(), 1);
    openBoxes().first()->close();
    QTRY_COMPARE(openBoxes().size(), 0);
}

void TestGuardWorkflow::unknownCard_data() {
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("refused") << QByteArray("No") << colours::Red;
    // A card nobody holds never looks granted, whatever the reader said.
    QTest::newRow("granted") << QByteArray("Ok") << colours::Amber;
}

void TestGuardWorkflow::unknownCard() {
    QFETCH(QByteArray, status);
    QFETCH(QColor, colour);
    QVERIFY(g_->open());
    QVERIFY(g_->deliver(record(123, 3, UnknownCard, status.constData()) + '#'));
    QLabel* unknown = line("UnknownCard");
    QVERIFY(unknown->isVisibleTo(g_->window.get()));
    QCOMPARE(unknown->text(), UnknownCard + QStringLiteral("\nКарта не найдена"));
    // The colour follows the record's status, not the failed lookup: an unknown card that was
    // granted is still lime.
    QCOMPARE(textColour(unknown), colour);
    QVERIFY(g_->panel().field("Name1")->text().isEmpty());
    QVERIFY(g_->panel().picture()->showsNoPhoto());
    // The status stays the same, so only the found person can be what hides the line.
    QVERIFY(g_->deliver(record(123, 3, IvanovCard, status.constData()) + '#'));
    QVERIFY(!unknown->isVisibleTo(g_->window.get()));
    QCOMPARE(g_->panel().field("Name1")->text(), QStringLiteral("Иванов"));
}

void TestGuardWorkflow::frameFollowsTheEvent() {
    QVERIFY(g_->open());
    QVERIFY(edge() != colours::Lime && edge() != colours::Red); // no record, no frame
    QVERIFY(g_->deliver(record(123, 3, IvanovCard, "Ok") + '#'));
    QTRY_COMPARE(edge(), colours::Lime);
    QVERIFY(g_->deliver(record(123, 3, PetrovCard, "No") + '#'));
    QTRY_COMPARE(edge(), colours::Red);
    // In compact mode too ("Разворачивать: Никогда" keeps it compact on a refusal).
    g_->window->modes().menus().item("N11")->trigger();
    g_->window->toggleMode();
    QVERIFY(g_->window->isCompact());
    // This card has no photo, so the frame is also checked around the sign.
    QVERIFY(g_->deliver(record(123, 3, GuestCard, "Ok") + '#'));
    QTRY_COMPARE(edge(), colours::Lime);
    QVERIFY(g_->deliver(record(123, 3, IvanovCard, "No") + '#'));
    QTRY_COMPARE(edge(), colours::Red);
    // Still compact after the refusal, so the red edge above was painted in compact mode and not
    // by a window that had opened.
    QVERIFY(g_->window->isCompact());
}

void TestGuardWorkflow::refusalSoundIsAnExtraStoredItem() {
    int sounds = 0;
    setSoundPresenter([&sounds] { ++sounds; });
    auto recording = std::make_unique<RecordingStore>(std::move(g_->store));
    RecordingStore& store = *recording;
    g_->store = std::move(recording);
    // What closing writes, with the item as it was set.
    auto closeAndTakeWrites = [&] {
        store.writes.clear();
        if (!g_->window->close())
            return QStringList();
        QStringList settings;
        for (const QString& w : store.writes) {
            if (w.startsWith(QStringLiteral("MIRTAL\\Kelmar\\all|")))
                settings << w.mid(int(qstrlen("MIRTAL\\Kelmar\\all|")));
        }
        return settings;
    };

    QVERIFY(g_->open());
    QAction* item = g_->window->modes().menus().refusalSound();
    QCOMPARE(item->text(), QStringLiteral("Звук при отказе"));
    QVERIFY(!item->isChecked());
    QVERIFY(g_->deliver(record(123, 3, IvanovCard, "No") + '#'));
    QCOMPARE(sounds, 0);
    const QStringList off = closeAndTakeWrites();

    g_->destroyWindow();
    QVERIFY(g_->open());
    QVERIFY(!g_->window->modes().menus().refusalSound()->isChecked());
    g_->window->modes().menus().refusalSound()->trigger();
    QVERIFY(g_->deliver(record(123, 3, IvanovCard, "Ok") + '#'));
    QCOMPARE(sounds, 0);
    QVERIFY(g_->deliver(record(120, 20, PetrovCard, "20") + '#'));
    QCOMPARE(sounds, 1);
    QVERIFY(g_->deliver(record(123, 3, IvanovCard, "No") + '#'));
    QCOMPARE(sounds, 2);
    const QStringList on = closeAndTakeWrites();

    // The existing keys come first, in their order and with their values; the new items after them.
    const QStringList existing = {
        "FormVersion=1",      "N101_Checked=False", "N10_Checked=True",   "N11_Checked=False",
        "N14_Checked=True",   "N201_Checked=False", "N301_Checked=False", "N6_Checked=False",
        "N602_Checked=False", "N7_Checked=False",   "N601_Checked=False", "N751_Checked=False",
        "N701_Checked=False", "N8_Checked=True",    "N9_Checked=False",   "FOTOPath_Text=FOTO\\"};
    const QStringList added = {"RecentEvents_Checked=False"};
    // The safety signals follow, on by default.
    const QStringList safety = {"VerdictFrame_Checked=True", "LinkBand_Checked=True",
                                "VerdictBand_Checked=True"};
    QCOMPARE(off, existing + added + QStringList{"RefusalSound_Checked=False"} + safety);
    QCOMPARE(on, existing + added + QStringList{"RefusalSound_Checked=True"} + safety);

    g_->destroyWindow();
    QVERIFY(g_->open());
    QVERIFY(g_->window->modes().menus().refusalSound()->isChecked());
    setSoundPresenter({});
}

MIRTAL_TEST_MAIN(TestGuardWorkflow)
#include "test_guardworkflow.moc"
