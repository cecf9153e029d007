#include "guardpost/db/database.h"

#include "common/apperror.h"
#include "common/cp1251.h"
#include "guardpost/db/fileaccess.h"
#ifdef POSTVIEW_HAVE_JET
#include "guardpost/db/jetengine.h"
#else
// Built without SQLite's library: no Access engine, the pointer to one stays empty.
class JetEngine {};
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>

// Bytes pass through unconverted: the file is Windows-1251, converted at our edge.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <atomic>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const char Section[] = "Database";

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// A data source name or connect string may carry a password of its own; it never reaches a text.
QString withoutConnectPassword(QString text) {
    // The key is captured and put back by \1, so only the value is lost: "DSN=post;Pwd=abc;UID=u"
    // becomes "DSN=post;Pwd=***;UID=u". The value ends at the next semicolon or at the end of the
    // text.
    static const QRegularExpression pwd(QStringLiteral("\\b(PWD|PASSWORD)\\s*=\\s*[^;]*"),
                                        QRegularExpression::CaseInsensitiveOption);
    return text.replace(pwd, QStringLiteral("\\1=***"));
}

QString withoutSecret(QString text, const QString& password) {
    // Replacing an empty string would put the stars between all the characters of the text, hence
    // the check. The connect-string pass still runs afterwards, since a password written in the
    // data source name is not the one passed in here.
    if (!password.isEmpty())
        text.replace(password, QStringLiteral("***"));
    return withoutConnectPassword(text);
}

// "bd\mirtal.mdb" is written for Windows; both separators are accepted everywhere.
QString databaseFilePath(const QString& name) {
    // A relative name is resolved against the current working directory, unlike PasswordFile,
    // which load() resolves against the INI file's folder. With /opt/post as the working
    // directory, "bd\mirtal.mdb" gives /opt/post/bd/mirtal.mdb; an absolute path stays where it
    // points.
    QString path = name;
    path.replace(u'\\', u'/');
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

enum class FileKind { Sqlite, Jet, Other };

// Judges by content, so the file's extension does not matter. A missing or unreadable file throws,
// while a folder or an unfamiliar header gives Other, which lets open() word its own error.
FileKind fileKind(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        throw AppError(QStringLiteral("Не найден файл базы данных %1").arg(native(path)));
    if (!info.isFile())
        return FileKind::Other;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Не удалось прочитать файл базы данных %1: %2")
                           .arg(native(path), file.errorString()));
    // A file shorter than 32 bytes just gives a shorter array, and the comparisons below then fail
    // without reading past its end.
    const QByteArray head = file.read(32);
    // The terminating zero is part of the 16-byte SQLite signature and is compared too.
    if (head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return FileKind::Sqlite;
    // The Access tag follows four leading bytes and is 15 characters long, in both the Jet and the
    // ACE spelling.
    const QByteArray jetTag = head.mid(4, 15);
    if (jetTag == "Standard Jet DB" || jetTag == "Standard ACE DB")
        return FileKind::Jet;
    return FileKind::Other;
}

QString readPassword(const DatabaseConfig& config) {
    // Being set is enough: a variable set to an empty value still wins over the password file and
    // gives an empty password.
    if (qEnvironmentVariableIsSet(DatabasePasswordVariable))
        return qEnvironmentVariable(DatabasePasswordVariable);
    // No source at all is not an error here; the engine decides whether it accepts an empty
    // password.
    if (config.passwordFile.isEmpty())
        return {};
    const QString path = config.passwordFile;
    QFileInfo info(path);
    if (!info.isFile())
        throw AppError(QStringLiteral("Не найден файл пароля базы данных %1").arg(native(path)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Не удалось прочитать файл пароля базы данных %1: %2")
                           .arg(native(path), file.errorString()));
    // Judged by the file that was opened (a symlink followed), not by its name, which another
    // program could point elsewhere in between.
    bool othersRead = false, othersWrite = false, foreignOwner = false;
#ifdef Q_OS_WIN
    const FileAccess access = fileAccess(path);
    othersRead = access.othersMayRead;
    othersWrite = access.othersMayWrite;
    foreignOwner = !access.ownedByCurrentUser;
#else
    // fstat() asks about the open handle, so the mode and owner below belong to the very file
    // whose line is read later. The earlier QFileInfo test went by name, so the file type is
    // tested again.
    struct stat st {};
    if (::fstat(file.handle(), &st) != 0 || !S_ISREG(st.st_mode))
        throw AppError(QStringLiteral("Не найден файл пароля базы данных %1").arg(native(path)));
    // Group and other bits both count. Mode 0640 sets othersRead and 0620 sets othersWrite, while
    // 0600 sets neither.
    othersRead = st.st_mode & (S_IRGRP | S_IROTH);
    othersWrite = st.st_mode & (S_IWGRP | S_IWOTH);
    // The effective user is compared, which is the one whose rights the open above was made with.
    foreignOwner = st.st_uid != ::geteuid();
#endif
    // Like .pgpass: a password others can read is no secret, so it is not used at all.
    if (othersRead)
        throw AppError(QStringLiteral("Файл пароля базы данных %1 могут читать другие "
                                      "пользователи; оставьте право чтения только владельцу "
                                      "(%2)")
                           .arg(native(path), ownerOnlyHint()));
    // A file someone else can change or owns could hand the post another database's password.
    if (othersWrite)
        throw AppError(QStringLiteral("Файл пароля базы данных %1 могут изменять другие "
                                      "пользователи; оставьте право записи только владельцу "
                                      "(%2)")
                           .arg(native(path), ownerOnlyHint()));
    if (foreignOwner)
        throw AppError(QStringLiteral("Файл пароля базы данных %1 принадлежит другому "
                                      "пользователю; его владельцем должен быть пользователь, "
                                      "от имени которого запущена программа")
                           .arg(native(path)));
    // Only the first line is the password. Its line ending is cut, whether LF or CRLF, but spaces
    // are kept because they may belong to the password; an empty file gives an empty password.
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return cp1251::decode(line);
}

// Our options come first and the configured ones follow after a semicolon: "A=1" and " B=2 " give
// "A=1;B=2". Blank configured options add no trailing separator.
QString joinOptions(const QString& ours, const QString& configured) {
    const QString extra = configured.trimmed();
    return extra.isEmpty() ? ours : ours + u';' + extra;
}

// Qt keeps connections by name, and adding one under a name in use replaces the earlier one. The
// counter makes each name new within the process, starting at postview-db-1, and is atomic so that
// two threads cannot draw the same number.
QString nextConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("postview-db-%1").arg(++counter);
}

// Hands the engine the password for the open only: it is not kept in the connection's
// settings afterwards, and never appears in the error.
void openWithPassword(QSqlDatabase& db, const QString& password, const QString& location) {
    db.setPassword(password);
    const bool ok = db.open();
    // Cleared before the result is looked at, so a failed open leaves no password behind either.
    // This is why recover() has to read it again.
    db.setPassword(QString());
    if (!ok)
        throw AppError(withoutSecret(QStringLiteral("Не удалось открыть базу данных %1: %2")
                                         .arg(location, db.lastError().text().trimmed()),
                                     password));
}

// The guard post only reads; the server refuses any write made by mistake.
void makeSessionReadOnly(QSqlDatabase& db, const QString& location) {
    // The setting belongs to the server session and ends with it, so it must be made after each
    // open: open() and recover() both call this.
    QSqlQuery readOnly(db);
    if (!readOnly.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY")))
        throw AppError(QStringLiteral("Не удалось открыть базу данных %1 только для чтения: %2")
                           .arg(location, readOnly.lastError().text().trimmed()));
}

// Owns a connection until open() hands it over; a failure removes it again.
class PendingConnection {
public:
    // A missing driver throws before anything is registered. That matters because a constructor
    // that throws gets no destructor call, so a connection added earlier would stay in Qt's list.
    PendingConnection(const QString& qtDriver, const QString& location)
        : name_(nextConnectionName()), location_(location) {
        if (!QSqlDatabase::isDriverAvailable(qtDriver))
            throw AppError(
                QStringLiteral("Нет драйвера Qt %1 для базы данных %2").arg(qtDriver, location));
        db_ = QSqlDatabase::addDatabase(qtDriver, name_);
    }
    ~PendingConnection() {
        if (!released_) {
            db_.close();
            // Qt wants no QSqlDatabase handle left when a connection is removed, so our own is
            // emptied first. For the same reason callers work through a reference to db() and do
            // not keep a copy.
            db_ = QSqlDatabase();
            QSqlDatabase::removeDatabase(name_);
        }
    }
    QSqlDatabase& db() { return db_; }
    const QString& name() const { return name_; }

    void open(const QString& password) { openWithPassword(db_, password, location_); }
    // From here on the receiver of the name must remove the connection. The handle is emptied as
    // well, so a reference taken from db() is of no use after this call.
    QString release() {
        released_ = true;
        db_ = QSqlDatabase();
        return name_;
    }

private:
    QString name_;
    QString location_;
    QSqlDatabase db_;
    bool released_ = false;
};

// Tries the driver that names both file formats first, then the one for .mdb alone, then the first
// installed one whose name starts the same way. An empty result means that none is installed, and
// open() turns it into an error.
QString accessDriver() {
    const QStringList drivers = Database::installedOdbcDrivers();
    for (const QString& preferred : {QStringLiteral("Microsoft Access Driver (*.mdb, *.accdb)"),
                                     QStringLiteral("Microsoft Access Driver (*.mdb)")}) {
        if (drivers.contains(preferred, Qt::CaseInsensitive))
            return preferred;
    }
    for (const QString& driver : drivers) {
        if (driver.startsWith(QLatin1String("Microsoft Access Driver"), Qt::CaseInsensitive))
            return driver;
    }
    return {};
}

#ifndef Q_OS_WIN
// Each driver has a section of its own in these files, so the section names are the driver names.
// A file that is missing or does not parse gives an empty list, since the other places may still
// have an answer.
QStringList iniSections(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    CSimpleIniA ini;
    if (ini.LoadData(bytes.constData(), size_t(bytes.size())) < 0)
        return {};
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    // SimpleIni does not promise file order for its section list. Sorting by load order keeps the
    // drivers as the file lists them, which matters where accessDriver() takes the first match.
    sections.sort(CSimpleIniA::Entry::LoadOrder());
    QStringList result;
    for (const auto& section : sections) {
        const QString name = cp1251::decode(section.pItem);
        // These two sections hold general settings and an index of the drivers; they are not
        // drivers themselves.
        if (name.compare(QLatin1String("ODBC"), Qt::CaseInsensitive) != 0 &&
            name.compare(QLatin1String("ODBC Drivers"), Qt::CaseInsensitive) != 0)
            result << name;
    }
    return result;
}
#endif

} // namespace

DatabaseConfig DatabaseConfig::load(const QString& iniPath) {
    DatabaseConfig config;
    QFile file(iniPath);
    if (!file.exists())
        return config;
    config.iniPath = iniPath;
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Не удалось прочитать файл настроек %1: %2")
                           .arg(native(iniPath), file.errorString()));
    const QByteArray bytes = file.readAll();
    CSimpleIniA ini;
    if (ini.LoadData(bytes.constData(), size_t(bytes.size())) < 0)
        throw AppError(
            QStringLiteral("Не удалось прочитать файл настроек %1").arg(native(iniPath)));

    auto value = [&](const char* key, QString& target) {
        if (const char* v = ini.GetValue(Section, key, nullptr))
            target = cp1251::decodeLocal(v).trimmed();
    };
    value("Driver", config.driver);
    value("Name", config.name);
    value("Host", config.host);
    value("User", config.user);
    value("Options", config.options);
    value("PasswordFile", config.passwordFile);
    QString port;
    value("Port", port);
    if (!port.isEmpty()) {
        bool ok = false;
        config.port = port.toInt(&ok);
        if (!ok || config.port <= 0 || config.port > 65535)
            throw AppError(QStringLiteral("Неверный порт \"%1\" в файле настроек %2, раздел %3")
                               .arg(port, native(iniPath), QLatin1String(Section)));
    }
    QString busy;
    value("BusyTimeout", busy);
    if (!busy.isEmpty()) {
        bool ok = false;
        config.busyTimeoutMs = busy.toInt(&ok);
        if (!ok || config.busyTimeoutMs < 0 || config.busyTimeoutMs > 600000)
            throw AppError(QStringLiteral("Неверное время ожидания BusyTimeout \"%1\" в файле "
                                          "настроек %2, раздел %3 (от 0 до 600000 мс)")
                               .arg(busy, native(iniPath), QLatin1String(Section)));
    }
    if (!config.passwordFile.isEmpty()) {
        QString path = config.passwordFile;
        path.replace(u'\\', u'/');
        config.passwordFile =
            QDir::cleanPath(QFileInfo(iniPath).absoluteDir().absoluteFilePath(path));
    }
    return config;
}

QString DatabaseConfig::defaultIniPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("postview.ini"));
}

// Takes over a connection already opened under connectionName, which the destructor closes and
// removes. The configuration is kept so that recover() can find the password source again.
Database::Database(QString connectionName, QString engine, QString location, DatabaseConfig config)
    : connectionName_(std::move(connectionName)), engine_(std::move(engine)),
      location_(std::move(location)), config_(std::move(config)) {}

void Database::recover([[maybe_unused]] const QString& query, [[maybe_unused]] const Match& match) {
#ifdef POSTVIEW_HAVE_JET
    // The tables are a copy: they are read again from the file only where it changed.
    if (jet_) {
        broken_ = false;
        jet_->refresh(query, match);
        return;
    }
#endif
    if (!broken_)
        return;
    QSqlDatabase db = connection();
    db.close();
    ++generation_;
    const QString password = engine_ == QLatin1String("sqlite") ? QString() : readPassword(config_);
    openWithPassword(db, password, location_);
    if (engine_ == QLatin1String("postgres"))
        makeSessionReadOnly(db, location_);
    broken_ = false;
}

bool Database::ready([[maybe_unused]] const QString& query,
                     [[maybe_unused]] const Match& match) const {
#ifdef POSTVIEW_HAVE_JET
    if (jet_)
        return jet_->ready(query, match);
#endif
    return true;
}

void Database::whenReady([[maybe_unused]] const QString& query, std::function<void()> then,
                         [[maybe_unused]] const Match& match) {
#ifdef POSTVIEW_HAVE_JET
    if (jet_) {
        jet_->whenReady(query, std::move(then), match);
        return;
    }
#endif
    then();
}

Database::~Database() {
    jet_.reset();
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
#ifdef POSTVIEW_HAVE_JET
    JetEngine::Copy::sweep();
#endif
}

QSqlDatabase Database::connection() const {
    // Does not open a closed connection by itself, so a failed reopening shows up as a closed
    // handle instead of a silent new attempt. Callers should let the handle go before the Database
    // is destroyed.
    return QSqlDatabase::database(connectionName_, false);
}

std::unique_ptr<Database> Database::open(const DatabaseConfig& config) {
    // Case and surrounding spaces do not matter, so " SQLite " is accepted. An empty driver is
    // valid and leaves the choice to the file's content.
    const QString driver = config.driver.trimmed().toLower();
    if (!driver.isEmpty() && driver != QLatin1String("sqlite") &&
        driver != QLatin1String("postgres") && driver != QLatin1String("odbc") &&
        driver != QLatin1String("jet"))
        throw AppError(QStringLiteral("Неизвестный драйвер базы данных \"%1\" (возможны sqlite, "
                                      "postgres, odbc, jet)")
                           .arg(config.driver));

    if (driver == QLatin1String("postgres")) {
        // The defaults in this text are for display only. With no port configured it shows 5432,
        // while setPort() below is skipped and the driver's own default applies.
        const QString where =
            QStringLiteral("PostgreSQL \"%1\" на %2:%3")
                .arg(config.name, config.host.isEmpty() ? QStringLiteral("localhost") : config.host,
                     QString::number(config.port > 0 ? config.port : 5432));
        const QString password = readPassword(config);
        PendingConnection pending(QStringLiteral("QPSQL"), where);
        QSqlDatabase& db = pending.db();
        db.setDatabaseName(config.name);
        db.setHostName(config.host);
        if (config.port > 0)
            db.setPort(config.port);
        db.setUserName(config.user);
        db.setConnectOptions(config.options);
        pending.open(password);
        // Done while the guard still owns the connection, so a refusal by the server removes it
        // again.
        makeSessionReadOnly(db, where);
        return std::unique_ptr<Database>(
            new Database(pending.release(), QStringLiteral("postgres"), where, config));
    }

    // Driver=odbc with an Access file's name: the file through the Access ODBC driver.
    const bool accessFile = QFileInfo(databaseFilePath(config.name)).isFile() &&
                            fileKind(databaseFilePath(config.name)) == FileKind::Jet;
    // A data source name is normally no file, and fileKind() throws on a missing path, so isFile()
    // is asked first. With Driver=odbc, "bd\mirtal.mdb" goes on to the file code below if it is an
    // Access file, while a plain source name is opened here.
    if (driver == QLatin1String("odbc") && !accessFile) {
        // The name may be a whole connect string. Its masked form becomes the location used in
        // error texts, while the driver is given the original.
        const QString where =
            QStringLiteral("ODBC \"%1\"").arg(withoutConnectPassword(config.name));
        const QString password = readPassword(config);
        PendingConnection pending(QStringLiteral("QODBC"), where);
        QSqlDatabase& db = pending.db();
        db.setDatabaseName(config.name);
        db.setUserName(config.user);
        db.setConnectOptions(
            joinOptions(QStringLiteral("SQL_ATTR_ACCESS_MODE=SQL_MODE_READ_ONLY"), config.options));
        pending.open(password);
        return std::unique_ptr<Database>(
            new Database(pending.release(), QStringLiteral("odbc"), where, config));
    }

    // A file: SQLite, or the installation's Jet/ACE file through an Access ODBC driver.
    const QString path = databaseFilePath(config.name);
    const QString where = native(path);
    const FileKind kind = fileKind(path);
    // A named driver must agree with what the file really is. With an empty driver only the test
    // for Other applies, and the detected kind picks the branch below.
    if (driver == QLatin1String("sqlite") && kind != FileKind::Sqlite)
        throw AppError(QStringLiteral("Файл %1 не является базой данных SQLite").arg(where));
    if (driver == QLatin1String("jet") && kind != FileKind::Jet)
        throw AppError(
            QStringLiteral("Файл %1 не является базой данных Microsoft Access").arg(where));
    if (kind == FileKind::Other)
        throw AppError(QStringLiteral("Файл %1 не является базой данных SQLite или Microsoft "
                                      "Access")
                           .arg(where));

    if (kind == FileKind::Sqlite) {
        PendingConnection pending(QStringLiteral("QSQLITE"), where);
        QSqlDatabase& db = pending.db();
        db.setDatabaseName(path);
        // Another program's lock fails the lookup soon instead of freezing the window; the
        // configured options come after ours and may set their own wait.
        db.setConnectOptions(
            joinOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1")
                            .arg(config.busyTimeoutMs),
                        config.options));
        // No password is read for SQLite, so a configured password file is not even looked at.
        pending.open(QString());
        return std::unique_ptr<Database>(
            new Database(pending.release(), QStringLiteral("sqlite"), where, config));
    }

#ifdef POSTVIEW_HAVE_JET
    // Read directly, without an ODBC driver, into a copy the views run on.
    if (driver != QLatin1String("odbc")) {
        // The Qt connection opens a temporary SQLite file, and the engine fills tables attached to
        // it from the Access file. The connection must be open before the engine is built, because
        // the constructor finds it by name and runs statements on it.
        const QString password = readPassword(config);
        PendingConnection pending(QStringLiteral("QSQLITE"), where);
        JetEngine::Copy copy;
        pending.db().setDatabaseName(copy.path());
        pending.open(QString());
        // The constructor reads the small tables before it returns, so a wrong password or a
        // damaged file throws here and the guard removes the connection.
        auto jet = std::make_unique<JetEngine>(path, password, pending.name(), std::move(copy));
        std::unique_ptr<Database> db(
            new Database(pending.release(), QStringLiteral("jet"), where, config));
        db->jet_ = std::move(jet);
        return db;
    }
#endif
    // Only a build without the direct reader gets here with this driver; with the reader, the
    // branch above has already returned.
    if (driver == QLatin1String("jet"))
        throw AppError(QStringLiteral("Файл %1 - база данных Microsoft Access, а эта сборка "
                                      "читает её только через ODBC (Driver=odbc)")
                           .arg(where));
    const QString access = accessDriver();
    if (access.isEmpty())
        throw AppError(QStringLiteral("Файл %1 - база данных Microsoft Access, а ODBC-драйвер "
                                      "Microsoft Access не установлен; установите Microsoft "
                                      "Access Database Engine (драйвер \"Microsoft Access Driver "
                                      "(*.mdb, *.accdb)\") или перенесите базу в SQLite или "
                                      "PostgreSQL")
                           .arg(where));
    const QString password = readPassword(config);
    PendingConnection pending(QStringLiteral("QODBC"), where);
    QSqlDatabase& db = pending.db();
    // The braces keep the spaces, commas and parentheses of the driver's name together as one
    // value. Exclusive=0 leaves the file open to other programs. An example is DRIVER={Microsoft
    // Access Driver (*.mdb)};DBQ=C:\post\bd\mirtal.mdb;ReadOnly=1;Exclusive=0.
    db.setDatabaseName(
        QStringLiteral("DRIVER={%1};DBQ=%2;ReadOnly=1;Exclusive=0").arg(access, where));
    db.setConnectOptions(
        joinOptions(QStringLiteral("SQL_ATTR_ACCESS_MODE=SQL_MODE_READ_ONLY"), config.options));
    pending.open(password);
    return std::unique_ptr<Database>(
        new Database(pending.release(), QStringLiteral("odbc"), where, config));
}

QStringList Database::installedOdbcDrivers() {
    QStringList drivers;
#ifdef Q_OS_WIN
    // Each installed driver is a value under this key, named after the driver, so the value names
    // alone make the list.
    QSettings registry(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC "
                                      "Drivers"),
                       QSettings::NativeFormat);
    drivers = registry.childKeys();
#else
    // Where unixODBC and iODBC keep their driver lists.
    QStringList files;
    // ODBCSYSINI gives the folder and ODBCINSTINI the file. With ODBCSYSINI=/opt/odbc and the
    // other unset, the list is read from /opt/odbc/odbcinst.ini; an absolute ODBCINSTINI makes the
    // folder irrelevant.
    const QString sysDir = qEnvironmentVariableIsSet("ODBCSYSINI")
                               ? qEnvironmentVariable("ODBCSYSINI")
                               : QStringLiteral("/etc");
    const QString instIni = qEnvironmentVariableIsSet("ODBCINSTINI")
                                ? qEnvironmentVariable("ODBCINSTINI")
                                : QStringLiteral("odbcinst.ini");
    files << (QFileInfo(instIni).isAbsolute() ? instIni : QDir(sysDir).filePath(instIni));
    files << QDir::home().filePath(QStringLiteral(".odbcinst.ini"));
#ifdef Q_OS_MACOS
    files << QStringLiteral("/Library/ODBC/odbcinst.ini")
          << QDir::home().filePath(QStringLiteral("Library/ODBC/odbcinst.ini"));
#endif
    for (const QString& file : files) {
        for (const QString& name : iniSections(file)) {
            // A driver listed in several files is kept once, in the spelling and position of the
            // first file that names it.
            if (!drivers.contains(name, Qt::CaseInsensitive))
                drivers << name;
        }
    }
#endif
    return drivers;
}
