/*
 * Passes photo decodes to one worker thread through a single mutex-guarded slot. start() fills the
 * slot and wakes run(), which empties it and decodes unlocked. The result is posted back, so
 * callbacks need the object's thread to run an event loop.
 */
#include "guardpost/photo/photoworker.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

PhotoWorker::PhotoWorker(QObject* parent) : QObject(parent) {
    thread_.reset(QThread::create([this] { run(); }));
    thread_->setObjectName(QStringLiteral("photo decoder"));
    thread_->start();
}

PhotoWorker::~PhotoWorker() {
    {
        QMutexLocker lock(&mutex_);
        stopping_ = true;
        waiting_.reset();
        wake_.wakeAll();
    }
    // Results posted before the thread ended are deleted with this object, unrun.
    thread_->wait();
}

void PhotoWorker::start(const PhotoLoader::Job& job, Done done) {
    QMutexLocker lock(&mutex_);
    // A replaced request hands over its count: with one decoding and one waiting, a third start()
    // leaves it at 2.
    if (!waiting_)
        ++outstanding_;
    waiting_ = Request{job, std::move(done)};
    if (running_)
        cancel_ = true;
    wake_.wakeOne();
}

void PhotoWorker::setBeforeDecode(std::function<void()> hook) {
    QMutexLocker lock(&mutex_);
    beforeDecode_ = std::move(hook);
}

void PhotoWorker::run() {
    QMutexLocker lock(&mutex_);
    while (true) {
        // A wake sent during a decode is not kept, so the slot is checked before waiting.
        while (!waiting_ && !stopping_)
            wake_.wait(&mutex_);
        if (stopping_)
            return;
        Request request = std::move(*waiting_);
        waiting_.reset();
        running_ = true;
        // A cancel left from the previous decode must not stop this one.
        cancel_ = false;
        const std::function<void()> hook = beforeDecode_;
        lock.unlock();
        if (hook)
            hook();
        PhotoLoader::Result result = PhotoLoader::decode(request.job, &cancel_);
        // A request that came meanwhile may not have stopped a decode near its end.
        const bool wanted = !result.cancelled && !cancel_;
        // Posted even when unwanted, as a given-up decode must still lower the count.
        QMetaObject::invokeMethod(
            this,
            [this, wanted, done = std::move(request.done), result = std::move(result)] {
                --outstanding_;
                if (wanted)
                    done(result);
            },
            Qt::QueuedConnection);
        lock.relock();
        running_ = false;
    }
}
