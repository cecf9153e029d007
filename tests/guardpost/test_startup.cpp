// The real Postview program, started as an installation starts it.
#include "tests/support/fixturedb.h"
#include "tests/support/patience.h"
#include "tests/support/testenv.h"
#include "tests/support/virtualdisplay.h"

#include <QFile>
#include <QProcess>

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void passwordIsWipedFromTheProcessList();
    void postWordAsTyped_data();
    void postWordAsTyped();
};

namespace {

// Starts from the system's environment so the program still finds its libraries, then points its
// home and settings into the test's folder. The password variable is removed, leaving the command
// line as the place the password comes from.
QProcessEnvironment isolatedEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", testenv::home().path());
    env.insert("XDG_CONFIG_HOME", testenv::home().path() + "/config");
    env.remove("POSTVIEW_DB_PASSWORD");
    return env;
}

// The kernel separates the arguments with zero bytes. The result is empty when the process is
// gone.
QByteArray commandLine(qint64 pid) {
    QFile f(QString("/proc/%1/cmdline").arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

void TestStartup::passwordIsWipedFromTheProcessList() {
#ifndef Q_OS_LINUX
    QSKIP("reads /proc");
#endif
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("bd");
    {
        FixtureDb f(dir.filePath("bd/mirtal.mdb"));
        f.addPost(1, "Главный вход", "all");
        f.setServer("127.0.0.1", 1);
        FixtureDb::Person guard;
        guard.card = "000000099999";
        guard.name1 = "Сидоров";
        guard.userPass = "Secret-4242";
        guard.dostup = 1;
        f.addPerson(guard);
    }
    QProcess p;
    p.setProcessEnvironment(isolatedEnvironment());
    p.setWorkingDirectory(dir.path());
    p.start(POSTVIEW_BINARY, {"all", "Secret-4242"});
    QVERIFY(p.waitForStarted());
    // The program overwrites the argument as soon as it has read it.
    // (Right after the start the kernel may still show no arguments at all.)
    QTRY_VERIFY_WITH_TIMEOUT(commandLine(p.processId()).contains(QByteArray("all\0", 4)) &&
                                 !commandLine(p.processId()).contains("Secret-4242"),
                             testenv::PatienceMs);
    const QByteArray cmdline = commandLine(p.processId());
    QVERIFY2(cmdline.contains(QByteArray("all\0", 4)),
             (cmdline.toHex() + " / " + p.readAllStandardError()).constData());
    // It goes on running: the guard was admitted.
    QTest::qWait(300);
    QVERIFY2(p.state() == QProcess::Running, p.readAllStandardError().constData());
    p.kill();
    p.waitForFinished();
}

void TestStartup::postWordAsTyped_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("caption");
    // Qt takes -reverse for itself; the program still sees it as the post's word.
    QTest::newRow("Qt's option first")
        << QStringList{"-reverse", "south", "1111"} << "Главный вход";
    // No post has the word -reverse, and the window expected in the row above is post 1's. Here
    // south comes first and selects post 2.
    QTest::newRow("post word first") << QStringList{"south", "1111", "-reverse"} << "Склад";
}

void TestStartup::postWordAsTyped() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, caption);
    // Declared before the process, so it is destroyed after it and the program does not lose its
    // display while running.
    const VirtualDisplay display;
    if (!display.isValid())
        QSKIP("no Xvfb");
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("bd");
    {
        FixtureDb f(dir.filePath("bd/mirtal.mdb"));
        f.addPost(1, "Главный вход", "all");
        f.addPost(2, "Склад", "south");
        f.setServer("127.0.0.1", 1);
        FixtureDb::Person guard;
        guard.card = "000000099999";
        guard.userPass = "1111";
        guard.dostup = 1;
        f.addPerson(guard);
    }
    QProcessEnvironment env = isolatedEnvironment();
    // Replaces the offscreen platform: the test looks for the window by its title on the X
    // display.
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", display.name());
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.start(POSTVIEW_BINARY, arguments);
    QVERIFY(p.waitForStarted());
    // Waits for either caption, so a wrong post is noticed at once and not after the full 60
    // seconds.
    const bool shown = QTest::qWaitFor(
        [&] { return !display.windowSizes("^(Главный вход|Склад)$").isEmpty(); }, 60000);
    // Counted before the kill, as the window goes away with the process. The checks come after it,
    // so a failed one leaves no program running.
    const int ours = int(display.windowSizes('^' + caption + '$').size());
    p.kill();
    p.waitForFinished();
    QVERIFY2(shown, p.readAllStandardError().constData());
    QCOMPARE(ours, 1);
}

MIRTAL_TEST_MAIN(TestStartup)
#include "test_startup.moc"
