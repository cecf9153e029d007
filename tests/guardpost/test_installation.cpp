// Where the guard post finds its installation when it is installed as a package, and where the
// programs write their settings files when their own folder must not be written.
#include "common/apperror.h"
#include "common/userfiles.h"
#include "guardpost/installation.h"
#include "tests/support/errortext.h"
#include "tests/support/fixturedb.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <QStandardPaths>

namespace {

// Makes the missing parent folders first, so a test can name a file in a folder that does not
// exist yet. The file is closed on return. A failed check marks the test failed but leaves this
// helper alone; the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

class TestInstallation : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstFoundWins_data();
    void firstFoundWins();
    void folderNamedByTheFile_data();
    void folderNamedByTheFile();
    void guardPostWorksInTheInstallation();
    void noInstallationSaysWhatToWrite();
    void settingsFileBesideOrUsersCopy();
    void usersCopyOverTheInstallation();

private:
    QString path(const QString& name) const { return temp_->filePath(name); }
    QStringList folders() const { return {path("bin"), path("user"), path("etc")}; }

    std::unique_ptr<QTemporaryDir> temp_;
    // The current folder belongs to the whole process, so init() keeps the one it found here and
    // cleanup() puts it back.
    QString previous_;
};

void TestInstallation::init() {
    temp_ = std::make_unique<QTemporaryDir>();
    previous_ = QDir::currentPath();
    // An empty current folder outside folders(): no database is found there by chance, and a move
    // to another folder shows up.
    QVERIFY(QDir().mkpath(path("elsewhere")));
    QVERIFY(QDir::setCurrent(path("elsewhere")));
}

void TestInstallation::cleanup() {
    // Leave the temporary folder before deleting it; some systems, Windows among them, refuse to
    // remove a process's current folder.
    QDir::setCurrent(previous_);
    temp_.reset();
}

void TestInstallation::firstFoundWins_data() {
    QTest::addColumn<QStringList>("having"); // the folders that hold a postview.ini
    QTest::addColumn<QString>("found");
    QTest::newRow("beside the program first") << QStringList{"bin", "etc", "user"} << "bin";
    QTest::newRow("then the user's") << QStringList{"etc", "user"} << "user";
    QTest::newRow("then the system's") << QStringList{"etc"} << "etc";
    QTest::newRow("none") << QStringList{} << "";
}

void TestInstallation::firstFoundWins() {
    QFETCH(QStringList, having);
    QFETCH(QString, found);
    for (const QString& folder : having)
        writeFile(path(folder + "/postview.ini"), "[Database]\r\n");
    // An empty found stands for no file at all. QString's == treats null and empty alike, so
    // either result passes.
    QCOMPARE(installation::findIni(folders()),
             found.isEmpty() ? QString() : path(found + "/postview.ini"));
}

void TestInstallation::folderNamedByTheFile_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("folder"); // relative to the temporary folder
    QTest::newRow("no section: the file's own folder") << QByteArray("[Database]\r\n") << "etc";
    QTest::newRow("relative to the file")
        << QByteArray("[Installation]\r\nFolder=../site\r\n") << "site";
    QTest::newRow("Windows separators")
        << QByteArray("[Installation]\r\nFolder=..\\site\\a\r\n") << "site/a";
    QTest::newRow("empty: the file's own folder")
        << QByteArray("[Installation]\r\nFolder= \r\n") << "etc";
    QTest::newRow("Windows-1251 name")
        << QByteArray("[Installation]\r\nFolder=../\xd3\xf1\xf2\xe0\xed\xee\xe2\xea\xe0\r\n")
        << QStringLiteral("Установка");
#ifndef Q_OS_WIN
    // An editor here writes UTF-8.
    QTest::newRow("UTF-8 name") << QStringLiteral("[Installation]\nFolder=../Установка\n").toUtf8()
                                << QStringLiteral("Установка");
#endif
}

void TestInstallation::folderNamedByTheFile() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, folder);
    writeFile(path("etc/postview.ini"), ini);
    // This test never creates site, so its path has to be worked out whether or not the folder
    // exists.
    QCOMPARE(installation::folderOf(path("etc/postview.ini")), QDir::cleanPath(path(folder)));
}

void TestInstallation::guardPostWorksInTheInstallation() {
    const QString site = path("site");
    {
        QVERIFY(QDir().mkpath(site + "/bd"));
        // The fixture goes out of scope before Database::open() opens the same file below.
        FixtureDb f(site + "/bd/mirtal.mdb");
        f.addPost(1, "Главный вход", "all");
    }
    writeFile(path("etc/postview.ini"), "[Installation]\r\nFolder=" + site.toUtf8() + "\r\n");
    const DatabaseConfig config = installation::enter(folders());
    QCOMPARE(QDir::currentPath(), site);
    // The photo and display limits are read from the file that was found, too.
    QCOMPARE(config.iniPath, path("etc/postview.ini"));
    // The defaults are taken in the installation, whatever the folder the program started in.
    const std::unique_ptr<Database> db = Database::open(config);
    QCOMPARE(db->location(), QDir::toNativeSeparators(site + "/bd/mirtal.mdb"));
}

void TestInstallation::noInstallationSaysWhatToWrite() {
#ifdef Q_OS_WIN
    QSKIP("on Windows the program's folder is the installation");
#endif
    // None of the three files is written and elsewhere holds no database, so enter() has nothing
    // to go by.
    const QString text = errorText([&] { installation::enter(folders()); });
    QVERIFY2(text.contains(path("etc/postview.ini")), qPrintable(text));
    QVERIFY2(text.contains("[Installation]\nFolder="), qPrintable(text));
    // A failed enter() leaves the current folder as it was. The second half relies on that: its
    // mkpath("bd") is relative.
    QCOMPARE(QDir::currentPath(), path("elsewhere"));
    // A database in the current folder is still used as it is.
    {
        QVERIFY(QDir().mkpath("bd"));
        FixtureDb f(path("elsewhere/bd/mirtal.mdb"));
    }
    QCOMPARE(errorText([&] { installation::enter(folders()); }), QString());
}

void TestInstallation::settingsFileBesideOrUsersCopy() {
    const SettingsFile beside = writableSettingsFile(path("elsewhere"), "client.ini");
    QCOMPARE(beside.path, path("elsewhere/client.ini"));
    QVERIFY(!beside.isUsersCopy());
#ifndef Q_OS_WIN
    // A packaged program's folder is never written, not even by root; the user's copy lies over
    // the folder's file and starts empty.
    const QString own =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/mirtal/";
    QDir(own).removeRecursively();
    const SettingsFile packaged = writableSettingsFile("/usr/bin", "client.ini");
    QCOMPARE(packaged.path, own + "client.ini");
    QCOMPARE(packaged.installed, QString("/usr/bin/client.ini"));
    QVERIFY(!QFile::exists("/usr/bin/client.ini"));
    QVERIFY(!QFile::exists(packaged.path));
#endif
}

void TestInstallation::usersCopyOverTheInstallation() {
    writeFile(path("site/mirtal.ini"),
              "[Login]\r\nLabel1_Caption=\xcf\xe0\xf0\xee\xeb\xfc:\r\nA=site\r\n");
    const SettingsFile file(path("user/mirtal.ini"), path("site/mirtal.ini"));
    QVERIFY(QDir().mkpath(path("user")));
    {
        const auto store = openSettingsFile(file);
        QCOMPARE(store->value("Login", "A"), std::optional<QString>("site"));
        store->setValue("Login", "A", "mine");
        store->flush();
        QCOMPARE(store->value("Login", "A"), std::optional<QString>("mine"));
    }
    QFile copy(file.path);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("[Login]\r\nA=mine\r\n"));
    // A later change of the installation's file reaches every key the user has not written.
    writeFile(path("site/mirtal.ini"), "[Login]\r\nLabel1_Caption=\xca\xee\xe4:\r\nA=site2\r\n");
    const auto store = openSettingsFile(file);
    QCOMPARE(store->value("Login", "Label1_Caption"), std::optional<QString>("Код:"));
    QCOMPARE(store->value("Login", "A"), std::optional<QString>("mine"));
}

MIRTAL_TEST_MAIN(TestInstallation)
#include "test_installation.moc"
