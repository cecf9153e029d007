#include "guardpost/installation.h"

#include "common/apperror.h"
#include "common/settingsstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace installation {

namespace {

const QString IniName = QStringLiteral("postview.ini");

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

QStringList iniFolders() {
    QStringList folders{QCoreApplication::applicationDirPath()};
#ifndef Q_OS_WIN
    // The user's own file before the system's, as the desktop's configuration goes.
    folders << QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                   QStringLiteral("/mirtal")
            << QStringLiteral("/etc/mirtal");
#endif
    return folders;
}

QString findIni(const QStringList& folders) {
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(IniName);
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QString folderOf(const QString& iniPath) {
    const QDir own = QFileInfo(iniPath).absoluteDir();
    QString folder = openIniFile(iniPath, IniText::Local)
                         ->value(QStringLiteral("Installation"), QStringLiteral("Folder"))
                         .value_or(QString())
                         .trimmed();
    folder.replace(u'\\', u'/');
    return QDir::cleanPath(folder.isEmpty() ? own.path() : own.absoluteFilePath(folder));
}

DatabaseConfig enter(const QStringList& folders) {
    const QString ini = findIni(folders);
    if (ini.isEmpty()) {
        const DatabaseConfig config;
#ifndef Q_OS_WIN
        QString database = config.name;
        database.replace(u'\\', u'/');
        if (!QFileInfo::exists(database)) {
            QStringList places;
            for (const QString& folder : folders)
                places << native(QDir(folder).filePath(IniName));
            throw AppError(
                QStringLiteral("Не найдена установка: нет файла базы данных %1 в текущей папке и "
                               "нет файла настроек postview.ini. Укажите папку установки (с "
                               "bd/mirtal.mdb и FOTO/) в %2 для всех пользователей или в %3 для "
                               "себя, например:\n\n[Installation]\nFolder=/srv/mirtal\n\n"
                               "Файл ищется в таком порядке: %4; действует первый найденный.")
                    .arg(native(config.name), places.value(2), places.value(1),
                         places.join(QStringLiteral(", "))));
        }
#endif
        return config;
    }
    const QString folder = folderOf(ini);
    if (!QDir::setCurrent(folder))
        throw AppError(QStringLiteral("Не найдена папка установки %1, указанная в файле %2")
                           .arg(native(folder), native(ini)));
    return DatabaseConfig::load(ini);
}

} // namespace installation
