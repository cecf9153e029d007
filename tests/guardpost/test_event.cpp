// The guard post's main window driven as a guard sees it: records from a test peer on
// loopback, the panel, the pass button, the display modes, start-up and closing.
#include "common/MyLib.h"
#include "common/apperror.h"
#include "common/link/serverlink.h"
#include "guardpost/Event.h"
#include "guardpost/LoginA.h"
#include "guardpost/db/database.h"
#include "guardpost/db/views.h"
#include "tests/support/fixturedb.h"
#include "tests/support/guardsite.h"
#include "tests/support/guardwindow.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QFile>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>
#include <QToolButton>

namespace {

using namespace guardsite;

// Card numbers are twelve characters, the width that mid(9, 12) cuts out of a record. The three
// cards stand for different photo cases: an empty photo name, a file whose bytes are no JPEG, and
// a name with no file behind it.
const QString GuestCard = QStringLiteral("000000077777");
const QString BrokenCard = QStringLiteral("000000066666");
const QString NoPhotoCard = QStringLiteral("000000011111");

// Returns the record without its closing '#', so that tests can compare it with
// currentRecord().bytes(); callers append the '#' when they deliver it. The fixed default time
// lets a test check the shown event time exactly.
QByteArray rec(int device, int code, const QString& card, const char* status,
               const char* time = "21.12.2026 08:15:00") {
    return record(device, code, card, status, time);
}

// Builds the text that a stored NormPos is compared with: left, top, right, bottom. QRect::right()
// and bottom() name the last pixel inside, hence the + 1. A 622 x 612 frame at 209,121 gives
// "209,121,831,733".
QString normPos(const QRect& frame) {
    return QString("%1,%2,%3,%4")
        .arg(frame.left())
        .arg(frame.top())
        .arg(frame.right() + 1)
        .arg(frame.bottom() + 1);
}

} // namespace

// Qt Test runs init() and cleanup() around every test function and every data row, so no window,
// database or stored setting carries over from one case to the next. A test first calls make()
// with the program's arguments, then delivers records and looks at the window.
class TestEvent : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void foreignDeviceChangesNothing();
    void statuses_data();
    void statuses();
    void twoRecordsInOneChunkEndOnTheSecond();
    void passCommandUsesTheCurrentRecord();
    void passButtonDoesNothingWhileClosing();
    void panelFields();
    void captionsOnlyWhenTheyCaptionSomething_data();
    void captionsOnlyWhenTheyCaptionSomething();
    void photoShownAndCleared_data();
    void photoShownAndCleared();
    void brokenPhotoNeverLeavesAWrongPhoto();
    void secondRefreshCostsNoDecode();
    void linesFitTheirTextsWhenPeopleComeBack();
    void folderEditorRules();

    void firstRunKeepsDesignLayout();
    void expandOnDeniedAndBackAfterPass();
    void neverDoesNotDropEarlierStayOnTop();
    void transparencyOnlyInCompactMode();
    void settingsLiveUnderThePostsSubKeys();
    void closingInCompactSavesFromFullMode();
    void answeringNoKeepsEverything();
    void refusedStartWritesNothing_data();
    void refusedStartWritesNothing();
    void oneArgumentMatchingNoPostUsesFirstPost();
    void errorInCreationIsShownAndWindowGoesOn();

private:
    // Owns the whole stand: the database fixture, the loopback server, the folder, the window and
    // the lists of errors, messages and questions the tests read. Pointers taken from it, such as
    // the panel, end with it in cleanup().
    std::unique_ptr<GuardWindow> g_;
};

// Fills the database and the photo folder before a test opens its window. Several tests count on a
// particular gap or oddity in one of these people, so a change to a row here can empty a test of
// its meaning without failing it.
void TestEvent::init() {
    g_ = std::make_unique<GuardWindow>(QSize());
    FixtureDb& f = *g_->fixture;
    // A guard whose password is right but whose access level is 2, for the start that must be
    // refused in spite of a matching password.
    FixtureDb::Person chief = person("000000088888", "Главный", "Охранник", "Петрович");
    chief.userPass = "2222";
    chief.dostup = 2;
    f.addPerson(chief);
    // Has every field the captions depend on, which makes this card both the full case for the
    // panel and the one delivered first when a test must show that something gets cleared.
    FixtureDb::Person ivanov = person(IvanovCard, "Иванов", "Иван", "Иванович", "ivanov.jpg");
    ivanov.otdel = "Бухгалтерия";
    ivanov.work = "Главный бухгалтер";
    ivanov.pasportS = "45 03";
    ivanov.pasportN = "123456";
    ivanov.transpMark = "Лада Веста";
    ivanov.transpNum = "А123ВС 77";
    // The escapes are bytes of code page 1251. After \b0 the first space only ends the control
    // word and the second is text, which gives the blank between the two words; \par leaves a line
    // end that panelFields() trims away.
    ivanov.mem1 = "{\\rtf1\\ansi\\ansicpg1251 \\b \\'cf\\'f0\\'ee\\'ef\\'f3\\'f1\\'ea\\b0  "
                  "\\'e4\\'ee 31.12\\par }";
    f.addPerson(ivanov);
    FixtureDb::Person petrov = person(PetrovCard, "Петров", "Пётр", "Петрович", "petrov.jpg");
    // A number with no series, and a vehicle mark of blanks alone: the captions must treat the
    // blanks as nothing to caption.
    petrov.pasportN = "777777";
    petrov.transpMark = "   ";
    f.addPerson(petrov);
    FixtureDb::Person guest = person(GuestCard, "Гостева", "Анна", "", "");
    guest.guest = true;
    f.addPerson(guest);
    FixtureDb::Person broken = person(BrokenCard, "Сломанов", "Фото", "", "broken.jpg");
    f.addPerson(broken);
    // No file of this name is written. Unlike broken.jpg, which exists and cannot be decoded, this
    // must leave the picture empty without an error.
    FixtureDb::Person missing = person(NoPhotoCard, "Безфотов", "Нет", "", "nobody.jpg");
    f.addPerson(missing);
    FixtureDb::Person gone = person("000000022222", "Уволенный", "", "", "");
    // A withdrawn row still in the table: a lookup by its card has to come back as blank as one
    // for an unknown card.
    gone.deleted = true;
    f.addPerson(gone);
    // One plain red and one plain blue photo, so a single pixel tells whose picture is shown. The
    // tests ask for a channel above 200, not for an exact colour, since JPEG is lossy.
    writeJpeg("FOTO/ivanov.jpg", Qt::red);
    writeJpeg("FOTO/petrov.jpg", Qt::blue, QSize(640, 480));
    QFile b("FOTO/broken.jpg");
    QVERIFY(b.open(QIODevice::WriteOnly));
    b.write("this is not a photo");
    b.close();
}

// Destroys the stand here and not through the assignment in init(), which would build the new one
// while the old one was still alive.
void TestEvent::cleanup() {
    g_.reset();
}

// ---- card events ---------------------------------------------------------------------------

void TestEvent::foreignDeviceChangesNothing() {
    g_->make({"all", "1111"});
    QVERIFY(g_->deliver(rec(555, 5, IvanovCard, "No") + '#'));
    QVERIFY(g_->window->currentRecord().isEmpty());
    QVERIFY(g_->window->panel().findChild<QLabel*>("EventTime")->text().isEmpty());
    QVERIFY(g_->window->panel().field("Name1")->text().isEmpty());
    QVERIFY(
        !g_->window->panel().findChild<QPushButton*>("BitBtnPass")->isVisibleTo(g_->window.get()));
    // No record yet: no event or checkpoint is named, though their views stand on first rows.
    QCOMPARE(g_->window->panel().findChild<QLabel*>("EventName")->text(), QString());
    QCOMPARE(g_->window->panel().findChild<QLabel*>("Checkpoint")->text(), QString());
}

// Device and code choose the checkpoint's name, the status chooses the event's name and whether a
// pass is offered. "No" and "20" offer it; "05" stands for the remaining statuses, which are a
// refusal without a pass button.
void TestEvent::statuses_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("eventName");
    QTest::addColumn<bool>("pass");
    QTest::addColumn<QString>("checkpoint");
    QTest::newRow("Ok") << rec(123, 3, IvanovCard, "Ok") << "Проход разрешен" << false
                        << "Проходная 1";
    QTest::newRow("No") << rec(123, 3, IvanovCard, "No") << "Карта заблокирована" << true
                        << "Проходная 1";
    QTest::newRow("20") << rec(120, 20, IvanovCard, "20") << "Повторный проход" << true
                        << "Проходная 2";
    QTest::newRow("other") << rec(123, 13, IvanovCard, "05") << "Нет прав доступа" << false
                           << "Проходная 1";
}

// Follows one record through to the panel. Waiting for the event's name comes first; the other
// labels are then compared at once.
void TestEvent::statuses() {
    QFETCH(QByteArray, record);
    QFETCH(QString, eventName);
    QFETCH(bool, pass);
    QFETCH(QString, checkpoint);
    g_->make({"all", "1111"});
    QVERIFY(g_->deliver(record + '#'));
    CardholderPanel& p = g_->window->panel();
    QTRY_COMPARE(p.findChild<QLabel*>("EventName")->text(), eventName);
    QCOMPARE(g_->window->currentRecord().bytes(), record);
    QCOMPARE(p.findChild<QLabel*>("EventTime")->text(), QStringLiteral("21.12.2026 08:15:00"));
    QCOMPARE(p.findChild<QPushButton*>("BitBtnPass")->isVisibleTo(g_->window.get()), pass);
    // The trailing blanks are part of the caption, so the comparison does not trim.
    QCOMPARE(p.findChild<QPushButton*>("BitBtnPass")->text(), QStringLiteral("Пустить   "));
    const QColor colour = p.findChild<QLabel*>("EventName")->palette().color(QPalette::WindowText);
    // Red goes together with the pass button, yellow with its absence, also for the refusal in the
    // "other" row.
    QCOMPARE(colour, pass ? QColor(255, 0, 0) : QColor(255, 255, 0));
    QCOMPARE(p.findChild<QLabel*>("Checkpoint")->text(), checkpoint);
}

// The two records differ in person, checkpoint and second, so each check below would notice a
// panel that mixed parts of the first with the second.
void TestEvent::twoRecordsInOneChunkEndOnTheSecond() {
    g_->make({"all", "1111"});
    const QByteArray first = rec(123, 3, IvanovCard, "No", "21.12.2026 08:00:00");
    const QByteArray second = rec(120, 20, PetrovCard, "Ok", "21.12.2026 08:00:01");
    QVERIFY(g_->deliver(first + '#' + second + '#'));
    QTRY_COMPARE(g_->window->currentRecord().bytes(), second);
    QCOMPARE(g_->window->panel().field("Name1")->text(), QStringLiteral("Петров"));
    QCOMPARE(g_->window->panel().findChild<QLabel*>("Checkpoint")->text(),
             QStringLiteral("Проходная 2"));
    QCOMPARE(g_->window->panel().findChild<QLabel*>("EventTime")->text(),
             QStringLiteral("21.12.2026 08:00:01"));
}

// Checks the bytes sent when the guard lets someone through, and that they are built from the
// record on screen even after a record of another post has come in.
void TestEvent::passCommandUsesTheCurrentRecord() {
    g_->make({"all", "1111"});
    const QByteArray refused = rec(123, 3, IvanovCard, "No");
    QVERIFY(g_->deliver(refused + '#'));
    QTRY_VERIFY(
        g_->window->panel().findChild<QPushButton*>("BitBtnPass")->isVisibleTo(g_->window.get()));
    // Records of other posts arrive meanwhile; the command is for the one on screen.
    QVERIFY(g_->deliver(rec(555, 5, PetrovCard, "No") + '#'));
    // Taken before the click, as the lower bound for the time stamps in the command.
    const QDateTime before = QDateTime::currentDateTime();
    QTest::mouseClick(g_->window->panel().findChild<QPushButton*>("BitBtnPass"), Qt::LeftButton);
    // Two messages of 44 characters, each with its '#': 2 * 45 = 90.
    QTRY_COMPARE(g_->peer()->bytesAvailable(), qint64(90));
    // Emptying the socket here matters for the end of the test: the second press must bring 90
    // fresh bytes, not add to these.
    const QByteArray sent = g_->peer()->readAll();
    const QList<QByteArray> pieces = proto::splitMessages(sent);
    QCOMPARE(pieces.size(), 2);
    const QRegularExpression time(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d$)");
    // The first message keeps the record's first 9 characters, puts the guard's card where the
    // cardholder's was and sets status 10: 9 + 12 + 4 = 25 characters before the time.
    QCOMPARE(pieces[0].left(25), refused.left(9) + GuardCard.toLatin1() + " 10 ");
    // The second keeps 22 characters, that is the same 9, the cardholder's own card and the blank
    // after it, and changes the status to 02.
    QCOMPARE(pieces[1].left(25), refused.left(22) + "02 ");
    for (const QByteArray& p : pieces) {
        QCOMPARE(p.size(), 44);
        QVERIFY2(time.match(QString::fromLatin1(p.mid(25))).hasMatch(), p.constData());
        const QDateTime at =
            QDateTime::fromString(QString::fromLatin1(p.mid(25)), "dd.MM.yyyy hh:mm:ss");
        // The stamp has whole seconds, so it may read up to a second earlier than the moment
        // before the click; two seconds the other way allow for a slow machine.
        QVERIFY(at.secsTo(before) <= 1 && before.secsTo(at) <= 2);
    }
    // The button stays, and pressing it again sends again.
    QVERIFY(
        g_->window->panel().findChild<QPushButton*>("BitBtnPass")->isVisibleTo(g_->window.get()));
    QTest::mouseClick(g_->window->panel().findChild<QPushButton*>("BitBtnPass"), Qt::LeftButton);
    QTRY_COMPARE(g_->peer()->bytesAvailable(), qint64(90));
}

// A window on its way out is disabled, and a pass must not leave it in that state.
void TestEvent::passButtonDoesNothingWhileClosing() {
    g_->make({"all", "1111"});
    QVERIFY(g_->deliver(rec(123, 3, IvanovCard, "No") + '#'));
    QTRY_VERIFY(!g_->window->currentRecord().isEmpty());
    g_->window->setEnabled(false);
    // Called directly, because a disabled window would swallow a mouse click and the check inside
    // grantPass() would not be reached.
    g_->window->grantPass();
    // There is no event to wait for when nothing should happen; the pause gives a command sent by
    // mistake time to arrive.
    QTest::qWait(50);
    QCOMPARE(g_->peer()->bytesAvailable(), qint64(0));
}

// ---- the panel -----------------------------------------------------------------------------

void TestEvent::panelFields() {
    g_->make({"all", "1111"});
    QVERIFY(g_->deliver(rec(123, 3, IvanovCard, "No") + '#'));
    CardholderPanel& p = g_->window->panel();
    QTRY_COMPARE(p.field("Name1")->text(), QStringLiteral("Иванов"));
    QCOMPARE(p.field("Name2")->text(), QStringLiteral("Иван"));
    QCOMPARE(p.field("Name3")->text(), QStringLiteral("Иванович"));
    QCOMPARE(p.field("Otdel")->text(), QStringLiteral("Бухгалтерия"));
    QCOMPARE(p.field("Work")->text(), QStringLiteral("Главный бухгалтер"));
    QCOMPARE(p.field("PasportS")->text(), QStringLiteral("45 03"));
    QCOMPARE(p.field("TranspNum")->text(), QStringLiteral("А123ВС 77"));
    QCOMPARE(p.findChild<QTextEdit*>("Mem1")->toPlainText().trimmed(),
             QStringLiteral("Пропуск до 31.12"));
    // Empty for an employee; the visitor further down must turn the same label on.
    QCOMPARE(p.findChild<QLabel*>("Guest")->text(), QString());
    QCOMPARE(p.findChild<QLabel*>("NameLine")->text(), QStringLiteral("Иванов"));
    QCOMPARE(g_->status(1), QStringLiteral("Сидоров Пётр Ильич"));
    QCOMPARE(g_->status(0), QStringLiteral("Связь установлена"));

    QVERIFY(g_->deliver(rec(123, 3, GuestCard, "Ok") + '#'));
    QTRY_COMPARE(p.findChild<QLabel*>("Guest")->text(), QStringLiteral("Посетитель"));

    // A card no row holds, and one held only by a withdrawn row: everything blank.
    for (const QString& card : {QStringLiteral("000000000404"), QStringLiteral("000000022222")}) {
        // Puts the full person back before each unknown card. Without this the second round would
        // start from a blank panel and prove nothing about clearing.
        QVERIFY(g_->deliver(rec(123, 3, IvanovCard, "No") + '#'));
        QTRY_VERIFY(p.picture()->hasImage());
        QVERIFY(g_->deliver(rec(123, 3, card, "No") + '#'));
        // The card field of the record. The record itself becomes current even though nobody was
        // found for it.
        QTRY_COMPARE(g_->window->currentRecord().bytes().mid(9, 12), card.toLatin1());
        for (const char* f : {"Name1", "Name2", "Name3", "Otdel", "Work", "PasportS", "PasportN",
                              "TranspMark", "TranspNum"})
            QVERIFY2(p.field(f)->text().isEmpty(), f);
        QVERIFY(!p.picture()->hasImage());
        QVERIFY(p.findChild<QLabel*>("Guest")->text().isEmpty());
        QVERIFY(p.findChild<QTextEdit*>("Mem1")->toPlainText().isEmpty());
    }
}

// The document caption follows the series and the number caption the number, so a person with a
// number alone gets one without the other.
void TestEvent::captionsOnlyWhenTheyCaptionSomething_data() {
    QTest::addColumn<QString>("card");
    QTest::addColumn<bool>("document");
    QTest::addColumn<bool>("number");
    QTest::addColumn<bool>("vehicle");
    QTest::newRow("everything") << IvanovCard << true << true << true;
    QTest::newRow("number without series, vehicle of spaces")
        << PetrovCard << false << true << false;
    QTest::newRow("nothing") << GuestCard << false << false << false;
}

void TestEvent::captionsOnlyWhenTheyCaptionSomething() {
    QFETCH(QString, card);
    QFETCH(bool, document);
    QFETCH(bool, number);
    QFETCH(bool, vehicle);
    g_->make({"all", "1111"});
    QVERIFY(g_->deliver(rec(123, 3, card, "No") + '#'));
    QTRY_COMPARE(g_->window->currentRecord().bytes().mid(9, 12), card.toLatin1());
    CardholderPanel& p = g_->window->panel();
    QCOMPARE(p.findChild<QLabel*>("DocumentCaption")->isVisibleTo(g_->window.get()), document);
    QCOMPARE(p.findChild<QLabel*>("NumberCaption")->isVisibleTo(g_->window.get()), number);
    QCOMPARE(p.findChild<QLabel*>("VehicleCaption")->isVisibleTo(g_->window.get()), vehicle);
    // The field stays visible when its caption is hidden, also for the person who has no number.
    QVERIFY(p.field("PasportN")->isVisibleTo(g_->window.get()));
}

void TestEvent::photoShownAndCleared_data() {
    QTest::addColumn<QString>("card");
    QTest::addColumn<bool>("picture");
    // Only a photo that is there hides the editor; otherwise it stays as it was.
    QTest::addColumn<bool>("editorHides");
    QTest::newRow("photo") << PetrovCard << true << true;
    QTest::newRow("empty Foto") << GuestCard << false << false;
    QTest::newRow("file not in the folder") << NoPhotoCard << false << false;
}

void TestEvent::photoShownAndCleared() {
    QFETCH(QString, card);
    QFETCH(bool, picture);
    QFETCH(bool, editorHides);
    g_->make({"all", "1111"});
    CardholderPanel& p = g_->window->panel();
    QVERIFY(g_->deliver(rec(123, 3, IvanovCard, "No") + '#'));
    QTRY_VERIFY(p.picture()->hasImage());
    QCOMPARE(p.picture()->image().pixelColor(10, 10).red() > 200, true);
    g_->window->panel().showFolderEditor();
    const bool editorVisible = p.findChild<FolderEditor*>("FOTOPath")->isVisible();
    QVERIFY(g_->deliver(rec(123, 3, card, "No") + '#'));
    QTRY_COMPARE(g_->window->currentRecord().bytes().mid(9, 12), card.toLatin1());
    QTRY_VERIFY(!p.awaitsPhoto());
    QCOMPARE(p.picture()->hasImage(), picture);
    if (picture)
        QVERIFY(p.picture()->image().pixelColor(10, 10).blue() > 200);
    QCOMPARE(p.findChild<FolderEditor*>("FOTOPath")->isVisible(),
             editorHides ? false : editorVisible);
    QVERIFY(g_->errors.isEmpty());
}

// First sends the broken photo alone, to see the error and the blank picture, then again with a
// good record right behind it, where the good one must win.
void TestEvent::brokenPhotoNeverLeavesAWrongPhoto() {
    g_->make({"all", "1111"});
    CardholderPanel& p = g_->window->panel();
    QVERIFY(g_->deliver(rec(123, 3, IvanovCard, "Ok") + '#'));
    QTRY_VERIFY(p.picture()->hasImage());
    // The broken photo's record and one after it, in one chunk.
    const QByteArray broken = rec(123, 3, BrokenCard, "No", "21.12.2026 09:00:00");
    const QByteArray next = rec(120, 20, PetrovCard, "20", "21.12.2026 09:00:01");
    QVERIFY(g_->deliver(broken + '#'));
    QTRY_COMPARE(g_->errors, QStringList{"JPEG error #52."});
    QVERIFY(!p.picture()->hasImage());
    // The failed photo costs the picture alone: name, current record, time and pass button are
    // those of the broken photo's person.
    QCOMPARE(p.field("Name1")->text(), QStringLiteral("Сломанов"));
    QCOMPARE(g_->window->currentRecord().bytes(), broken);
    QCOMPARE(p.findChild<QLabel*>("EventTime")->text(), QStringLiteral("21.12.2026 09:00:00"));
    QVERIFY(p.findChild<QPushButton*>("BitBtnPass")->isVisibleTo(g_->window.get()));

    QVERIFY(g_->deliver(broken + '#' + next + '#'));
    // Only the final state is checked here; how many more error boxes the second delivery brings
    // is left open.
    QTRY_COMPARE(g_->window->currentRecord().bytes(), next);
    QTRY_VERIFY(p.picture()->hasImage());
    QCOMPARE(p.field("Name1")->text(), QStringLiteral("Петров"));
}

// Counts decodes to show that a person coming back is served from memory: one for the first photo,
// two after the other person's, and still two when the first returns.
void TestEvent::secondRefreshCostsNoDecode() {
    g_->make({"all", "1111"});
    CardholderPanel& p = g_->window->panel();
    QVERIFY(g_->deliver(rec(123, 3, PetrovCard, "Ok") + '#'));
    QTRY_VERIFY(p.picture()->hasImage());
    const int decodes = p.photoLoader().decodeCount();
    QCOMPARE(decodes, 1); // the view opens and moves, the photo is decoded once
    QVERIFY(g_->deliver(rec(123, 3, IvanovCard, "Ok") + '#'));
    QVERIFY(g_->deliver(rec(123, 3, PetrovCard, "Ok") + '#'));
    QTRY_COMPARE(g_->window->panel().field("Name1")->text(), QStringLiteral("Петров"));
    // The count is final only when the worker has nothing left to do; a needless decode still in
    // progress would otherwise be missed.
    QTRY_COMPARE(p.photoWorker().outstanding(), 0);
    QCOMPARE(p.photoLoader().decodeCount(), decodes + 1); // Иванов's; Петров's came from memory
}

void TestEvent::linesFitTheirTextsWhenPeopleComeBack() {
    FixtureDb::Person wordy = person("000000033333", "Длинноотделов", "Иван", "", "");
    wordy.otdel = "Управление капитального строительства и эксплуатации зданий";
    wordy.work = "Бухгалтерия"; // Иванов's department, on another line
    g_->fixture->addPerson(wordy);
    g_->make({"all", "1111"});
    CardholderPanel& p = g_->panel();
    auto heights = [&] {
        return QList<int>{p.field("Otdel")->height(), p.field("Work")->height()};
    };
    QList<QList<int>> first;
    for (int round = 0; round < 2; ++round) {
        for (const QString& card : {IvanovCard, QStringLiteral("000000033333")}) {
            QVERIFY(g_->deliver(rec(123, 3, card, "Ok") + '#'));
            if (round == 0)
                first << heights();
            else
                QCOMPARE(heights(), first[card == IvanovCard ? 0 : 1]);
        }
    }
    // Lines above the pass button keep one height for everyone; the long text is whole in the
    // tool tip.
    QCOMPARE(first[1], first[0]);
    QCOMPARE(p.field("Otdel")->toolTip().isEmpty(),
             p.field("Otdel")->text() == QStringLiteral("Управление капитального строительства и "
                                                        "эксплуатации зданий"));
}

void TestEvent::folderEditorRules() {
    g_->make({"all", "1111"});
    CardholderPanel& p = g_->window->panel();
    QCOMPARE(p.photoFolder(), QStringLiteral("FOTO\\"));
    p.showFolderEditor();
    QVERIFY(p.findChild<FolderEditor*>("FOTOPath")->isVisible());
    // The letter goes behind the present text, so "FOTO\" becomes "FOTO\x", and accepting it adds
    // the closing backslash.
    QTest::keyClick(p.findChild<FolderEditor*>("FOTOPath")->edit(), Qt::Key_X);
    QVERIFY(p.findChild<FolderEditor*>("FOTOPath")->isVisible()); // typed text waits for Enter
    QTest::keyClick(p.findChild<FolderEditor*>("FOTOPath")->edit(), Qt::Key_Return);
    QVERIFY(!p.findChild<FolderEditor*>("FOTOPath")->isVisible());
    QCOMPARE(p.photoFolder(), QStringLiteral("FOTO\\x\\"));
    p.showFolderEditor();
    p.findChild<FolderEditor*>("FOTOPath")->edit()->clear();
    // Clearing the text needs no Enter: it counts at once, leaves the bare backslash as the folder
    // and closes the editor.
    QCOMPARE(p.photoFolder(), QStringLiteral("\\"));
    QVERIFY(!p.findChild<FolderEditor*>("FOTOPath")->isVisible());

    // The chooser starts at the folder when it exists, else at the root; its choice is the text.
    p.setPhotoFolder(g_->dir->filePath("FOTO"));
    QString startedAt;
    // Replaces the folder dialog, which would wait for a user. The lambda writes to a local
    // variable, so the button must not be pressed after this function returns.
    p.findChild<FolderEditor*>("FOTOPath")->chooseFolder = [&](const QString& start) {
        startedAt = start;
        return g_->dir->path();
    };
    p.findChild<FolderEditor*>("FOTOPath")->chooseButton()->click();
    // Compared as QDir, so that a different spelling of the same folder, such as a closing
    // separator, does not matter.
    QCOMPARE(QDir(startedAt), QDir(g_->dir->filePath("FOTO")));
    // The closing character is a backslash on every platform, even after a path written with "/".
    QCOMPARE(p.photoFolder(), QDir::toNativeSeparators(g_->dir->path()) + u'\\');
    p.setPhotoFolder("no-such-folder");
    p.findChild<FolderEditor*>("FOTOPath")->chooseButton()->click();
    QCOMPARE(startedAt, QDir::rootPath());
}

// ---- display modes and stored settings -----------------------------------------------------

void TestEvent::firstRunKeepsDesignLayout() {
    // Nothing is stored yet, so position, size, marks, folder and blend value are the built-in
    // ones.
    g_->make({"all", "1111"});
    QCOMPARE(g_->window->frameGeometry().topLeft(), QPoint(209, 121));
    QCOMPARE(g_->window->frameGeometry().size(), QSize(622, 612));
    ModeMenus& m = g_->window->modes().menus();
    for (const char* name : {"N8", "N10", "N14"})
        QVERIFY2(m.item(name)->isChecked(), name);
    QCOMPARE(g_->window->panel().photoFolder(), QStringLiteral("FOTO\\"));
    QCOMPARE(g_->window->modes().blendValue(), 200);
    const QSize size = g_->window->size();
    // A click on the photo area switches the mode.
    QTest::mouseClick(g_->window->panel().picture(), Qt::LeftButton);
    QVERIFY(g_->window->isCompact());
    // Without a stored compact placement the window keeps its size when the mode changes.
    QCOMPARE(g_->window->size(), size);
    QVERIFY(
        !g_->window->panel().findChild<QWidget*>("GroupBoxData")->isVisibleTo(g_->window.get()));
    QVERIFY(g_->window->panel().findChild<QLabel*>("NameLine")->isVisibleTo(g_->window.get()));
    QVERIFY(!g_->window->menuBar()->isVisibleTo(g_->window.get()));
    // N14, the mark for no transparency, is set, yet the window turns translucent: a mark does not
    // act until it is clicked, and the initial value of 200 out of 255, about 78 % opaque,
    // applies.
    QVERIFY(g_->window->modes().translucent());
    QCOMPARE(g_->window->windowOpacity(), 200 / 255.0);
}

// Follows the default policy: an allowed record leaves the compact window alone, a refused one
// opens it, and the pass closes it again because an event, not the guard, had opened it.
void TestEvent::expandOnDeniedAndBackAfterPass() {
    g_->make({"all", "1111"});
    QCOMPARE(g_->window->modes().menus().expandPolicy(), Policy::OnDenied);
    g_->window->toggleMode();
    QVERIFY(g_->deliver(rec(123, 3, IvanovCard, "Ok") + '#'));
    QTRY_VERIFY(!g_->window->currentRecord().isEmpty());
    QVERIFY(g_->window->isCompact());
    QVERIFY(g_->deliver(rec(123, 3, PetrovCard, "No") + '#'));
    QTRY_VERIFY(!g_->window->isCompact());
    QVERIFY(g_->window->modes().expandedByEvent());
    QTest::mouseClick(g_->window->panel().findChild<QPushButton*>("BitBtnPass"), Qt::LeftButton);
    // No waiting here: the window changes its mode within the click itself.
    QVERIFY(g_->window->isCompact());
    QVERIFY(!g_->window->modes().expandedByEvent());
    // Opened by hand, the window keeps its mode after a pass.
    g_->window->toggleMode();
    QTest::mouseClick(g_->window->panel().findChild<QPushButton*>("BitBtnPass"), Qt::LeftButton);
    QVERIFY(!g_->window->isCompact());
}

// Shows when a choice of stay-on-top takes effect. "On denied" acts with the next refused record
// and not with the one already on screen, "never" does not undo what is in force, and "always"
// acts at once.
void TestEvent::neverDoesNotDropEarlierStayOnTop() {
    g_->make({"all", "1111"});
    ModeMenus& m = g_->window->modes().menus();
    QVERIFY(g_->deliver(rec(123, 3, IvanovCard, "No") + '#'));
    QTRY_VERIFY(!g_->window->currentRecord().isEmpty());
    QVERIFY(!g_->window->modes().stayOnTop()); // "Никогда" is the default
    m.item("N7")->trigger();                   // "Доступ запрещен"
    QVERIFY(!g_->window->modes().stayOnTop());
    QVERIFY(g_->deliver(rec(123, 3, PetrovCard, "No") + '#'));
    QTRY_VERIFY(g_->window->modes().stayOnTop());
    m.item("N8")->trigger(); // "Никогда"
    QVERIFY(g_->window->modes().stayOnTop());
    g_->window->toggleMode(); // only a switch of mode drops it
    QVERIFY(!g_->window->modes().stayOnTop());
    m.item("N6")->trigger(); // "Всегда" takes effect at once
    QVERIFY(g_->window->modes().stayOnTop());
}

void TestEvent::transparencyOnlyInCompactMode() {
    g_->make({"all", "1111"});
    ModeMenus& m = g_->window->modes().menus();
    // Chosen in full mode, the value is kept but not applied; it shows with the switch to compact.
    m.item("N751")->trigger(); // 50%
    QCOMPARE(g_->window->windowOpacity(), 1.0);
    QVERIFY(!g_->window->modes().translucent());
    g_->window->toggleMode();
    // 50 % of 255 is 127.5, cut to 127. Likewise 70 % transparency below leaves 30 % of 255, 76.5,
    // cut to 76.
    QCOMPARE(g_->window->windowOpacity(), 127 / 255.0);
    // The pop-up's group sets the value too, without moving the main menu's mark.
    m.popupTransparency(7)->trigger(); // 70%
    QCOMPARE(g_->window->windowOpacity(), 76 / 255.0);
    QVERIFY(m.item("N751")->isChecked());
    m.item("N14")->trigger(); // "Нет" while translucent: opaque at once
    QCOMPARE(g_->window->windowOpacity(), 1.0);
    // To full mode and back to compact: "no transparency" holds through a change of mode.
    g_->window->toggleMode();
    g_->window->toggleMode();
    QVERIFY(!g_->window->modes().translucent());
}

// Each post keeps its settings under its own name, with the full placement under 1 and the compact
// one under 2. The test changes a few, closes, looks at the storage and then starts again from it.
void TestEvent::settingsLiveUnderThePostsSubKeys() {
    g_->make({"south", "1111"});
    QCOMPARE(g_->window->windowTitle(), QStringLiteral("Склад"));
    QCOMPARE(applicationTitle(), QStringLiteral("Охрана: Склад"));
    QCOMPARE(g_->window->settingsStorage().section(), QStringLiteral("MIRTAL\\Kelmar\\south"));
    QCOMPARE(g_->window->fullPlacementStorage().section(),
             QStringLiteral("MIRTAL\\Kelmar\\1\\south"));
    QCOMPARE(g_->window->compactPlacementStorage().section(),
             QStringLiteral("MIRTAL\\Kelmar\\2\\south"));
    // The post's own checkpoint is handled, the other post's is not.
    QVERIFY(g_->deliver(rec(123, 3, IvanovCard, "No") + '#' + rec(555, 5, PetrovCard, "No") + '#'));
    QTRY_COMPARE(g_->window->panel().field("Name1")->text(), QStringLiteral("Петров"));

    g_->window->modes().menus().item("N6")->trigger();
    g_->window->modes().menus().item("N301")->trigger();
    g_->window->panel().setPhotoFolder("D:\\Фото");
    QVERIFY(g_->window->close());
    const QString s = "MIRTAL\\Kelmar\\south";
    QCOMPARE(g_->stored(s, "FormVersion"), QStringLiteral("1"));
    QCOMPARE(g_->stored(s, "N6_Checked"), QStringLiteral("True"));
    QCOMPARE(g_->stored(s, "N8_Checked"), QStringLiteral("False"));
    QCOMPARE(g_->stored(s, "N301_Checked"), QStringLiteral("True"));
    // The folder is stored with the backslash that setPhotoFolder() was not given.
    QCOMPARE(g_->stored(s, "FOTOPath_Text"), QStringLiteral("D:\\Фото\\"));
    // Closing in full mode passes through compact mode: the full placement is written.
    QCOMPARE(g_->stored("MIRTAL\\Kelmar\\1\\south", "FormVersion"), QStringLiteral("1"));
    QCOMPARE(g_->stored("MIRTAL\\Kelmar\\1\\south", "NormPos"),
             normPos(g_->window->frameGeometry()));
    // The section above the posts' own stays unwritten, so one post's settings cannot pass to
    // another through it.
    QCOMPARE(g_->stored("MIRTAL\\Kelmar", "FormVersion"), QStringLiteral("<missing>"));

    // The next start restores the marks without running their clicks, and the folder.
    g_->destroyWindow();
    // The same post again over the same storage, so what it shows now was read back.
    g_->make({"south", "1111"});
    QVERIFY(g_->window->modes().menus().item("N6")->isChecked());
    QVERIFY(!g_->window->modes().menus().item("N8")->isChecked());
    QVERIFY(g_->window->modes().menus().item("N301")->isChecked());
    // Still the initial value although N301 came back checked, the proof that its click did not
    // run. The front policy below needs no click and follows the restored mark.
    QCOMPARE(g_->window->modes().blendValue(), 200);
    QCOMPARE(g_->window->modes().menus().frontPolicy(), Policy::Always);
    QCOMPARE(g_->window->panel().photoFolder(), QStringLiteral("D:\\Фото\\"));
}

// Closing goes through full mode: the compact placement is written on leaving compact mode, the
// settings stored on entering it are read back, and then the full ones are saved.
void TestEvent::closingInCompactSavesFromFullMode() {
    g_->make({"all", "1111"});
    g_->window->modes().menus().item("N9")->trigger();
    // Must be taken before the switch; it is what the window has to return to on closing.
    const QRect full = g_->window->frameGeometry();
    g_->window->toggleMode();
    g_->window->setGeometry(300, 200, 320, 400);
    const QRect compact = g_->window->frameGeometry();
    // A folder changed while compact gives way to the stored one on leaving compact mode.
    g_->window->panel().setPhotoFolder("elsewhere\\");
    QVERIFY(g_->window->close());
    QCOMPARE(g_->questions, QStringList{"Вы уверены, что хотите закончить работу?"});
    QVERIFY(!g_->window->isCompact());
    QCOMPARE(g_->stored("MIRTAL\\Kelmar\\2\\all", "NormPos"), normPos(compact));
    QCOMPARE(g_->stored("MIRTAL\\Kelmar\\all", "N9_Checked"), QStringLiteral("True"));
    // Entering compact mode had stored "FOTO\", and reading that back replaced "elsewhere\" before
    // the final save.
    QCOMPARE(g_->stored("MIRTAL\\Kelmar\\all", "FOTOPath_Text"), QStringLiteral("FOTO\\"));
    QCOMPARE(g_->stored("MIRTAL\\Kelmar\\1\\all", "NormPos"), normPos(full));
    QCOMPARE(g_->window->frameGeometry(), full);
    QVERIFY(!g_->window->link().isConnected());
}

void TestEvent::answeringNoKeepsEverything() {
    g_->make({"all", "1111"});
    // Has the connection in place before the close is tried, so that the later check means the
    // link was kept.
    g_->peer();
    g_->answer = false;
    QVERIFY(!g_->window->close());
    QCOMPARE(g_->questions.size(), 1);
    // Being disabled is what blocks the pass command, so a window left that way after "no" would
    // look alive and send nothing.
    QVERIFY(g_->window->isEnabled());
    QVERIFY(g_->window->link().isConnected());
    QVERIFY(!g_->window->isCompact());
    QCOMPARE(g_->stored("MIRTAL\\Kelmar\\all", "FormVersion"), QStringLiteral("<missing>"));
    QVERIFY(g_->deliver(rec(123, 3, IvanovCard, "No") + '#'));
    QTRY_COMPARE(g_->window->panel().field("Name1")->text(), QStringLiteral("Иванов"));
}

// A correct password with too little access, a wrong one, and a correct one with a blank behind
// it, which must not be trimmed into a match.
void TestEvent::refusedStartWritesNothing_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("access level 2") << QStringList{"all", "2222"};
    QTest::newRow("wrong password") << QStringList{"all", "1112"};
    QTest::newRow("trailing blank") << QStringList{"all", "1111 "};
}

void TestEvent::refusedStartWritesNothing() {
    QFETCH(QStringList, args);
    g_->make(args);
    // 100 marks a refused start; an accepted one gives 1, as in the test with the login dialog.
    QCOMPARE(g_->window->activationMark(), 100);
    QCOMPARE(g_->messages, QStringList{"Доступ запрещен!"});
    QVERIFY(g_->questions.isEmpty());
    QVERIFY(!g_->window->isVisible());
    // Covers the common sections and those named after the post, for settings and both placements.
    for (const QString s :
         {"MIRTAL\\Kelmar", "MIRTAL\\Kelmar\\1", "MIRTAL\\Kelmar\\2", "MIRTAL\\Kelmar\\all",
          "MIRTAL\\Kelmar\\1\\all", "MIRTAL\\Kelmar\\2\\all"})
        QCOMPARE(g_->stored(s, "FormVersion"), QStringLiteral("<missing>"));
}

void TestEvent::oneArgumentMatchingNoPostUsesFirstPost() {
    // The dialog is shown; the guard types the password into it.
    // A timer, since the dialog runs its own loop.
    QTimer typist;
    // Starts ticking before make(), which does not return while the dialog is open. Ticks that
    // find no visible dialog do nothing, and the timer stops before typing so that the password is
    // entered once.
    connect(&typist, &QTimer::timeout, this, [this, &typist] {
        if (!g_->login || !g_->login->isVisible())
            return;
        typist.stop();
        QTest::keyClicks(g_->login->Edit1, "1111");
        QTest::keyClick(g_->login->Edit1, Qt::Key_Return);
    });
    typist.start(20);
    g_->make({"gate9"});
    QCOMPARE(g_->window->activationMark(), 1);
    // The title comes from the first post, while the settings section below keeps the name given
    // on the command line.
    QCOMPARE(g_->window->windowTitle(), QStringLiteral("Главный вход"));
    QCOMPARE(g_->window->settingsStorage().section(), QStringLiteral("MIRTAL\\Kelmar\\gate9"));
    QCOMPARE(g_->login->guardName, QStringLiteral("Сидоров Пётр Ильич"));
}

void TestEvent::errorInCreationIsShownAndWindowGoesOn() {
    // Without any post the window's creation fails. The one error must be shown, and the window
    // must still reach the server afterwards.
    g_->fixture->exec("DELETE FROM ListPost");
    g_->make({}, false);
    QCOMPARE(g_->errors.size(), 1);
    QVERIFY(g_->errors[0].endsWith(u'.'));
    // The link was never started; the reconnect armed at creation dials the options' server.
    QCOMPARE(g_->window->link().host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(g_->window->link().port(), g_->server->serverPort());
    QVERIFY(g_->peer());
    QTRY_COMPARE(g_->status(0), QStringLiteral("Связь установлена"));
}

// The moc include has to follow in this file, because the class with Q_OBJECT is defined here and
// not in a header.
MIRTAL_TEST_MAIN(TestEvent)
#include "test_event.moc"
