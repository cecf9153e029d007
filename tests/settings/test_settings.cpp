#include "common/apperror.h"
#include "common/formstorage.h"
#include "common/settingsstore.h"
#include "tests/support/patience.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using Factory = std::function<std::unique_ptr<SettingsStore>()>;
// QTest keeps data columns as meta types, so versionRule needs this to have a column that can tell
// a missing value from an empty one.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// A file that cannot be opened reads as empty bytes, which then fail the caller's comparison with
// the expected content.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Replaces the whole file, without text mode, so that "\r\n" reaches the disk as written. A failed
// check here marks the test as failed but returns just from this helper.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A fixed screen instead of the real one, so that key names such as NormPos(1920x1080) and the
// stored 96 dpi are the same on any machine.
const ScreenInfo Screen{1920, 1080, 96};

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    QString ini() const { return dir_->filePath(QStringLiteral("test.ini")); }
    QString userDir() const { return dir_->filePath(QStringLiteral("user")); }

    // Both back ends, each reopened from what it made durable.
    QList<std::pair<const char*, Factory>> backEnds() const {
        return {{"ini", [this] { return openIniFile(ini()); }},
                {"user", [] { return openUserStore(); }}};
    }

private slots:
    // Runs before each data row too. Assigning a new QTemporaryDir deletes the previous one with
    // its files, and the path has to be set before a test opens the user store.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, userDir());
        testenv::freshUserStore();
    }

    void textsRoundTrip_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "FOTOPath_Text"
                               << "D:\\FOTO\\"
                               << "D:\\FOTO\\";
        QTest::newRow("cyrillic") << "BitBtn4_Caption"
                                  << "Отмена"
                                  << "Отмена";
        QTest::newRow("screen-size key") << "MinMaxPos(1920x1080)"
                                         << "-1,-1,-8,-8"
                                         << "-1,-1,-8,-8";
        QTest::newRow("double quoted") << "Label1_Caption"
                                       << "\"Пароль\""
                                       << "\"Пароль\"";
        QTest::newRow("single quoted") << "Label1_Caption"
                                       << "'x'"
                                       << "'x'";
        QTest::newRow("quote alone") << "Label1_Caption"
                                     << "\""
                                     << "\"";
        QTest::newRow("mixed quotes") << "Label1_Caption"
                                      << "\"a'"
                                      << "\"a'";
        QTest::newRow("inner quotes") << "Label1_Caption"
                                      << "a \"b\" c"
                                      << "a \"b\" c";
        // Outer blanks and tabs are lost, while the blank between the words stays.
        QTest::newRow("blanks trimmed") << "ComboEdit1_Text"
                                        << "  local host \t"
                                        << "local host";
        // Trimming stops at the quotes: the blanks outside them go, the ones inside stay, and the
        // quotes themselves remain part of the value.
        QTest::newRow("quoted blanks") << "ComboEdit1_Text"
                                       << " \" a \" "
                                       << "\" a \"";
        QTest::newRow("empty") << "ComboEdit1_Text"
                               << ""
                               << "";
        // The expected value is an empty text, not a missing one: the key must still exist after
        // its blanks are trimmed away.
        QTest::newRow("blank only") << "ComboEdit1_Text"
                                    << "   "
                                    << "";
        QTest::newRow("separators") << "N6_Checked"
                                    << "a=b;c#[d]"
                                    << "a=b;c#[d]";
    }
    void textsRoundTrip() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        for (const auto& [name, open] : backEnds()) {
            {
                // The value is first read from the store that wrote it, before the flush, so
                // trimming must already show there. The inner scope then destroys that store, and
                // the second read depends on what was made durable.
                auto store = open();
                FormStorage fs(*store, QStringLiteral("MIRTAL\\Kelmar\\1"), 0);
                fs.writeText(key, value);
                QCOMPARE(fs.readText(key), expected);
                fs.flush();
            }
            auto store = open();
            FormStorage fs(*store, QStringLiteral("MIRTAL\\Kelmar\\1"), 0);
            QVERIFY2(fs.readText(key) == expected, name);
            // another key of the section stays missing
            QVERIFY2(!fs.readText(QStringLiteral("Other")), name);
        }
    }

    // A value that itself begins and ends with the same quote gets an extra pair of double quotes,
    // because reading drops one pair: "x" is stored as ""x"" and comes back as "x". The unmatched
    // "z' needs no protection and is written bare.
    void quotedValueBytes() {
        auto store = openIniFile(ini());
        store->setValue(QStringLiteral("Login"), QStringLiteral("A"), QStringLiteral("\"x\""));
        store->setValue(QStringLiteral("Login"), QStringLiteral("B"), QStringLiteral("'y'"));
        store->setValue(QStringLiteral("Login"), QStringLiteral("C"), QStringLiteral("\"z'"));
        store->flush();
        QCOMPARE(readBytes(ini()), QByteArray("[Login]\r\nA=\"\"x\"\"\r\nB=\"'y'\"\r\nC=\"z'\r\n"));
        // written by hand: one pair of matching quotes is dropped on reading
        writeBytes(ini(), "[Login]\r\nA=\"x\"\r\nB='y'\r\nC=\"z'\r\nD=\"\"\r\n");
        // Opened again so that the values come from the bytes just written by hand, not from what
        // the earlier store holds.
        store = openIniFile(ini());
        QCOMPARE(store->value("Login", "A"), QString("x"));
        QCOMPARE(store->value("Login", "B"), QString("y"));
        QCOMPARE(store->value("Login", "C"), QString("\"z'"));
        // A lone pair of quotes is an empty value, which differs from a missing key.
        QCOMPARE(store->value("Login", "D"), QString(""));
    }

    // A file an installation made with its own tools: Windows-1251, comments, other sections,
    // names in other cases.
    void foreignIniKeptOnWrite() {
        writeBytes(ini(),
                   "; captions of the login dialog\r\n"
                   "[login]\r\n"
                   "bitbtn4_caption = \xce\xf2\xec\xe5\xed\xe0  \r\n"
                   "Label1_Caption=\xc2\xe2\xe5\xe4\xe8\xf2\xe5 \xef\xe0\xf0\xee\xeb\xfc:\r\n"
                   "BitBtn5_Caption=\r\n"
                   "\r\n"
                   "[Other]\r\n"
                   "; kept\r\n"
                   "Key=1\r\n");
        auto store = openIniFile(ini());
        QCOMPARE(store->value("LOGIN", "BitBtn4_Caption"), QString("Отмена"));
        QCOMPARE(store->value("Login", "label1_caption"), QString("Введите пароль:"));
        QCOMPARE(store->value("Login", "BitBtn5_Caption"), QString(""));
        QCOMPARE(store->value("Login", "FormVersion"), std::nullopt);
        QCOMPARE(store->value("Missing", "Key"), std::nullopt);

        store->setValue("Login", "FormVersion", "0");
        store->setValue("Login", "BITBTN4_CAPTION", "Выход");
        store->flush();
        // Only the lines of the keys set change; the new key goes after the section's last.
        QCOMPARE(readBytes(ini()), QByteArray("; captions of the login dialog\r\n"
                                              "[login]\r\n"
                                              "bitbtn4_caption=\xc2\xfb\xf5\xee\xe4\r\n"
                                              "Label1_Caption=\xc2\xe2\xe5\xe4\xe8\xf2\xe5 "
                                              "\xef\xe0\xf0\xee\xeb\xfc:\r\n"
                                              "BitBtn5_Caption=\r\n"
                                              "FormVersion=0\r\n"
                                              "\r\n"
                                              "[Other]\r\n"
                                              "; kept\r\n"
                                              "Key=1\r\n"));
    }

    // What the administrator wrote around our keys stays as it was; of a key written twice the
    // first is read and rewritten, as the profile API does.
    void iniLinesKeptOnWrite_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<std::optional<QString>>("before");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("line without =") << QByteArray("[S]\r\nnote for the next admin\r\nK=1\r\n")
                                        << "S" << std::optional<QString>("1")
                                        << QByteArray("[S]\r\nnote for the next admin\r\nK=v\r\n");
        QTest::newRow("duplicate key")
            << QByteArray("[S]\r\nK=first\r\nK=second\r\n") << "S"
            << std::optional<QString>("first") << QByteArray("[S]\r\nK=v\r\nK=second\r\n");
        QTest::newRow("blank lines between sections")
            << QByteArray("[A]\r\nX=1\r\n\r\n[S]\r\nY=2\r\n\r\n\r\n[B]\r\n") << "S"
            << std::optional<QString>()
            << QByteArray("[A]\r\nX=1\r\n\r\n[S]\r\nY=2\r\nK=v\r\n\r\n\r\n[B]\r\n");
        QTest::newRow("comments and blanks after the section's keys")
            << QByteArray("[S]\r\n; note\r\nY=2\r\n\r\n; trailing\r\n") << "S"
            << std::optional<QString>()
            << QByteArray("[S]\r\n; note\r\nY=2\r\nK=v\r\n\r\n; trailing\r\n");
        QTest::newRow("new section after a blank line")
            << QByteArray("[A]\r\nX=1\r\n\r\n") << "S" << std::optional<QString>()
            << QByteArray("[A]\r\nX=1\r\n\r\n[S]\r\nK=v\r\n");
        QTest::newRow("new section, last line without its break")
            << QByteArray("[A]\r\nX=1") << "S" << std::optional<QString>()
            << QByteArray("[A]\r\nX=1\r\n\r\n[S]\r\nK=v\r\n");
        QTest::newRow("Unix line ends kept")
            << QByteArray("[S]\nY=2\n") << "S" << std::optional<QString>()
            << QByteArray("[S]\nY=2\nK=v\n");
        QTest::newRow("key on the last line without its break")
            << QByteArray("[S]\r\nK=1") << "S" << std::optional<QString>("1")
            << QByteArray("[S]\r\nK=v\r\n");
        QTest::newRow("byte order mark")
            << QByteArray("\xef\xbb\xbf[S]\r\nK=1\r\n") << "S" << std::optional<QString>("1")
            << QByteArray("\xef\xbb\xbf[S]\r\nK=v\r\n");
        QTest::newRow("spaces around = and other case")
            << QByteArray("[s]\r\n  k = 1  \r\n") << "S" << std::optional<QString>("1")
            << QByteArray("[s]\r\nk=v\r\n");
    }

    void iniLinesKeptOnWrite() {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(std::optional<QString>, before);
        QFETCH(QByteArray, written);
        writeBytes(ini(), file);
        auto store = openIniFile(ini());
        QCOMPARE(store->value(section, "K"), before);
        store->setValue(section, "K", "v");
        store->flush();
        QCOMPARE(readBytes(ini()), written);
        QCOMPARE(openIniFile(ini())->value(section, "K"), std::optional<QString>("v"));
    }

    // What another program writes between our read and our write stays.
    void flushKeepsOtherWriters() {
        // The store is opened while the file does not exist. Section [B] can survive the flush
        // only if the change is merged into the file's present content rather than into what was
        // read at opening.
        auto store = openIniFile(ini());
        store->setValue("A", "Mine", "1");
        writeBytes(ini(), "[B]\r\nTheirs=2\r\n");
        store->flush();
        store = openIniFile(ini());
        QCOMPARE(store->value("A", "Mine"), QString("1"));
        QCOMPARE(store->value("B", "Theirs"), QString("2"));
    }

    void iniFailures() {
        auto missing = openIniFile(dir_->filePath("none.ini"));
        QCOMPARE(missing->value("Login", "Label1_Caption"), std::nullopt);

        QVERIFY(QDir(dir_->path()).mkdir("folder.ini"));
        // A folder in the file's place is named as what it is, when reading and when writing.
        auto folder = openIniFile(dir_->filePath("folder.ini"));
        try {
            (void)folder->value("Login", "FormVersion");
            QFAIL("an unreadable file was read");
        } catch (const AppError& e) {
            QVERIFY2(e.text().contains("folder.ini") && e.text().contains("это папка"),
                     qPrintable(e.text()));
        }
        folder->setValue("Login", "FormVersion", "0");
        try {
            folder->flush();
            QFAIL("a folder was written");
        } catch (const AppError& e) {
            QVERIFY2(e.text().startsWith("Не удалось записать") && e.text().contains("это папка"),
                     qPrintable(e.text()));
        }

        auto unwritable = openIniFile(dir_->filePath("no/such/folder/x.ini"));
        unwritable->setValue("Login", "FormVersion", "0");
        try {
            unwritable->flush();
            QFAIL("an unwritable file was written");
        } catch (const AppError& e) {
            QVERIFY2(e.text().contains("x.ini"), qPrintable(e.text()));
        }
    }

    void userStoreNames() {
        {
            auto store = openUserStore();
            store->setValue("MIRTAL\\UserLogin", "NormPos(1920x1080)", "1,2,3,4");
            store->setValue("MIRTAL\\Kelmar\\1\\post", "Flags", "0");
            store->flush();
        }
        // the store is where the test put it, not in the user's real settings
#ifdef Q_OS_WIN
        QVERIFY(QSettings("HKEY_CURRENT_USER\\Software\\MIRTAL\\Kelmar\\1\\post",
                          QSettings::NativeFormat)
                    .contains("Flags"));
#else
        QVERIFY(QFile::exists(userDir() + "/MIRTAL.conf"));
#endif
        auto store = openUserStore();
        // The reopened store finds section and key in another case, as the ini file does.
        QCOMPARE(store->value("mirtal\\userlogin", "normpos(1920x1080)"), QString("1,2,3,4"));
        QCOMPARE(store->value("MIRTAL\\KELMAR\\1\\Post", "FLAGS"), QString("0"));
        // A section does not see the values of the sections below it or beside it: the flag was
        // stored under Kelmar\1\post, not under Kelmar\1 or Kelmar\2\post.
        QCOMPARE(store->value("MIRTAL\\Kelmar\\1", "Flags"), std::nullopt);
        QCOMPARE(store->value("MIRTAL\\Kelmar\\2\\post", "Flags"), std::nullopt);
        // a name in another case replaces the stored value instead of adding one
        store->setValue("MIRTAL\\userLOGIN", "NORMPOS(1920x1080)", "5,6,7,8");
        QCOMPARE(store->value("MIRTAL\\UserLogin", "NormPos(1920x1080)"), QString("5,6,7,8"));
    }

    void versionRule_data() {
        QTest::addColumn<int>("ours");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<bool>("restores");
        const std::optional<QString> none;
        // With our version 0, restoring is allowed whatever is stored, even nothing or a text that
        // is no number. A higher version needs a stored whole number at least as large: 7 passes
        // for 1, while 1 fails for 2 and "1.5" is refused rather than rounded.
        QTest::newRow("0, missing") << 0 << none << true;
        QTest::newRow("0, not a number") << 0 << std::optional<QString>("x") << true;
        QTest::newRow("1, missing") << 1 << none << false;
        QTest::newRow("1, 0") << 1 << std::optional<QString>("0") << false;
        QTest::newRow("1, 1") << 1 << std::optional<QString>("1") << true;
        QTest::newRow("1, 7") << 1 << std::optional<QString>("7") << true;
        QTest::newRow("1, 1.5") << 1 << std::optional<QString>("1.5") << false;
        QTest::newRow("1, empty") << 1 << std::optional<QString>("") << false;
        QTest::newRow("2, 1") << 2 << std::optional<QString>("1") << false;
    }
    void versionRule() {
        QFETCH(int, ours);
        QFETCH(std::optional<QString>, stored);
        QFETCH(bool, restores);
        for (const auto& [name, open] : backEnds()) {
            auto store = open();
            // Rows without a stored value leave the key out altogether, which is a different case
            // from the row with an empty text.
            if (stored)
                store->setValue("MIRTAL\\Kelmar", "FormVersion", *stored);
            QVERIFY2(FormStorage(*store, "MIRTAL\\Kelmar", ours).mayRestore() == restores, name);
        }
    }

    void placementKeys() {
        for (const auto& [name, open] : backEnds()) {
            {
                auto store = open();
                FormStorage fs(*store, "MIRTAL\\Kelmar\\2", 1);
                // Fields not set here keep their defaults, which show below as Visible 0 and as
                // the -1,-1 that starts MinMaxPos.
                WindowPlacement p;
                p.flags = 2;
                p.showCmd = 3;
                p.maxPosition = QPoint(-8, -8);
                p.left = 209;
                p.top = 121;
                p.right = 839;
                p.bottom = 767;
                fs.writeVersion();
                fs.writePlacement(p, Screen);
                fs.flush();
            }
            auto store = open();
            const QString s = "MIRTAL\\Kelmar\\2";
            // Positions are written twice, under a key with the screen size and under a plain one,
            // so that a reader on another screen size still finds a value.
            const QList<std::pair<const char*, const char*>> expected{
                {"FormVersion", "1"},
                {"Flags", "2"},
                {"ShowCmd", "3"},
                {"PixelsPerInch", "96"},
                {"MinMaxPos(1920x1080)", "-1,-1,-8,-8"},
                {"MinMaxPos", "-1,-1,-8,-8"},
                {"NormPos(1920x1080)", "209,121,839,767"},
                {"NormPos", "209,121,839,767"},
                {"Visible", "0"}};
            for (const auto& [key, value] : expected)
                QVERIFY2(store->value(s, key) == QString(value), key);
            const auto p = FormStorage(*store, s, 1).readPlacement(Screen);
            QVERIFY2(p, name);
            // The stored numbers are edges, not sizes: the width is 839 - 209 = 630 and the height
            // 767 - 121 = 646.
            QCOMPARE(p->normalRect(), QRect(209, 121, 630, 646));
            QCOMPARE(p->showCmd, 3);
            QCOMPARE(p->flags, 2);
            QCOMPARE(p->maxPosition, QPoint(-8, -8));
        }
    }
    // Fixes the exact layout of the file: keys in the order they were written, "\r\n" line ends,
    // whole numbers without a decimal part, and the blanks around localhost trimmed. Flags,
    // ShowCmd and MinMaxPos show the defaults of a placement that has just its edges set.
    void placementIniBytes() {
        auto store = openIniFile(ini());
        FormStorage fs(*store, "MIRTAL", 0);
        fs.writeVersion();
        WindowPlacement p;
        p.left = 229;
        p.top = 123;
        p.right = 414;
        p.bottom = 312;
        fs.writePlacement(p, Screen);
        fs.writeNumber("RxSpinEdit1_Value", 5);
        fs.writeNumber("RxSpinEdit2_Value", 3399);
        fs.writeText("ComboEdit1_Text", " localhost ");
        fs.flush();
        QCOMPARE(readBytes(ini()), QByteArray("[MIRTAL]\r\n"
                                              "FormVersion=0\r\n"
                                              "Flags=0\r\n"
                                              "ShowCmd=1\r\n"
                                              "PixelsPerInch=96\r\n"
                                              "MinMaxPos(1920x1080)=-1,-1,-1,-1\r\n"
                                              "MinMaxPos=-1,-1,-1,-1\r\n"
                                              "NormPos(1920x1080)=229,123,414,312\r\n"
                                              "NormPos=229,123,414,312\r\n"
                                              "Visible=0\r\n"
                                              "RxSpinEdit1_Value=5\r\n"
                                              "RxSpinEdit2_Value=3399\r\n"
                                              "ComboEdit1_Text=localhost\r\n"));
    }

    void placementRead_data() {
        QTest::addColumn<QStringList>("stored"); // key=value
        QTest::addColumn<QRect>("expected");     // null: no placement
        const QString dpi = "PixelsPerInch=96";
        // Both keys are valid here and the one for this screen size wins: edges 10,20,110,220 give
        // a rectangle 100 wide and 200 high at 10,20.
        QTest::newRow("screen-size key first")
            << QStringList{dpi, "NormPos(1920x1080)=10,20,110,220", "NormPos=1,2,3,4"}
            << QRect(10, 20, 100, 200);
        // A key for another screen size is ignored, and the plain key gives 31 - 1 = 30 by 42 - 2
        // = 40.
        QTest::newRow("plain key as fallback")
            << QStringList{dpi, "NormPos(1024x768)=10,20,110,220", "NormPos=1,2,31,42"}
            << QRect(1, 2, 30, 40);
        // Two numbers instead of four do not make the whole read fail; the plain key is tried
        // next.
        QTest::newRow("unreadable screen-size key")
            << QStringList{dpi, "NormPos(1920x1080)=10,20", "NormPos=1,2,31,42"}
            << QRect(1, 2, 30, 40);
        // The stored dpi must equal the screen's 96. A different or missing one rejects the
        // placement, however good its position.
        QTest::newRow("other dpi")
            << QStringList{"PixelsPerInch=120", "NormPos=1,2,31,42"} << QRect();
        QTest::newRow("no dpi") << QStringList{"NormPos=1,2,31,42"} << QRect();
        QTest::newRow("no position") << QStringList{dpi, "Flags=0", "ShowCmd=1"} << QRect();
        // The edges fit an int, but their difference, 4294967295, does not. Such a rectangle has
        // to be refused rather than wrap round to a small width.
        QTest::newRow("width beyond an int")
            << QStringList{dpi, "NormPos=-2147483648,0,2147483647,100"} << QRect();
        QTest::newRow("height beyond an int")
            << QStringList{dpi, "NormPos=0,2147483647,100,-2147483648"} << QRect();
        // The right edge lies left of the left one: 100 - 300 = -200, so there is no usable width.
        QTest::newRow("right of nothing") << QStringList{dpi, "NormPos=300,200,100,400"} << QRect();
        // The width of 600 is fine here; the placement is refused because the corner itself is too
        // far out.
        QTest::newRow("corner far out")
            << QStringList{dpi, "NormPos=2147483000,0,2147483600,100"} << QRect();
    }
    void placementRead() {
        QFETCH(QStringList, stored);
        QFETCH(QRect, expected);
        for (const auto& [name, open] : backEnds()) {
            auto store = open();
            // The row's name goes into the section name, so rows do not share a section.
            const QString section = QString("MIRTAL\\Case%1").arg(QTest::currentDataTag());
            // Splits at the first equals sign: the part before it is the key, everything after it
            // the value.
            for (const QString& kv : stored)
                store->setValue(section, kv.section('=', 0, 0), kv.section('=', 1));
            const auto p = FormStorage(*store, section, 0).readPlacement(Screen);
            QVERIFY2(bool(p) == !expected.isNull(), name);
            if (p)
                QCOMPARE(p->normalRect(), expected);
        }
    }

    void properties() {
        // Russian writes a decimal comma. Setting it as the default shows that numbers are stored
        // and read with a point whatever the user's locale.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        auto store = openIniFile(ini());
        FormStorage fs(*store, "MIRTAL\\Kelmar", 1);
        fs.writeBool("N6_Checked", true);
        fs.writeBool("N7_Checked", false);
        fs.writeNumber("Half", 0.5);
        fs.writeNumber("Port", 3399);
        fs.writeNumber("Big", 123456789);
        QCOMPARE(store->value("MIRTAL\\Kelmar", "N6_Checked"), QString("True"));
        QCOMPARE(store->value("MIRTAL\\Kelmar", "N7_Checked"), QString("False"));
        QCOMPARE(store->value("MIRTAL\\Kelmar", "Half"), QString("0.5"));
        QCOMPARE(store->value("MIRTAL\\Kelmar", "Port"), QString("3399"));
        QCOMPARE(store->value("MIRTAL\\Kelmar", "Big"), QString("123456789"));
        QCOMPARE(fs.readBool("N6_Checked"), true);
        QCOMPARE(fs.readBool("N7_Checked"), false);
        QCOMPARE(fs.readNumber("Half"), 0.5);
        QLocale::setDefault(QLocale::c());

        // The negation tests that no value came back, not that the value is false. Words other
        // than true and false are unreadable, so a caller can tell them from a stored False.
        for (const char* value : {"yes", "1", ""}) {
            store->setValue("MIRTAL\\Kelmar", "Flag", value);
            QVERIFY2(!fs.readBool("Flag"), value);
        }
        // A decimal comma is refused, and so is "nan", which a plain conversion to double would
        // accept.
        for (const char* value : {"0,5", "five", "", "nan"}) {
            store->setValue("MIRTAL\\Kelmar", "Number", value);
            QVERIFY2(!fs.readNumber("Number"), value);
        }
        store->setValue("MIRTAL\\Kelmar", "Padded", " 12 ");
        QCOMPARE(fs.readNumber("Padded"), 12.0);
        store->setValue("MIRTAL\\Kelmar", "Lower", "true");
        QCOMPARE(fs.readBool("Lower"), true);
        QVERIFY(!fs.readBool("Missing") && !fs.readNumber("Missing") && !fs.readText("Missing"));
    }

    void placementOnNoScreenIsNotApplied_data() {
        QTest::addColumn<QPoint>("corner");
        QTest::addColumn<bool>("applied");
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QTest::newRow("on the screen") << screen.topLeft() + QPoint(30, 40) << true;
        QTest::newRow("overlapping its corner") << screen.topLeft() - QPoint(100, 100) << true;
        QTest::newRow("right of it") << QPoint(screen.right() + 50, screen.top()) << false;
        QTest::newRow("above it") << QPoint(screen.left(), screen.top() - 1000) << false;
    }
    void placementOnNoScreenIsNotApplied() {
        QFETCH(QPoint, corner);
        QFETCH(bool, applied);
        QWidget w;
        w.move(70, 80);
        w.resize(200, 150);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w, testenv::PatienceMs));
        const QRect before = w.frameGeometry();
        WindowPlacement p;
        p.left = corner.x();
        p.top = corner.y();
        p.right = p.left + 300;
        p.bottom = p.top + 250;
        FormStorage::applyPlacement(w, p, PlacementApply::MoveAndResize, true);
        QCOMPARE(w.frameGeometry(), applied ? QRect(corner, QSize(300, 250)) : before);
    }

    void applyPlacement() {
        QWidget w;
        w.resize(200, 150);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w, testenv::PatienceMs));
        const QSize frameExtra = w.frameGeometry().size() - w.size();

        WindowPlacement p;
        p.left = 40;
        p.top = 50;
        p.right = 340;
        p.bottom = 300;
        FormStorage::applyPlacement(w, p, PlacementApply::MoveOnly, false);
        QTRY_COMPARE(w.frameGeometry().topLeft(), QPoint(40, 50));
        QCOMPARE(w.size(), QSize(200, 150));

        FormStorage::applyPlacement(w, p, PlacementApply::MoveAndResize, false);
        QTRY_COMPARE(w.frameGeometry(), QRect(40, 50, 300, 250));
        QCOMPARE(w.size(), QSize(300, 250) - frameExtra);
        WindowPlacement now = FormStorage::placementOf(w);
        QCOMPARE(now.normalRect(), QRect(40, 50, 300, 250));
        QCOMPARE(now.showCmd, 1);

        p.showCmd = 3;
        FormStorage::applyPlacement(w, p, PlacementApply::MoveAndResize, true);
        QTRY_VERIFY(w.isMaximized());
        now = FormStorage::placementOf(w);
        QCOMPARE(now.showCmd, 3);
        QCOMPARE(now.normalRect(), QRect(40, 50, 300, 250));

        p.showCmd = 6;
        FormStorage::applyPlacement(w, p, PlacementApply::MoveOnly, true);
        QTRY_VERIFY(w.isMinimized());
        QCOMPARE(FormStorage::placementOf(w).showCmd, 2);

        p.showCmd = 9;
        FormStorage::applyPlacement(w, p, PlacementApply::MoveOnly, true);
        QTRY_VERIFY(!w.isMinimized() && !w.isMaximized());
    }
};

MIRTAL_TEST_MAIN(TestSettings)

#include "test_settings.moc"
