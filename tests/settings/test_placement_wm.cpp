// Windows open where they were closed under a real window manager: this program starts a
// private virtual display (Xvfb) with openbox before the GUI library, as the screenshots are
// taken, and opens, closes and opens again the time clock, the login dialog and the guard
// post's full and compact windows.
#include "common/formstorage.h"
#include "common/settingsstore.h"
#include "tests/support/guardsite.h"
#include "tests/support/guardwindow.h"
#include "tests/support/patience.h"
#include "tests/support/testenv.h"
#include "timeclock/Otm.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPushButton>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace guardsite;

// Xvfb on a display number it picks itself, and openbox on it; absent programs leave `missing`
// saying which, and the tests skip.
class PrivateDisplay {
public:
    PrivateDisplay() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (xvfb.isEmpty() || openbox.isEmpty()) {
            missing = xvfb.isEmpty() ? "Xvfb is not installed" : "openbox is not installed";
            return;
        }
        int fds[2];
        if (::pipe(fds) != 0) {
            missing = "no pipe for Xvfb";
            return;
        }
        const QByteArray fd = QByteArray::number(fds[1]);
        xvfb_ = spawn({xvfb.toLocal8Bit(), "-displayfd", fd, "-screen", "0", "1280x1024x24",
                       "-nolisten", "tcp"});
        ::close(fds[1]);
        QByteArray number;
        pollfd wait{fds[0], POLLIN, 0};
        char c = 0;
        while (::poll(&wait, 1, testenv::PatienceMs) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (xvfb_ <= 0 || number.isEmpty()) {
            missing = "Xvfb did not start";
            return;
        }
        qputenv("DISPLAY", ':' + number);
        // openbox runs the command once it manages the display.
        const QByteArray ready = testenv::home().filePath(QStringLiteral("wm-ready")).toLocal8Bit();
        openbox_ = spawn({openbox.toLocal8Bit(), "--startup", "touch " + ready});
        QDeadlineTimer patience(testenv::PatienceMs);
        while (!QFile::exists(QString::fromLocal8Bit(ready)) && !patience.hasExpired())
            ::usleep(50000);
        if (!QFile::exists(QString::fromLocal8Bit(ready))) {
            missing = "openbox did not start";
            return;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    ~PrivateDisplay() {
        for (pid_t pid : {openbox_, xvfb_}) {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }
    const char* missing = nullptr;

private:
    // Takes the arguments by value, so that their buffers are writable and live until
    // posix_spawn() returns. The first must be a full path, as PATH is not searched. Returns 0 on
    // failure.
    static pid_t spawn(QList<QByteArray> args) {
        std::vector<char*> argv;
        for (QByteArray& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    pid_t xvfb_ = 0;
    pid_t openbox_ = 0;
};

const char* displayMissing = nullptr;

// Right and bottom are one past the last pixel, unlike QRect::right() and QRect::bottom().
// QRect(300, 150, 640, 520) becomes 300, 150, 940, 670.
WindowPlacement placement(const QRect& frame) {
    WindowPlacement p;
    p.left = frame.left();
    p.top = frame.top();
    p.right = frame.left() + frame.width();
    p.bottom = frame.top() + frame.height();
    return p;
}

void store(SettingsStore& settings, const QString& section, int version, const QRect& frame) {
    FormStorage storage(settings, section, version);
    storage.writeVersion();
    storage.writePlacement(placement(frame), ScreenInfo::primary());
    storage.flush();
}

// Returns a null rectangle when no placement can be read, so a comparison with the expected frame
// fails rather than crashes.
QRect stored(SettingsStore& settings, const QString& section) {
    const auto p = FormStorage(settings, section, 0).readPlacement(ScreenInfo::primary());
    return p ? p->normalRect() : QRect();
}

} // namespace

class TestPlacementWm : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void timeClock();
    void loginDialog();
    void guardPostFullAndCompact();
    void guardPostPlacementSurvivesStayOnTop_data();
    void guardPostPlacementSurvivesStayOnTop();
    void guardPostDesignRectangleIsTheFrame();

private:
    std::unique_ptr<GuardWindow> g_;
};

void TestPlacementWm::init() {
    if (displayMissing)
        QSKIP(displayMissing);
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    g_ = std::make_unique<GuardWindow>();
}

void TestPlacementWm::cleanup() {
    // g_ is still null if init() skipped the test. The errors have to be read before reset()
    // destroys the object that collected them.
    if (g_)
        QVERIFY2(g_->errors.isEmpty(), qPrintable(g_->errors.join(u'\n')));
    g_.reset();
}

void TestPlacementWm::timeClock() {
    const QString ini = g_->dir->filePath("client.ini");
    const QRect frame(400, 300, 600, 200); // the fixed window takes only the position
    store(*openIniFile(ini), "MIRTAL", 0, frame);
    for (int run = 0; run < 3; ++run) {
        TFormOtm w({}, ini);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w, testenv::PatienceMs));
        QTRY_COMPARE(w.frameGeometry().topLeft(), frame.topLeft());
        w.close();
        QCOMPARE(stored(*openIniFile(ini), "MIRTAL").topLeft(), frame.topLeft());
    }
}

void TestPlacementWm::loginDialog() {
    g_->create(g_->sqliteConfig(), {"all", GuardPassword});
    const QRect frame(300, 200, 260, 150);
    store(*g_->store, "MIRTAL\\UserLogin", 0, frame);
    for (int run = 0; run < 3; ++run) {
        TPasswordDlg dlg(g_->views->user, *g_->store);
        QPoint shownAt;
        QTimer::singleShot(0, &dlg, [&] {
            if (QTest::qWaitForWindowExposed(&dlg, testenv::PatienceMs))
                (void)QTest::qWaitFor(
                    [&] { return dlg.frameGeometry().topLeft() == frame.topLeft(); },
                    testenv::PatienceMs);
            shownAt = dlg.frameGeometry().topLeft();
            dlg.BitBtn4->click();
        });
        dlg.exec();
        QCOMPARE(shownAt, frame.topLeft());
        QCOMPARE(stored(*g_->store, "MIRTAL\\UserLogin").topLeft(), frame.topLeft());
    }
}

void TestPlacementWm::guardPostFullAndCompact() {
    const QRect full(300, 150, 640, 520), compact(700, 420, 320, 420);
    store(*g_->store, "MIRTAL\\Kelmar\\1\\all", 1, full);
    store(*g_->store, "MIRTAL\\Kelmar\\2\\all", 1, compact);
    for (int run = 0; run < 2; ++run) {
        g_->create(g_->sqliteConfig(), {"all", GuardPassword});
        TFormEvent& w = *g_->window;
        w.show();
        QTRY_COMPARE(w.activationMark(), 1);
        QVERIFY(QTest::qWaitForWindowExposed(&w, testenv::PatienceMs));
        QTRY_COMPARE(w.frameGeometry(), full);
        w.toggleMode();
        QTRY_COMPARE(w.frameGeometry(), compact);
        w.toggleMode();
        QTRY_COMPARE(w.frameGeometry(), full);
        w.close();
        QCOMPARE(stored(*g_->store, "MIRTAL\\Kelmar\\1\\all"), full);
        QCOMPARE(stored(*g_->store, "MIRTAL\\Kelmar\\2\\all"), compact);
        g_->destroyWindow();
    }
}

void TestPlacementWm::guardPostPlacementSurvivesStayOnTop_data() {
    QTest::addColumn<bool>("placed");
    QTest::newRow("first start") << false;
    QTest::newRow("placements stored") << true;
}

void TestPlacementWm::guardPostPlacementSurvivesStayOnTop() {
    // "На передний план: Доступ запрещен": every refused card puts the window on top, and the
    // next click on the photo takes it down again; neither may move the window or grow it.
    QFETCH(bool, placed);
    const QRect full(300, 150, 640, 520), compact(700, 420, 320, 420);
    if (placed) {
        store(*g_->store, "MIRTAL\\Kelmar\\1\\all", 1, full);
        store(*g_->store, "MIRTAL\\Kelmar\\2\\all", 1, compact);
    }
    QRect fullAt, compactAt;
    for (int run = 0; run < 2; ++run) {
        g_->create(g_->sqliteConfig(), {"all", GuardPassword});
        TFormEvent& w = *g_->window;
        // Framed by the window manager, as the guard sees it between two cards.
        auto framed = [&w] {
            const QWindow* handle = w.windowHandle();
            return handle && handle->isExposed() && !handle->frameMargins().isNull();
        };
        auto onTop = [&w] { return bool(w.windowFlags() & Qt::WindowStaysOnTopHint); };
        w.show();
        QTRY_COMPARE(w.activationMark(), 1);
        QTRY_VERIFY(framed());
        if (placed)
            QTRY_COMPARE(w.frameGeometry(), full);
        w.modes().menus().item("N7")->trigger();
        // The platform window stays the same: a new one is framed anew, and a placement given
        // before its frame is known lands on the client area.
        const WId id = w.winId();
        for (int card = 0; card < 3; ++card) {
            QVERIFY(g_->deliver(record(123, 3, IvanovCard, "No") + '#'));
            QVERIFY(onTop());
            QCOMPARE(w.winId(), id);
            QTRY_VERIFY(framed());
            if (fullAt.isNull())
                fullAt = w.frameGeometry();
            QTRY_COMPARE(w.frameGeometry(), fullAt);
            w.toggleMode();
            QVERIFY(!onTop());
            QCOMPARE(w.winId(), id);
            QTRY_VERIFY(framed());
            if (compactAt.isNull())
                compactAt = w.frameGeometry();
            QTRY_COMPARE(w.frameGeometry(), compactAt);
            w.toggleMode();
            QTRY_VERIFY(framed());
            QTRY_COMPARE(w.frameGeometry(), fullAt);
        }
        if (placed) {
            QCOMPARE(fullAt, full);
            QCOMPARE(compactAt, compact);
        }
        w.close();
        QCOMPARE(stored(*g_->store, "MIRTAL\\Kelmar\\1\\all"), fullAt);
        QCOMPARE(stored(*g_->store, "MIRTAL\\Kelmar\\2\\all"), compactAt);
        g_->destroyWindow();
    }
}

void TestPlacementWm::guardPostDesignRectangleIsTheFrame() {
    g_->create(g_->sqliteConfig(), {"all", GuardPassword});
    g_->window->show();
    QTRY_COMPARE(g_->window->activationMark(), 1);
    QVERIFY(QTest::qWaitForWindowExposed(g_->window.get(), testenv::PatienceMs));
    QTRY_COMPARE(g_->window->frameGeometry(), QRect(209, 121, 622, 612));
}

int main(int argc, char** argv) {
    // The order matters: PrivateDisplay puts a file in the test home, and QApplication reads
    // DISPLAY and QT_QPA_PLATFORM when it is constructed.
    testenv::isolate();
    PrivateDisplay display; // outlives the application, which talks to it
    displayMissing = display.missing;
    QApplication app(argc, argv);
    // The tests close their last visible window again and again, which by default would ask the
    // application to quit in the middle of a run.
    app.setQuitOnLastWindowClosed(false);
    TestPlacementWm t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_placement_wm.moc"
