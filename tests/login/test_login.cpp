#include "common/apperror.h"
#include "common/formstorage.h"
#include "common/settingsstore.h"
#include "guardpost/LoginA.h"
#include "guardpost/db/database.h"
#include "guardpost/db/views.h"
#include "tests/support/fixturedb.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// A file that cannot be opened reads as empty, which then fails the caller's comparison with the
// expected bytes.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed check here returns from this helper only; the calling test is marked as failed but goes
// on running. The file is closed on return, so its bytes are written by then.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The rows back the cases in checkPassword_data: 3 is deleted, 4 and 5 share a password, 6 tests
// exact matching, 7 and 8 have an empty and a NULL password, and 9 has a NULL level. Changing a
// row means changing its expected result there.
const QStringList Users{
    // Ties on UserPass come in Code order through this index.
    "CREATE INDEX AnketsUserPass ON Ankets (UserPass)",
    "INSERT INTO Ankets (Code, Card, Name1, Name2, Name3, Firm, UserPass, Dostup, Deleted) VALUES "
    "(1, '000000000001', 'Иванов', 'Иван', 'Иванович', 'Охрана', 'secret1', 1, 0),"
    "(2, '000000000002', 'Петров', 'Пётр', 'Петрович', '', 'two', 2, 0),"
    "(3, '000000000003', 'Сидоров', 'Сидор', 'Сидорович', '', 'gone', 0, 1),"
    "(4, '000000000004', 'Первый', 'Из', 'Двух', '', 'twin', 1, 0),"
    "(5, '000000000005', 'Второй', 'Из', 'Двух', '', 'twin', 0, 0),"
    "(6, '000000000006', 'Регистр', 'Имеет', 'Значение', '', 'Case', 0, 0),"
    "(7, '000000000007', 'Не', 'Пользователь', '', '', '', 0, 0),"
    "(8, '000000000008', 'Не', 'Пользователь', 'Тоже', '', NULL, 0, 0),"
    "(9, '000000000009', 'Без', 'Уровня', 'Доступа', '', 'nolevel', NULL, 0)"};

enum class Action { EnterRight, EnterWrong, ClickOk, ClickCancel, Escape, CloseBox };

} // namespace

// Lets Action travel through the test table as a QVariant. The macro specialises a Qt template, so
// it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Action)

class TestLogin : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Declared before views_, which is built on *db_, so that members destroyed in reverse order
    // let go of the views first.
    std::unique_ptr<Database> db_;
    std::unique_ptr<Views> views_;
    std::unique_ptr<SettingsStore> userStore_;
    QString previousDir_;

    QString ini() const { return dir_->filePath("mirtal.ini"); }

    // Runs the dialog modally; `inside` acts on it while it is shown and must end it.
    int runShown(TPasswordDlg& dlg, const std::function<void()>& inside) {
        // The lambda holds references to the parameters. They stay valid because exec does not
        // return before the dialog has ended.
        QTimer::singleShot(0, &dlg, [&] {
            inside();
            // Tests that only look at the dialog rely on this to end it. A test that must know
            // whether its own action closed the dialog has to record isVisible inside `inside`,
            // since afterwards the dialog is hidden either way.
            if (dlg.isVisible()) // the action under test did not end it
                dlg.reject();
        });
        return dlg.exec();
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // Remembered before the change, so that cleanup can leave the temporary folder again.
        previousDir_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_->path()));
        // Affects only QSettings objects created later, so it must come before any store is
        // opened. It has no effect on Windows, where the native format is the registry.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_->filePath("user"));
        testenv::freshUserStore();
        const QString file = dir_->filePath("users.db");
        {
            FixtureDb fixture(file);
            for (const QString& statement : Users)
                fixture.exec(statement);
        }
        DatabaseConfig config;
        config.driver = "sqlite";
        config.name = file;
        db_ = Database::open(config);
        views_ = std::make_unique<Views>(*db_);
        userStore_ = openUserStore();
    }
    void cleanup() {
        // The views go before the database they were built on. The current folder is changed back
        // before dir_ is reset because Windows does not delete a folder that is a process's
        // current one.
        views_.reset();
        db_.reset();
        userStore_.reset();
        QDir::setCurrent(previousDir_);
        dir_.reset();
    }

    // In the refused rows level is 8, the value checkPassword sets beforehand, so 8 means the
    // dialog left it alone. Card and name must then be empty.
    void checkPassword_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("name");
        // Plain ints, because a row's values must have exactly the type their column was declared
        // with, and the dialog codes are an enum.
        const int ok = QDialog::Accepted, no = QDialog::Rejected;
        QTest::newRow("level 1") << "secret1" << ok << 1 << "000000000001"
                                 << "Иванов Иван Иванович";
        QTest::newRow("level 2, result kept") << "two" << ok << 2 << "000000000002"
                                              << "Петров Пётр Петрович";
        QTest::newRow("deleted user") << "gone" << no << 8 << ""
                                      << "";
        // Users 4 and 5 both match. The lower Code wins, giving level 1 rather than the 0 of user
        // 5.
        QTest::newRow("shared password: first") << "twin" << ok << 1 << "000000000004"
                                                << "Первый Из Двух";
        // Level 0 is a valid level and is accepted, unlike the NULL level in the last row.
        QTest::newRow("exact") << "Case" << ok << 0 << "000000000006"
                               << "Регистр Имеет Значение";
        QTest::newRow("other case") << "case" << no << 8 << ""
                                    << "";
        QTest::newRow("trailing blank") << "Case " << no << 8 << ""
                                        << "";
        QTest::newRow("leading blank") << " Case" << no << 8 << ""
                                       << "";
        QTest::newRow("prefix") << "Cas" << no << 8 << ""
                                << "";
        // Would match if the password were used as a LIKE pattern instead of being compared for
        // equality.
        QTest::newRow("wildcard") << "%" << no << 8 << ""
                                  << "";
        QTest::newRow("unknown") << "nobody" << no << 8 << ""
                                 << "";
        // Must match neither user 7, whose stored password is empty, nor user 8, whose password is
        // NULL.
        QTest::newRow("empty") << "" << no << 8 << ""
                               << "";
        QTest::newRow("no access level") << "nolevel" << no << 8 << ""
                                         << "";
    }
    // As the main window runs it for a password from the command line: never shown.
    void checkPassword() {
        QFETCH(QString, password);
        QFETCH(int, result);
        QFETCH(int, level);
        QFETCH(QString, card);
        QFETCH(QString, name);
        TPasswordDlg dlg(views_->user, *userStore_);
        QCOMPARE(dlg.accessLevel, 10);
        // Differs from the initial 10 and from the level of each accepted row, so both a change
        // and the absence of one can be seen.
        dlg.accessLevel = 8;
        // A new QDialog already has the result 0, which equals Rejected. With -1 a check that set
        // nothing would be noticed.
        dlg.setResult(-1);
        dlg.setPassword(password);
        dlg.checkPassword();
        QCOMPARE(dlg.result(), result);
        QCOMPARE(dlg.accessLevel, level);
        QCOMPARE(dlg.guardCard, card);
        QCOMPARE(dlg.guardName, name);
        QVERIFY(!views_->user.isOpen());
        // nothing restored or saved without showing
        userStore_->flush();
        QVERIFY(!QFile::exists(ini()));
        QVERIFY(!userStore_->value("MIRTAL\\UserLogin", "FormVersion"));
    }

    void shownDialog_data() {
        QTest::addColumn<Action>("action");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("level");
        QTest::newRow("Enter, right password") << Action::EnterRight << 1 << 1;
        QTest::newRow("OK clicked") << Action::ClickOk << 1 << 1;
        QTest::newRow("Enter, wrong password: one attempt") << Action::EnterWrong << 0 << 8;
        QTest::newRow("Отмена clicked") << Action::ClickCancel << 0 << 8;
        QTest::newRow("Esc") << Action::Escape << 0 << 8;
        QTest::newRow("close box") << Action::CloseBox << 0 << 8;
    }
    void shownDialog() {
        QFETCH(Action, action);
        QFETCH(int, result);
        QFETCH(int, level);
        TPasswordDlg dlg(views_->user, *userStore_);
        dlg.accessLevel = 8;
        // Taken inside the loop, before runShown's own reject. Without it a dead Cancel button
        // would still give result 0 and pass.
        bool closedByAction = false;
        const int got = runShown(dlg, [&] {
            // The wrong password is a prefix of the right one. The cancelling actions type the
            // right one, so their level 8 comes from the way the dialog was closed and not from a
            // mismatch.
            QTest::keyClicks(dlg.Edit1, action == Action::EnterWrong ? "secret" : "secret1");
            switch (action) {
            case Action::EnterRight:
            case Action::EnterWrong:
                QTest::keyClick(dlg.Edit1, Qt::Key_Return);
                break;
            case Action::ClickOk:
                QTest::mouseClick(dlg.BitBtn5, Qt::LeftButton);
                break;
            case Action::ClickCancel:
                QTest::mouseClick(dlg.BitBtn4, Qt::LeftButton);
                break;
            case Action::Escape:
                QTest::keyClick(dlg.Edit1, Qt::Key_Escape);
                break;
            case Action::CloseBox:
                dlg.close();
                break;
            }
            closedByAction = !dlg.isVisible();
        });
        QVERIFY(closedByAction);
        QCOMPARE(got, result);
        QCOMPARE(dlg.accessLevel, level);
        QVERIFY(!views_->user.isOpen());
    }

    void look() {
        TPasswordDlg dlg(views_->user, *userStore_);
        QCOMPARE(dlg.windowTitle(), QString("Уровень доступа"));
        QVERIFY(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
        // Equal minimum and maximum sizes make the dialog fixed in size.
        QCOMPARE(dlg.minimumSize(), QSize(243, 111));
        QCOMPARE(dlg.maximumSize(), QSize(243, 111));
        QCOMPARE(dlg.Label1->text(), QString("Введите пароль:"));
        QVERIFY(dlg.Label1->font().bold());
        QCOMPARE(dlg.Label1->font().pixelSize(), 16);
        QCOMPARE(dlg.Edit1->echoMode(), QLineEdit::Password);
        QCOMPARE(dlg.BitBtn5->text(), QString("OK"));
        QVERIFY(dlg.BitBtn5->isDefault());
        QCOMPARE(dlg.BitBtn4->text(), QString("Отмена"));

        QImage shot;
        int passwordChar = 0;
        runShown(dlg, [&] {
            QCOMPARE(dlg.size(), QSize(243, 111));
            // The widget is passed along so that a style set for this one edit box is taken into
            // account.
            passwordChar = dlg.Edit1->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter,
                                                         nullptr, dlg.Edit1);
            // Grabbed while the dialog is shown and examined after it has ended, where a failed
            // comparison leaves the whole test and not just the lambda.
            shot = dlg.grab().toImage();
        });
        QCOMPARE(passwordChar, int('*'));
        QCOMPARE(shot.pixelColor(2, 2), QColor(0, 32, 0));
        const QPoint inEdit = dlg.Edit1->geometry().center() + QPoint(60, 0);
        // The image is in device pixels and the geometry in logical ones: at a ratio of 2 the
        // point (100, 50) is read at (200, 100).
        QCOMPARE(shot.pixelColor(inEdit * shot.devicePixelRatio()), QColor(0, 48, 0));
    }

    void centredWhenNothingStored() {
        TPasswordDlg dlg(views_->user, *userStore_);
        QRect frame;
        runShown(dlg, [&] { frame = dlg.frameGeometry(); });
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // One pixel of slack covers integer halving: a frame 243 wide on a 1280 screen may start
        // at 518 or 519, with its centre at 639 or 640 against the screen's 639.
        QVERIFY2(qAbs(frame.center().x() - screen.center().x()) <= 1 &&
                     qAbs(frame.center().y() - screen.center().y()) <= 1,
                 qPrintable(QString("%1,%2 %3x%4 in %5x%6")
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(screen.width())
                                .arg(screen.height())));
    }

    // An installation's mirtal.ini, in Windows-1251 as its tools write it.
    void restoredOnShowSavedOnClose() {
        writeBytes(ini(), "[Login]\r\n"
                          "BitBtn4_Caption=  \xc2\xfb\xf5\xee\xe4  \r\n" // Выход
                          "Label1_Caption=\xcf\xe0\xf0\xee\xeb\xfc:\r\n" // Пароль:
                          "\r\n"
                          "[Other]\r\n"
                          "Key=1\r\n");
        const ScreenInfo screen = ScreenInfo::primary();
        {
            FormStorage placement(*userStore_, "MIRTAL\\UserLogin", 0);
            WindowPlacement p;
            p.left = 30;
            p.top = 40;
            p.right = 30 + 243;
            p.bottom = 40 + 111;
            placement.writePlacement(p, screen);
            placement.flush();
        }
        TPasswordDlg dlg(views_->user, *userStore_);
        QPoint shownAt;
        QString cancel, ok, heading;
        QSize frameSize;
        runShown(dlg, [&] {
            shownAt = dlg.frameGeometry().topLeft();
            cancel = dlg.BitBtn4->text();
            ok = dlg.BitBtn5->text();
            heading = dlg.Label1->text();
            dlg.move(120, 90);
            frameSize = dlg.frameGeometry().size();
            QTest::mouseClick(dlg.BitBtn4, Qt::LeftButton);
        });
        QCOMPARE(shownAt, QPoint(30, 40));
        QCOMPARE(cancel, QString("Выход"));
        QCOMPARE(ok, QString("OK"));
        QCOMPARE(heading, QString("Пароль:"));

        auto reopened = openUserStore();
        const QString expected =
            QString("120,90,%1,%2").arg(120 + frameSize.width()).arg(90 + frameSize.height());
        const QString sized = QString("NormPos(%1x%2)").arg(screen.width).arg(screen.height);
        QCOMPARE(reopened->value("MIRTAL\\UserLogin", sized), expected);
        QCOMPARE(reopened->value("MIRTAL\\UserLogin", "FormVersion"), QString("0"));
        QCOMPARE(reopened->value("MIRTAL\\UserLogin", "PixelsPerInch"),
                 QString::number(screen.pixelsPerInch));
        QCOMPARE(readBytes(ini()), QByteArray("[Login]\r\n"
                                              "BitBtn4_Caption=\xc2\xfb\xf5\xee\xe4\r\n"
                                              "Label1_Caption=\xcf\xe0\xf0\xee\xeb\xfc:\r\n"
                                              "FormVersion=0\r\n"
                                              "BitBtn5_Caption=OK\r\n"
                                              "\r\n"
                                              "[Other]\r\n"
                                              "Key=1\r\n"));

        // shown again: what was saved comes back
        TPasswordDlg again(views_->user, *userStore_);
        runShown(again, [&] { shownAt = again.frameGeometry().topLeft(); });
        QCOMPARE(shownAt, QPoint(120, 90));
    }

    void databaseErrorReachesTheBoundary() {
        // Same order as in cleanup: the views must not outlive the database they were built on.
        views_.reset();
        db_.reset();
        const QString file = dir_->filePath("broken.db");
        // The fixture is a temporary, gone at the end of this statement and so before the file is
        // opened below. The file has a table, but not the Ankets that the password lookup needs.
        FixtureDb(file, FixtureDb::Start::Empty).exec("CREATE TABLE Other (X INTEGER)");
        DatabaseConfig config;
        config.driver = "sqlite";
        config.name = file;
        db_ = Database::open(config);
        views_ = std::make_unique<Views>(*db_);

        TPasswordDlg dlg(views_->user, *userStore_);
        dlg.accessLevel = 8;
        dlg.setPassword("secret1");
        // Called directly, the check lets the error through to its caller. The click below covers
        // the other route, where the error must end in the presenter instead of leaving through
        // Qt's event loop.
        QVERIFY_THROWS_EXCEPTION(AppError, dlg.checkPassword());

        QStringList reported;
        const ErrorPresenter previous =
            setErrorPresenter([&](const QString&, const QString& text) { reported << text; });
        bool stillShown = false;
        runShown(dlg, [&] {
            QTest::mouseClick(dlg.BitBtn5, Qt::LeftButton);
            // Read before runShown closes the dialog. An error, unlike a wrong password, must
            // leave it open.
            stillShown = dlg.isVisible();
        });
        // The presenter writes to the local list by reference, so it must be replaced before the
        // list goes out of scope.
        setErrorPresenter(previous);
        QCOMPARE(reported.size(), 1);
        QVERIFY(stillShown);
        QCOMPARE(dlg.accessLevel, 8);
        QVERIFY(!views_->user.isOpen());
    }
};

MIRTAL_TEST_MAIN(TestLogin)

#include "test_login.moc"
