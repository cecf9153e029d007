/*
 * Chooses where a settings file is read and written: beside the program when that place can be
 * written, otherwise in a per-user copy seeded once from the installed file.
 */
#include "common/userfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString writableSettingsFile(const QString& folder, const QString& name) {
    const QDir dir(folder);
    const QFileInfo beside(dir.filePath(name));
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const bool packaged = canonical.startsWith(QLatin1String("/usr/"));
    // An existing file is judged by its own write permission, a missing one by the folder's.
    if (!packaged && (beside.exists() ? beside.isWritable() : QFileInfo(folder).isWritable()))
        return beside.filePath();
    const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                        QStringLiteral("/mirtal/") + name;
    // An existing own copy is never overwritten, so the user's changes survive.
    if (!QFile::exists(own)) {
        QDir().mkpath(QFileInfo(own).path());
        if (beside.exists())
            copyForUser(beside.filePath(), own);
    }
    return own;
}

bool copyForUser(const QString& installed, const QString& own) {
    return QFile::copy(installed, own) &&
           QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                          QFile::WriteUser);
}
