#include "guardpost/db/fileid.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <sys/stat.h>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
// A file modified this recently may change again within the same time stamp.
constexpr qint64 RacyNs = 3'000'000'000;
} // namespace

FileId FileId::of(const QString& path) {
#ifdef Q_OS_WIN
    // Only the attributes are opened: the file's data, and a writer's lock on it, stay untouched.
    const HANDLE h =
        CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                    FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    const bool known = GetFileInformationByHandle(h, &info) &&
                       GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic);
    const bool disk = GetFileType(h) == FILE_TYPE_DISK;
    CloseHandle(h);
    if (!known)
        return {};
    // Windows counts time in 100 ns steps from 1601; the watch compares with Unix time.
    constexpr qint64 UnixEpoch = 116'444'736'000'000'000;
    FileId id;
    id.device = info.dwVolumeSerialNumber;
    id.inode = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    id.modifiedNs = (basic.LastWriteTime.QuadPart - UnixEpoch) * 100;
    id.changedNs = (basic.ChangeTime.QuadPart - UnixEpoch) * 100;
    id.regular =
        disk && !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
    return id;
#else
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    FileId id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modifiedNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    id.changedNs = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    id.regular = S_ISREG(st.st_mode);
    return id;
#endif
}

bool FileId::racy() const {
    return QDateTime::currentMSecsSinceEpoch() * 1'000'000 - modifiedNs < RacyNs;
}
