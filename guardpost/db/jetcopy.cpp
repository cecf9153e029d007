#include "guardpost/db/jetcopy.h"

#include "common/apperror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>

namespace {
QMutex leftMutex;
QStringList left; // copies still to be removed
} // namespace

JetCopy::JetCopy() {
    // On disk: a million cardholders are hundreds of megabytes, and the temporary folder is
    // memory on many desktops.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw AppError(QStringLiteral("Не удалось создать папку %1 для копии базы данных")
                           .arg(QDir::toNativeSeparators(folder)));
#ifdef Q_OS_WIN
    // A copy a crash left behind (Windows keeps open files' names, so it kept its own): gone
    // now. Another running post's copies are open and stay.
    for (const QString& old :
         QDir(folder).entryList({QStringLiteral("postview-*.db")}, QDir::Files))
        QFile::remove(QDir(folder).filePath(old));
#endif
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral("postview-XXXXXX.db")));
    file.setAutoRemove(false);
    if (!file.open())
        throw AppError(QStringLiteral("Не удалось создать файл в папке %1: %2")
                           .arg(QDir::toNativeSeparators(folder), file.errorString()));
    path_ = file.fileName();
}

JetCopy::~JetCopy() {
    if (!path_.isEmpty() && !QFile::remove(path_) && QFileInfo::exists(path_)) {
        QMutexLocker lock(&leftMutex);
        left << path_;
    }
}

void JetCopy::sweep() {
    QMutexLocker lock(&leftMutex);
    left.removeIf(
        [](const QString& path) { return QFile::remove(path) || !QFileInfo::exists(path); });
}
