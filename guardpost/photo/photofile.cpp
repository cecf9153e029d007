// The safe read of a photo file: inside the photo folder, a regular file, bounded in size.
#include "guardpost/photo/photofile.h"

#include "common/apperror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>
#include <cerrno>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

qint64 maxPhotoFileSizeSetting(const QString& iniPath) {
    const QSettings ini(iniPath, QSettings::IniFormat);
    bool ok = false;
    const qint64 mb =
        ini.value(QStringLiteral("Photo/MaxFileSizeMB")).toString().trimmed().toLongLong(&ok);
    return ok && mb > 0 && mb <= 4096 ? mb * 1024 * 1024 : DefaultMaxPhotoFileSize;
}

namespace {

[[noreturn]] void cannotOpen(const QString& path, const QString& reason) {
    throw AppError(
        QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason));
}

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity PathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity PathCase = Qt::CaseSensitive;
#endif

bool isWithin(const QString& path, const QString& folder) {
    if (folder.isEmpty())
        return false;
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return path.startsWith(prefix, PathCase);
}

QString noSuchFile() {
    return qt_error_string(ENOENT);
}

} // namespace

QString photoFolderRoot(const QString& folder) {
    return QDir::cleanPath(QDir(folder).absolutePath());
}

QString photoInside(const QString& path, const QString& folder, const QString& canonical,
                    const QString& folderCanonical) {
    // Inside by name, ".." taken as written, and inside once every link is followed.
    if (!isWithin(QDir::cleanPath(QFileInfo(path).absoluteFilePath()), photoFolderRoot(folder)))
        cannotOpen(path, QStringLiteral("It is outside the photo folder"));
    if (canonical.isEmpty())
        cannotOpen(path, noSuchFile());
    if (!isWithin(canonical, folderCanonical))
        cannotOpen(path, QStringLiteral("It is outside the photo folder"));
    return canonical;
}

QByteArray readPhotoFile(const QString& path, const QString& opened, bool checked,
                         qint64 maxFileSize) {
    const QString tooLarge = QStringLiteral("It is larger than %1 bytes").arg(maxFileSize);
    const QString notRegular = QStringLiteral("It is not a regular file");
#ifdef Q_OS_UNIX
    // The type is known before the file is opened, and opening never waits: a FIFO, a
    // terminal or a device is refused without a read.
    const QByteArray name = QFile::encodeName(opened);
    auto refusal = [&](const struct stat& st) -> QString {
        if (S_ISDIR(st.st_mode))
            return QStringLiteral("It is a folder, not a file");
        if (!S_ISREG(st.st_mode))
            return notRegular;
        if (st.st_size > maxFileSize)
            return tooLarge;
        return QString();
    };
    struct stat st;
    if (::stat(name.constData(), &st) != 0)
        cannotOpen(path, qt_error_string(errno));
    if (const QString reason = refusal(st); !reason.isEmpty())
        cannotOpen(path, reason);
    // The checked name has no links left; one put there since is not followed.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                                (checked ? O_NOFOLLOW : 0));
    if (fd < 0)
        cannotOpen(path, qt_error_string(errno));
    QString reason;
    QByteArray bytes;
    if (::fstat(fd, &st) != 0) {
        reason = qt_error_string(errno);
    } else if (reason = refusal(st); reason.isEmpty()) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        while (true) {
            if (got == bytes.size()) {
                if (bytes.size() > maxFileSize) {
                    reason = tooLarge; // it grew while being read
                    break;
                }
                bytes.resize(std::min<qint64>(bytes.size() + 65536, maxFileSize + 1));
            }
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                reason = qt_error_string(errno);
                break;
            }
            if (n == 0)
                break;
            got += n;
        }
        bytes.truncate(got);
    }
    ::close(fd);
    if (!reason.isEmpty())
        cannotOpen(path, reason);
    return bytes;
#else
    Q_UNUSED(checked);
    const QFileInfo info(opened);
    if (info.isDir())
        cannotOpen(path, QStringLiteral("It is a folder, not a file"));
    if (!info.isFile())
        cannotOpen(path, info.exists() ? notRegular : noSuchFile());
    if (info.size() > maxFileSize)
        cannotOpen(path, tooLarge);
    QFile file(opened);
    if (!file.open(QIODevice::ReadOnly))
        cannotOpen(path, file.errorString());
    if (file.isSequential())
        cannotOpen(path, notRegular);
    QByteArray bytes = file.read(maxFileSize + 1);
    if (bytes.size() > maxFileSize)
        cannotOpen(path, tooLarge);
    return bytes;
#endif
}
