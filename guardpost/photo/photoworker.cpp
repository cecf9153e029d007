#include "guardpost/photo/photoworker.h"

#include <QMetaObject>

#include <condition_variable>
#include <mutex>
#include <optional>

struct PhotoWorker::State {
    struct Request {
        PhotoLoader::Job job;
        Done done;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<Request> waiting;
    std::function<void()> beforeRead;
    std::function<void(const std::atomic<bool>&)> duringDecode;
    PhotoWorker* owner = nullptr; // cleared when the worker goes: nothing is posted to it then
    bool running = false;
    bool reading = false;
    std::atomic<bool> cancel{false}; // the running decode is no longer wanted

    void run();
};

PhotoWorker::PhotoWorker(QObject* parent) : QObject(parent), state_(std::make_shared<State>()) {
    state_->owner = this;
    thread_ = std::thread([s = state_] { s->run(); });
}

PhotoWorker::~PhotoWorker() {
    bool reading = false;
    {
        const std::lock_guard lock(state_->mutex);
        state_->owner = nullptr;
        state_->waiting.reset();
        state_->cancel = true;
        reading = state_->reading;
    }
    state_->wake.notify_all();
    // A decode stops at once when cancelled; a read blocked on a dead share would hold the
    // program's end for the network's timeout.
    if (reading)
        thread_.detach();
    else
        thread_.join();
    // Results posted before are deleted with this object, unrun.
}

void PhotoWorker::start(const PhotoLoader::Job& job, Done done) {
    const std::lock_guard lock(state_->mutex);
    if (!state_->waiting)
        ++outstanding_;
    state_->waiting = State::Request{job, std::move(done)};
    if (state_->running)
        state_->cancel = true;
    state_->wake.notify_one();
}

void PhotoWorker::setBeforeRead(std::function<void()> hook) {
    const std::lock_guard lock(state_->mutex);
    state_->beforeRead = std::move(hook);
}

void PhotoWorker::setDuringDecode(std::function<void(const std::atomic<bool>&)> hook) {
    const std::lock_guard lock(state_->mutex);
    state_->duringDecode = std::move(hook);
}

void PhotoWorker::State::run() {
    std::unique_lock lock(mutex);
    while (true) {
        wake.wait(lock, [&] { return waiting || !owner; });
        if (!owner)
            return;
        Request request = std::move(*waiting);
        waiting.reset();
        running = true;
        reading = true;
        cancel = false;
        const std::function<void()> before = beforeRead;
        const std::function<void(const std::atomic<bool>&)> during = duringDecode;
        lock.unlock();
        if (before)
            before();
        PhotoLoader::Result result;
        QByteArray bytes;
        const bool read = PhotoLoader::read(request.job, result, bytes);
        lock.lock();
        reading = false;
        if (!owner)
            return;
        lock.unlock();
        if (read) {
            if (during)
                during(cancel);
            PhotoLoader::decodeRead(bytes, result, &cancel);
        }
        // A request that came meanwhile may not have stopped a decode near its end.
        const bool wanted = !result.cancelled && !cancel;
        lock.lock();
        running = false;
        if (!owner)
            return;
        PhotoWorker* to = owner;
        QMetaObject::invokeMethod(
            to,
            [to, wanted, done = std::move(request.done), result = std::move(result)] {
                --to->outstanding_;
                if (wanted)
                    done(result);
            },
            Qt::QueuedConnection);
    }
}
