// The guard post's stored settings as other programs see them: on Windows in the registry,
// read back from regedit's export; elsewhere in Qt's MIRTAL.conf. Both hold the same keys
// under the same names, every value a string.
#include "common/apperror.h"
#include "common/settingsstore.h"
#include "guardpost/Event.h"
#include "guardpost/LoginA.h"
#include "guardpost/db/database.h"
#include "guardpost/db/views.h"
#include "tests/support/guardsite.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>

namespace {

using namespace guardsite;

// When isString is false, text keeps the raw data, such as dword:00000001, so that a failed check
// can print what was found.
struct Stored {
    QString text;
    bool isString = false;
};
// "Kelmar\1\all\NormPos" and the like, below Software\MIRTAL.
using StoredValues = QMap<QString, Stored>;

#ifdef Q_OS_WIN
// Drops the backslash that escapes the next character and copies that character as it is, so D:\\A
// becomes D:\A. A lone backslash at the very end has nothing to escape and is kept.
QString unescaped(const QString& quoted) {
    QString out;
    for (qsizetype i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == u'\\' && i + 1 < quoted.size())
            ++i;
        out += quoted[i];
    }
    return out;
}

// regedit's export is UTF-16: "[key]" lines, then "name"="text" for a string and
// "name"=dword:... or hex(...):... for anything else.
StoredValues storedValues() {
    QTemporaryDir dir;
    const QString file = QDir::toNativeSeparators(dir.filePath(QStringLiteral("mirtal.reg")));
    QProcess regedit;
    regedit.start(
        QStringLiteral("regedit"),
        {QStringLiteral("/E"), file, QStringLiteral("HKEY_CURRENT_USER\\Software\\MIRTAL")});
    // An empty map stands for any failure here. The caller's comparison of names then fails, since
    // its expected list is not empty.
    if (!regedit.waitForFinished(60000))
        return {};
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    const QString root = QStringLiteral("HKEY_CURRENT_USER\\Software\\MIRTAL\\");
    StoredValues values;
    QString key;
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.startsWith(u'[')) {
            key = line.mid(1, line.size() - 2);
            // "[HKEY_CURRENT_USER\Software\MIRTAL\UserLogin]" gives UserLogin. The MIRTAL key
            // itself lacks the final backslash of root, so key becomes empty and values directly
            // under it are passed over.
            key = key.startsWith(root, Qt::CaseInsensitive) ? key.mid(root.size()) : QString();
        } else if (!key.isEmpty() && line.startsWith(u'"')) {
            // In "Flags"="0" the closing quote is at 6: the name is the 5 characters from 1, and
            // the data starts at 8 with its own quotes.
            const qsizetype eq = line.indexOf(QStringLiteral("\"="));
            const QString data = line.mid(eq + 2);
            Stored v;
            // The size test keeps a single quote character from counting as both the opening and
            // the closing one.
            v.isString = data.size() >= 2 && data.startsWith(u'"') && data.endsWith(u'"');
            v.text = v.isString ? unescaped(data.mid(1, data.size() - 2)) : data;
            values.insert(key + u'\\' + unescaped(line.mid(1, eq - 1)), v);
        }
    }
    return values;
}
#else
// Qt's per-user store is an INI file there, with "/" between groups.
StoredValues storedValues() {
    // This QSettings is built only to learn where Qt puts the file, which is then read explicitly
    // as INI.
    const QString path =
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("MIRTAL"), {})
            .fileName();
    QSettings file(path, QSettings::IniFormat);
    StoredValues values;
    for (const QString& k : file.allKeys()) {
        // INI text carries no number type, so a plain number comes back as a QString. A list or a
        // value in Qt's @ notation does not, and isString is then false.
        const QVariant v = file.value(k);
        values.insert(QString(k).replace(u'/', u'\\'),
                      {v.toString(), v.typeId() == QMetaType::QString});
    }
    return values;
}
#endif

} // namespace

class TestStoredPlaces : public QObject {
    Q_OBJECT
private slots:
    void guardPostSettings();
};

void TestStoredPlaces::guardPostSettings() {
    Folder folder;
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    FixtureDb fixture(folder.filePath(QStringLiteral("mirtal.sqlite")));
    addSite(fixture, server.serverPort());
    DatabaseConfig config;
    config.driver = QStringLiteral("sqlite");
    config.name = fixture.file();
    const std::unique_ptr<Database> db = Database::open(config);
    Views views(*db);
    const std::unique_ptr<SettingsStore> store = openUserStore();
    setQuestionPresenter([](const QString&, const QString&) { return true; });
    {
        TFormEvent window(views, *store, {QStringLiteral("all"), GuardPassword});
        TPasswordDlg login(views.user, *store);
        window.setLoginDialog(&login);
        window.setScreenInfo({1280, 1024, 96});
        window.show();
        QTRY_VERIFY(window.activationMark() != 0);
        window.modes().menus().item(QStringLiteral("N6"))->trigger();
        window.panel().setPhotoFolder(QStringLiteral("D:\\Фото"));
        window.toggleMode(); // closing from compact mode writes both placements
        QVERIFY(window.close());
    }
    {
        TPasswordDlg login(views.user, *store);
        QTimer::singleShot(0, &login, [&] { QTest::mouseClick(login.BitBtn4, Qt::LeftButton); });
        login.exec();
    }
    setQuestionPresenter({});

    const StoredValues values = storedValues();
    // Key names carry the screen's size; the screens differ between the platforms' runs.
    static const QRegularExpression screenSize(QStringLiteral("\\(\\d+x\\d+\\)"));
    QStringList names;
    for (auto it = values.begin(); it != values.end(); ++it) {
        names << QString(it.key()).replace(screenSize, QStringLiteral("(WxH)"));
        QVERIFY2(it->isString, qPrintable(it.key() + QStringLiteral(" = ") + it->text));
        const qsizetype cut = it.key().lastIndexOf(u'\\');
        QCOMPARE(
            it->text,
            store->value(QStringLiteral("MIRTAL\\") + it.key().left(cut), it.key().mid(cut + 1))
                .value_or(QStringLiteral("<missing>")));
    }
    names.sort();
    QStringList expected;
    for (const char* section : {"Kelmar\\1\\all", "Kelmar\\2\\all", "UserLogin"}) {
        for (const char* key : {"Flags", "FormVersion", "MinMaxPos", "MinMaxPos(WxH)", "NormPos",
                                "NormPos(WxH)", "PixelsPerInch", "ShowCmd", "Visible"})
            expected << QString::fromLatin1(section) + u'\\' + QLatin1String(key);
    }
    for (const char* key : {"FOTOPath_Text",        "FormVersion",          "N101_Checked",
                            "N10_Checked",          "N11_Checked",          "N14_Checked",
                            "N201_Checked",         "N301_Checked",         "N601_Checked",
                            "N602_Checked",         "N6_Checked",           "N701_Checked",
                            "N751_Checked",         "N7_Checked",           "N8_Checked",
                            "N9_Checked",           "RecentEvents_Checked", "RefusalSound_Checked",
                            "VerdictFrame_Checked", "LinkBand_Checked",     "VerdictBand_Checked"})
        expected << QStringLiteral("Kelmar\\all\\") + QLatin1String(key);
    expected.sort();
    QCOMPARE(names, expected);
    QCOMPARE(values.value(QStringLiteral("Kelmar\\all\\FOTOPath_Text")).text,
             QStringLiteral("D:\\Фото\\"));
    QCOMPARE(values.value(QStringLiteral("Kelmar\\all\\N6_Checked")).text, QStringLiteral("True"));

    // The login captions file is in the current folder, in Windows-1251 with CRLF line ends.
    QFile captions(folder.filePath(QStringLiteral("mirtal.ini")));
    QVERIFY(captions.open(QIODevice::ReadOnly));
    const QByteArray bytes = captions.readAll();
    QVERIFY2(bytes.contains("[Login]\r\n") && bytes.contains("\xce\xf2\xec\xe5\xed\xe0"),
             bytes.constData()); // Отмена
}

MIRTAL_TEST_MAIN(TestStoredPlaces)
#include "test_storedplaces.moc"
