// The cardholder panel in the real window, fed by a loopback peer: broken photos, the photo
// folder's editor and the pop-up menu over the notes.
#include "tests/support/guardwindow.h"
#include "tests/support/patience.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QSemaphore>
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
    void photoMadeAwayNeverShownWithAnother_data();
    void photoMadeAwayNeverShownWithAnother();
    void photoFolderNotAnsweringHoldsNothingUp();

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
    QVERIFY(QTest::qWaitForWindowActive(g_->window.get(), testenv::PatienceMs));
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

void TestPhotoPanel::photoMadeAwayNeverShownWithAnother_data() {
    QTest::addColumn<QStringList>("next"); // the records after Петров's, while his decode waits
    QTest::addColumn<QString>("finally"); // the picture's colour at the end; empty: none
    QTest::addColumn<int>("decodes");     // photos made after Иванов's
    QTest::addColumn<bool>("kept");       // Петров's among them
    const QString green = "000000000301", yellow = "000000000302", none = "000000000303";
    // Петров's photo comes, is kept, and is not shown beside Иванов.
    QTest::newRow("someone held in memory") << QStringList{IvanovCard} << "red" << 1 << true;
    QTest::newRow("someone without a photo") << QStringList{none} << "" << 1 << true;
    QTest::newRow("the same person again") << QStringList{PetrovCard} << "blue" << 1 << true;
    // Another photo to make gives Петров's up, and only the newest waits: the green photo is
    // never made either.
    QTest::newRow("two more to decode") << QStringList{green, yellow} << "yellow" << 1 << false;
}

void TestPhotoPanel::photoMadeAwayNeverShownWithAnother() {
    QFETCH(QStringList, next);
    QFETCH(QString, finally);
    QFETCH(int, decodes);
    QFETCH(bool, kept);
    g_->fixture->addPerson(person("000000000301", "Зелёный", {}, {}, "green.jpg"));
    g_->fixture->addPerson(person("000000000302", "Жёлтый", {}, {}, "yellow.jpg"));
    g_->fixture->addPerson(person("000000000303", "Безфото"));
    writeJpeg("FOTO/green.jpg", Qt::green);
    writeJpeg("FOTO/yellow.jpg", Qt::yellow);
    const QHash<QString, QColor> colourOf{
        {"Иванов", Qt::red}, {"Петров", Qt::blue}, {"Зелёный", Qt::green}, {"Жёлтый", Qt::yellow}};
    CardholderPanel& p = g_->panel();
    PhotoPicture* picture = p.picture();
    // The picture shows the person on screen, or nothing.
    auto rightOrNone = [&] {
        if (!picture->hasImage())
            return true;
        const QColor want = colourOf.value(p.field("Name1")->text());
        const QColor got = picture->image().pixelColor(10, 10);
        return want.isValid() && std::abs(got.red() - want.red()) < 40 &&
               std::abs(got.green() - want.green()) < 40 && std::abs(got.blue() - want.blue()) < 40;
    };
    QVERIFY(g_->deliver(record(123, 3, IvanovCard, "Ok") + '#'));
    QTRY_VERIFY(picture->hasImage());
    const int before = p.photoLoader().decodeCount();

    // Петров's decode is held once it has begun.
    // Shared with the worker's thread, which may still be leaving the hook when the test ends.
    auto begun = std::make_shared<QSemaphore>();
    auto gate = std::make_shared<QSemaphore>();
    p.photoWorker().setBeforeRead([begun, gate] {
        begun->release();
        gate->acquire();
    });
    auto open = qScopeGuard([&] {
        p.photoWorker().setBeforeRead({});
        gate->release(100);
    });
    QVERIFY(g_->deliver(record(123, 3, PetrovCard, "Ok") + '#'));
    QVERIFY(begun->tryAcquire(1, 5000));
    QCOMPARE(p.field("Name1")->text(), QStringLiteral("Петров"));
    QVERIFY(p.awaitsPhoto());
    QVERIFY(!picture->hasImage()); // not Иванов's beside Петров's name
    for (const QString& card : next) {
        QVERIFY(g_->deliver(record(123, 3, card, "Ok") + '#'));
        QVERIFY(rightOrNone());
    }
    gate->release(100);
    QTRY_COMPARE(p.photoWorker().outstanding(), 0);
    QVERIFY(!p.awaitsPhoto());
    QVERIFY(rightOrNone());
    QCOMPARE(picture->hasImage(), !finally.isEmpty());
    if (!finally.isEmpty())
        QVERIFY(rightOrNone() && colourOf.value(p.field("Name1")->text()) == QColor(finally));
    QCOMPARE(p.photoLoader().decodeCount() - before, decodes);
    QVERIFY(g_->errors.isEmpty());

    // A photo made was kept, wherever it was shown: Петров comes back from memory then.
    QVERIFY(g_->deliver(record(123, 3, PetrovCard, "Ok") + '#'));
    QCOMPARE(p.awaitsPhoto(), !kept);
    QTRY_VERIFY(picture->hasImage());
    QVERIFY(rightOrNone());
    QCOMPARE(p.photoLoader().decodeCount() - before, decodes + (kept ? 0 : 1));
}

void TestPhotoPanel::photoFolderNotAnsweringHoldsNothingUp() {
    CardholderPanel& p = g_->panel();
    PhotoPicture* picture = p.picture();
    QVERIFY(g_->deliver(record(123, 3, IvanovCard, "Ok") + '#'));
    QTRY_VERIFY(picture->hasImage());

    // The folder stops answering, as a dead share does: a look at a file hangs until let go.
    auto looks = std::make_shared<QAtomicInt>(0);
    auto gate = std::make_shared<QSemaphore>();
    p.pathProbe().setBeforeLook([looks, gate] {
        looks->ref();
        gate->acquire();
    });
    auto open = qScopeGuard([&] {
        p.pathProbe().setBeforeLook({});
        gate->release(100);
    });
    QVERIFY(g_->deliver(record(123, 3, PetrovCard, "Ok") + '#'));
    QCOMPARE(p.field("Name1")->text(), QStringLiteral("Петров"));
    QVERIFY(p.pathProbe().hanging());
    QVERIFY(!picture->hasImage()); // not Иванов's beside Петров's name
    QVERIFY(!p.awaitsPhoto());
    QTRY_COMPARE(g_->errors.size(), 1);
    QVERIFY2(g_->errors[0].contains("The photo folder does not answer"), qPrintable(g_->errors[0]));

    // The next people wait for nothing, and the fault is told once: a photo in memory is not
    // shown either, for the file cannot be seen to be the same.
    for (const QString& card : {IvanovCard, PetrovCard}) {
        QVERIFY(g_->deliver(record(123, 3, card, "Ok") + '#'));
        QVERIFY(!picture->hasImage());
    }
    QTest::qWait(20);
    QCOMPARE(int(*looks), 1);
    QCOMPARE(g_->errors.size(), 1);

    // It answers again: the person on screen gets the photo.
    gate->release(100);
    QTRY_VERIFY(picture->hasImage());
    QVERIFY(!p.pathProbe().hanging());
    QCOMPARE(picture->image().pixelColor(10, 10).blue() > 200, true); // Петров's
    QCOMPARE(g_->errors.size(), 1);
}

MIRTAL_TEST_MAIN(TestPhotoPanel)
#include "test_photopanel.moc"
