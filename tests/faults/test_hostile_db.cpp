// What another program or person can put in the guard post's way through the database and the
// stored settings: a lock held on the database, a post code that is not a number, a stored
// placement that makes no sense, a password file others could have written. Each against the
// real window with a real peer where the input reaches the window.
#include "common/MyLib.h"
#include "common/apperror.h"
#include "common/formstorage.h"
#include "common/link/serverlink.h"
#include "tests/support/errortext.h"
#include "tests/support/fixturedb.h"
#include "tests/support/guardsite.h"
#include "tests/support/guardwindow.h"
#include "tests/support/patience.h"
#include "tests/support/ports.h"
#include "tests/support/testenv.h"
#include "timeclock/Otm.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace guardsite;

enum class Input {
    DatabaseLocked,   // another program holds the database locked
    PostCode,         // ListPost.Code of the chosen post holds the value as text
    FullPlacement,    // NormPos of the stored full placement
    CompactPlacement, // NormPos of the stored compact placement
    LoginPlacement,   // NormPos of the login dialog's stored position
    ClockPlacement,   // NormPos in the time clock's client.ini
    PasswordFileMode, // a password file with the value's mode (octal)
    PasswordFileLink, // a password file that is a symlink to another user's file
};

const QString Nonsense = QStringLiteral("-2147483648,0,2147483647,100");

QByteArray timeText(int second) {
    return QDateTime(QDate(2026, 12, 21), QTime(9, 0))
        .addSecs(second)
        .toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
        .toLatin1();
}

[[maybe_unused]] void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
}

// The window's event loop is live: a timer's tick reaches it.
bool answers(QObject* window) {
    bool ticked = false;
    QTimer tick;
    tick.setSingleShot(true);
    QObject::connect(&tick, &QTimer::timeout, window, [&] { ticked = true; });
    tick.start(0);
    return QTest::qWaitFor([&] { return ticked; }, testenv::PatienceMs);
}

} // namespace

Q_DECLARE_METATYPE(Input)

class TestHostileDb : public QObject {
    Q_OBJECT
private slots:
    void hostileInput_data();
    void hostileInput();
};

void TestHostileDb::hostileInput_data() {
    QTest::addColumn<Input>("input");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("error"); // what the one error box says; empty: no box
    QTest::addColumn<bool>("goesOn");   // the post shows the next good record

    QTest::newRow("6: database locked by another program")
        << Input::DatabaseLocked << ""
        << "Ошибка запроса CardholderView" << true;
    QTest::newRow("9: post code as SQL text") << Input::PostCode << "2) OR (1=1"
                                              << "Код поста \"2) OR (1=1\"" << false;
    QTest::newRow("9: post code not whole") << Input::PostCode << "1.5"
                                            << "Код поста \"1.5\"" << false;
    QTest::newRow("10: full placement") << Input::FullPlacement << Nonsense << "" << true;
    QTest::newRow("10: compact placement") << Input::CompactPlacement << Nonsense << "" << true;
    QTest::newRow("10: login dialog position") << Input::LoginPlacement << Nonsense << "" << true;
    QTest::newRow("10: time clock position") << Input::ClockPlacement << Nonsense << "" << false;
    QTest::newRow("12: password file others can write") << Input::PasswordFileMode << "0602"
                                                        << "могут изменять" << false;
    QTest::newRow("12: password file a symlink to another user's")
        << Input::PasswordFileLink << ""
        << "принадлежит другому" << false;
}

void TestHostileDb::hostileInput() {
    QFETCH(Input, input);
    QFETCH(QString, value);
    QFETCH(QString, error);
    QFETCH(bool, goesOn);
    GuardWindow g;
    const ScreenInfo screen = ScreenInfo::primary();
    auto storeNonsense = [&](SettingsStore& store, const QString& section, int version) {
        FormStorage storage(store, section, version);
        storage.writeVersion();
        WindowPlacement p;
        p.left = 40, p.top = 30, p.right = 400, p.bottom = 500;
        storage.writePlacement(p, screen);
        for (const QString& key :
             {QStringLiteral("NormPos"),
              QStringLiteral("NormPos(%1x%2)").arg(screen.width).arg(screen.height)})
            store.setValue(section, key, value);
        store.flush();
    };

    // Inputs the start-up reads.
    switch (input) {
    case Input::PostCode:
        g.fixture->exec("DROP TABLE ListPost");
        g.fixture->exec("CREATE TABLE ListPost (Code TEXT, Name TEXT, LoginParam TEXT)");
        g.fixture->exec("INSERT INTO ListPost VALUES (?, 'Главный вход', 'all'), "
                        "('2', 'Склад', 'south')",
                        {value});
        break;
    case Input::FullPlacement:
        storeNonsense(*g.store, "MIRTAL\\Kelmar\\1\\all", 1);
        break;
    case Input::CompactPlacement:
        storeNonsense(*g.store, "MIRTAL\\Kelmar\\2\\all", 1);
        break;
    case Input::LoginPlacement:
        storeNonsense(*g.store, "MIRTAL\\UserLogin", 0);
        break;
    case Input::ClockPlacement: {
        const QString ini = g.dir->filePath("client.ini");
        storeNonsense(*openIniFile(ini), "MIRTAL", 0);
        TFormOtm clock({}, ini);
        clock.show();
        QVERIFY(QTest::qWaitForWindowExposed(&clock, testenv::PatienceMs));
        QVERIFY(answers(&clock));
        QCOMPARE(clock.frameGeometry().topLeft(), QPoint(229, 123));
        QVERIFY(g.errors.isEmpty());
        return;
    }
    case Input::PasswordFileMode:
    case Input::PasswordFileLink: {
#ifdef Q_OS_WIN
        QSKIP("file modes and owners are POSIX");
#else
        const ports::ClosedPort closed;
        const QString target =
            g.dir->filePath(input == Input::PasswordFileMode ? "db.pw" : "other.pw");
        writeFile(target, "kw550913\n");
        if (input == Input::PasswordFileMode) {
            QVERIFY(::chmod(QFile::encodeName(target).constData(), value.toInt(nullptr, 8)) == 0);
        } else {
            if (::chown(QFile::encodeName(target).constData(), 65534, 65534) != 0)
                QSKIP("giving a file to another user needs the superuser");
            QVERIFY(QFile::link(target, g.dir->filePath("db.pw")));
        }
        writeFile("postview.ini", "[Database]\r\nDriver=postgres\r\nName=mirtal\r\n"
                                  "Host=127.0.0.1\r\nPort=" +
                                      QByteArray::number(closed.number()) +
                                      "\r\nPasswordFile=db.pw\r\n");
        // As the program starts: refused before any window, with the reason.
        const QString refusal = errorText([&] {
            g.create(DatabaseConfig::load("postview.ini"), {"all", GuardPassword});
        });
        QVERIFY2(refusal.contains(error) && !refusal.contains("kw550913"), qPrintable(refusal));
        QVERIFY(!g.window);
        return;
#endif
    }
    default:
        break;
    }

    g.create(g.sqliteConfig(), input == Input::LoginPlacement ? QStringList{"all"}
                                                              : QStringList{"all", GuardPassword});
    TFormEvent& w = *g.window;
    // Ends what this function connected before its locals go.
    QObject scope;
    QPoint loginShownAt;
    QTimer typing;
    if (input == Input::LoginPlacement) {
        TPasswordDlg* login = g.login.get();
        connect(&typing, &QTimer::timeout, &scope, [&, login] {
            if (!login->isVisible())
                return;
            typing.stop();
            loginShownAt = login->frameGeometry().topLeft();
            login->setPassword(GuardPassword);
            login->BitBtn5->click();
        });
        typing.start(10);
    }
    w.show();
    QTRY_COMPARE(w.activationMark(), 1);
    QVERIFY(QTest::qWaitForWindowExposed(&w, testenv::PatienceMs));
    if (input == Input::PostCode) {
        // The link has the options' address only once the creation handler has run through.
        if (w.link().host() != QLatin1String("127.0.0.1"))
            w.link().start("127.0.0.1", g.server->serverPort());
    }
    QTcpSocket* s = nullptr;
    if (QTest::qWaitFor([&] { return g.server->hasPendingConnections(); }, testenv::PatienceMs))
        s = g.server->nextPendingConnection();
    QVERIFY(s);
    QTRY_VERIFY(w.link().isConnected());

    switch (input) {
    case Input::DatabaseLocked: {
        const QByteArray before = record(123, 3, IvanovCard, "No", timeText(1));
        s->write(before + '#');
        QTRY_COMPARE(g.shown(), before);
        // The wait for another program's lock is short unless the settings say otherwise.
        QSqlQuery busy(g.db->connection());
        QVERIFY(busy.exec("PRAGMA busy_timeout") && busy.next());
        QCOMPARE(busy.value(0).toInt(), 200);
        busy = QSqlQuery();
        const QLabel* place = w.panel().findChild<QLabel*>(QStringLiteral("UnknownCard"));
        QVERIFY(place);
        g.fixture->exec("BEGIN EXCLUSIVE");
        // Every card of the lock is shown with its time and event, its person said unread; the
        // error is told once.
        for (int i = 0; i < 3; ++i) {
            const QString card = i % 2 ? IvanovCard : PetrovCard;
            const QByteArray locked = record(123, 3, card, "No", timeText(2 + i));
            QElapsedTimer t;
            t.start();
            s->write(locked + '#');
            QTRY_COMPARE(g.shown(), locked);
            qInfo("locked record %d: window busy %lld ms", i + 1, t.elapsed());
            QCOMPARE(place->text(),
                     card + QStringLiteral("\nБаза данных занята: данные не прочитаны"));
            QVERIFY(!place->isHidden());
            QCOMPARE(w.panel().field("Name1")->text(), QString());
            QVERIFY(!w.panel().picture()->hasImage());
            QVERIFY(answers(&w));
        }
        QTRY_COMPARE(g.errors.size(), 1);
        QVERIFY2(g.errors[0].contains(error) && g.errors[0].contains("locked"),
                 qPrintable(g.errors[0]));
        g.fixture->exec("COMMIT");
        // A lookup that succeeds ends it: the next lock is told again.
        const QByteArray after = record(123, 3, IvanovCard, "No", timeText(10));
        s->write(after + '#');
        QTRY_COMPARE(g.shown(), after);
        QCOMPARE(w.panel().field("Name1")->text(), QStringLiteral("Иванов"));
        QVERIFY(place->isHidden());
        g.fixture->exec("BEGIN EXCLUSIVE");
        s->write(record(123, 3, PetrovCard, "No", timeText(11)) + '#');
        QTRY_COMPARE(g.errors.size(), 2);
        g.fixture->exec("COMMIT");
        QVERIFY(answers(&w));
        QCOMPARE(g.errors.size(), 2);
        g.errors.clear();
        error.clear(); // told above
        break;
    }
    case Input::PostCode: {
        // Another post's door: with the code pasted into the query it would be this post's.
        QVERIFY(!g.views->postCheckpoint.queryText().contains(value));
        QVERIFY(!g.views->postCheckpoint.locate("NumDevice", 555));
        s->write(record(555, 5, IvanovCard, "No", timeText(1)) + '#');
        s->flush();
        (void)QTest::qWaitFor([&] { return !g.shown().isEmpty(); }, 500);
        QVERIFY(g.shown().isEmpty());
        QVERIFY(!g.window->panel().findChild<QPushButton*>("BitBtnPass")->isVisible());
        break;
    }
    case Input::FullPlacement:
        QCOMPARE(w.frameGeometry(), QRect(209, 121, 622, 612));
        break;
    case Input::CompactPlacement: {
        const QRect full = w.frameGeometry();
        w.toggleMode();
        QVERIFY(w.isCompact());
        QCOMPARE(w.frameGeometry(), full);
        break;
    }
    case Input::LoginPlacement: {
        // Centred, as when nothing is stored.
        const QRect area = QGuiApplication::primaryScreen()->geometry();
        const QSize frame = g.login->frameGeometry().size();
        const QPoint centred(area.x() + (area.width() - frame.width()) / 2,
                             area.y() + (area.height() - frame.height()) / 2);
        QCOMPARE(loginShownAt, centred);
        break;
    }
    default:
        break;
    }

    QVERIFY(answers(&w));
    if (error.isEmpty()) {
        QVERIFY2(g.errors.isEmpty(), qPrintable(g.errors.join('\n')));
    } else {
        QCOMPARE(g.errors.size(), 1);
        QVERIFY2(g.errors[0].contains(error), qPrintable(g.errors[0]));
    }
    if (goesOn) {
        const QByteArray good = record(123, 3, PetrovCard, "No", timeText(30));
        s->write(good + '#');
        QTRY_COMPARE(g.shown(), good);
        QCOMPARE(w.panel().field("Name1")->text(), QStringLiteral("Петров"));
        QVERIFY(w.panel().picture()->hasImage());
    }
}

MIRTAL_TEST_MAIN(TestHostileDb)
#include "test_hostile_db.moc"
