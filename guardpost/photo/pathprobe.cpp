#include "guardpost/photo/pathprobe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#elif defined(Q_OS_LINUX)
#include <sys/stat.h>
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Whether `folder` lies on a disk of this machine rather than on a share. Asked on the
// probe's thread: on a dead share the question itself may hang.
bool onThisMachine(const QString& folder) {
#ifdef Q_OS_WIN
    const QString path = QDir::toNativeSeparators(QDir(folder).absolutePath());
    if (path.startsWith(QLatin1String("\\\\")) || path.size() < 3 || path[1] != u':')
        return false; // \\server\share
    const std::wstring root = path.left(3).toStdWString();
    const UINT type = GetDriveTypeW(root.c_str());
    return type == DRIVE_FIXED || type == DRIVE_REMOVABLE || type == DRIVE_RAMDISK;
#elif defined(Q_OS_LINUX)
    struct statfs fs;
    if (statfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x65735546: // FUSE (sshfs and the like)
    case 0x5346414F: // AFS
    case 0x73757245: // Coda
    case 0x00C36400: // Ceph
    case 0x01021997: // 9P
    case 0x564C:     // NCP
    case 0x01161970: // GFS2
    case 0x0BD00BD0: // Lustre
        return false;
    default:
        return true;
    }
#else
    Q_UNUSED(folder)
    return false;
#endif
}

// The device `folder` is on; 0 where that is not told.
quint64 deviceOf(const QString& folder) {
#ifdef Q_OS_LINUX
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) == 0)
        return quint64(st.st_dev);
#else
    Q_UNUSED(folder)
#endif
    return 0;
}

// Whether `file` can be looked at without the thread once its folder `where` is known to be on
// `device` of this machine: right in the folder (no sub-folder on the way that may be a link
// or a mount), and itself a regular file there, not a link, junction or mount point. Asking
// this reads only the folder's own entry, which a disk of this machine answers at once.
bool lookedAtDirectly(const QString& file, const QString& where, quint64 device) {
    const QFileInfo info(file);
    if (QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(QDir(where).absolutePath()))
        return false;
#ifdef Q_OS_WIN
    Q_UNUSED(device)
    const std::wstring name = QDir::toNativeSeparators(info.absoluteFilePath()).toStdWString();
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    return !(attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
#elif defined(Q_OS_LINUX)
    struct stat st;
    if (::lstat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) != 0)
        return errno == ENOENT; // nothing there: nothing that leads elsewhere either
    return S_ISREG(st.st_mode) && device != 0 && quint64(st.st_dev) == device;
#else
    Q_UNUSED(device)
    return false;
#endif
}

} // namespace

// Shared with the thread, which may outlive the probe while a look hangs.
struct PathProbe::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool quit = false;
    bool asked = false;
    bool busy = false; // a look is being taken
    QString file;
    QString folder;
    QString where;       // the folder the file is in, as far as its name tells
    quint64 serial = 0;  // of the last look asked for
    quint64 waiting = 0; // the look the window still waits for; 0: none
    std::optional<PhotoLoader::FileLook> answer;
    bool local = false; // with the answer: its folder is on this machine
    quint64 device = 0; // and on this device
    std::function<void()> beforeLook;
};

PathProbe::PathProbe(int waitMs, QObject* parent)
    : QObject(parent), state_(std::make_shared<State>()), waitMs_(waitMs),
      watch_(new QTimer(this)) {
    watch_->setInterval(100);
    connect(watch_, &QTimer::timeout, this, [this] {
        if (hanging())
            return;
        watch_->stop();
        emit answered();
    });
    thread_ = std::thread([s = state_] {
        std::unique_lock lock(s->mutex);
        for (;;) {
            s->changed.wait(lock, [&] { return s->quit || s->asked; });
            if (s->quit)
                return;
            s->asked = false;
            const QString file = s->file;
            const QString folder = s->folder;
            const quint64 serial = s->serial;
            const QString where = s->where;
            const std::function<void()> before = s->beforeLook;
            lock.unlock();
            if (before)
                before();
            const bool local = !before && onThisMachine(where);
            const quint64 device = local ? deviceOf(where) : 0;
            PhotoLoader::FileLook look = PhotoLoader::lookAt(file, folder);
            lock.lock();
            s->busy = false;
            if (s->waiting == serial) {
                s->local = local;
                s->device = device;
                s->answer = std::move(look);
                s->changed.notify_all();
            }
        }
    });
}

PathProbe::~PathProbe() {
    bool busy = false;
    {
        const std::lock_guard lock(state_->mutex);
        state_->quit = true;
        busy = state_->busy;
    }
    state_->changed.notify_all();
    // A look stuck on a dead share must not hold up the program's end; it ends on its own.
    if (busy)
        thread_.detach();
    else
        thread_.join();
}

std::optional<PhotoLoader::FileLook> PathProbe::look(const QString& file, const QString& folder) {
    const QString where = folder.isEmpty() ? QFileInfo(file).absolutePath() : folder;
    // A disk of this machine answers at once: no thread needed.
    if (where == localFolder_ && lookedAtDirectly(file, where, localDevice_))
        return PhotoLoader::lookAt(file, folder);
    std::unique_lock lock(state_->mutex);
    if (state_->busy) {
        watch_->start();
        return std::nullopt;
    }
    state_->file = file;
    state_->folder = folder;
    state_->where = where;
    state_->asked = true;
    state_->busy = true;
    ++threadLooks_;
    state_->waiting = ++state_->serial;
    state_->answer.reset();
    state_->changed.notify_all();
    const bool answered = state_->changed.wait_for(lock, std::chrono::milliseconds(waitMs_),
                                                   [&] { return state_->answer.has_value(); });
    state_->waiting = 0;
    if (!answered) {
        watch_->start();
        return std::nullopt;
    }
    std::optional<PhotoLoader::FileLook> look = std::move(state_->answer);
    state_->answer.reset();
    if (state_->local) {
        localFolder_ = where;
        localDevice_ = state_->device;
    }
    return look;
}

bool PathProbe::hanging() const {
    const std::lock_guard lock(state_->mutex);
    return state_->busy;
}

void PathProbe::setBeforeLook(std::function<void()> hook) {
    localFolder_.clear();
    const std::lock_guard lock(state_->mutex);
    state_->beforeLook = std::move(hook);
}
