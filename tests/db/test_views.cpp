// The guard post's views on every engine: SQLite, PostgreSQL, ODBC (over the SQLite file
// through Debian's SQLite ODBC driver) and Jet (the same rows written as an Access file).
#include "common/apperror.h"
#include "guardpost/db/database.h"
#include "guardpost/db/views.h"
#include "jet/jetwriter.h"
#include "tests/support/errortext.h"
#include "tests/support/fixturedb.h"
#include "tools/demodb/jetschema.h"

#include <QDir>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <map>
#include <memory>

namespace {

// Checks view texts, searching, notifications, value reading and error reports against one set of
// rows held by up to four engines. initTestCase opens one database per engine, or notes why it
// can't, and the tests share these until cleanupTestCase. The data functions build rows tagged
// with an engine, mostly by crossing this list with their cases. A test then calls NEED_DATABASE,
// which skips the row if its engine is absent and otherwise builds a fresh Views on the shared
// database, so an open view or a changed where-line does not carry over to the next row.
const char* const Engines[] = {"sqlite", "odbc", "postgres", "jet"};

// Finds a view by the name it reports itself, so the data rows can hold plain text. The reference
// points into the caller's Views and is valid only as long as that lives. A name that matches
// nothing aborts the whole run, since it can only be a mistake in a data table; qFatal does not
// return, so no value is needed after it.
View& viewNamed(Views& views, const QString& name) {
    for (View* v : {&views.cardholder, &views.eventName, &views.checkpoint, &views.options,
                    &views.post, &views.postCheckpoint, &views.user}) {
        if (v->name() == name)
            return *v;
    }
    qFatal("no view %s", qPrintable(name));
}

} // namespace

// Qt Test runs the private slots in the order declared here, with initTestCase before them and
// cleanupTestCase after. A slot ending in _data is not a test itself: it fills the rows for the
// slot whose name it extends.
class TestViews : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void viewTexts();
    void locate_data();
    void locate();
    void failedLocateKeepsCursor_data() { engineRows(); }
    void failedLocateKeepsCursor();
    void sameDeviceStopsAtFirstInViewOrder_data() { engineRows(); }
    void sameDeviceStopsAtFirstInViewOrder();
    void openMatchingComparesExactly();
    void cardholder_data();
    void cardholder();
    void whereLine_data() { engineRows(); }
    void whereLine();
    void notifications_data() { engineRows(); }
    void notifications();
    void values_data() { engineRows(); }
    void values();
    void queryError_data();
    void queryError();
    void connectionIsReadOnly_data() { engineRows(); }
    void connectionIsReadOnly();

private:
    // Rows for tests that vary by engine alone. It stands outside the slots section, so Qt Test
    // does not take it for a test.
    static void engineRows() {
        QTest::addColumn<QString>("engine");
        for (const char* engine : Engines)
            QTest::newRow(engine) << QString::fromLatin1(engine);
    }
    // The open database of the engine, or null with the reason in `skip`.
    Database* database(const QString& engine, QString* skip);

    // Members are destroyed in reverse order, so the directory with the SQLite and Access files
    // goes last, after the databases opened on them. Keep it first.
    QTemporaryDir temp_;
    // Stays null when PostgreSQL can't be used. It must outlive the connection in open_, which is
    // why it is declared before it.
    std::unique_ptr<fixturedb::PgDatabase> pg_;
    // Owns the databases, keyed by engine name. Once initTestCase has succeeded, each engine is
    // either here or in unavailable_, not in both.
    std::map<QString, std::unique_ptr<Database>> open_;
    std::map<QString, QString> unavailable_;
};

// This has to be a macro: QSKIP returns from the function it is written in, so inside a helper it
// would leave only the helper and the test would run on with a null database. It declares
// skipReason, db and views in the caller's scope, so it fits once per function, and it leaves the
// last semicolon to the caller.
#define NEED_DATABASE(engine)                                                                      \
    QString skipReason;                                                                            \
    Database* db = database(engine, &skipReason);                                                  \
    if (!db)                                                                                       \
        QSKIP(qPrintable(skipReason));                                                             \
    Views views(*db)

void TestViews::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(temp_.isValid());
    qputenv("HOME", temp_.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", temp_.filePath(QStringLiteral("config")).toLocal8Bit());
    qunsetenv(DatabasePasswordVariable);

    const QString file = temp_.filePath(QStringLiteral("mirtal.mdb"));
    FixtureDb(file).addSharedRows();

    DatabaseConfig sqlite;
    sqlite.name = file; // the engine is chosen by the file's first bytes
    open_["sqlite"] = Database::open(sqlite);
    QCOMPARE(open_["sqlite"]->engine(), QStringLiteral("sqlite"));

    if (!Database::installedOdbcDrivers().contains(QLatin1String(fixturedb::OdbcSqliteDriver))) {
        unavailable_["odbc"] = QStringLiteral("the ODBC driver %1 is not installed "
                                              "(apt-get install libsqliteodbc)")
                                   .arg(QLatin1String(fixturedb::OdbcSqliteDriver));
    } else {
        DatabaseConfig odbc;
        odbc.driver = QStringLiteral("odbc");
        // The SQLite driver ignores ODBC's read-only access mode; its URI makes the source so.
        odbc.name = QStringLiteral("DRIVER={%1};Database=%2?mode=ro;")
                        .arg(QLatin1String(fixturedb::OdbcSqliteDriver),
                             QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded));
        open_["odbc"] = Database::open(odbc);
    }

#ifdef POSTVIEW_HAVE_JET
    const QString access = temp_.filePath(QStringLiteral("access.mdb"));
    jet::writeDatabase(access, demodb::readTables(file));
    DatabaseConfig jet;
    jet.name = access; // chosen by the file's header too
    open_["jet"] = Database::open(jet);
    QCOMPARE(open_["jet"]->engine(), QStringLiteral("jet"));
#else
    unavailable_["jet"] =
        QStringLiteral("built without SQLite's library (apt-get install libsqlite3-dev)");
#endif

    const QString pgMissing = fixturedb::postgresUnavailable();
    if (!pgMissing.isEmpty()) {
        unavailable_["postgres"] = pgMissing;
    } else {
        pg_ = std::make_unique<fixturedb::PgDatabase>();
        open_["postgres"] = Database::open(pg_->config());
    }
}

// The connections are closed first, because one of them is to the database that pg_ holds.
void TestViews::cleanupTestCase() {
    open_.clear();
    pg_.reset();
}

// The pointer stays owned by open_, so callers must not delete it. When null is returned, the
// reason has been written to skip; on success skip is left alone.
Database* TestViews::database(const QString& engine, QString* skip) {
    const auto it = open_.find(engine);
    if (it != open_.end())
        return it->second.get();
    *skip = unavailable_[engine];
    return nullptr;
}

// Compares only the query texts, so no view is opened. These texts are what the engines receive,
// so a change in a field list or sort order has to be made here as well.
void TestViews::viewTexts() {
    DatabaseConfig config;
    config.name = temp_.filePath(QStringLiteral("mirtal.mdb"));
    std::unique_ptr<Database> db = Database::open(config);
    Views views(*db);
    const QStringList checkpoint = {"SELECT NumDevice, Name", "FROM ListKPP",
                                    "ORDER BY NumDevice;"};
    QCOMPARE(views.checkpoint.lines(), checkpoint);
    QCOMPARE(views.options.lines(), QStringList({"SELECT *", "FROM Options;"}));
    QCOMPARE(views.post.lines(), QStringList({"SELECT *", "FROM ListPost;"}));
    // The third line, index 2, is the where-line that setWhereLine replaces. It is left out of
    // this comparison, and whereLine() tests it.
    const QStringList postCheckpoint = views.postCheckpoint.lines();
    QCOMPARE(postCheckpoint.size(), 4);
    QCOMPARE(postCheckpoint[0], QStringLiteral("SELECT KPP4Post.*,  ListKPP.NumDevice"));
    QCOMPARE(postCheckpoint[1],
             QStringLiteral("FROM KPP4Post LEFT JOIN ListKPP ON KPP4Post.KPP=ListKPP.Code"));
    QCOMPARE(postCheckpoint[3], QStringLiteral("ORDER BY ListKPP.NumDevice;"));
    const QStringList user = {"SELECT UserPass, Dostup, Firm, Card, Name1, Name2, Name3, Code",
                              "FROM Ankets", "WHERE (UserPass<>'') and (not Deleted)",
                              "ORDER BY UserPass;"};
    QCOMPARE(views.user.lines(), user);
    QCOMPARE(views.user.queryText(), user.join(u'\n'));
}

// Each case says which row a search must stop at: checkField is read after a hit and must give
// expected. Where found is false, both stay blank and are not looked at.
void TestViews::locate_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("checkField");
    QTest::addColumn<QString>("expected");

    struct Case {
        const char* tag;
        const char* view;
        const char* field;
        // The type given matters as much as the value, because the search follows the field's
        // type, not the type passed in.
        QVariant value;
        bool found;
        const char* checkField;
        const char* expected;
    };
    // For example, the integer 1111 finds the password "1111", and the text "02" finds Dostup 2
    // because numbers compare by value. Text compares whole and exactly, so "ab" does not find
    // "abc" and "a_" is no pattern. In "joined empty field as 0" the checkpoint 99 has no partner
    // in ListKPP, so its NumDevice is NULL and is found by 0.
    const Case cases[] = {
        {"text exact", "UserView", "UserPass", QString("abc"), true, "Card", "000000000006"},
        {"text upper case", "UserView", "UserPass", QString("ABC"), true, "Card", "000000000007"},
        {"text case-sensitive", "UserView", "UserPass", QString("Abc"), false, "", ""},
        {"text no prefix match", "UserView", "UserPass", QString("ab"), false, "", ""},
        {"text value not trimmed", "UserView", "UserPass", QString("abc "), false, "", ""},
        {"text stored blank kept", "UserView", "UserPass", QString(" abc"), true, "Card",
         "000000000008"},
        {"text longer", "UserView", "UserPass", QString("abcd"), true, "Card", "000000000009"},
        {"text percent is literal", "UserView", "UserPass", QString("a%"), true, "Card",
         "000000000010"},
        {"text underscore no wildcard", "UserView", "UserPass", QString("a_"), false, "", ""},
        {"text lone percent", "UserView", "UserPass", QString("%"), false, "", ""},
        {"text lone star", "UserView", "UserPass", QString("*"), false, "", ""},
        {"text cyrillic", "UserView", "UserPass", QString::fromUtf8("пароль"), true, "Card",
         "000000000011"},
        {"text withdrawn user absent", "UserView", "UserPass", QString("9999"), false, "", ""},
        {"text withdrawn twin hidden", "UserView", "UserPass", QString("1111"), true, "Card",
         "000000012345"},
        {"text empty password no user", "UserView", "UserPass", QString(""), false, "", ""},
        {"text given as integer", "UserView", "UserPass", 1111, true, "Card", "000000012345"},
        {"integer", "UserView", "Dostup", 2, true, "Card", "000000000006"},
        {"integer zero", "UserView", "Dostup", qint64(0), true, "Card", "000000000007"},
        {"integer first in view order", "UserView", "Dostup", 1, true, "Card", "000000000008"},
        {"integer given as text", "UserView", "Dostup", QString("2"), true, "Card", "000000000006"},
        {"integer by value", "UserView", "Dostup", QString("02"), true, "Card", "000000000006"},
        {"integer absent", "UserView", "Dostup", 5, false, "", ""},
        {"integer from non-number", "UserView", "Dostup", QString("two"), false, "", ""},
        {"event code", "EventNameView", "Code", 10, true, "Name", "Пропуск охраной"},
        {"event code absent", "EventNameView", "Code", 7, false, "", ""},
        {"device", "CheckpointView", "NumDevice", 303, true, "Name", "Южная проходная"},
        {"field name in lower case", "CheckpointView", "numdevice", 101, true, "NAME",
         "Главный вход"},
        {"text with comma", "CheckpointView", "Name", QString::fromUtf8("Склад, ворота A"), true,
         "NumDevice", "205"},
        {"joined empty field as 0", "PostCheckpointView", "NumDevice", 0, true, "KPP", "99"},
        {"joined device", "PostCheckpointView", "NumDevice", 101, true, "KPP", "1"},
        {"joined device of other post", "PostCheckpointView", "NumDevice", 205, false, "", ""},
        {"empty field as empty text", "PostView", "LoginParam", QString(""), true, "Name",
         "Пост без слова"},
        {"post word", "PostView", "LoginParam", QString("north"), true, "Code", "2"},
        {"post word case-sensitive", "PostView", "LoginParam", QString("North"), false, "", ""},
        {"default post", "PostView", "LoginParam", QString("all"), true, "Name",
         "Центральный пост"},
    };
    for (const char* engine : Engines) {
        for (const Case& c : cases) {
            // The tag joins engine and case, as in "jet: text exact", so a failure names both. The
            // expected text is read as UTF-8 because it may be Cyrillic.
            QTest::addRow("%s: %s", engine, c.tag)
                << QString::fromLatin1(engine) << QString::fromLatin1(c.view)
                << QString::fromLatin1(c.field) << c.value << c.found
                << QString::fromLatin1(c.checkField) << QString::fromUtf8(c.expected);
        }
    }
}

void TestViews::locate() {
    QFETCH(QString, engine);
    QFETCH(QString, view);
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(bool, found);
    QFETCH(QString, checkField);
    QFETCH(QString, expected);
    NEED_DATABASE(engine);

    View& v = viewNamed(views, view);
    // The where-line must be set before open(), as an open view refuses it. Post 2 has no device
    // 205, which the case "joined device of other post" depends on.
    if (&v == &views.postCheckpoint)
        v.setWhereLine(QStringLiteral("WHERE (KPP4Post.Post=2)"));
    v.open();
    QCOMPARE(v.locate(field, value), found);
    if (found)
        QCOMPARE(v.asText(checkField), expected);

    // The login reads only the matching rows; it must stand where locate stands.
    if (&v == &views.user && field == QLatin1String("UserPass") &&
        value.typeId() == QMetaType::QString) {
        // The view is still open from locate() above, so openMatching() must replace its rows
        // rather than add to them. Cases that pass an integer don't get here, since it takes the
        // value as text.
        v.openMatching(field, value.toString());
        QCOMPARE(!v.isEmpty(), found);
        if (found)
            QCOMPARE(v.asText(checkField), expected);
    }
}

// Uses SQLite alone, since the query relies on its NOCASE collation. The row wanted is "ABC", card
// 000000000007, and not its twin "abc", card 000000000006.
void TestViews::openMatchingComparesExactly() {
    NEED_DATABASE(QStringLiteral("sqlite"));
    // An engine that compares without regard to case returns both "abc" and "ABC".
    View v(*db, QStringLiteral("CaselessUsers"),
           {QStringLiteral("SELECT UserPass COLLATE NOCASE AS UserPass, Card"),
            QStringLiteral("FROM Ankets"), QStringLiteral("WHERE (UserPass<>'') and (not Deleted)"),
            QStringLiteral("ORDER BY UserPass;")});
    v.open();
    QVERIFY(v.locate(QStringLiteral("UserPass"), QStringLiteral("ABC")));
    QCOMPARE(v.asText(QStringLiteral("Card")), QStringLiteral("000000000007"));
    v.openMatching(QStringLiteral("UserPass"), QStringLiteral("ABC"));
    // A count of 2 would mean that the engine's loose comparison had been trusted and the login
    // could stand on another user's row.
    QCOMPARE(v.rowCount(), 1);
    QCOMPARE(v.asText(QStringLiteral("Card")), QStringLiteral("000000000007"));
    // A field name is part of the query's text: only a plain name is taken.
    QVERIFY(!errorText([&] {
                 v.openMatching(QStringLiteral("UserPass=UserPass or 1"), {});
             }).isEmpty());
}

void TestViews::failedLocateKeepsCursor() {
    QFETCH(QString, engine);
    NEED_DATABASE(engine);
    View& v = views.eventName;
    v.open();
    QVERIFY(v.locate(QStringLiteral("Code"), 4));
    // The spy is made after the successful search, so its count starts at zero and covers only the
    // two failing ones.
    QSignalSpy scrolled(&v, &View::afterScroll);
    QVERIFY(!v.locate(QStringLiteral("Code"), 7));
    // This text is the beginning of the current row's own name, so a prefix match would wrongly
    // count as found.
    QVERIFY(!v.locate(QStringLiteral("Name"), QStringLiteral("Нет прав")));
    QCOMPARE(scrolled.count(), 0);
    QCOMPARE(v.asText(QStringLiteral("Name")), QStringLiteral("Нет прав доступа"));
    QCOMPARE(v.asInteger(QStringLiteral("Code")), 4);
}

// Two checkpoints share device 205, and the view sorts by NumDevice only. Their order is then up
// to the engine, so either name is accepted until a second sort key settles it.
void TestViews::sameDeviceStopsAtFirstInViewOrder() {
    QFETCH(QString, engine);
    NEED_DATABASE(engine);
    const QString a = QStringLiteral("Склад, ворота A"), b = QStringLiteral("Склад, ворота B");

    views.checkpoint.open();
    QVERIFY(views.checkpoint.locate(QStringLiteral("NumDevice"), 205));
    const QString name = views.checkpoint.asText(QStringLiteral("Name"));
    QVERIFY2(name == a || name == b, qPrintable(name));

    // With the tie broken against the table's order, the first in view order is B.
    View ordered(*db, QStringLiteral("OrderedCheckpoints"),
                 {QStringLiteral("SELECT NumDevice, Name"), QStringLiteral("FROM ListKPP"),
                  QStringLiteral("ORDER BY NumDevice, Code DESC;")});
    // B has the higher Code, so sorting by Code downwards puts it ahead of A, and a search that
    // followed the table's own order would stop at A.
    ordered.open();
    QVERIFY(ordered.locate(QStringLiteral("NumDevice"), 205));
    QCOMPARE(ordered.asText(QStringLiteral("Name")), b);
}

void TestViews::cardholder_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("card");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("surname");
    QTest::addColumn<QString>("foto");
    QTest::addColumn<bool>("guest");

    struct Case {
        const char* tag;
        const char* card;
        // One number serves two columns: it is the expected Code, and found is derived from its
        // being non-zero.
        int code; // 0: not found
        const char* surname;
        const char* foto;
        bool guest;
    };
    // Each unmatched card must give no row, including those with quotes that would widen the query
    // if pasted into its text. The reissued card is on a withdrawn row as well as a live one, and
    // only the live row, Code 5, may come back.
    const Case cases[] = {
        {"employee", fixturedb::rows::EmployeeCard, 1, "Иванов", "p1.jpg", false},
        {"guest without photo", fixturedb::rows::GuestCard, 3, "Сидорова", "", true},
        {"held only by a withdrawn row", fixturedb::rows::DeletedOnlyCard, 0, "", "", false},
        {"reissued: only the live row", fixturedb::rows::ReissuedCard, 5, "Смирнов", "new.jpg",
         false},
        {"held by nobody", "000000000000", 0, "", "", false},
        {"trailing blank not trimmed", "000000012345 ", 0, "", "", false},
        {"leading blank", " 00000012345", 0, "", "", false},
        {"no prefix match", "00000001234", 0, "", "", false},
        {"quote breaks out", "x') or (1=1", 0, "", "", false},
        {"quote and or", "' OR '1'='1", 0, "", "", false},
        {"quote and comment", "000000012345' --", 0, "", "", false},
        {"wildcard", "%", 0, "", "", false},
        {"empty", "", 0, "", "", false},
    };
    for (const char* engine : Engines) {
        for (const Case& c : cases) {
            QTest::addRow("%s: %s", engine, c.tag)
                << QString::fromLatin1(engine) << QString::fromLatin1(c.card) << (c.code != 0)
                << c.code << QString::fromUtf8(c.surname) << QString::fromLatin1(c.foto) << c.guest;
        }
    }
}

void TestViews::cardholder() {
    QFETCH(QString, engine);
    QFETCH(QString, card);
    QFETCH(bool, found);
    QFETCH(int, code);
    QFETCH(QString, surname);
    QFETCH(QString, foto);
    QFETCH(bool, guest);
    NEED_DATABASE(engine);

    View& v = views.cardholder;
    // Another card first, so stale rows would show.
    v.setCard(QString::fromLatin1(fixturedb::rows::EmployeeCard));
    v.open();
    v.close();
    v.setCard(card);
    v.open();
    // Also called when no row was found, so first() has to accept an empty view.
    v.first();
    // The card must not appear in the query's text, which keeps a card such as x') or (1=1 from
    // changing the query. The empty card is left out because any text contains the empty one.
    if (!card.isEmpty())
        QVERIFY2(!v.queryText().contains(card), qPrintable(v.queryText()));
    QCOMPARE(v.rowCount(), found ? 1 : 0);
    QCOMPARE(v.isEmpty(), !found);
    // The same comparisons serve both outcomes: an empty view reads as 0, empty text and false,
    // which are the values the not-found cases list.
    QCOMPARE(v.asInteger(QStringLiteral("Code")), code);
    QCOMPARE(v.asText(QStringLiteral("Name1")), surname);
    QCOMPARE(v.asText(QStringLiteral("Foto")), foto);
    QCOMPARE(v.asBoolean(QStringLiteral("PGuest")), guest);
    QCOMPARE(v.asText(QStringLiteral("Card")), found ? card : QString());
    if (!found) {
        QCOMPARE(v.asText(QStringLiteral("Mem1")), QString());
        QCOMPARE(v.asText(QStringLiteral("TranspMark")), QString());
        // An empty view still knows its fields.
        QVERIFY_THROWS_EXCEPTION(AppError, v.asText(QStringLiteral("NoSuchField")));
    }
}

// Switches one view from post 2 to post 1 and checks that only the where-line changes, both in the
// text and in the rows returned.
void TestViews::whereLine() {
    QFETCH(QString, engine);
    NEED_DATABASE(engine);
    View& v = views.postCheckpoint;
    const QString north = QStringLiteral("WHERE (KPP4Post.Post=2)");
    const QString central = QStringLiteral("WHERE (KPP4Post.Post=1)");
    const QStringList before = v.lines();

    v.setWhereLine(north);
    v.open();
    // Post 2 has devices 101 and 303 and the checkpoint without a device. The left join keeps that
    // last one, so the count is 3 and not 2.
    QCOMPARE(v.rowCount(), 3);
    QVERIFY(v.locate(QStringLiteral("NumDevice"), 303));
    QVERIFY(!v.locate(QStringLiteral("NumDevice"), 205));

    // An open view refuses a new where-line and keeps the old one, so its text still describes the
    // rows it holds.
    QVERIFY_THROWS_EXCEPTION(AppError, v.setWhereLine(central));
    QCOMPARE(v.lines().at(2), north);

    v.close();
    v.setWhereLine(central);
    // Still four lines: the new where-line took the place of the old one instead of being added
    // after it.
    QCOMPARE(v.lines().size(), 4);
    for (int i : {0, 1, 3})
        QCOMPARE(v.lines().at(i), before.at(i));
    v.open();
    QCOMPARE(v.rowCount(), 3);
    QVERIFY(v.locate(QStringLiteral("NumDevice"), 205));
    QVERIFY(!v.locate(QStringLiteral("NumDevice"), 303));
    // The failed search for 303 left the cursor on the row of device 205, which belongs to post 1.
    QCOMPARE(v.asInteger(QStringLiteral("Post")), 1);
}

// Pins down which calls notify: open() signals afterOpen but no scroll, first() and a successful
// locate() one scroll each, a failed locate() nothing, and a second close() nothing more.
void TestViews::notifications() {
    QFETCH(QString, engine);
    NEED_DATABASE(engine);
    View& v = views.eventName;
    QSignalSpy opened(&v, &View::afterOpen);
    QSignalSpy scrolled(&v, &View::afterScroll);
    QSignalSpy closed(&v, &View::afterClose);
    // A display reads the view when notified: the view must already stand where it says.
    QStringList shown;
    // The connections end with the view, which belongs to this row's own Views, so they don't add
    // up from engine to engine.
    connect(&v, &View::afterScroll, this, [&] { shown << v.asText(QStringLiteral("Name")); });
    connect(&v, &View::afterOpen, this, [&] { shown << QString::number(v.rowCount()); });

    v.open();
    QCOMPARE(opened.count(), 1);
    QCOMPARE(scrolled.count(), 0);
    v.first();
    QCOMPARE(scrolled.count(), 1);
    QVERIFY(v.locate(QStringLiteral("Code"), 20));
    QCOMPARE(scrolled.count(), 2);
    QVERIFY(!v.locate(QStringLiteral("Code"), 3));
    QCOMPARE(scrolled.count(), 2);
    QCOMPARE(closed.count(), 0);
    v.close();
    v.close();
    QCOMPARE(closed.count(), 1);
    QCOMPARE(opened.count(), 1);
    // One entry from open() and two from the scrolls, in that order: the row count "4", the first
    // row's name, then the name for code 20.
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown[0], QStringLiteral("4"));
    QVERIFY(!shown[1].isEmpty());
    QCOMPARE(shown[2], QStringLiteral("Требуется решение охраны"));
}

void TestViews::values() {
    QFETCH(QString, engine);
    NEED_DATABASE(engine);

    views.options.open();
    QCOMPARE(views.options.asText(QStringLiteral("ServerIPAddr")), QStringLiteral("127.0.0.1"));
    // Field names are matched without regard to case, and one field can be read both as a number
    // and as text. Engines differ in how they report the case of names, so callers depend on this.
    QCOMPARE(views.options.asInteger(QStringLiteral("serveripport")), 3399);
    QCOMPARE(views.options.asText(QStringLiteral("SERVERIPPORT")), QStringLiteral("3399"));
    views.options.close();
    // A closed view reads as empty, like an empty one.
    QCOMPARE(views.options.asText(QStringLiteral("ServerIPAddr")), QString());
    QCOMPARE(views.options.asInteger(QStringLiteral("ServerIPPort")), 0);

    View& c = views.cardholder;
    c.setCard(QString::fromLatin1(fixturedb::rows::EmployeeCard));
    c.open();
    QCOMPARE(c.asText(QStringLiteral("Mem1")), fixturedb::rows::employeeNote());
    QCOMPARE(c.asText(QStringLiteral("Name3")), QStringLiteral("Иванович"));
    QCOMPARE(c.asText(QStringLiteral("TranspNum")), QStringLiteral("А123ВС 77"));
    QCOMPARE(c.asText(QStringLiteral("Firm")), QStringLiteral("ООО «Миртал»"));
    QCOMPARE(c.asBoolean(QStringLiteral("PGuest")), false);
    // The message must name both the field asked for and the view, or a wrong field name would be
    // hard to trace.
    const QString missing = errorText([&] { c.asText(QStringLiteral("Photo")); });
    QVERIFY2(missing.contains(QLatin1String("Photo")) &&
                 missing.contains(QLatin1String("CardholderView")),
             qPrintable(missing));

    c.close();
    c.setCard(QString::fromLatin1(fixturedb::rows::GuestCard));
    c.open();
    QCOMPARE(c.asBoolean(QStringLiteral("PGuest")), true);
    // Engines represent a yes/no field differently; read as an integer, a set flag must still give
    // 1.
    QCOMPARE(c.asInteger(QStringLiteral("pguest")), 1);
    QCOMPARE(c.asText(QStringLiteral("Name3")), QString()); // NULL
    QCOMPARE(c.asInteger(QStringLiteral("TabN")), 0);       // NULL
}

// The expected names are in lower case because PostgreSQL folds unquoted names that way; the test
// lowers the message before it compares. The third case is a syntax error, which need not name
// anything, so its name is left empty and that check passes for any message.
void TestViews::queryError_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("named");
    for (const char* engine : Engines) {
        QTest::addRow("%s: missing table", engine)
            << QString::fromLatin1(engine)
            << QStringList({"SELECT NumDevice, Name", "FROM NoSuchTable", "ORDER BY NumDevice;"})
            << QStringLiteral("nosuchtable");
        QTest::addRow("%s: missing field", engine)
            << QString::fromLatin1(engine)
            << QStringList({"SELECT NoSuchField, Name", "FROM ListKPP", "ORDER BY Name;"})
            << QStringLiteral("nosuchfield");
        QTest::addRow("%s: where-line without a number", engine)
            << QString::fromLatin1(engine)
            << QStringList({"SELECT KPP4Post.*,  ListKPP.NumDevice",
                            "FROM KPP4Post LEFT JOIN ListKPP ON KPP4Post.KPP=ListKPP.Code",
                            "WHERE (KPP4Post.Post=)", "ORDER BY ListKPP.NumDevice;"})
            << QString();
    }
}

// A failed open() must raise an error naming the view and the database, send no afterOpen and
// leave the view closed. Reading a field afterwards gives empty text instead of a second error.
void TestViews::queryError() {
    QFETCH(QString, engine);
    QFETCH(QStringList, lines);
    QFETCH(QString, named);
    NEED_DATABASE(engine);
    View broken(*db, QStringLiteral("BrokenView"), lines);
    QSignalSpy opened(&broken, &View::afterOpen);
    const QString text = errorText([&] { broken.open(); });
    QVERIFY2(text.contains(QLatin1String("BrokenView")), qPrintable(text));
    QVERIFY2(text.contains(db->location()), qPrintable(text));
    QVERIFY2(text.toLower().contains(named), qPrintable(text));
    QVERIFY(!broken.isOpen());
    QCOMPARE(opened.count(), 0);
    QCOMPARE(broken.asText(QStringLiteral("Name")), QString());
}

// The write goes straight through the connection, past the views, so it is the connection itself
// that has to refuse it. The database is shared, so the row count also confirms that Options still
// has its row.
void TestViews::connectionIsReadOnly() {
    QFETCH(QString, engine);
    NEED_DATABASE(engine);
    QSqlQuery write(db->connection());
    QVERIFY(!write.exec(QStringLiteral("DELETE FROM Options")));
    views.options.open();
    QCOMPARE(views.options.rowCount(), 1);
}

// The views need no window, so a QCoreApplication is enough and the tests run without a display.
QTEST_GUILESS_MAIN(TestViews)
#include "test_views.moc"
