#include "guardpost/photo/pathprobe.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

constexpr int SpinUs = 300;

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
    quint64 serial = 0;  // of the last look asked for
    quint64 waiting = 0; // the look the window still waits for; 0: none
    std::optional<PhotoLoader::FileLook> answer;
    std::atomic<bool> ready = false; // an answer is there: the window need not sleep for it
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
            const std::function<void()> before = s->beforeLook;
            lock.unlock();
            if (before)
                before();
            PhotoLoader::FileLook look = PhotoLoader::lookAt(file, folder);
            lock.lock();
            s->busy = false;
            if (s->waiting == serial) {
                s->answer = std::move(look);
                s->ready = true;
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
    std::unique_lock lock(state_->mutex);
    if (state_->busy) {
        watch_->start();
        return std::nullopt;
    }
    state_->file = file;
    state_->folder = folder;
    state_->asked = true;
    state_->busy = true;
    state_->waiting = ++state_->serial;
    state_->answer.reset();
    state_->ready = false;
    lock.unlock();
    state_->changed.notify_all();
    // A local file answers within microseconds: spun for, rather than woken up for.
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::milliseconds(waitMs_);
    while (!state_->ready.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() - start < std::chrono::microseconds(SpinUs))
        std::this_thread::yield();
    lock.lock();
    const bool answered =
        state_->changed.wait_until(lock, until, [&] { return state_->answer.has_value(); });
    state_->waiting = 0;
    if (!answered) {
        watch_->start();
        return std::nullopt;
    }
    std::optional<PhotoLoader::FileLook> look = std::move(state_->answer);
    state_->answer.reset();
    return look;
}

bool PathProbe::hanging() const {
    const std::lock_guard lock(state_->mutex);
    return state_->busy;
}

void PathProbe::setBeforeLook(std::function<void()> hook) {
    const std::lock_guard lock(state_->mutex);
    state_->beforeLook = std::move(hook);
}
