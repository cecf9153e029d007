// The Access engine: the installation's .mdb read directly. Same rows as SQLite, its texts and
// kinds of values, the database password, bad files, and changes other programs make to the
// file while the guard post runs.
#include "common/apperror.h"
#include "guardpost/db/database.h"
#include "guardpost/db/jetengine.h"
#include "guardpost/db/views.h"
#include "jet/jetwriter.h"
#include "tests/support/accessmode.h"
#include "tests/support/environment.h"
#include "tests/support/errortext.h"
#include "tests/support/fixturedb.h"
#include "tests/support/gate.h"
#include "tests/support/patience.h"
#include "tests/support/replacefile.h"
#include "tools/demodb/demogen.h"
#include "tools/demodb/jetschema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>
#ifdef Q_OS_LINUX
#include <poll.h>
#include <sys/inotify.h>
#endif
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Gives a reference into the caller's list, so edits through it change what is written to the file
// later. It must not be kept across an append to that list, which may move the tables.
jet::Table& tableNamed(QList<jet::Table>& tables, const QString& name) {
    for (jet::Table& t : tables) {
        if (t.name == name)
            return t;
    }
    // qFatal() ends the program, so the function needs no return value after it.
    qFatal("no table %s", qPrintable(name));
}

// The index serves both the column list and the rows, since a row keeps its values in column
// order.
int columnOf(const jet::Table& t, const QString& name) {
    for (int i = 0; i < t.columns.size(); ++i) {
        if (t.columns[i].name == name)
            return i;
    }
    qFatal("no column %s", qPrintable(name));
}

// Every row of every table the guard post reads, values and empty fields as they are.
QList<QVariantList> allRows(Database& db) {
    db.recover(); // as a view does before it runs
    QList<QVariantList> rows;
    for (const QString& table : JetEngine::tableNames()) {
        // Row order is part of what callers compare, hence the explicit ORDER BY rowid. Both
        // engines are queried through the same SQL connection type, so one statement fits both.
        QSqlQuery q(db.connection());
        if (!q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table)))
            qFatal("%s", qPrintable(table));
        while (q.next()) {
            // The table's name leads each row, so a row that turned up in the wrong table would
            // not compare equal.
            QVariantList row{table};
            // NULL becomes an invalid QVariant and empty text stays a string, which keeps the two
            // apart when lists are compared.
            for (int i = 0; i < q.record().count(); ++i)
                row << (q.isNull(i) ? QVariant() : q.value(i));
            rows << row;
        }
    }
    return rows;
}

// A FIFO in the file's place; Windows has none, its cases are skipped there.
bool makeFifo(const QString& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return false;
#else
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
#endif
}

// Writes the file as the server's engine does: into the same file, not a new one.
void writeInPlace(const QString& path, const QList<jet::Table>& tables) {
    // The new contents are built in a file beside the old one and then copied over it byte by
    // byte, because jet::writeDatabase() on the path itself would replace the file and give it
    // another inode.
    const QString fresh = path + QStringLiteral(".new");
    jet::writeDatabase(fresh, tables);
    QFile from(fresh), to(path);
    QVERIFY(from.open(QIODevice::ReadOnly));
    // ReadWrite does not truncate, so the old bytes are overwritten from the start while the file
    // keeps its identity. A reader can meet a mixture of old and new pages during the write.
    QVERIFY(to.open(QIODevice::ReadWrite));
    const QByteArray bytes = from.readAll();
    QCOMPARE(to.write(bytes), bytes.size());
    // Cuts off the tail of the old contents when the new ones are shorter.
    QVERIFY(to.resize(bytes.size()));
    from.remove();
}

// The file's number in its file system: a new file has a new one.
quint64 inodeOf(const QString& path) {
#ifdef Q_OS_WIN
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return known ? (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
#else
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
#endif
}

// A file untouched for an hour: nobody is writing it, so it is not read again.
void makeOld(const QString& path) {
    // Opened for writing because the time is set through the open file. If it does not open, as
    // with a directory, nothing happens.
    QFile f(path);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                      QFileDevice::FileModificationTime);
}

} // namespace

class TestJet : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void sameRowsAsSqlite();
    void values_data();
    void values();
    void password_data();
    void password();
    void badFile_data();
    void badFile();
    void duplicatesAndEmptyFields();
    void cardholdersReadAfterStart();
    void anyPageOfGarbage();
    void changesWhileRunning_data();
    void changesWhileRunning();
    void unrelatedTableWrittenAllDay_data();
    void unrelatedTableWrittenAllDay();
    void fileBeingWrittenIsReadAgain();
    void badFileKeepsLastGoodCopy_data();
    void badFileKeepsLastGoodCopy();
    void closingLeavesHungLookBehind();
    void windowKeepsWorkingWhileRead();
    void copyGoesWithThePost();
    void changeDuringBackgroundRead();
    void fileIsOnlyRead();

private:
    // The fixture's tables, with an event log the server writes beside them.
    QList<jet::Table> tables(int logRows = 0) const;
    // The fixture's tables with `count` more cardholders, of cards 7...1 to 7...count.
    QList<jet::Table> manyCardholders(int count) const;
    std::unique_ptr<Database> open(const QString& path) const;

    QTemporaryDir temp_;
    // Written once by initTestCase() and then just read, as the source of tables() and of expected
    // rows.
    QString sqlite_;
    // Path of the current test's Access file, set by init(). The test itself decides when and with
    // what the file is written.
    QString mdb_;
};

void TestJet::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(temp_.isValid());
    qputenv("HOME", temp_.path().toLocal8Bit());
    sqlite_ = temp_.filePath(QStringLiteral("fixture.sqlite"));
    // The fixture object is a temporary that ends with this statement, before a test reads the
    // file.
    FixtureDb(sqlite_).addSharedRows();
}

void TestJet::init() {
    // password() sets this variable for some of its data rows. Left in place, it would give the
    // row "missing" a password and reach the tests that follow.
    qunsetenv(DatabasePasswordVariable);
    // Data rows of one test function share this name, hence the removal before each of them.
    mdb_ = temp_.filePath(QStringLiteral("%1.mdb").arg(QTest::currentTestFunction()));
    QFile::remove(mdb_);
}

QList<jet::Table> TestJet::tables(int logRows) const {
    QList<jet::Table> t = demodb::readTables(sqlite_);
    jet::Table log{QStringLiteral("Events"),
                   {{QStringLiteral("Code"), jet::ColumnType::Long},
                    {QStringLiteral("Card"), jet::ColumnType::Text, 12},
                    {QStringLiteral("Moment"), jet::ColumnType::DateTime}},
                   {}};
    const QDateTime start(QDate(2026, 12, 21), QTime(8, 0));
    // Row i has Code i + 1, its index as a 12-digit card and a moment i seconds after eight. For i
    // = 5 that is 6, "000000000005" and 08:00:05. With no log rows asked for, the table is still
    // there, empty.
    for (int i = 0; i < logRows; ++i)
        log.rows << QVariantList{i + 1, QStringLiteral("%1").arg(i, 12, 10, QChar(u'0')),
                                 start.addSecs(i)};
    // Last, as the server's log grows at the end of its file.
    t << log;
    return t;
}

QList<jet::Table> TestJet::manyCardholders(int count) const {
    QList<jet::Table> t = tables();
    jet::Table& ankets = tableNamed(t, QStringLiteral("Ankets"));
    const int code = columnOf(ankets, QStringLiteral("Code"));
    const int card = columnOf(ankets, QStringLiteral("Card"));
    // A copy, since the loop appends to the list that holds the original.
    const QVariantList model = ankets.rows[0];
    for (int i = 1; i <= count; ++i) {
        QVariantList row = model;
        row[code] = 100000 + i;
        // A 7 and the number padded to 11 digits make a card of 12: for i = 20000 it is
        // "700000020000", with Code 120000. The other fields repeat the model row, so the added
        // cardholders are shown or hidden just as it is.
        row[card] = QStringLiteral("7%1").arg(i, 11, 10, QChar(u'0'));
        ankets.rows << row;
    }
    return t;
}

// No driver and no password: the engine has to be found from the file. A failure comes out as an
// exception, which tests expecting one catch through errorText().
std::unique_ptr<Database> TestJet::open(const QString& path) const {
    DatabaseConfig config;
    config.name = path;
    return Database::open(config);
}

void TestJet::sameRowsAsSqlite() {
    // The fixture, and a generated installation of many pages, memos and photos' names.
    QTemporaryDir dir;
    demodb::Options options;
    options.outDir = dir.path();
    options.cardholders = 3000;
    options.photos = 0;
    const demodb::Result generated = demodb::generate(options);
    // Both as Access 2000-2003 writes them and as the older installations' Access 97 files.
    for (const jet::Version version : {jet::Version::Jet4, jet::Version::Jet3}) {
        for (const QString& source : {sqlite_, generated.databasePath}) {
            jet::writeDatabase(mdb_, demodb::readTables(source), {{}, {}, version});
            const std::unique_ptr<Database> viaSqlite = open(source);
            const std::unique_ptr<Database> viaJet = open(mdb_);
            QCOMPARE(viaJet->engine(), QStringLiteral("jet"));
            const QList<QVariantList> expected = allRows(*viaSqlite);
            QVERIFY(expected.size() > 30);
            QCOMPARE(allRows(*viaJet), expected);
        }
    }
}

void TestJet::values_data() {
    QTest::addColumn<int>("type"); // jet::ColumnType of the field in the file
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("integer");
    QTest::addColumn<bool>("boolean"); // text that is no number is true, as on SQLite

    // The type given here replaces the field's own type in the file, so one field can be tried as
    // several kinds: TabN is a number in some rows and text in "digits as text".
    const int yesNo = int(jet::ColumnType::Boolean), number = int(jet::ColumnType::Long),
              text = int(jet::ColumnType::Text), memo = int(jet::ColumnType::Memo),
              date = int(jet::ColumnType::DateTime);
    QTest::newRow("yes") << yesNo << "PGuest" << QVariant(true) << "1" << qint64(1) << true;
    QTest::newRow("no") << yesNo << "PGuest" << QVariant(false) << "0" << qint64(0) << false;
    QTest::newRow("integer") << number << "TabN" << QVariant(101) << "101" << qint64(101) << true;
    QTest::newRow("negative") << number << "TabN" << QVariant(-7) << "-7" << qint64(-7) << true;
    QTest::newRow("largest") << number << "TabN" << QVariant(2147483647) << "2147483647"
                             << qint64(2147483647) << true;
    // A NULL number reads as empty text, 0 and false, unlike a stored zero, whose text is "0".
    QTest::newRow("empty integer") << number << "TabN" << QVariant() << "" << qint64(0) << false;
    // The text keeps its leading zeros, while the same field read as an integer is 42.
    QTest::newRow("digits as text")
        << text << "TabN" << QVariant("0042") << "0042" << qint64(42) << true;
    QTest::newRow("empty text") << text << "Otdel" << QVariant("") << "" << qint64(0) << false;
    QTest::newRow("no text") << text << "Otdel" << QVariant() << "" << qint64(0) << false;
    QTest::newRow("cyrillic") << text << "Otdel" << QVariant("Отдел «Ё», №5") << "Отдел «Ё», №5"
                              << qint64(0) << true;
    // Every character of this text has a code below 256. The rows around it have characters beyond
    // that, so both ranges of stored text are read.
    QTest::newRow("latin-1 only") << text << "Otdel" << QVariant("caf\u00e9 2") << "caf\u00e9 2"
                                  << qint64(0) << true;
    QTest::newRow("mixed scripts")
        << text << "Otdel" << QVariant("Abc Где 12 €") << "Abc Где 12 €" << qint64(0) << true;
    // 255 characters is the most an Access text field can hold.
    const QString longText = QString(255, u'Ж');
    QTest::newRow("255 characters")
        << text << "Otdel" << QVariant(longText) << longText << qint64(0) << true;
    const QString date1 = QStringLiteral("2026-12-21 08:15:30");
    QTest::newRow("date") << date << "Work"
                          << QVariant(QDateTime(QDate(2026, 12, 21), QTime(8, 15, 30))) << date1
                          << qint64(0) << true;
    // Notes: small in the row, on a page of their own, and over many pages.
    for (int size : {40, 3000, 300000}) {
        QString note = QStringLiteral("{\\rtf1\\ansi\\ansicpg1251 ");
        // Whole pieces of 37 characters are appended until the size is reached, so a note comes
        // out somewhat longer than its name says: for 40, the 24 of the opening plus one piece
        // plus the closing brace make 62.
        while (note.size() < size)
            note += QStringLiteral("Примечание \\'c2\\'fa {\\b жирный} text ");
        note += u'}';
        QTest::addRow("memo of %d", size)
            << memo << "Mem1" << QVariant(note) << note << qint64(0) << true;
    }
}

void TestJet::values() {
    QFETCH(int, type);
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QFETCH(qint64, integer);
    QFETCH(bool, boolean);

    QList<jet::Table> t = tables();
    jet::Table& ankets = tableNamed(t, QStringLiteral("Ankets"));
    const int column = columnOf(ankets, field);
    // The column's type changes for the whole table but the value in the first row alone, so the
    // other rows are written with their old values under the new type.
    ankets.columns[column].type = jet::ColumnType(type);
    ankets.rows[0][column] = value; // the employee
    jet::writeDatabase(mdb_, t);

    const std::unique_ptr<Database> db = open(mdb_);
    Views views(*db);
    views.cardholder.setCard(QString::fromLatin1(fixturedb::rows::EmployeeCard));
    views.cardholder.open();
    // Checked before the value: with no row found, the empty and zero cases could pass without the
    // field having been read.
    QCOMPARE(views.cardholder.rowCount(), 1);
    QCOMPARE(views.cardholder.asText(field), text);
    QCOMPARE(views.cardholder.asInteger(field), integer);
    QCOMPARE(views.cardholder.asBoolean(field), boolean);
    // A neighbouring field must still read correctly, whatever the type and length of the value
    // under test.
    QCOMPARE(views.cardholder.asText(QStringLiteral("Name1")), QStringLiteral("Иванов"));
}

void TestJet::password_data() {
    QTest::addColumn<QString>("stored");     // the file's database password
    QTest::addColumn<QString>("configured"); // what the guard post is given
    QTest::addColumn<bool>("viaFile");       // PasswordFile instead of POSTVIEW_DB_PASSWORD
    QTest::addColumn<QString>("error");      // part of the error text; empty: opens

    QTest::newRow("none needed") << ""
                                 << "" << false << "";
    // A password given for a file that has none does no harm.
    QTest::newRow("none needed, one given") << ""
                                            << "ab123456" << false << "";
    QTest::newRow("right") << "ab123456"
                           << "ab123456" << false << "";
    QTest::newRow("right from the file") << "ab123456"
                                         << "ab123456" << true << "";
    QTest::newRow("cyrillic") << "пароль12"
                              << "пароль12" << false << "";
    QTest::newRow("twenty characters") << "abcdefghij0123456789"
                                       << "abcdefghij0123456789" << false << "";
    QTest::newRow("missing") << "ab123456"
                             << "" << false << "пароль не задан";
    QTest::newRow("wrong") << "ab123456"
                           << "ab123457" << false << "неверный пароль";
    QTest::newRow("wrong from the file") << "ab123456"
                                         << "xy999999" << true << "неверный пароль";
    QTest::newRow("case differs") << "ab123456"
                                  << "AB123456" << false << "неверный пароль";
    // This row and "prefix" show that the whole password is compared: neither extra characters at
    // the end nor a missing last one may pass.
    QTest::newRow("longer") << "ab123456"
                            << "ab1234567" << false << "неверный пароль";
    QTest::newRow("prefix") << "ab123456"
                            << "ab12345" << false << "неверный пароль";
}

void TestJet::password() {
    QFETCH(QString, stored);
    QFETCH(QString, configured);
    QFETCH(bool, viaFile);
    QFETCH(QString, error);

    jet::WriteOptions options;
    options.password = stored;
    jet::writeDatabase(mdb_, tables(), options);
    makeOld(mdb_);
    DatabaseConfig config;
    config.name = mdb_;
    if (viaFile && !configured.isEmpty()) {
        config.passwordFile = temp_.filePath(QStringLiteral("password"));
        QFile f(config.passwordFile);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(configured.toLatin1() + '\n');
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
#ifdef Q_OS_WIN
        if (!setAccessMode(config.passwordFile, 0600))
            QSKIP("this system does not keep such an access list");
#endif
    } else if (!configured.isEmpty()) {
        putTextEnv(DatabasePasswordVariable, configured);
    }

    std::unique_ptr<Database> db;
    const QString text = errorText([&] { db = Database::open(config); });
    if (error.isEmpty()) {
        QVERIFY2(text.isEmpty(), qPrintable(text));
        Views views(*db);
        views.user.open();
        QVERIFY(views.user.locate(QStringLiteral("UserPass"), QStringLiteral("1111")));
        return;
    }
    QVERIFY2(text.contains(error) && text.contains(QDir::toNativeSeparators(mdb_)),
             qPrintable(text));
    QVERIFY(!text.contains(stored));
    if (!configured.isEmpty())
        QVERIFY(!text.contains(configured));
}

void TestJet::badFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("atView"); // found by the cardholders' reading, at their first view

    QTest::newRow("empty") << "empty"
                           << ""
                           << "не является базой данных" << false;
    QTest::newRow("empty, jet asked for") << "empty"
                                          << "jet"
                                          << "не является базой данных Microsoft Access" << false;
    QTest::newRow("text, jet asked for") << "text"
                                         << "jet"
                                         << "не является базой данных Microsoft Access" << false;
    QTest::newRow("directory") << "directory"
                               << "jet"
                               << "не является базой данных" << false;
    QTest::newRow("header only") << "header"
                                 << ""
                                 << "Не удалось прочитать" << false;
    QTest::newRow("truncated") << "truncated"
                               << ""
                               << "Не удалось прочитать" << false;
    QTest::newRow("missing table") << "no table"
                                   << ""
                                   << "нет таблицы ListKPP" << false;
    // The one row with atView set. A small table that is missing stops the opening, but the
    // cardholders are read after the start, so a field missing from their table shows up at the
    // first view that needs them.
    QTest::newRow("missing column") << "no column"
                                    << ""
                                    << "нет поля UserPass в таблице Ankets" << true;
    QTest::newRow("catalog is garbage") << "garbage catalog"
                                        << ""
                                        << "Не удалось прочитать" << false;
}

void TestJet::badFile() {
    QFETCH(QString, kind);
    QFETCH(QString, driver);
    QFETCH(QString, error);
    QFETCH(bool, atView);

    QList<jet::Table> t = tables();
    if (kind == QLatin1String("no table")) {
        t.removeIf([](const jet::Table& x) { return x.name == QLatin1String("ListKPP"); });
    } else if (kind == QLatin1String("no column")) {
        jet::Table& ankets = tableNamed(t, QStringLiteral("Ankets"));
        const int column = columnOf(ankets, QStringLiteral("UserPass"));
        ankets.columns.removeAt(column);
        for (QVariantList& row : ankets.rows)
            row.removeAt(column);
    }
    jet::writeDatabase(mdb_, t);
    QByteArray whole;
    {
        QFile f(mdb_);
        QVERIFY(f.open(QIODevice::ReadOnly));
        whole = f.readAll();
    }
    auto replaceWith = [&](const QByteArray& bytes) {
        QFile f(mdb_);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    if (kind == QLatin1String("empty")) {
        replaceWith({});
    } else if (kind == QLatin1String("text")) {
        replaceWith("[Database]\nName=bd\\mirtal.mdb\n");
    } else if (kind == QLatin1String("directory")) {
        QFile::remove(mdb_);
        QVERIFY(QDir().mkpath(mdb_));
    } else if (kind == QLatin1String("header")) {
        replaceWith(whole.left(4096));
    } else if (kind == QLatin1String("truncated")) {
        replaceWith(whole.left(whole.size() / 2));
    } else if (kind == QLatin1String("garbage catalog")) {
        QByteArray garbage = whole;
        for (int i = 2 * 4096; i < 3 * 4096; ++i)
            garbage[i] = char(i * 7 + 3);
        replaceWith(garbage);
    }
    makeOld(mdb_);

    DatabaseConfig config;
    config.name = mdb_;
    config.driver = driver;
    std::unique_ptr<Database> db;
    QString text = errorText([&] { db = Database::open(config); });
    if (atView) {
        // Opened, and the window's small tables shown; the cardholders' view fails.
        QVERIFY2(text.isEmpty(), qPrintable(text));
        Views views(*db);
        views.post.open();
        QVERIFY(!views.post.isEmpty());
        text = errorText([&] { views.user.open(); });
        // The text a start that read them itself gave.
        QCOMPARE(text, QStringLiteral("Не удалось прочитать базу данных Microsoft Access %1: %2")
                           .arg(QDir::toNativeSeparators(mdb_), error));
        // And so every view of them after it, until the file is read whole; the small tables,
        // read whole, are shown.
        QCOMPARE(errorText([&] { views.user.open(); }), text);
        QCOMPARE(errorText([&] { views.post.open(); }), QString());
        QVERIFY(!views.post.isEmpty());
    }
    QVERIFY2(text.contains(error), qPrintable(text));
    QVERIFY2(text.contains(QDir::toNativeSeparators(mdb_)), qPrintable(text));
    QDir(mdb_).removeRecursively();
}

void TestJet::duplicatesAndEmptyFields() {
    // Access lets the server's tables hold what the schema's keys would refuse.
    QList<jet::Table> t = tables();
    auto add = [&](const QString& table, const QVariantMap& values) {
        jet::Table& x = tableNamed(t, table);
        QVariantList row(x.columns.size());
        for (auto it = values.begin(); it != values.end(); ++it)
            row[columnOf(x, it.key())] = it.value();
        x.rows << row;
    };
    jet::Table& events = tableNamed(t, QStringLiteral("ListEvents"));
    const QVariantList firstEvent = events.rows[0];
    const int eventCode = firstEvent[columnOf(events, QStringLiteral("Code"))].toInt();
    const QString eventName = firstEvent[columnOf(events, QStringLiteral("Name"))].toString();
    add(QStringLiteral("ListEvents"), {{"Code", eventCode}, {"Name", "Второе имя"}});
    add(QStringLiteral("ListEvents"), {{"Name", "Без кода"}});
    add(QStringLiteral("ListPost"), {{"Name", "Пост без кода"}, {"LoginParam", "nocode"}});
    add(QStringLiteral("KPP4Post"), {{"Post", 1}});
    add(QStringLiteral("ListKPP"), {{"Code", 900}, {"NumDevice", 777001}, {"Name", "Первый"}});
    add(QStringLiteral("ListKPP"), {{"Code", 901}, {"NumDevice", 777001}, {"Name", "Второй"}});
    add(QStringLiteral("ListKPP"), {{"Code", 900}, {"NumDevice", 777002}, {"Name", "Код снова"}});
    jet::Table& ankets = tableNamed(t, QStringLiteral("Ankets"));
    QVariantList twin = ankets.rows[0]; // the employee's code again, another card
    twin[columnOf(ankets, QStringLiteral("Card"))] = QStringLiteral("000000066666");
    ankets.rows << twin;
    jet::writeDatabase(mdb_, t);

    const std::unique_ptr<Database> db = open(mdb_);
    Views views(*db);
    views.eventName.open();
    QVERIFY(views.eventName.locate(QStringLiteral("Code"), eventCode));
    QCOMPARE(views.eventName.asText(QStringLiteral("Name")), eventName);
    QVERIFY(views.eventName.locate(QStringLiteral("Name"), QStringLiteral("Без кода")));
    QVERIFY(views.eventName.isNull(QStringLiteral("Code")));

    views.post.open();
    QVERIFY(views.post.locate(QStringLiteral("LoginParam"), QStringLiteral("nocode")));
    QVERIFY(views.post.isNull(QStringLiteral("Code"))); // not a number made up for it

    views.checkpoint.open();
    QVERIFY(views.checkpoint.locate(QStringLiteral("NumDevice"), 777001));
    QCOMPARE(views.checkpoint.asText(QStringLiteral("Name")), QStringLiteral("Первый"));

    views.postCheckpoint.setWhereLine(QStringLiteral("WHERE (KPP4Post.Post=1)"));
    views.postCheckpoint.open();
    QSqlQuery q(db->connection());
    QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM KPP4Post WHERE KPP IS NULL")) && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM ListKPP WHERE Code = 900")) && q.next());
    QCOMPARE(q.value(0).toInt(), 2);

    for (const QString& card :
         {QString::fromLatin1(fixturedb::rows::EmployeeCard), QStringLiteral("000000066666")}) {
        views.cardholder.close();
        views.cardholder.setCard(card);
        views.cardholder.open();
        QCOMPARE(views.cardholder.rowCount(), 1);
        QCOMPARE(views.cardholder.asText(QStringLiteral("Name1")), QStringLiteral("Иванов"));
    }
}

void TestJet::cardholdersReadAfterStart() {
    QList<jet::Table> t = manyCardholders(20000);
    jet::writeDatabase(mdb_, t);
    const std::unique_ptr<Database> db = open(mdb_);
    // A reference to the engine's own counters, so later checks see the values of that moment and
    // not of the opening.
    const JetEngine::Stats& stats = db->jet()->stats();
    Views views(*db);
    // The window's small tables are there at once, the cardholders not yet read.
    views.post.open();
    QVERIFY(!views.post.isEmpty());
    QCOMPARE(stats.loads.value(QStringLiteral("ListPost")), 1);
    QCOMPARE(stats.loads.value(QStringLiteral("Ankets")), 0);
    QCOMPARE(stats.readingsBegun, 1);
    // The first view of them waits for their reading, and has them all.
    views.cardholder.setCard(QStringLiteral("7%1").arg(20000, 11, 10, QChar(u'0')));
    views.cardholder.open();
    QCOMPARE(views.cardholder.rowCount(), 1);
    QCOMPARE(stats.loads.value(QStringLiteral("Ankets")), 1);
    QSqlQuery q(db->connection());
    QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM Ankets")) && q.next());
    QCOMPARE(q.value(0).toInt(), int(tableNamed(t, QStringLiteral("Ankets")).rows.size()));
}

void TestJet::anyPageOfGarbage() {
    // Each page in turn made garbage: the file opens with the same rows, or gives a clear
    // error, and nothing crashes.
    jet::writeDatabase(mdb_, tables(40));
    QFile f(mdb_);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const QByteArray whole = f.readAll();
    // The database is a temporary that lives until the end of the statement, long enough for the
    // rows to be copied out.
    const QList<QVariantList> expected = allRows(*open(mdb_));
    int failed = 0;
    // Starts at the second page; the header page is left whole in this test.
    for (qint64 at = 4096; at < whole.size(); at += 4096) {
        QByteArray garbage(4096, '\0');
        // The bytes depend on the page number as well as the position, so each page gets its own
        // garbage: the first byte is 17 on page 1 and 34 on page 2.
        for (int i = 0; i < garbage.size(); ++i)
            garbage[i] = char((i * 131 + at / 4096 * 17) ^ (i >> 3));
        f.seek(at);
        f.write(garbage);
        f.flush();
        makeOld(mdb_);
        QList<QVariantList> rows;
        const QString text = errorText([&] { rows = allRows(*open(mdb_)); });
        // Some pages belong to nothing the guard post reads, such as those of the event log, and
        // spoiling them must change no row. On the others the error has to name the file; wrong
        // rows without an error fail the test.
        if (text.isEmpty()) {
            QCOMPARE(rows, expected);
        } else {
            QVERIFY2(text.contains(QDir::toNativeSeparators(mdb_)), qPrintable(text));
            ++failed;
        }
        // The page is put back before the next one is spoilt, so one page at a time is bad.
        f.seek(at);
        f.write(whole.mid(at, 4096));
        f.flush();
    }
    // Shows that the garbage reached pages that matter. Otherwise the loop would prove nothing
    // about errors.
    QVERIFY(failed > 0);
}

void TestJet::changesWhileRunning_data() {
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<bool>("withdraw"); // else a cardholder is added
    QTest::newRow("added, written in place") << true << false;
    QTest::newRow("added, file replaced") << false << false;
    QTest::newRow("withdrawn, written in place") << true << true;
    QTest::newRow("withdrawn, file replaced") << false << true;
}

void TestJet::changesWhileRunning() {
    QFETCH(bool, inPlace);
    QFETCH(bool, withdraw);
    QList<jet::Table> t = tables(200);
    jet::writeDatabase(mdb_, t);
    const std::unique_ptr<Database> db = open(mdb_);
    Views views(*db);
    const JetEngine::Stats& stats = db->jet()->stats();

    const QString newcomer = QStringLiteral("000000055555");
    const QString card = withdraw ? QString::fromLatin1(fixturedb::rows::EmployeeCard) : newcomer;
    // A card event: the cardholder view reopened for the card.
    auto event = [&] {
        views.cardholder.close();
        views.cardholder.setCard(card);
        views.cardholder.open();
        return views.cardholder.rowCount();
    };
    QCOMPARE(event(), withdraw ? 1 : 0);
    const QHash<QString, int> loadsBefore = stats.loads;

    jet::Table& ankets = tableNamed(t, QStringLiteral("Ankets"));
    if (withdraw) {
        ankets.rows[0][columnOf(ankets, QStringLiteral("Deleted"))] = true;
    } else {
        QVariantList row = ankets.rows[0];
        row[columnOf(ankets, QStringLiteral("Code"))] = 100;
        row[columnOf(ankets, QStringLiteral("Card"))] = newcomer;
        row[columnOf(ankets, QStringLiteral("Name1"))] = QStringLiteral("Новиков");
        ankets.rows << row;
    }
    const quint64 inode = inodeOf(mdb_);
    if (inPlace)
        writeInPlace(mdb_, t);
    else
        jet::writeDatabase(mdb_, t);
    QCOMPARE(inodeOf(mdb_) == inode, inPlace);

    QTRY_COMPARE_WITH_TIMEOUT(event(), withdraw ? 0 : 1, testenv::PatienceMs);
    if (!withdraw)
        QCOMPARE(views.cardholder.asText(QStringLiteral("Name1")), QStringLiteral("Новиков"));
    // Only the cardholders were read again, once.
    for (const QString& table : JetEngine::tableNames())
        QCOMPARE(stats.loads.value(table), loadsBefore.value(table) + (table == "Ankets" ? 1 : 0));
}

void TestJet::unrelatedTableWrittenAllDay_data() {
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("written in place") << true;
    QTest::newRow("file replaced") << false;
}

void TestJet::unrelatedTableWrittenAllDay() {
    QFETCH(bool, inPlace);
    jet::writeDatabase(mdb_, tables(100));
    const std::unique_ptr<Database> db = open(mdb_);
    Views views(*db);
    const JetEngine::Stats& stats = db->jet()->stats();
    db->recover();
    const QHash<QString, int> loadsBefore = stats.loads;
    for (int round = 1; round <= 3; ++round) {
        const QList<jet::Table> t = tables(100 + 500 * round);
        if (inPlace)
            writeInPlace(mdb_, t);
        else
            jet::writeDatabase(mdb_, t);
        // Card events until the post has looked at the new file.
        const int looks = stats.fileLooks;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                views.cardholder.close();
                views.cardholder.setCard(QString::fromLatin1(fixturedb::rows::EmployeeCard));
                views.cardholder.open();
                return stats.fileLooks > looks;
            }(),
            testenv::PatienceMs);
        QCOMPARE(views.cardholder.asText(QStringLiteral("Name1")), QStringLiteral("Иванов"));
    }
    QCOMPARE(stats.loads, loadsBefore);
}

void TestJet::fileBeingWrittenIsReadAgain() {
#ifndef Q_OS_LINUX
    QSKIP("the post's closes of the file are watched with inotify");
#else
    // The file is caught half copied; the copy ends a moment after the post began to read it:
    // right after the post's n-th close of the file, for n = 1, 2, ... until one of them falls
    // between two of its attempts. Told by the file's own events, not by a pause, so that a
    // busy machine neither ends the copy before the first attempt nor after the last.
    jet::writeDatabase(mdb_, tables(300));
    QByteArray whole;
    {
        QFile f(mdb_);
        QVERIFY(f.open(QIODevice::ReadOnly));
        whole = f.readAll();
    }
    const std::unique_ptr<Database> viaSqlite = open(sqlite_);
    const QList<QVariantList> expected = allRows(*viaSqlite);
    bool retried = false;
    for (int closes = 1; closes <= 20 && !retried; ++closes) {
        {
            QFile f(mdb_);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(whole.left(whole.size() / 2));
        }
        const int events = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        QVERIFY(events >= 0);
        QVERIFY(inotify_add_watch(events, QFile::encodeName(mdb_).constData(), IN_CLOSE_NOWRITE) >=
                0);
        std::atomic<bool> done = false;
        std::atomic<bool> copied = false;
        std::thread copier([&] {
            for (int seen = 0; seen < closes && !done;) {
                pollfd p{events, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                alignas(inotify_event) char buffer[4096];
                const ssize_t n = ::read(events, buffer, sizeof buffer);
                for (ssize_t at = 0; at < n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                    seen += (e->mask & IN_CLOSE_NOWRITE) ? 1 : 0;
                    at += ssize_t(sizeof(inotify_event) + e->len);
                }
            }
            if (done)
                return;
            QFile f(mdb_);
            if (f.open(QIODevice::WriteOnly | QIODevice::Append))
                f.write(whole.mid(whole.size() / 2));
            copied = true;
        });
        std::unique_ptr<Database> db;
        QList<QVariantList> rows;
        const QString text = errorText([&] {
            db = open(mdb_);
            rows = allRows(*db);
        });
        done = true;
        copier.join();
        ::close(events);
        // Given up before the copy ended: the post took fewer looks than that; the file was
        // half a file all along, and saying so is right.
        if (!copied)
            continue;
        QVERIFY2(text.isEmpty(), qPrintable(text));
        // Never half read: every row as it is.
        QCOMPARE(rows, expected);
        retried = db->jet()->stats().retries > 0;
        if (retried)
            qInfo("read again when the copy ended after the post's close %d", closes);
    }
    QVERIFY(retried);
#endif
}

void TestJet::badFileKeepsLastGoodCopy_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a table's page spoilt") << "page";
    QTest::newRow("cut short") << "truncated";
    QTest::newRow("a pipe in its place") << "pipe";
    QTest::newRow("a folder in its place") << "folder";
}

void TestJet::badFileKeepsLastGoodCopy() {
    QFETCH(QString, kind);
    QList<jet::Table> t = tables(50);
    jet::writeDatabase(mdb_, t);
    QStringList told;
    const ErrorPresenter before =
        setErrorPresenter([&](const QString&, const QString& text) { told << text; });
    const auto restore = qScopeGuard([&] { setErrorPresenter(before); });
    std::unique_ptr<Database> db = open(mdb_);
    auto views = std::make_unique<Views>(*db);
    const JetEngine::Stats& stats = db->jet()->stats();
    auto event = [&] {
        View& cardholder = views->cardholder;
        cardholder.close();
        cardholder.setCard(QString::fromLatin1(fixturedb::rows::EmployeeCard));
        cardholder.open();
        return cardholder.isEmpty() ? QStringLiteral("(nobody)")
                                    : cardholder.asText(QStringLiteral("Name1"));
    };
    QCOMPARE(event(), QStringLiteral("Иванов"));

    // The bad state put in place at once, long written: nobody is writing it.
    QByteArray whole;
    {
        QFile f(mdb_);
        QVERIFY(f.open(QIODevice::ReadOnly));
        whole = f.readAll();
    }
    const QString bad = mdb_ + QStringLiteral(".bad");
    if (kind == QLatin1String("page") || kind == QLatin1String("truncated")) {
        QByteArray bytes = whole;
        if (kind == QLatin1String("truncated")) {
            bytes.truncate(bytes.size() / 2);
        } else {
            // The cardholders' page: its header kept, its rows garbage.
            const QString surname = QStringLiteral("Иванов");
            const qsizetype at =
                bytes.indexOf(QByteArray(reinterpret_cast<const char*>(surname.utf16()), 12));
            QVERIFY(at > 0);
            for (qsizetype i = at / 4096 * 4096 + 14; i < (at / 4096 + 1) * 4096; ++i)
                bytes[i] = char(i * 29 + 5);
        }
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        makeOld(bad);
        QVERIFY(replaceFile(bad, mdb_));
    } else {
#ifdef Q_OS_WIN
        if (kind == QLatin1String("pipe"))
            QSKIP("Windows keeps no FIFO in a folder");
#endif
        QVERIFY(QFile::remove(mdb_));
        if (kind == QLatin1String("pipe"))
            QVERIFY(makeFifo(mdb_));
        else
            QVERIFY(QDir().mkpath(mdb_));
    }

    // Told once; the rows read before go on being shown, whole.
    QTRY_VERIFY_WITH_TIMEOUT(stats.failures > 0 && stats.readingsEnded == stats.readingsBegun &&
                                 told.size() == 1,
                             testenv::PatienceMs);
    QVERIFY2(told[0].contains(QDir::toNativeSeparators(mdb_)), qPrintable(told[0]));
    QCOMPARE(event(), QStringLiteral("Иванов"));
    // Not read again while it stays as it is.
    const int readings = stats.readingsBegun;
    const int polls = stats.polls;
    QTRY_VERIFY_WITH_TIMEOUT(stats.polls >= polls + 5, testenv::PatienceMs);
    QCOMPARE(stats.readingsBegun, readings);
    QCOMPARE(event(), QStringLiteral("Иванов"));
    QCOMPARE(told.size(), 1);

    // A good file in its place: its change is seen.
    jet::Table& ankets = tableNamed(t, QStringLiteral("Ankets"));
    ankets.rows[0][columnOf(ankets, QStringLiteral("Deleted"))] = true;
    jet::writeDatabase(bad, t);
    QDir(mdb_).removeRecursively();
    QFile::remove(mdb_);
    QVERIFY(QFile::rename(bad, mdb_));
    QTRY_COMPARE_WITH_TIMEOUT(event(), QStringLiteral("(nobody)"), testenv::PatienceMs);
    QCOMPARE(told.size(), 1);
    if (kind == QLatin1String("pipe")) {
        // Put back once more: told again after the good reading, and closing returns.
        QVERIFY(QFile::remove(mdb_));
        QVERIFY(makeFifo(mdb_));
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 2, testenv::PatienceMs);
        QCOMPARE(event(), QStringLiteral("(nobody)"));
    }
    views.reset();
    db.reset();
}

void TestJet::closingLeavesHungLookBehind() {
    jet::writeDatabase(mdb_, tables(10));
    std::unique_ptr<Database> db = open(mdb_);
    db->recover();
    // A share that stops answering: the look hangs until the test lets it go.
    const auto hold = std::make_shared<Gate>();
    db->jet()->setBeforeLook([hold] { hold->pass(); });
    QTRY_VERIFY_WITH_TIMEOUT(hold->reached(), testenv::PatienceMs);
    // The window goes on meanwhile: its views answer, the watch waits for nobody.
    {
        Views views(*db);
        views.post.open();
        QVERIFY(!views.post.isEmpty());
        const int polls = db->jet()->stats().polls;
        QTRY_VERIFY_WITH_TIMEOUT(db->jet()->stats().polls >= polls + 2, testenv::PatienceMs);
    }
    db.reset(); // returns with the look still hanging
    QVERIFY(!hold->left());
    hold->open();
    QTRY_VERIFY_WITH_TIMEOUT(hold->left(), testenv::PatienceMs);
}

void TestJet::windowKeepsWorkingWhileRead() {
    // The copy's files are made in the user's cache folder (the test's own): none keeps a name.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
#ifndef Q_OS_WIN
    QVERIFY(cache.startsWith(temp_.path())); // Windows' test mode has a folder of its own
#endif
    QList<jet::Table> t = manyCardholders(20000);
    jet::writeDatabase(mdb_, t);
    const std::unique_ptr<Database> db = open(mdb_);
    Views views(*db);
    const JetEngine::Stats& stats = db->jet()->stats();
    const QString card = QString::fromLatin1(fixturedb::rows::EmployeeCard);
    auto event = [&] {
        views.cardholder.close();
        views.cardholder.setCard(card);
        views.cardholder.open();
        return views.cardholder.rowCount();
    };
    QCOMPARE(event(), 1);

    jet::Table& ankets = tableNamed(t, QStringLiteral("Ankets"));
    ankets.rows[0][columnOf(ankets, QStringLiteral("Deleted"))] = true;
    // A statement of the window's still running on the old rows: they stay until it ends.
    QSqlQuery running(db->connection());
    QVERIFY(running.exec(QStringLiteral("SELECT Code FROM Ankets")) && running.next());
    writeInPlace(mdb_, t);
    const int begun = stats.readingsBegun;
    const int loads = stats.loads.value(QStringLiteral("Ankets"));
    // Card events while the cardholders are read again: the old row until the swap.
    int during = 0;
    QString wrong;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const bool swapped = stats.loads.value(QStringLiteral("Ankets")) > loads;
        if (swapped && running.isActive())
            wrong = QStringLiteral("swapped under a running statement");
        if (stats.readingsBegun == begun || swapped)
            return;
        if (++during == 300)
            running.finish();
        const QString text = errorText([&] {
            if (event() != 1)
                wrong = QStringLiteral("withdrawn before the swap");
        });
        if (!text.isEmpty())
            wrong = text;
    });
    tick.start();
    QTRY_VERIFY_WITH_TIMEOUT(stats.loads.value(QStringLiteral("Ankets")) > loads,
                             testenv::PatienceMs);
    tick.stop();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY2(during >= 3, qPrintable(QString::number(during)));
    // The prepared cardholder statement finds the new table.
    QCOMPARE(event(), 0);
    QVERIFY(QDir(cache).exists());
#ifdef Q_OS_WIN
    // Windows keeps an open file's name: the copy's files go when the post closes them
    // (copyGoesWithThePost).
    QVERIFY(!QDir(cache).entryList({QStringLiteral("postview-*")}, QDir::Files).isEmpty());
#else
    QCOMPARE(QDir(cache).entryList(QDir::Files), QStringList());
    // The open files are there, without their names.
    int inCache = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd :
         fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QByteArray link = QFile::encodeName(fds.filePath(fd));
        char target[4096];
        const ssize_t n = ::readlink(link.constData(), target, sizeof target);
        if (n > 0 && QFile::decodeName(QByteArray(target, int(n)))
                         .startsWith(cache + QStringLiteral("/postview-")))
            ++inCache;
    }
    QVERIFY(inCache > 0);
#endif
}

void TestJet::copyGoesWithThePost() {
    // Read again once, so that a copy of the first reading was let go on the way.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QList<jet::Table> t = tables(10);
    jet::writeDatabase(mdb_, t);
#ifdef Q_OS_WIN
    // On Windows one a crash left behind goes at the next start.
    QVERIFY(QDir().mkpath(cache));
    QFile stale(QDir(cache).filePath(QStringLiteral("postview-crashed.db")));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
#endif
    {
        std::unique_ptr<Database> db = open(mdb_);
        db->recover();
        const JetEngine::Stats& stats = db->jet()->stats();
        const int loads = stats.loads.value(QStringLiteral("Ankets"));
        jet::Table& ankets = tableNamed(t, QStringLiteral("Ankets"));
        ankets.rows[0][columnOf(ankets, QStringLiteral("Deleted"))] = true;
        writeInPlace(mdb_, t);
        QTRY_VERIFY_WITH_TIMEOUT(stats.loads.value(QStringLiteral("Ankets")) > loads, 20000);
    }
    QCOMPARE(QDir(cache).entryList(QDir::Files), QStringList());
}

void TestJet::changeDuringBackgroundRead() {
    // Two states of the cardholders, one and two newcomers more; the second is written while the
    // first is being read. A table is shown whole, of one state, or not at all.
    QList<jet::Table> t = manyCardholders(20000);
    jet::writeDatabase(mdb_, t);
    const std::unique_ptr<Database> db = open(mdb_);
    const JetEngine::Stats& stats = db->jet()->stats();
    db->recover(); // read whole before the states are written
    jet::Table& ankets = tableNamed(t, QStringLiteral("Ankets"));
    const int base = int(ankets.rows.size());
    QList<QByteArray> versions;
    for (int extra = 1; extra <= 2; ++extra) {
        QVariantList row = ankets.rows[0];
        row[columnOf(ankets, QStringLiteral("Code"))] = 900000 + extra;
        row[columnOf(ankets, QStringLiteral("Card"))] = QStringLiteral("9000000%1").arg(extra);
        ankets.rows << row;
        const QString file = mdb_ + QStringLiteral(".v%1").arg(extra);
        jet::writeDatabase(file, t);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        versions << f.readAll();
    }
    auto writeVersion = [&](int v) {
        QFile f(mdb_);
        if (f.open(QIODevice::ReadWrite)) {
            f.write(versions[v]);
            f.resize(versions[v].size());
        }
    };
    // The second state written in place once the first has been read some way.
    std::atomic<bool> armed = false;
    db->jet()->setDuringLoad([&](const QString& table, unsigned) {
        if (table == QStringLiteral("Ankets") && armed.exchange(false))
            writeVersion(1);
    });
    // The cardholders shown; -2 while the file cannot be read.
    auto count = [&] {
        int n = -2;
        errorText([&] {
            db->jet()->refresh();
            QSqlQuery q(db->connection());
            n = q.exec(QStringLiteral("SELECT count(*) FROM Ankets")) && q.next()
                    ? q.value(0).toInt()
                    : -1;
        });
        return n;
    };
    // A reading still going would take the first write for its own.
    QTRY_VERIFY_WITH_TIMEOUT(stats.readingsEnded == stats.readingsBegun, testenv::PatienceMs);
    const int retries = stats.retries;
    armed = true;
    writeVersion(0);
    QList<int> seen;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const int n = count();
        if (seen.isEmpty() || seen.last() != n)
            seen << n;
    });
    tick.start();
    QTRY_VERIFY_WITH_TIMEOUT(count() == base + 2, testenv::PatienceMs);
    tick.stop();
    QVERIFY(!armed);
    // Only whole states: the one before, the first, the second.
    for (const int n : seen)
        QVERIFY2(n == base || n == base + 1 || n == base + 2, qPrintable(QString::number(n)));
    // The reading that met the change read again.
    QVERIFY(stats.retries > retries);
}

void TestJet::fileIsOnlyRead() {
    jet::writeDatabase(mdb_, tables(10));
    makeOld(mdb_);
    const QFileInfo before(mdb_);
    QByteArray bytes;
    {
        QFile f(mdb_);
        QVERIFY(f.open(QIODevice::ReadOnly));
        bytes = f.readAll();
    }
    {
        const std::unique_ptr<Database> db = open(mdb_);
        Views views(*db);
        views.user.open();
        views.cardholder.setCard(QString::fromLatin1(fixturedb::rows::EmployeeCard));
        views.cardholder.open();
        QSqlQuery write(db->connection());
        // The connection the views use refuses to change rows, and the cardholder must still be
        // there afterwards.
        QVERIFY(!write.exec(QStringLiteral("DELETE FROM Ankets")));
        QCOMPARE(views.cardholder.rowCount(), 1);
        // No lock is held on the file while the post runs.
        QFile locks(QStringLiteral("/proc/locks"));
        // This list of held locks exists on Linux; where it cannot be opened the check is passed
        // over.
        if (locks.open(QIODevice::ReadOnly)) {
            // An entry gives the file as device numbers and inode joined by colons, then a space.
            // With both signs around it, inode 123 is not found inside 51234.
            const QByteArray inode = ':' + QByteArray::number(quint64(inodeOf(mdb_))) + ' ';
            QVERIFY(!locks.readAll().contains(inode));
        }
    }
    // The database is closed by now, so a write made on closing would show in the bytes compared
    // below.
    const QFileInfo after(mdb_);
    QCOMPARE(after.lastModified(), before.lastModified());
    QFile f(mdb_);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes);
    // Access puts a lock file with one of these endings beside a database it has open; the guard
    // post must leave none.
    const QStringList beside =
        QDir(temp_.path()).entryList({QStringLiteral("*.ldb"), QStringLiteral("*.laccdb")});
    QVERIFY2(beside.isEmpty(), qPrintable(beside.join(u' ')));
}

// No window is needed: a core application already has the event loop that the timers and waiting
// macros use.
QTEST_GUILESS_MAIN(TestJet)
#include "test_jet.moc"
