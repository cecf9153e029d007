// The guard post's main window driven as a guard sees it: records from a test peer on
// loopback, the panel, the pass button, the display modes, start-up and closing.
#include "Event.h"
#include "LoginA.h"
#include "MyLib.h"
#include "apperror.h"
#include "database.h"
#include "fixturedb.h"
#include "guardsite.h"
#include "serverlink.h"
#include "testenv.h"
#include "views.h"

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

const QString GuestCard = QStringLiteral("000000077777");
const QString BrokenCard = QStringLiteral("000000066666");
const QString NoPhotoCard = QStringLiteral("000000011111");

QByteArray rec(int device, int code, const QString& card, const char* status,
               const char* time = "21.12.2026 08:15:00") {
    return record(device, code, card, status, time);
}

QString normPos(const QRect& frame) {
    return QString("%1,%2,%3,%4")
        .arg(frame.left())
        .arg(frame.top())
        .arg(frame.right() + 1)
        .arg(frame.bottom() + 1);
}

} // namespace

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
    void makeWindow(QStringList args, bool activate = true);
    QTcpSocket* peer();
    void deliver(const QByteArray& bytes);
    QString stored(const QString& section, const QString& key) const;

    std::unique_ptr<Folder> dir_;
    std::unique_ptr<FixtureDb> fixture_;
    std::unique_ptr<QTcpServer> server_;
    QTcpSocket* peer_ = nullptr;
    std::unique_ptr<Database> db_;
    std::unique_ptr<Views> views_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<TFormEvent> window_;
    std::unique_ptr<TPasswordDlg> login_;
    QStringList errors_, messages_;
    QStringList questions_;
    bool answer_ = true;
};

void TestEvent::init() {
    errors_.clear();
    messages_.clear();
    questions_.clear();
    answer_ = true;
    setErrorPresenter([this](const QString&, const QString& t) { errors_ << t; });
    setMessagePresenter([this](const QString&, const QString& t) { messages_ << t; });
    setQuestionPresenter([this](const QString&, const QString& t) {
        questions_ << t;
        return answer_;
    });

    dir_ = std::make_unique<Folder>();

    server_ = std::make_unique<QTcpServer>();
    QVERIFY(server_->listen(QHostAddress::LocalHost, 0));

    fixture_ = std::make_unique<FixtureDb>(dir_->filePath("mirtal.sqlite"));
    FixtureDb& f = *fixture_;
    addSite(f, server_->serverPort());
    FixtureDb::Person chief = person("000000088888", "Главный", "Охранник", "Петрович");
    chief.userPass = "2222";
    chief.dostup = 2;
    f.addPerson(chief);
    FixtureDb::Person ivanov = person(IvanovCard, "Иванов", "Иван", "Иванович", "ivanov.jpg");
    ivanov.otdel = "Бухгалтерия";
    ivanov.work = "Главный бухгалтер";
    ivanov.pasportS = "45 03";
    ivanov.pasportN = "123456";
    ivanov.transpMark = "Лада Веста";
    ivanov.transpNum = "А123ВС 77";
    ivanov.mem1 = "{\\rtf1\\ansi\\ansicpg1251 \\b \\'cf\\'f0\\'ee\\'ef\\'f3\\'f1\\'ea\\b0  "
                  "\\'e4\\'ee 31.12\\par }";
    f.addPerson(ivanov);
    FixtureDb::Person petrov = person(PetrovCard, "Петров", "Пётр", "Петрович", "petrov.jpg");
    petrov.pasportN = "777777";
    petrov.transpMark = "   ";
    f.addPerson(petrov);
    FixtureDb::Person guest = person(GuestCard, "Гостева", "Анна", "", "");
    guest.guest = true;
    f.addPerson(guest);
    FixtureDb::Person broken = person(BrokenCard, "Сломанов", "Фото", "", "broken.jpg");
    f.addPerson(broken);
    FixtureDb::Person missing = person(NoPhotoCard, "Безфотов", "Нет", "", "nobody.jpg");
    f.addPerson(missing);
    FixtureDb::Person gone = person("000000022222", "Уволенный", "", "", "");
    gone.deleted = true;
    f.addPerson(gone);
    writeJpeg("FOTO/ivanov.jpg", Qt::red);
    writeJpeg("FOTO/petrov.jpg", Qt::blue, QSize(640, 480));
    QFile b("FOTO/broken.jpg");
    QVERIFY(b.open(QIODevice::WriteOnly));
    b.write("this is not a photo");
    b.close();

    DatabaseConfig config;
    config.driver = "sqlite";
    config.name = f.file();
    db_ = Database::open(config);
    views_ = std::make_unique<Views>(*db_);
    store_ = openUserStore();
    peer_ = nullptr;
}

void TestEvent::cleanup() {
    if (window_)
        window_->setEnabled(false); // so closing the fixture arms nothing
    login_.reset();
    window_.reset();
    views_.reset();
    db_.reset();
    fixture_.reset();
    server_.reset();
    store_.reset();
    dir_.reset();
    setErrorPresenter({});
    setMessagePresenter({});
    setQuestionPresenter({});
}

void TestEvent::makeWindow(QStringList args, bool activate) {
    window_ = std::make_unique<TFormEvent>(*views_, *store_, args);
    window_->setScreenInfo({1280, 1024, 96});
    login_ = std::make_unique<TPasswordDlg>(views_->user, *store_);
    window_->setLoginDialog(login_.get());
    if (activate) {
        window_->show();
        QTRY_VERIFY(window_->activationMark() != 0);
    }
}

QTcpSocket* TestEvent::peer() {
    if (!peer_) {
        (void)QTest::qWaitFor([this] { return server_->hasPendingConnections(); }, 5000);
        peer_ = server_->nextPendingConnection();
        Q_ASSERT(peer_);
        (void)QTest::qWaitFor([this] { return window_->link().isConnected(); }, 5000);
    }
    return peer_;
}

void TestEvent::deliver(const QByteArray& bytes) {
    peer()->write(bytes);
    peer()->flush();
    // Loopback delivers at once; the checks that follow wait for what they expect.
    QTest::qWait(50);
}

QString TestEvent::stored(const QString& section, const QString& key) const {
    return store_->value(section, key).value_or(QStringLiteral("<missing>"));
}

// ---- card events ---------------------------------------------------------------------------

void TestEvent::foreignDeviceChangesNothing() {
    makeWindow({"all", "1111"});
    deliver(rec(555, 5, IvanovCard, "No") + '#');
    QVERIFY(window_->currentRecord().isEmpty());
    QVERIFY(window_->panel().eventTimeLabel()->text().isEmpty());
    QVERIFY(window_->panel().field("Name1")->text().isEmpty());
    QVERIFY(!window_->panel().passButton()->isVisibleTo(window_.get()));
}

void TestEvent::statuses_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("eventName");
    QTest::addColumn<bool>("pass");
    QTest::newRow("Ok") << rec(123, 3, IvanovCard, "Ok") << "Проход разрешен" << false;
    QTest::newRow("No") << rec(123, 3, IvanovCard, "No") << "Карта заблокирована" << true;
    QTest::newRow("20") << rec(120, 20, IvanovCard, "20") << "Повторный проход" << true;
    QTest::newRow("other") << rec(123, 13, IvanovCard, "05") << "Нет прав доступа" << false;
}

void TestEvent::statuses() {
    QFETCH(QByteArray, record);
    QFETCH(QString, eventName);
    QFETCH(bool, pass);
    makeWindow({"all", "1111"});
    deliver(record + '#');
    CardholderPanel& p = window_->panel();
    QTRY_COMPARE(p.eventNameLabel()->text(), eventName);
    QCOMPARE(window_->currentRecord().bytes(), record);
    QCOMPARE(p.eventTimeLabel()->text(), QStringLiteral("21.12.2026 08:15:00"));
    QCOMPARE(p.passButton()->isVisibleTo(window_.get()), pass);
    QCOMPARE(p.passButton()->text(), QStringLiteral("Пустить   "));
    const QColor colour = p.eventNameLabel()->palette().color(QPalette::WindowText);
    QCOMPARE(colour, pass ? QColor(255, 0, 0) : QColor(255, 255, 0));
    QCOMPARE(p.checkpointLabel()->text(),
             QString(record.startsWith("00012 2") ? "Проходная 2" : "Проходная 1"));
}

void TestEvent::twoRecordsInOneChunkEndOnTheSecond() {
    makeWindow({"all", "1111"});
    const QByteArray first = rec(123, 3, IvanovCard, "No", "21.12.2026 08:00:00");
    const QByteArray second = rec(120, 20, PetrovCard, "Ok", "21.12.2026 08:00:01");
    deliver(first + '#' + second + '#');
    QTRY_COMPARE(window_->currentRecord().bytes(), second);
    QCOMPARE(window_->panel().field("Name1")->text(), QStringLiteral("Петров"));
    QCOMPARE(window_->panel().checkpointLabel()->text(), QStringLiteral("Проходная 2"));
    QCOMPARE(window_->panel().eventTimeLabel()->text(), QStringLiteral("21.12.2026 08:00:01"));
}

void TestEvent::passCommandUsesTheCurrentRecord() {
    makeWindow({"all", "1111"});
    const QByteArray refused = rec(123, 3, IvanovCard, "No");
    deliver(refused + '#');
    QTRY_VERIFY(window_->panel().passButton()->isVisibleTo(window_.get()));
    // Records of other posts arrive meanwhile; the command is for the one on screen.
    deliver(rec(555, 5, PetrovCard, "No") + '#');
    const QDateTime before = QDateTime::currentDateTime();
    QTest::mouseClick(window_->panel().passButton(), Qt::LeftButton);
    QTRY_COMPARE(peer()->bytesAvailable(), qint64(90));
    const QByteArray sent = peer()->readAll();
    const QList<QByteArray> pieces = proto::splitMessages(sent);
    QCOMPARE(pieces.size(), 2);
    const QRegularExpression time(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d$)");
    QCOMPARE(pieces[0].left(25), refused.left(9) + GuardCard.toLatin1() + " 10 ");
    QCOMPARE(pieces[1].left(25), refused.left(22) + "02 ");
    for (const QByteArray& p : pieces) {
        QCOMPARE(p.size(), 44);
        QVERIFY2(time.match(QString::fromLatin1(p.mid(25))).hasMatch(), p.constData());
        const QDateTime at =
            QDateTime::fromString(QString::fromLatin1(p.mid(25)), "dd.MM.yyyy hh:mm:ss");
        QVERIFY(at.secsTo(before) <= 1 && before.secsTo(at) <= 2);
    }
    // The button stays, and pressing it again sends again.
    QVERIFY(window_->panel().passButton()->isVisibleTo(window_.get()));
    QTest::mouseClick(window_->panel().passButton(), Qt::LeftButton);
    QTRY_COMPARE(peer()->bytesAvailable(), qint64(90));
}

void TestEvent::passButtonDoesNothingWhileClosing() {
    makeWindow({"all", "1111"});
    deliver(rec(123, 3, IvanovCard, "No") + '#');
    QTRY_VERIFY(!window_->currentRecord().isEmpty());
    window_->setEnabled(false);
    window_->grantPass();
    QTest::qWait(50);
    QCOMPARE(peer()->bytesAvailable(), qint64(0));
}

// ---- the panel -----------------------------------------------------------------------------

void TestEvent::panelFields() {
    makeWindow({"all", "1111"});
    deliver(rec(123, 3, IvanovCard, "No") + '#');
    CardholderPanel& p = window_->panel();
    QTRY_COMPARE(p.field("Name1")->text(), QStringLiteral("Иванов"));
    QCOMPARE(p.field("Name2")->text(), QStringLiteral("Иван"));
    QCOMPARE(p.field("Name3")->text(), QStringLiteral("Иванович"));
    QCOMPARE(p.field("Otdel")->text(), QStringLiteral("Бухгалтерия"));
    QCOMPARE(p.field("Work")->text(), QStringLiteral("Главный бухгалтер"));
    QCOMPARE(p.field("PasportS")->text(), QStringLiteral("45 03"));
    QCOMPARE(p.field("TranspNum")->text(), QStringLiteral("А123ВС 77"));
    QCOMPARE(p.notes()->toPlainText().trimmed(), QStringLiteral("Пропуск до 31.12"));
    QCOMPARE(p.guestCaption()->text(), QString());
    QCOMPARE(p.nameLine()->text(), QStringLiteral("Иванов"));
    QCOMPARE(window_->statusText(1), QStringLiteral("Сидоров Пётр Ильич"));
    QCOMPARE(window_->statusText(0), QStringLiteral("Связь установлена"));

    deliver(rec(123, 3, GuestCard, "Ok") + '#');
    QTRY_COMPARE(p.guestCaption()->text(), QStringLiteral("Посетитель"));

    // A card no row holds, and one held only by a withdrawn row: everything blank.
    for (const QString& card : {QStringLiteral("000000000404"), QStringLiteral("000000022222")}) {
        deliver(rec(123, 3, IvanovCard, "No") + '#');
        QTRY_VERIFY(p.picture()->hasImage());
        deliver(rec(123, 3, card, "No") + '#');
        QTRY_COMPARE(window_->currentRecord().bytes().mid(9, 12), card.toLatin1());
        for (const char* f : {"Name1", "Name2", "Name3", "Otdel", "Work", "PasportS", "PasportN",
                              "TranspMark", "TranspNum"})
            QVERIFY2(p.field(f)->text().isEmpty(), f);
        QVERIFY(!p.picture()->hasImage());
        QVERIFY(p.guestCaption()->text().isEmpty());
        QVERIFY(p.notes()->toPlainText().isEmpty());
    }
}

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
    makeWindow({"all", "1111"});
    deliver(rec(123, 3, card, "No") + '#');
    QTRY_COMPARE(window_->currentRecord().bytes().mid(9, 12), card.toLatin1());
    CardholderPanel& p = window_->panel();
    QCOMPARE(p.documentCaption()->isVisibleTo(window_.get()), document);
    QCOMPARE(p.numberCaption()->isVisibleTo(window_.get()), number);
    QCOMPARE(p.vehicleCaption()->isVisibleTo(window_.get()), vehicle);
    QVERIFY(p.field("PasportN")->isVisibleTo(window_.get()));
}

void TestEvent::photoShownAndCleared_data() {
    QTest::addColumn<QString>("card");
    QTest::addColumn<bool>("picture");
    QTest::newRow("photo") << PetrovCard << true;
    QTest::newRow("empty Foto") << GuestCard << false;
    QTest::newRow("file not in the folder") << NoPhotoCard << false;
}

void TestEvent::photoShownAndCleared() {
    QFETCH(QString, card);
    QFETCH(bool, picture);
    makeWindow({"all", "1111"});
    CardholderPanel& p = window_->panel();
    deliver(rec(123, 3, IvanovCard, "No") + '#');
    QTRY_VERIFY(p.picture()->hasImage());
    QCOMPARE(p.picture()->image().pixelColor(10, 10).red() > 200, true);
    window_->panel().showFolderEditor();
    const bool editorVisible = p.folderEditor()->isVisible();
    deliver(rec(123, 3, card, "No") + '#');
    QTRY_COMPARE(window_->currentRecord().bytes().mid(9, 12), card.toLatin1());
    QCOMPARE(p.picture()->hasImage(), picture);
    if (picture)
        QVERIFY(p.picture()->image().pixelColor(10, 10).blue() > 200);
    // Only a photo that is there hides the editor; a missing one leaves it as it was.
    if (card == NoPhotoCard)
        QCOMPARE(p.folderEditor()->isVisible(), editorVisible);
    if (card == PetrovCard)
        QVERIFY(!p.folderEditor()->isVisible());
    QVERIFY(errors_.isEmpty());
}

void TestEvent::brokenPhotoNeverLeavesAWrongPhoto() {
    makeWindow({"all", "1111"});
    CardholderPanel& p = window_->panel();
    deliver(rec(123, 3, IvanovCard, "Ok") + '#');
    QTRY_VERIFY(p.picture()->hasImage());
    // The broken photo's record and one after it, in one chunk.
    const QByteArray broken = rec(123, 3, BrokenCard, "No", "21.12.2026 09:00:00");
    const QByteArray next = rec(120, 20, PetrovCard, "20", "21.12.2026 09:00:01");
    deliver(broken + '#');
    QTRY_COMPARE(errors_, QStringList{"JPEG error #52."});
    QVERIFY(!p.picture()->hasImage());
    QCOMPARE(p.field("Name1")->text(), QStringLiteral("Сломанов"));
    QCOMPARE(window_->currentRecord().bytes(), broken);
    QCOMPARE(p.eventTimeLabel()->text(), QStringLiteral("21.12.2026 09:00:00"));
    QVERIFY(p.passButton()->isVisibleTo(window_.get()));

    deliver(broken + '#' + next + '#');
    QTRY_COMPARE(window_->currentRecord().bytes(), next);
    QVERIFY(p.picture()->hasImage());
    QCOMPARE(p.field("Name1")->text(), QStringLiteral("Петров"));
}

void TestEvent::secondRefreshCostsNoDecode() {
    makeWindow({"all", "1111"});
    CardholderPanel& p = window_->panel();
    deliver(rec(123, 3, PetrovCard, "Ok") + '#');
    QTRY_VERIFY(p.picture()->hasImage());
    const int decodes = p.photoLoader().decodeCount();
    QCOMPARE(decodes, 1); // the view opens and moves, the photo is decoded once
    deliver(rec(123, 3, IvanovCard, "Ok") + '#' + rec(123, 3, PetrovCard, "Ok") + '#');
    QTRY_COMPARE(window_->panel().field("Name1")->text(), QStringLiteral("Петров"));
    QCOMPARE(p.photoLoader().decodeCount(), decodes + 1); // Иванов's; Петров's came from memory
}

void TestEvent::folderEditorRules() {
    makeWindow({"all", "1111"});
    CardholderPanel& p = window_->panel();
    QCOMPARE(p.photoFolder(), QStringLiteral("FOTO\\"));
    p.showFolderEditor();
    QVERIFY(p.folderEditor()->isVisible());
    QTest::keyClick(p.folderEditor()->edit(), Qt::Key_X);
    QVERIFY(p.folderEditor()->isVisible()); // typed text waits for Enter
    QTest::keyClick(p.folderEditor()->edit(), Qt::Key_Return);
    QVERIFY(!p.folderEditor()->isVisible());
    QCOMPARE(p.photoFolder(), QStringLiteral("FOTO\\x\\"));
    p.showFolderEditor();
    p.folderEditor()->edit()->clear();
    QCOMPARE(p.photoFolder(), QStringLiteral("\\"));
    QVERIFY(!p.folderEditor()->isVisible());

    // The chooser starts at the folder when it exists, else at the root; its choice is the text.
    p.setPhotoFolder(dir_->filePath("FOTO"));
    QString startedAt;
    p.folderEditor()->chooseFolder = [&](const QString& start) {
        startedAt = start;
        return dir_->path();
    };
    p.folderEditor()->chooseButton()->click();
    QCOMPARE(QDir(startedAt), QDir(dir_->filePath("FOTO")));
    QCOMPARE(p.photoFolder(), QDir::toNativeSeparators(dir_->path()) + u'\\');
    p.setPhotoFolder("no-such-folder");
    p.folderEditor()->chooseButton()->click();
    QCOMPARE(startedAt, QDir::rootPath());
}

// ---- display modes and stored settings -----------------------------------------------------

void TestEvent::firstRunKeepsDesignLayout() {
    makeWindow({"all", "1111"});
    QCOMPARE(window_->frameGeometry().topLeft(), QPoint(209, 121));
    QCOMPARE(window_->frameGeometry().size(), QSize(622, 612));
    ModeMenus& m = window_->modes().menus();
    for (const char* name : {"N8", "N10", "N14"})
        QVERIFY2(m.item(name)->isChecked(), name);
    QCOMPARE(window_->panel().photoFolder(), QStringLiteral("FOTO\\"));
    QCOMPARE(window_->modes().blendValue(), 200);
    const QSize size = window_->size();
    // A click on the photo area switches the mode.
    QTest::mouseClick(window_->panel().picture(), Qt::LeftButton);
    QVERIFY(window_->isCompact());
    QCOMPARE(window_->size(), size);
    QVERIFY(!window_->panel().dataColumn()->isVisibleTo(window_.get()));
    QVERIFY(window_->panel().nameLine()->isVisibleTo(window_.get()));
    QVERIFY(!window_->menuBar()->isVisibleTo(window_.get()));
    QVERIFY(window_->modes().translucent());
    QCOMPARE(window_->windowOpacity(), 200 / 255.0);
}

void TestEvent::expandOnDeniedAndBackAfterPass() {
    makeWindow({"all", "1111"});
    QCOMPARE(window_->modes().menus().expandPolicy(), Policy::OnDenied);
    window_->toggleMode();
    deliver(rec(123, 3, IvanovCard, "Ok") + '#');
    QTRY_VERIFY(!window_->currentRecord().isEmpty());
    QVERIFY(window_->isCompact());
    deliver(rec(123, 3, PetrovCard, "No") + '#');
    QTRY_VERIFY(!window_->isCompact());
    QVERIFY(window_->modes().expandedByEvent());
    QTest::mouseClick(window_->panel().passButton(), Qt::LeftButton);
    QVERIFY(window_->isCompact());
    QVERIFY(!window_->modes().expandedByEvent());
    // Opened by hand, the window keeps its mode after a pass.
    window_->toggleMode();
    QTest::mouseClick(window_->panel().passButton(), Qt::LeftButton);
    QVERIFY(!window_->isCompact());
}

void TestEvent::neverDoesNotDropEarlierStayOnTop() {
    makeWindow({"all", "1111"});
    ModeMenus& m = window_->modes().menus();
    deliver(rec(123, 3, IvanovCard, "No") + '#');
    QTRY_VERIFY(!window_->currentRecord().isEmpty());
    QVERIFY(!window_->modes().stayOnTop()); // "Никогда" is the default
    m.item("N7")->trigger();                // "Доступ запрещен"
    QVERIFY(!window_->modes().stayOnTop());
    deliver(rec(123, 3, PetrovCard, "No") + '#');
    QTRY_VERIFY(window_->modes().stayOnTop());
    m.item("N8")->trigger(); // "Никогда"
    QVERIFY(window_->modes().stayOnTop());
    window_->toggleMode(); // only a switch of mode drops it
    QVERIFY(!window_->modes().stayOnTop());
    m.item("N6")->trigger(); // "Всегда" takes effect at once
    QVERIFY(window_->modes().stayOnTop());
}

void TestEvent::transparencyOnlyInCompactMode() {
    makeWindow({"all", "1111"});
    ModeMenus& m = window_->modes().menus();
    m.item("N751")->trigger(); // 50%
    QCOMPARE(window_->windowOpacity(), 1.0);
    QVERIFY(!window_->modes().translucent());
    window_->toggleMode();
    QCOMPARE(window_->windowOpacity(), 127 / 255.0);
    // The pop-up's group sets the value too, without moving the main menu's mark.
    m.popupTransparency(7)->trigger(); // 70%
    QCOMPARE(window_->windowOpacity(), 76 / 255.0);
    QVERIFY(m.item("N751")->isChecked());
    m.item("N14")->trigger(); // "Нет" while translucent: opaque at once
    QCOMPARE(window_->windowOpacity(), 1.0);
    window_->toggleMode();
    window_->toggleMode();
    QVERIFY(!window_->modes().translucent());
}

void TestEvent::settingsLiveUnderThePostsSubKeys() {
    makeWindow({"south", "1111"});
    QCOMPARE(window_->windowTitle(), QStringLiteral("Склад"));
    QCOMPARE(applicationTitle(), QStringLiteral("Охрана: Склад"));
    QCOMPARE(window_->settingsStorage().section(), QStringLiteral("MIRTAL\\Kelmar\\south"));
    QCOMPARE(window_->fullPlacementStorage().section(), QStringLiteral("MIRTAL\\Kelmar\\1\\south"));
    QCOMPARE(window_->compactPlacementStorage().section(),
             QStringLiteral("MIRTAL\\Kelmar\\2\\south"));
    // The post's own checkpoint is handled, the other post's is not.
    deliver(rec(123, 3, IvanovCard, "No") + '#' + rec(555, 5, PetrovCard, "No") + '#');
    QTRY_COMPARE(window_->panel().field("Name1")->text(), QStringLiteral("Петров"));

    window_->modes().menus().item("N6")->trigger();
    window_->modes().menus().item("N301")->trigger();
    window_->panel().setPhotoFolder("D:\\Фото");
    QVERIFY(window_->close());
    const QString s = "MIRTAL\\Kelmar\\south";
    QCOMPARE(stored(s, "FormVersion"), QStringLiteral("1"));
    QCOMPARE(stored(s, "N6_Checked"), QStringLiteral("True"));
    QCOMPARE(stored(s, "N8_Checked"), QStringLiteral("False"));
    QCOMPARE(stored(s, "N301_Checked"), QStringLiteral("True"));
    QCOMPARE(stored(s, "FOTOPath_Text"), QStringLiteral("D:\\Фото\\"));
    // Closing in full mode passes through compact mode: the full placement is written.
    QCOMPARE(stored("MIRTAL\\Kelmar\\1\\south", "FormVersion"), QStringLiteral("1"));
    QCOMPARE(stored("MIRTAL\\Kelmar\\1\\south", "NormPos"), normPos(window_->frameGeometry()));
    QCOMPARE(stored("MIRTAL\\Kelmar", "FormVersion"), QStringLiteral("<missing>"));

    // The next start restores the marks without running their clicks, and the folder.
    window_.reset();
    login_.reset();
    views_ = std::make_unique<Views>(*db_);
    makeWindow({"south", "1111"});
    QVERIFY(window_->modes().menus().item("N6")->isChecked());
    QVERIFY(!window_->modes().menus().item("N8")->isChecked());
    QVERIFY(window_->modes().menus().item("N301")->isChecked());
    QCOMPARE(window_->modes().blendValue(), 200);
    QCOMPARE(window_->modes().menus().frontPolicy(), Policy::Always);
    QCOMPARE(window_->panel().photoFolder(), QStringLiteral("D:\\Фото\\"));
}

void TestEvent::closingInCompactSavesFromFullMode() {
    makeWindow({"all", "1111"});
    window_->modes().menus().item("N9")->trigger();
    const QRect full = window_->frameGeometry();
    window_->toggleMode();
    window_->setGeometry(300, 200, 320, 400);
    const QRect compact = window_->frameGeometry();
    // A folder changed while compact gives way to the stored one on leaving compact mode.
    window_->panel().setPhotoFolder("elsewhere\\");
    QVERIFY(window_->close());
    QCOMPARE(questions_, QStringList{"Вы уверены, что хотите закончить работу?"});
    QVERIFY(!window_->isCompact());
    QCOMPARE(stored("MIRTAL\\Kelmar\\2\\all", "NormPos"), normPos(compact));
    QCOMPARE(stored("MIRTAL\\Kelmar\\all", "N9_Checked"), QStringLiteral("True"));
    QCOMPARE(stored("MIRTAL\\Kelmar\\all", "FOTOPath_Text"), QStringLiteral("FOTO\\"));
    QCOMPARE(stored("MIRTAL\\Kelmar\\1\\all", "NormPos"), normPos(full));
    QCOMPARE(window_->frameGeometry(), full);
    QVERIFY(!window_->link().isConnected());
}

void TestEvent::answeringNoKeepsEverything() {
    makeWindow({"all", "1111"});
    peer();
    answer_ = false;
    QVERIFY(!window_->close());
    QCOMPARE(questions_.size(), 1);
    QVERIFY(window_->isEnabled());
    QVERIFY(window_->link().isConnected());
    QVERIFY(!window_->isCompact());
    QCOMPARE(stored("MIRTAL\\Kelmar\\all", "FormVersion"), QStringLiteral("<missing>"));
    deliver(rec(123, 3, IvanovCard, "No") + '#');
    QTRY_COMPARE(window_->panel().field("Name1")->text(), QStringLiteral("Иванов"));
}

void TestEvent::refusedStartWritesNothing_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("access level 2") << QStringList{"all", "2222"};
    QTest::newRow("wrong password") << QStringList{"all", "1112"};
    QTest::newRow("trailing blank") << QStringList{"all", "1111 "};
}

void TestEvent::refusedStartWritesNothing() {
    QFETCH(QStringList, args);
    makeWindow(args);
    QCOMPARE(window_->activationMark(), 100);
    QCOMPARE(messages_, QStringList{"Доступ запрещен!"});
    QVERIFY(questions_.isEmpty());
    QVERIFY(!window_->isVisible());
    for (const QString s :
         {"MIRTAL\\Kelmar", "MIRTAL\\Kelmar\\1", "MIRTAL\\Kelmar\\2", "MIRTAL\\Kelmar\\all",
          "MIRTAL\\Kelmar\\1\\all", "MIRTAL\\Kelmar\\2\\all"})
        QCOMPARE(stored(s, "FormVersion"), QStringLiteral("<missing>"));
}

void TestEvent::oneArgumentMatchingNoPostUsesFirstPost() {
    // The dialog is shown; the guard types the password into it.
    // A timer, since the dialog runs its own loop.
    QTimer typist;
    connect(&typist, &QTimer::timeout, this, [this, &typist] {
        if (!login_ || !login_->isVisible())
            return;
        typist.stop();
        QTest::keyClicks(login_->Edit1, "1111");
        QTest::keyClick(login_->Edit1, Qt::Key_Return);
    });
    typist.start(20);
    makeWindow({"gate9"});
    QCOMPARE(window_->activationMark(), 1);
    QCOMPARE(window_->windowTitle(), QStringLiteral("Главный вход"));
    QCOMPARE(window_->settingsStorage().section(), QStringLiteral("MIRTAL\\Kelmar\\gate9"));
    QCOMPARE(login_->guardName, QStringLiteral("Сидоров Пётр Ильич"));
}

void TestEvent::errorInCreationIsShownAndWindowGoesOn() {
    fixture_->exec("DELETE FROM ListPost");
    makeWindow({}, false);
    QCOMPARE(errors_.size(), 1);
    QVERIFY(errors_[0].endsWith(u'.'));
    // The link was never started; the reconnect armed at creation dials the options' server.
    QCOMPARE(window_->link().host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(window_->link().port(), server_->serverPort());
    QVERIFY(peer());
    QTRY_COMPARE(window_->statusText(0), QStringLiteral("Связь установлена"));
}

MIRTAL_TEST_MAIN(TestEvent)
#include "test_event.moc"
