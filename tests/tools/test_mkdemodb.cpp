// The demo maker's command line, as a new user meets it: every refusal is said, in English,
// and leaves nothing behind.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

class TestMkdemodb : public QObject {
    Q_OBJECT
private slots:
    void refusals_data();
    void refusals();
    void failedConversionKeepsTheOldDatabase();
};

namespace {

struct Run {
    int exitCode = -1;
    QString errors;
};

// mkdemodb as from a console: no desktop session, a home of its own.
Run mkdemodb(const QString& home, const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("XDG_RUNTIME_DIR");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.remove("POSTVIEW_DB_PASSWORD");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(MKDEMODB_PATH, arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

void TestMkdemodb::refusals_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("not a number") << QStringList{"--cardholders", "abc"}
                                  << "--cardholders wants a number from 0 to 10000000";
    QTest::newRow("negative") << QStringList{"--cardholders", "-5"} << "--cardholders wants";
    QTest::newRow("negative photos") << QStringList{"--photos", "-1"} << "--photos wants";
    QTest::newRow("seed") << QStringList{"--seed", "zz"} << "--seed wants a number";
    QTest::newRow("stray argument") << QStringList{"500"} << "unexpected argument \"500\"";
    QTest::newRow("dump without its file")
        << QStringList{"--dump", "--out", "x"} << "--dump wants the Access file";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << "Unknown option 'bogus'";
    QTest::newRow("source missing") << QStringList{"--from", "@/none.db"} << "--from: no file";
    QTest::newRow("source not SQLite")
        << QStringList{"--from", "@/notes.txt"} << "is not a readable SQLite file";
}

void TestMkdemodb::refusals() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QFile notes(dir.filePath("notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("not a database\n");
    notes.close();
    for (QString& a : arguments)
        a.replace('@', dir.path());
    const QString out = dir.filePath("out");

    const Run r = mkdemodb(dir.filePath("home"), arguments + QStringList{"--out", out});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.errors.startsWith("mkdemodb: ") && r.errors.contains(message), qPrintable(r.errors));
    QVERIFY2(!r.errors.contains("XDG_RUNTIME_DIR"), qPrintable(r.errors));
    QVERIFY(!QFileInfo::exists(out));
}

void TestMkdemodb::failedConversionKeepsTheOldDatabase() {
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    const QByteArray old = "the installation's database\n";
    QVERIFY(QDir().mkpath(out + "/bd"));
    QFile file(out + "/bd/mirtal.mdb");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(old);
    file.close();
    // An SQLite file without the tables: found wanting only once it is read.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other");
        db.setDatabaseName(dir.filePath("other.db"));
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec("CREATE TABLE Other (x INTEGER)"));
    }
    QSqlDatabase::removeDatabase("other");

    const Run r = mkdemodb(dir.filePath("home"),
                           {"--from", dir.filePath("other.db"), "--out", out, "--force"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.errors.contains("Ankets"), qPrintable(r.errors));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
}

QTEST_GUILESS_MAIN(TestMkdemodb)
#include "test_mkdemodb.moc"
