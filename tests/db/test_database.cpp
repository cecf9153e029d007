// The connection: its settings file, the choice of engine, the password, and the error texts.
#include "common/apperror.h"
#include "common/cp1251.h"
#include "guardpost/db/database.h"
#include "guardpost/db/views.h"
#include "tests/support/accessmode.h"
#include "tests/support/errortext.h"
#include "tests/support/fixturedb.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// A failed check in here marks the test as failed but returns only from this helper; the caller
// goes on. The default mode gives access to the owner alone.
void writeFile(const QString& path, const QByteArray& bytes,
               QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(bytes);
    f.close();
    // The mode is set after writing, so a read-only one such as 0400 does not get in the way of
    // the write.
    QVERIFY(f.setPermissions(permissions));
}

// The first bytes of an Access file: a page header, then the engine's tag at offset 4.
QByteArray accessHeader(const char* tag) {
    // The length is needed because the literal has NUL bytes in it.
    QByteArray bytes("\x00\x01\x00\x00", 4);
    bytes += tag;
    // Fills up to 2048 bytes: with "Standard Jet DB" that is 4 + 15 bytes of header and 2029
    // zeros. Nothing after the tag resembles a real database.
    bytes += QByteArray(2048 - bytes.size(), '\0');
    return bytes;
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// What the database's path holds in a case.
enum class AtPath { Nothing, File, Folder };

} // namespace

// Lets AtPath serve as a test column. The macro has to stand outside every namespace.
Q_DECLARE_METATYPE(AtPath)

class TestDatabase : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void loadConfig_data();
    void loadConfig();
    void badPort_data();
    void badPort();
    void defaultNameFromCurrentFolder_data();
    void defaultNameFromCurrentFolder();
    void fileErrors_data();
    void fileErrors();
    void unknownDriver();
    void accessDriverIsUsedWhereInstalled();
    void odbcSourceTextHidesItsPassword();
    void passwordFile_data();
    void passwordFile();
    void passwordFileOwner_data();
    void passwordFileOwner();
    void busyTimeoutSetting_data();
    void busyTimeoutSetting();
    void postgresPassword_data();
    void postgresPassword();
    void twoConnectionsAtOnce();

private:
    // A DSN-less source over an SQLite file: the ODBC driver takes the password and ignores it.
    DatabaseConfig odbcConfig() const;
    // Rewrites the driver list that the ODBC driver manager reads, with or without an Access
    // driver.
    void setAccessDriverInstalled(bool installed);

    // Removed with all its contents when the test object is destroyed.
    QTemporaryDir temp_;
    // Written once in initTestCase and shared by the tests, which open it or copy it.
    QString sqliteFile_;
    // The folder of the odbcinst.ini that setAccessDriverInstalled writes.
    QString odbcDir_;
};

void TestDatabase::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(temp_.isValid());
    // The home and configuration folders move into the temporary one, so settings of the user
    // running the tests are not picked up.
    qputenv("HOME", temp_.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", temp_.filePath(QStringLiteral("config")).toLocal8Bit());
    sqliteFile_ = temp_.filePath(QStringLiteral("mirtal.sqlite"));
    // The fixture object is a temporary and is gone after this line; the tests work with the file
    // it leaves.
    FixtureDb(sqliteFile_).addSharedRows();

    // The ODBC driver list of this test: the system's SQLite driver, and an Access driver
    // only where a test says so.
    odbcDir_ = temp_.filePath(QStringLiteral("odbc"));
    QVERIFY(QDir().mkpath(odbcDir_));
    // unixODBC looks for odbcinst.ini in the folder named by ODBCSYSINI. ODBCINSTINI can name
    // another file, so an inherited value is cleared. The folder must exist and its path be stored
    // before the call below writes the list.
    qputenv("ODBCSYSINI", odbcDir_.toLocal8Bit());
    qunsetenv("ODBCINSTINI");
    setAccessDriverInstalled(false);
}

// Qt Test calls this before each test function and each data row. Several tests set the password
// variable and leave it set, and one installs the Access driver; without this reset the next case
// would inherit both.
void TestDatabase::init() {
    qunsetenv(DatabasePasswordVariable);
    setAccessDriverInstalled(false);
}

// Under wine the ODBC drivers are the host's, behind wine's odbc32: they take the host's paths.
QString odbcFilePath(const QString& path) {
#ifdef Q_OS_WIN
    using ToUnix = char* (*)(const wchar_t*);
    // Only wine's kernel32 exports this function. On Windows itself resolve() gives null and the
    // path is returned as it came.
    if (const auto toUnix = reinterpret_cast<ToUnix>(
            QLibrary::resolve(QStringLiteral("kernel32"), "wine_get_unix_file_name"))) {
        const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
        // Null means that the path has no counterpart on the host; the original is used then.
        if (char* unix = toUnix(name.c_str())) {
            const QString converted = QString::fromLocal8Bit(unix);
            // The string comes from the process heap and is the caller's to free, after the copy
            // into converted has been made.
            HeapFree(GetProcessHeap(), 0, unix);
            return converted;
        }
    }
#endif
    return path;
}

DatabaseConfig TestDatabase::odbcConfig() const {
    DatabaseConfig c;
    c.driver = QStringLiteral("odbc");
    // The name is a whole connection string. The driver in braces must be one that the driver
    // manager lists, such as the SQLite3 section written below.
    c.name = QStringLiteral("DRIVER={%1};Database=%2;")
                 .arg(QLatin1String(fixturedb::OdbcSqliteDriver), odbcFilePath(sqliteFile_));
    return c;
}

void TestDatabase::setAccessDriverInstalled(bool installed) {
#ifdef Q_OS_WIN
    // The machine's driver list; the tests run only where the registry is a throwaway one.
    QSettings drivers(
        QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers"),
        QSettings::NativeFormat);
    // In this list the driver's name is the name of the value, commas and asterisks included, and
    // the data only says that it is installed.
    const QString access = QStringLiteral("Microsoft Access Driver (*.mdb, *.accdb)");
    if (installed)
        drivers.setValue(access, QStringLiteral("Installed"));
    else
        drivers.remove(access);
    // Writes the change out now, so that the driver manager sees it on the next open.
    drivers.sync();
#endif
    // The file is written afresh each time, so taking the Access driver away just means leaving
    // its section out.
    QByteArray ini = QByteArrayLiteral("[SQLite3]\nDescription=SQLite3 ODBC Driver\n"
                                       "Driver=libsqlite3odbc.so\nSetup=libsqlite3odbc.so\n");
    if (installed)
        ini += "\n[Microsoft Access Driver (*.mdb, *.accdb)]\nDriver=" +
               QDir(odbcDir_).filePath(QStringLiteral("no-such-access-driver.so")).toLocal8Bit() +
               "\n";
    writeFile(QDir(odbcDir_).filePath(QStringLiteral("odbcinst.ini")), ini,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

void TestDatabase::loadConfig_data() {
    QTest::addColumn<QByteArray>("ini"); // empty: no file at all
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("passwordFile"); // relative to the INI file's folder

    const QString defaultName = QStringLiteral("bd\\mirtal.mdb");
    // A missing settings file is no error: the defaults come back, with port 0 and an empty
    // driver.
    QTest::newRow("no file") << QByteArray() << "" << defaultName << "" << 0 << ""
                             << ""
                             << "";
    // A Name under another section must not be taken for the database's.
    QTest::newRow("other sections only")
        << QByteArray("[Other]\r\nName=x.db\r\n") << "" << defaultName << "" << 0 << ""
        << ""
        << "";
    // The password file's backslash comes back as a forward slash, while the database name in the
    // Windows-1251 row keeps its own.
    QTest::newRow("every key")
        << QByteArray("[Database]\r\nDriver=postgres\r\nName=mirtal\r\nHost=db.local\r\n"
                      "Port=5433\r\nUser=guard\r\nOptions=connect_timeout=5\r\n"
                      "PasswordFile=secret\\db.pw\r\n")
        << "postgres"
        << "mirtal"
        << "db.local" << 5433 << "guard"
        << "connect_timeout=5"
        << "secret/db.pw";
    // Also covers spaces around the equals sign and line ends without a carriage return.
    QTest::newRow("names in any case")
        << QByteArray("[DATABASE]\nname = other.db\nDRIVER=sqlite\n") << "sqlite"
        << "other.db"
        << "" << 0 << ""
        << ""
        << "";
    // The name is encoded as single bytes here; read as UTF-8, it would not give the Cyrillic text
    // back.
    QTest::newRow("Windows-1251 bytes")
        << QByteArray("[Database]\r\nName=") + cp1251::encode(QStringLiteral("база\\учёт.mdb")) +
               "\r\n"
        << "" << QStringLiteral("база\\учёт.mdb") << "" << 0 << ""
        << ""
        << "";
}

void TestDatabase::loadConfig() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, driver);
    QFETCH(QString, name);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, user);
    QFETCH(QString, options);
    QFETCH(QString, passwordFile);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("postview.ini"));
    // Rows with empty contents leave the path without a file.
    if (!ini.isEmpty())
        writeFile(path, ini);
    const DatabaseConfig c = DatabaseConfig::load(path);
    QCOMPARE(c.driver, driver);
    QCOMPARE(c.name, name);
    QCOMPARE(c.host, host);
    QCOMPARE(c.port, port);
    QCOMPARE(c.user, user);
    QCOMPARE(c.options, options);
    // A row without a password file must give an empty path. Joining the empty string to the
    // folder would give the folder itself, hence the separate case.
    QCOMPARE(c.passwordFile, passwordFile.isEmpty() ? QString() : dir.filePath(passwordFile));
}

void TestDatabase::badPort_data() {
    QTest::addColumn<QString>("port");
    QTest::newRow("text") << "abc";
    // A port written as 0 is refused, although 0 is what a missing key gives.
    QTest::newRow("zero") << "0";
    // Port numbers end at 65535.
    QTest::newRow("too large") << "70000";
}

void TestDatabase::badPort() {
    QFETCH(QString, port);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("postview.ini"));
    writeFile(path, "[Database]\nDriver=postgres\nPort=" + port.toLatin1() + "\n");
    const QString text = errorText([&] { DatabaseConfig::load(path); });
    // The message must quote the bad value and name the settings file, so the user knows what to
    // correct and where.
    QVERIFY2(text.contains(port) && text.contains(native(path)), qPrintable(text));
}

void TestDatabase::defaultNameFromCurrentFolder_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("default, Windows separator") << DatabaseConfig().name;
    QTest::newRow("forward slash") << QStringLiteral("bd/mirtal.mdb");
}

void TestDatabase::defaultNameFromCurrentFolder() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("bd")));
    // An SQLite file under an .mdb name: the engine check below shows that the contents decide,
    // not the extension.
    QVERIFY(QFile::copy(sqliteFile_, dir.filePath(QStringLiteral("bd/mirtal.mdb"))));
    const QString before = QDir::currentPath();
    // The name is relative, so it is looked up from the current folder, which is shared by the
    // whole process.
    QVERIFY(QDir::setCurrent(dir.path()));
    DatabaseConfig config;
    config.name = name;
    std::unique_ptr<Database> db;
    const QString text = errorText([&] { db = Database::open(config); });
    // Restored before the next check, because a failing QVERIFY2 returns at once and would leave
    // later tests in a folder about to be deleted.
    QDir::setCurrent(before);
    QVERIFY2(db, qPrintable(text));
    QCOMPARE(db->engine(), QStringLiteral("sqlite"));
    // The location is reported as a full path with the system's own separators, whichever
    // separator the name was given with.
    QCOMPARE(db->location(), native(dir.filePath(QStringLiteral("bd/mirtal.mdb"))));
    Views views(*db);
    views.options.open();
    // Reads a value from the shared rows, which shows that the copied file was really opened.
    QCOMPARE(views.options.asInteger(QStringLiteral("ServerIPPort")), 3399);
}

#ifdef POSTVIEW_HAVE_JET
// Access files are read by the project's reader here; the Access ODBC driver is asked for by
// Driver=odbc.
const char AccessOdbc[] = "odbc";
#else
// An empty driver leaves the choice to the file's header, which here leads to the Access ODBC
// driver.
const char AccessOdbc[] = "";
#endif

void TestDatabase::fileErrors_data() {
    QTest::addColumn<AtPath>("at");
    QTest::addColumn<QByteArray>("bytes"); // of the file
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("says");
    const QByteArray none;
    // The folder exists in every row, so only the file itself is missing here.
    QTest::newRow("missing file") << AtPath::Nothing << none << ""
                                  << "Не найден файл базы данных";
    QTest::newRow("missing file, sqlite") << AtPath::Nothing << none << "sqlite"
                                          << "Не найден файл базы данных";
    QTest::newRow("text file") << AtPath::File << QByteArray("[Database]\nName=mirtal\n") << ""
                               << "не является базой данных SQLite или Microsoft Access";
    QTest::newRow("folder") << AtPath::Folder << none << ""
                            << "не является базой данных SQLite или Microsoft Access";
    // An explicit driver is held against the contents: a Jet header is refused as SQLite instead
    // of being opened some other way.
    QTest::newRow("Jet file given as sqlite")
        << AtPath::File << accessHeader("Standard Jet DB") << "sqlite"
        << "не является базой данных SQLite";
    // A header alone is enough, since the missing driver is reported before anything further is
    // read.
    QTest::newRow("Jet file, no Access driver") << AtPath::File << accessHeader("Standard Jet DB")
                                                << AccessOdbc << "Microsoft Access Database Engine";
    QTest::newRow("ACE file, no Access driver")
        << AtPath::File << accessHeader("Standard ACE DB") << AccessOdbc
        << "Microsoft Access Driver (*.mdb, *.accdb)";
}

void TestDatabase::fileErrors() {
    QFETCH(AtPath, at);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, driver);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bd/mirtal.mdb"));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("bd")));
    if (at == AtPath::File)
        writeFile(path, bytes);
    else if (at == AtPath::Folder)
        QVERIFY(QDir().mkpath(path));

    // A password easy to find in a text. It is set in every row, so that no kind of failure can
    // show it in the message unnoticed.
    qputenv(DatabasePasswordVariable, "qx284613");
    DatabaseConfig config;
    config.driver = driver;
    config.name = path;
    const QString text = errorText([&] { Database::open(config); });
    QVERIFY2(text.contains(says), qPrintable(text));
    QVERIFY2(text.contains(native(path)), qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String("qx284613")), qPrintable(text));
}

void TestDatabase::unknownDriver() {
    DatabaseConfig config;
    // The file is a good SQLite database, so the driver's name is the only thing that can be
    // refused.
    config.driver = QStringLiteral("access");
    config.name = sqliteFile_;
    const QString text = errorText([&] { Database::open(config); });
    QVERIFY2(text.contains(QLatin1String("\"access\"")), qPrintable(text));
}

void TestDatabase::accessDriverIsUsedWhereInstalled() {
    // Overrides what init() has just set; the next init() takes the driver away again.
    setAccessDriverInstalled(true);
    // Makes sure that the driver is listed, so the failure below cannot come from its absence.
    QVERIFY(Database::installedOdbcDrivers().contains(
        QStringLiteral("Microsoft Access Driver (*.mdb, *.accdb)")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mirtal.mdb"));
    writeFile(path, accessHeader("Standard Jet DB"));
    qputenv(DatabasePasswordVariable, "qx284613");
    DatabaseConfig config;
    config.driver = QString::fromLatin1(AccessOdbc);
    config.name = path;
    // The driver is registered but its library is not there: the open itself fails.
    const QString text = errorText([&] { Database::open(config); });
    // The message must start with the failed open, which tells this case from the missing driver
    // in fileErrors.
    QVERIFY2(text.startsWith(QStringLiteral("Не удалось открыть базу данных ") + native(path)),
             qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String("qx284613")), qPrintable(text));
}

void TestDatabase::odbcSourceTextHidesItsPassword() {
    DatabaseConfig config;
    config.driver = QStringLiteral("odbc");
    // Here the password is inside the connection string itself. The error has to show the driver's
    // name from that string but leave out the PWD value.
    config.name = QStringLiteral("DRIVER={No Such Driver};DBQ=x.mdb;PWD=zy771234;");
    const QString text = errorText([&] { Database::open(config); });
    QVERIFY2(text.contains(QLatin1String("No Such Driver")), qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String("zy771234")), qPrintable(text));
}

void TestDatabase::passwordFile_data() {
    QTest::addColumn<int>("permissions"); // octal, as chmod takes it; 0: no file
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("why"); // part of the refusal
    const QString read = QStringLiteral("могут читать"), write = QStringLiteral("могут изменять");
    // Read access for the owner is enough; write access makes no difference.
    QTest::newRow("owner only") << 0600 << true << "";
    QTest::newRow("owner read-only") << 0400 << true << "";
    QTest::newRow("group can read") << 0640 << false << read;
    QTest::newRow("others can read") << 0604 << false << read;
    QTest::newRow("everyone can read") << 0644 << false << read;
    // Write access for others is refused even when they cannot read, and the text gives a reason
    // of its own.
    QTest::newRow("others can write") << 0602 << false << write;
    QTest::newRow("group can write") << 0620 << false << write;
    QTest::newRow("missing") << 0 << false << "Не найден";
}

void TestDatabase::passwordFile() {
    QFETCH(int, permissions);
    QFETCH(bool, accepted);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("db.pw"));
    // 0 stands for the missing file, so nothing is written.
    if (permissions) {
        // Octal bits are turned into Qt's flags one by one: 0640 becomes ReadOwner, WriteOwner and
        // ReadGroup.
        QFile::Permissions p;
        if (permissions & 0400)
            p |= QFile::ReadOwner;
        if (permissions & 0200)
            p |= QFile::WriteOwner;
        if (permissions & 0040)
            p |= QFile::ReadGroup;
        if (permissions & 0020)
            p |= QFile::WriteGroup;
        if (permissions & 0004)
            p |= QFile::ReadOther;
        if (permissions & 0002)
            p |= QFile::WriteOther;
        writeFile(path, "kw550913\n", p);
#ifdef Q_OS_WIN
        // Windows judges access by a list, not by mode bits, so the same octal mode is applied to
        // the file as such a list. Where the system does not keep it, the row is skipped.
        if (!setAccessMode(path, permissions))
            QSKIP("this system does not keep such an access list (wine keeps what mode bits say)");
#endif
    }
    // This source ignores the password, so whether the open succeeds depends on the checks of the
    // password file alone.
    DatabaseConfig config = odbcConfig();
    config.passwordFile = path;
    std::unique_ptr<Database> db;
    const QString text = errorText([&] { db = Database::open(config); });
    QCOMPARE(bool(db), accepted);
    if (!accepted) {
        // A refusal has to name the file and the reason, but must not show what the file contains.
        QVERIFY2(text.contains(native(path)) && text.contains(why), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("kw550913")), qPrintable(text));
    }
}

void TestDatabase::passwordFileOwner_data() {
    QTest::addColumn<bool>("foreign"); // the file belongs to another user
    QTest::addColumn<bool>("throughLink");
    // A link as such is accepted when the file behind it belongs to the user.
    QTest::newRow("own file through a symlink") << false << true;
    QTest::newRow("another user's file") << true << false;
    // The link is the user's own here, but the file behind it is not, and that is what counts.
    QTest::newRow("another user's file through a symlink") << true << true;
}

void TestDatabase::passwordFileOwner() {
#ifdef Q_OS_WIN
    QSKIP("owners are judged by the access list there");
#else
    QFETCH(bool, foreign);
    QFETCH(bool, throughLink);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("target.pw"));
    // Written with access for the owner only, so the mode is in order and ownership alone can
    // cause a refusal.
    writeFile(file, "kw550913\n");
    // Only the superuser can give a file away; "nobody" owns it then.
    if (foreign && ::chown(QFile::encodeName(file).constData(), 65534, 65534) != 0)
        QSKIP("giving a file to another user needs the superuser");
    const QString path = throughLink ? dir.filePath(QStringLiteral("db.pw")) : file;
    if (throughLink)
        QVERIFY(QFile::link(file, path));
    DatabaseConfig config = odbcConfig();
    config.passwordFile = path;
    std::unique_ptr<Database> db;
    const QString text = errorText([&] { db = Database::open(config); });
    // In the foreign rows the test runs as the superuser, who could read the file anyway; the
    // refusal therefore comes from the owner check, not from a failed read.
    QCOMPARE(bool(db), !foreign);
    if (foreign)
        QVERIFY2(text.contains(native(path)) &&
                     text.contains(QStringLiteral("принадлежит другому")),
                 qPrintable(text));
#endif
}

void TestDatabase::busyTimeoutSetting_data() {
    QTest::addColumn<QByteArray>("value"); // empty: no key
    QTest::addColumn<int>("expected");     // -1: refused
    // Without the key the wait is 200 milliseconds.
    QTest::newRow("missing: short") << QByteArray() << 200;
    QTest::newRow("set") << QByteArray("1500") << 1500;
    // An explicit 0 is valid and must not be taken for a missing key.
    QTest::newRow("no wait") << QByteArray("0") << 0;
    QTest::newRow("text") << QByteArray("soon") << -1;
    QTest::newRow("negative") << QByteArray("-5") << -1;
    // Ten minutes are 600000 milliseconds, so this is the first value over the limit.
    QTest::newRow("beyond ten minutes") << QByteArray("600001") << -1;
}

void TestDatabase::busyTimeoutSetting() {
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("postview.ini"));
    writeFile(path, "[Database]\nName=x.db\n" +
                        (value.isEmpty() ? QByteArray() : "BusyTimeout=" + value + "\n"));
    DatabaseConfig config;
    const QString text = errorText([&] { config = DatabaseConfig::load(path); });
    // A refused value leaves no loaded settings to compare, so these rows check only that the
    // message quotes the value and the file.
    if (expected < 0) {
        QVERIFY2(text.contains(QString::fromLatin1(value)) && text.contains(native(path)),
                 qPrintable(text));
        return;
    }
    QVERIFY2(text.isEmpty(), qPrintable(text));
    QCOMPARE(config.busyTimeoutMs, expected);
}

void TestDatabase::postgresPassword_data() {
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<bool>("right");
    QTest::newRow("environment, right") << false << true;
    QTest::newRow("environment, wrong") << false << false;
    QTest::newRow("file, right") << true << true;
    QTest::newRow("file, wrong") << true << false;
}

void TestDatabase::postgresPassword() {
    QFETCH(bool, fromFile);
    QFETCH(bool, right);
    // Names the first unset variable, or is empty when a server is configured.
    const QString missing = fixturedb::postgresUnavailable();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));

    // Declared before db, so it is destroyed after it: the connection closes first, then the
    // database is dropped.
    fixturedb::PgDatabase pg;
    // The prefixes pk and wr make sure that the two passwords differ, and make both easy to look
    // for in an error text.
    const QString password =
        QStringLiteral("pk%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
    const QString wrong =
        QStringLiteral("wr%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
    DatabaseConfig config = pg.config();
    // The superuser of config() is not asked for a password on the test server, so a role of its
    // own has to log in.
    config.user = pg.createPasswordRole(password);
    const QString given = right ? password : wrong;
    QTemporaryDir dir;
    if (fromFile) {
        config.passwordFile = dir.filePath(QStringLiteral("db.pw"));
        // The line end after the password must not become part of it, or the row with the right
        // one would fail.
        writeFile(config.passwordFile, given.toLatin1() + "\r\n");
    } else {
        qputenv(DatabasePasswordVariable, given.toLatin1());
    }

    std::unique_ptr<Database> db;
    const QString text = errorText([&] { db = Database::open(config); });
    // Looks for both passwords, whichever was given, and does so before the outcome is checked.
    QVERIFY2(!text.contains(password) && !text.contains(wrong), qPrintable(text));
    if (right) {
        QVERIFY2(db, qPrintable(text));
        Views views(*db);
        views.post.open();
        // The fixture has three posts; reading them also shows that the role may select from the
        // tables.
        QCOMPARE(views.post.rowCount(), 3);
    } else {
        QVERIFY2(!db, "the server does not ask for passwords: start it with scripts/pg-server.sh");
        QVERIFY2(text.contains(QLatin1String("password authentication failed")), qPrintable(text));
        // The message has to say which database on which host and port refused the login.
        QVERIFY2(text.contains(pg.name()) &&
                     text.contains(QStringLiteral("%1:%2").arg(config.host).arg(config.port)),
                 qPrintable(text));
    }
}

void TestDatabase::twoConnectionsAtOnce() {
    DatabaseConfig config;
    config.name = sqliteFile_;
    std::unique_ptr<Database> first = Database::open(config);
    std::unique_ptr<Database> second = Database::open(config);
    // Qt keeps connections in a registry by name, so a shared name would make the second open
    // replace the first.
    QVERIFY(first->connection().connectionName() != second->connection().connectionName());
    Views views(*second);
    // Closing the first connection must leave the second one, and the views built on it, working.
    first.reset();
    views.post.open();
    QCOMPARE(views.post.rowCount(), 3);
}

// Creates a QCoreApplication, which Qt's SQL driver plugins need, but nothing graphical.
QTEST_GUILESS_MAIN(TestDatabase)
#include "test_database.moc"
