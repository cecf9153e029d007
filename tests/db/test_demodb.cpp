// The demo installation must serve the guard post as a real one would.
#include "common/apperror.h"
#include "guardpost/db/database.h"
#include "guardpost/db/views.h"
#include "tests/support/errortext.h"
#include "tests/support/mdbtools.h"
#include "tools/demodb/demogen.h"
#include "tools/demodb/jetschema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Sets four options and leaves the rest at their defaults. With force among those left alone, a
// second call into the same folder throws, which keepsAnExistingDatabase() relies on.
demodb::Result make(const QString& dir, int cardholders, int photos, quint32 seed) {
    demodb::Options o;
    o.outDir = dir;
    o.cardholders = cardholders;
    o.photos = photos;
    o.seed = seed;
    return demodb::generate(o);
}

// Runs `sql` on the file outside the guard post's layer; one text line per row.
QStringList rows(const QString& file, const QString& sql) {
    // Three outcomes stay apart: a file that cannot be opened gives an empty list, a failing
    // statement gives the one line "error", and a count gives one line such as "600". A comparison
    // with {"0"} therefore fails when the statement itself is broken.
    QStringList out;
    const QString name = QStringLiteral("test-demodb-peek");
    {
        // The inner block ends the lives of the connection object and the query before
        // removeDatabase() runs; Qt warns and leaves queries broken if a connection is removed
        // while still in use. The removal also frees the fixed name for the next call.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        // Read only, so that a wrong path fails to open instead of making SQLite create an empty
        // database there.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql)) {
                while (q.next()) {
                    QStringList fields;
                    for (int i = 0; i < q.record().count(); ++i)
                        fields << q.value(i).toString();
                    // NULL and empty text both become an empty field here, so a comparison through
                    // this function does not tell them apart.
                    out << fields.join(u'|');
                }
            } else {
                out << QStringLiteral("error");
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

// The table's rows as mdbtools reads them from an Access file, in the text form of rows().
QStringList jetRows(const QString& file, const QString& table) {
    // Column names come from the schema because a JSON object keeps no column order. The fields
    // have to stand in the order in which SELECT * gives them on the SQLite side, or equal rows
    // would compare as different.
    QStringList names;
    for (const jet::Table& t : demodb::jetTables()) {
        if (t.name == table) {
            for (const jet::Column& c : t.columns)
                names << c.name;
        }
    }
    QStringList out;
    for (const QJsonObject& row : mdbtools::rows(file, table)) {
        // A field absent from the JSON object turns into empty text, the same form rows() gives a
        // NULL.
        QStringList fields;
        for (const QString& name : names)
            fields << row.value(name).toVariant().toString();
        out << fields.join(u'|');
    }
    return out;
}

// Digest of the names and contents of the files directly in the folder. Names are sorted so that
// the order in which the file system lists them has no effect, and are hashed too, so a renamed
// photo changes the result.
QByteArray hashOfFolder(const QString& folder) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QDir dir(folder);
    for (const QString& file : dir.entryList(QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(file));
        if (f.open(QIODevice::ReadOnly)) {
            hash.addData(file.toUtf8());
            hash.addData(f.readAll());
        }
    }
    return hash.result();
}

} // namespace

// initTestCase() generates one SQLite installation into made_, and the later tests read it without
// changing it. Tests that need another seed, size or format generate into folders of their own
// under temp_.
class TestDemoDb : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void servesTheGuardPost();
    void believableRows();
    void sameSeedSameInstallation();
    void keepsAnExistingDatabase();
    void accessFileHoldsTheSameRows_data();
    void accessFileHoldsTheSameRows();

private:
    QTemporaryDir temp_;
    QString dir_;
    demodb::Result made_;
};

void TestDemoDb::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(temp_.isValid());
    // Both variables point into the temporary folder before anything is generated or opened, so
    // settings looked up through them are not those of the person running the tests.
    qputenv("HOME", temp_.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", temp_.filePath(QStringLiteral("config")).toLocal8Bit());
    dir_ = temp_.filePath(QStringLiteral("demo"));
    // The numbers 600, 40 and 5 are repeated in accessFileHoldsTheSameRows(), which expects the
    // same rows from them, and the first two in believableRows(). Change them together.
    made_ = make(dir_, 600, 40, 5);
}

void TestDemoDb::servesTheGuardPost() {
    QCOMPARE(made_.databasePath, QDir(dir_).filePath(QStringLiteral("bd/mirtal.mdb")));
    DatabaseConfig config;
    config.name = made_.databasePath;
    std::unique_ptr<Database> db = Database::open(config);
    // The file is named .mdb yet holds SQLite, and no driver is configured, so the engine cannot
    // have been picked by the file's extension.
    QCOMPARE(db->engine(), QStringLiteral("sqlite"));
    Views views(*db);

    views.options.open();
    QCOMPARE(views.options.asText(QStringLiteral("ServerIPAddr")), QStringLiteral("127.0.0.1"));
    QCOMPARE(views.options.asInteger(QStringLiteral("ServerIPPort")), 3399);

    views.eventName.open();
    for (int code : {1, 2, 3, 4, 5, 10, 20}) {
        // locate() leaves the view on the row it found, and the asText() after it reads that row.
        QVERIFY2(views.eventName.locate(QStringLiteral("Code"), code),
                 qPrintable(QString::number(code)));
        QVERIFY(!views.eventName.asText(QStringLiteral("Name")).isEmpty());
    }
    QVERIFY(views.eventName.locate(QStringLiteral("Code"), 1));
    QCOMPARE(views.eventName.asText(QStringLiteral("Name")), QStringLiteral("Проход разрешен"));

    views.checkpoint.open();
    views.post.open();
    for (const char* word : {"all", "north", "south"}) {
        QVERIFY2(views.post.locate(QStringLiteral("LoginParam"), QString::fromLatin1(word)), word);
        View& assigned = views.postCheckpoint;
        assigned.close();
        // The filter takes the Code of the post located just above, so the order matters: locate
        // the post, close the joined view, set its WHERE line, open it again. The same view object
        // serves all three posts.
        assigned.setWhereLine(QStringLiteral("WHERE (KPP4Post.Post=%1)")
                                  .arg(views.post.asText(QStringLiteral("Code"))));
        assigned.open();
        QVERIFY2(assigned.rowCount() > 0, word);
        // Every device of the post is a checkpoint with a name, numbered as records carry it.
        for (const demodb::Checkpoint& c : made_.checkpoints) {
            // The generator's own list says which posts a checkpoint belongs to; one that is not
            // of this post is passed over, not checked for absence.
            if (!c.posts.contains(QLatin1String(word)))
                continue;
            QVERIFY(assigned.locate(QStringLiteral("NumDevice"), c.device));
            QVERIFY(views.checkpoint.locate(QStringLiteral("NumDevice"), c.device));
            QCOMPARE(views.checkpoint.asText(QStringLiteral("Name")), c.name);
            QVERIFY(c.device >= 1 && c.device <= 999999);
        }
    }

    QSet<int> levels;
    // Without this an empty list would pass the loop below having checked nothing.
    QVERIFY(!made_.users.isEmpty());
    views.user.open();
    for (const demodb::User& u : made_.users) {
        const bool found = views.user.locate(QStringLiteral("UserPass"), u.password);
        // A deleted user must not be found by password, a living one must. Levels are gathered
        // from found users alone, so the comparison after the loop also proves that each of 0, 1
        // and 2 has a user who can log in.
        QCOMPARE(found, !u.deleted);
        if (found) {
            QCOMPARE(views.user.asInteger(QStringLiteral("Dostup")), u.dostup);
            QCOMPARE(views.user.asText(QStringLiteral("Card")), u.card);
            levels << u.dostup;
        }
    }
    QCOMPARE(levels, QSet<int>({0, 1, 2}));

    // The sample cards behave as the tool says they do.
    QCOMPARE(made_.sampleCards.size(), 5);
    View& holder = views.cardholder;
    // The card is set while the view is closed and the view opened again for it, so each check
    // sees the rows of its own card and not those of the one before.
    auto show = [&](const QString& card) {
        holder.close();
        holder.setCard(card);
        holder.open();
        holder.first();
    };
    show(made_.sampleCards[0].first); // an employee with a photo
    QCOMPARE(holder.rowCount(), 1);
    QCOMPARE(holder.asBoolean(QStringLiteral("PGuest")), false);
    // Foto holds a file name relative to the photo folder, not a full path.
    const QString photo = QDir(made_.photoFolder).filePath(holder.asText(QStringLiteral("Foto")));
    QImageReader reader(photo);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    QCOMPARE(reader.size(), QSize(240, 320));
    show(made_.sampleCards[1].first); // a guest
    QCOMPARE(holder.asBoolean(QStringLiteral("PGuest")), true);
    show(made_.sampleCards[2].first); // only a withdrawn row
    QVERIFY(holder.isEmpty());
    show(made_.sampleCards[3].first); // reissued
    QCOMPARE(holder.rowCount(), 1);
    show(made_.sampleCards[4].first); // nobody
    QVERIFY(holder.isEmpty());
}

void TestDemoDb::believableRows() {
    const QString file = made_.databasePath;
    // Counted in the table itself, past the views' filters, so withdrawn rows are among the 600.
    QCOMPARE(rows(file, QStringLiteral("SELECT count(*) FROM Ankets")), QStringList({"600"}));
    QCOMPARE(made_.cardholders, 600);
    // Every card is 12 digits.
    QCOMPARE(rows(file, QStringLiteral("SELECT count(*) FROM Ankets WHERE length(Card) <> 12 "
                                       "OR Card GLOB '*[^0-9]*'")),
             QStringList({"0"}));
    // Both must be above zero, or the two comparisons that follow could pass as 0 = 0.
    QVERIFY(made_.guests > 0 && made_.deleted > 0);
    QCOMPARE(rows(file, QStringLiteral("SELECT count(*) FROM Ankets WHERE PGuest")),
             QStringList({QString::number(made_.guests)}));
    QCOMPARE(rows(file, QStringLiteral("SELECT count(*) FROM Ankets WHERE Deleted")),
             QStringList({QString::number(made_.deleted)}));

    // Photos: one file per cardholder up to the limit, the rest have none.
    QCOMPARE(made_.photos, 40);
    QCOMPARE(QDir(made_.photoFolder).entryList(QDir::Files).size(), 40);
    QCOMPARE(rows(file, QStringLiteral("SELECT count(*) FROM Ankets WHERE Foto <> ''")),
             QStringList({"40"}));
    const QStringList photos =
        QDir(made_.photoFolder).entryList(QStringList() << QStringLiteral("*.jpg"), QDir::Files);
    // Photos with the same bytes collapse into one entry of the set, so equal sizes mean that no
    // two cardholders share a picture.
    QSet<QByteArray> distinct;
    for (const QString& p : photos) {
        QFile f(QDir(made_.photoFolder).filePath(p));
        QVERIFY(f.open(QIODevice::ReadOnly));
        distinct << QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
    }
    QCOMPARE(distinct.size(), photos.size());

    // Notes are RTF as the rich edit control writes it, Cyrillic as \'hh.
    const QStringList notes =
        rows(file, QStringLiteral("SELECT Mem1 FROM Ankets WHERE Mem1 IS NOT NULL"));
    QVERIFY(!notes.isEmpty());
    for (const QString& note : notes) {
        QVERIFY2(note.startsWith(QLatin1String("{\\rtf1\\ansi\\ansicpg1251")), qPrintable(note));
        // At least one \'hh in each note shows that it has escaped characters; the loop after it
        // shows that no raw Cyrillic was left beside them.
        QVERIFY2(note.contains(QLatin1String("\\'")), qPrintable(note));
        for (QChar c : note)
            QVERIFY2(c.unicode() < 128, qPrintable(note));
    }
    // Anchored at both ends: "45 07" matches, "4507" and "45 071" do not.
    const QRegularExpression series(QStringLiteral("^\\d\\d \\d\\d$"));
    for (const QString& s : rows(file, QStringLiteral("SELECT DISTINCT PasportS FROM Ankets")))
        QVERIFY2(series.match(s).hasMatch(), qPrintable(s));
    QVERIFY(!rows(file, QStringLiteral("SELECT TranspNum FROM Ankets WHERE TranspNum <> ''"))
                 .isEmpty());
    // Russian names, and women's surnames agree with their names.
    QVERIFY(!rows(file, QStringLiteral("SELECT Name1 FROM Ankets WHERE Name3 LIKE '%овна' AND "
                                       "Name1 LIKE '%ова'"))
                 .isEmpty());
    // A patronymic in -вна marks a woman, and a surname in -ов is the masculine form. "Петров"
    // with "Ивановна" would be counted here, "Петрова" with "Ивановна" is not.
    QCOMPARE(rows(file, QStringLiteral("SELECT count(*) FROM Ankets WHERE Name3 LIKE '%вна' AND "
                                       "Name1 LIKE '%ов'")),
             QStringList({"0"}));
}

void TestDemoDb::sameSeedSameInstallation() {
    const QString a = temp_.filePath(QStringLiteral("a")), b = temp_.filePath(QStringLiteral("b")),
                  c = temp_.filePath(QStringLiteral("c"));
    // Two folders share seed 11 and the third has 12. Equality of the first two shows that nothing
    // but the options, such as the clock or the folder's path, gets into the rows; the difference
    // of the third shows that the seed is really used.
    make(a, 80, 4, 11);
    make(b, 80, 4, 11);
    make(c, 80, 4, 12);
    // Ordered by Code, so the comparison does not hang on the order in which SQLite happens to
    // return rows.
    const QString all = QStringLiteral("SELECT * FROM Ankets ORDER BY Code");
    auto db = [](const QString& dir) {
        return QDir(dir).filePath(QStringLiteral("bd/mirtal.mdb"));
    };
    auto foto = [](const QString& dir) { return QDir(dir).filePath(QStringLiteral("FOTO")); };
    QCOMPARE(rows(db(a), all), rows(db(b), all));
    QCOMPARE(hashOfFolder(foto(a)), hashOfFolder(foto(b)));
    QVERIFY(rows(db(a), all) != rows(db(c), all));
    QVERIFY(hashOfFolder(foto(a)) != hashOfFolder(foto(c)));
}

void TestDemoDb::keepsAnExistingDatabase() {
    const QString dir = temp_.filePath(QStringLiteral("again"));
    make(dir, 10, 0, 1);
    // The second call asks for 20 cardholders, so the count of 10 afterwards proves that the
    // refusal left the old rows in place.
    const QString text = errorText([&] { make(dir, 20, 0, 1); });
    QVERIFY2(text.contains(QLatin1String("--force")), qPrintable(text));
    const QString file = QDir(dir).filePath(QStringLiteral("bd/mirtal.mdb"));
    QCOMPARE(rows(file, QStringLiteral("SELECT count(*) FROM Ankets")), QStringList({"10"}));

    // Filled by hand because make() has no parameter for force. The count must go from 10 to 20,
    // not to 30: the old database is replaced, not added to.
    demodb::Options o;
    o.outDir = dir;
    o.cardholders = 20;
    o.photos = 0;
    o.force = true;
    demodb::generate(o);
    QCOMPARE(rows(file, QStringLiteral("SELECT count(*) FROM Ankets")), QStringList({"20"}));
}

void TestDemoDb::accessFileHoldsTheSameRows_data() {
    QTest::addColumn<bool>("converted");
    QTest::newRow("generated") << false;
    QTest::newRow("converted from the SQLite file") << true;
}

void TestDemoDb::accessFileHoldsTheSameRows() {
    if (!mdbtools::installed())
        QSKIP("mdbtools (mdb-json) is not installed");
    QFETCH(bool, converted);
    demodb::Options o;
    o.outDir = temp_.filePath(converted ? QStringLiteral("converted") : QStringLiteral("jet"));
    o.format = demodb::Format::Jet;
    // Cardholders, photos and seed match those of initTestCase(), so a freshly generated Access
    // file has to hold the rows of made_ just as a converted one does.
    o.cardholders = 600;
    o.photos = 40;
    o.seed = 5;
    o.serverHost = QStringLiteral("10.1.2.3");
    o.serverPort = 4001;
    const demodb::Result r =
        converted ? demodb::convert(made_.databasePath, o) : demodb::generate(o);
    QCOMPARE(r.databasePath, QDir(o.outDir).filePath(QStringLiteral("bd/mirtal.mdb")));
    QCOMPARE(r.cardholders, 600);
    QCOMPARE(r.server, QStringLiteral("10.1.2.3:4001"));

    for (const char* table : {"Ankets", "ListEvents", "ListKPP", "ListPost", "KPP4Post"}) {
        QStringList want = rows(made_.databasePath, QStringLiteral("SELECT * FROM %1").arg(table));
        QStringList got = jetRows(r.databasePath, QLatin1String(table));
        // The two readers need not return rows in the same order, so both lists are sorted before
        // they are compared.
        want.sort();
        got.sort();
        // Keeps two empty lists from counting as equal tables.
        QVERIFY2(!want.isEmpty(), table);
        QCOMPARE(got, want);
    }
    QCOMPARE(jetRows(r.databasePath, QStringLiteral("Options")),
             QStringList({QStringLiteral("10.1.2.3|4001")}));
}

QTEST_MAIN(TestDemoDb)
#include "test_demodb.moc"
