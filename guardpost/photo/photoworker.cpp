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
    if (!waiting_)
        ++outstanding_;
    waiting_ = Request{job, std::move(done)};
    wake_.wakeOne();
}

void PhotoWorker::setBeforeDecode(std::function<void()> hook) {
    QMutexLocker lock(&mutex_);
    beforeDecode_ = std::move(hook);
}

void PhotoWorker::run() {
    QMutexLocker lock(&mutex_);
    while (true) {
        while (!waiting_ && !stopping_)
            wake_.wait(&mutex_);
        if (stopping_)
            return;
        Request request = std::move(*waiting_);
        waiting_.reset();
        const std::function<void()> hook = beforeDecode_;
        lock.unlock();
        if (hook)
            hook();
        PhotoLoader::Result result = PhotoLoader::decode(request.job);
        QMetaObject::invokeMethod(
            this,
            [this, done = std::move(request.done), result = std::move(result)] {
                --outstanding_;
                done(result);
            },
            Qt::QueuedConnection);
        lock.relock();
    }
}
