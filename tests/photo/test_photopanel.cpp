// The cardholder panel in the real window, fed by a loopback peer: broken photos, the photo
// folder's editor and the pop-up menu over the notes.
#include "tests/support/guardwindow.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QTextEdit>
#include <QToolButton>

using namespace guardsite;

// How the guard ends typing a folder.
enum class Ending { Enter, Leave, Paste, Choose };
Q_DECLARE_METATYPE(Ending)

class TestPhotoPanel : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void brokenPhotoReportedOncePerRecord();
    void restoringTheSameFolderHidesTheEditor();
    void typedFolder_data();
    void typedFolder();
    void rightClickOnNotesShowsTheWindowsMenu();
    void photoMadeAgainWhenThePictureGrows();

private:
    std::unique_ptr<GuardWindow> g_;
    QTcpSocket* peer_ = nullptr;
};

void TestPhotoPanel::init() {
    g_ = std::make_unique<GuardWindow>();
    peer_ = g_->open();
    QVERIFY(peer_);
}

void TestPhotoPanel::cleanup() {
    peer_ = nullptr;
    g_.reset();
}

void TestPhotoPanel::brokenPhotoReportedOncePerRecord() {
    QFile junk("FOTO/ivanov.jpg");
    QVERIFY(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    junk.write("not a photo");
    junk.close();
    // Each record on its own, the box of the one before closed: every one is told once, even
    // with the same file, and someone between changes nothing.
    const QStringList cards{IvanovCard, IvanovCard, PetrovCard, IvanovCard};
    int expected = 0;
    for (int i = 0; i < cards.size(); ++i) {
        const QByteArray r =
            record(123, 3, cards[i], "No", "21.12.2026 09:00:0" + QByteArray::number(i));
        peer_->write(r + '#');
        QTRY_COMPARE(g_->shown(), r);
        if (cards[i] == IvanovCard)
            ++expected;
        QTRY_COMPARE(g_->errors.size(), expected);
        QCOMPARE(g_->panel().picture()->hasImage(), cards[i] == PetrovCard);
    }
    QCOMPARE(g_->errors, QStringList(expected, "JPEG error #52."));
}

void TestPhotoPanel::restoringTheSameFolderHidesTheEditor() {
    CardholderPanel& p = g_->panel();
    g_->window->saveSettings(); // stores FOTOPath_Text as it stands
    p.showFolderEditor();
    QVERIFY(p.findChild<FolderEditor*>("FOTOPath")->isVisible());
    g_->window->restoreSettings();
    QVERIFY(!p.findChild<FolderEditor*>("FOTOPath")->isVisible());
    QCOMPARE(p.photoFolder(), QStringLiteral("FOTO\\"));
}

void TestPhotoPanel::typedFolder_data() {
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QString>("folder");
    QTest::newRow("Enter") << Ending::Enter << "FOTO\\x\\";
    QTest::newRow("leaving the editor") << Ending::Leave << "FOTO\\x\\";
    QTest::newRow("pasting over it") << Ending::Paste << "D:\\Фото\\";
    QTest::newRow("the chooser") << Ending::Choose << QDir::toNativeSeparators("/chosen") + "\\";
}

void TestPhotoPanel::typedFolder() {
    QFETCH(Ending, ending);
    QFETCH(QString, folder);
    CardholderPanel& p = g_->panel();
    g_->window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(g_->window.get()));
    p.showFolderEditor();
    QLineEdit* edit = p.findChild<FolderEditor*>("FOTOPath")->edit();
    QTRY_VERIFY(edit->hasFocus());
    edit->end(false);
    QTest::keyClick(edit, Qt::Key_X);
    // Typing goes on: the editor stays, the folder is still the old one.
    QVERIFY(p.findChild<FolderEditor*>("FOTOPath")->isVisible());
    QCOMPARE(edit->text(), QStringLiteral("FOTO\\x"));
    QCOMPARE(p.photoFolder(), QStringLiteral("FOTO\\"));
    switch (ending) {
    case Ending::Enter:
        QTest::keyClick(edit, Qt::Key_Return);
        break;
    case Ending::Leave:
        p.findChild<QTextEdit*>("Mem1")->setFocus();
        break;
    case Ending::Paste:
        QApplication::clipboard()->setText("D:\\Фото");
        edit->selectAll();
        QTest::keySequence(edit, QKeySequence::Paste);
        break;
    case Ending::Choose:
        p.findChild<FolderEditor*>("FOTOPath")->chooseFolder = [](const QString&) {
            return QString("/chosen");
        };
        p.findChild<FolderEditor*>("FOTOPath")->chooseButton()->click();
        break;
    }
    QVERIFY(!p.findChild<FolderEditor*>("FOTOPath")->isVisible());
    QCOMPARE(p.photoFolder(), folder);
    QCOMPARE(edit->text(), folder);
}

void TestPhotoPanel::rightClickOnNotesShowsTheWindowsMenu() {
    QTextEdit* notes = g_->panel().findChild<QTextEdit*>("Mem1");
    QWidget* target = notes->viewport();
    const QPoint at(10, 10);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &click);
    QMenu* popup = g_->window->modes().menus().popupMenu();
    QTRY_VERIFY(popup->isVisible());
    for (QMenu* m : notes->findChildren<QMenu*>())
        QVERIFY2(!m->isVisible(), "the text box's own menu");
    QVERIFY(popup->actions().first()->text().startsWith(QStringLiteral("Прозрачность: ")));
    popup->close();
}

void TestPhotoPanel::photoMadeAgainWhenThePictureGrows() {
    PhotoPicture* picture = g_->panel().picture();
    QVERIFY(g_->deliver(record(123, 3, IvanovCard, "No") + '#'));
    QTRY_VERIFY(picture->hasImage());
    // Made at the size it is shown at, so painting draws it unscaled.
    QCOMPARE(picture->image().size(), picture->imageRect().size());
    const int decodes = g_->panel().photoLoader().decodeCount();
    const QSize before = picture->imageRect().size();
    g_->window->resize(g_->window->size() + QSize(300, 200));
    QTRY_VERIFY(picture->imageRect().width() > before.width());
    QTRY_COMPARE(picture->image().size(), picture->imageRect().size());
    QCOMPARE(picture->image().size(), QSize(640, 480)); // the photo's own size now fits
    QCOMPARE(g_->panel().photoLoader().decodeCount(), decodes + 1);
}

MIRTAL_TEST_MAIN(TestPhotoPanel)
#include "test_photopanel.moc"
