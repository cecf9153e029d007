// Reads and decodes photos on a thread of its own, so that the window's thread shows a
// person's texts while the photo is being made. One decode runs at a time, and only the newest
// request waits behind it: in a flood, photos nobody will see are never decoded.
#pragma once

#include "guardpost/photo/photoloader.h"

#include <QMutex>
#include <QObject>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThread;

class PhotoWorker : public QObject {
public:
    using Done = std::function<void(const PhotoLoader::Result&)>;

    explicit PhotoWorker(QObject* parent = nullptr);
    ~PhotoWorker() override; // waits for a decode that runs

    // Decodes `job`; `done` then runs on this object's thread with the result. When the next
    // request comes, one still waiting is dropped and one being decoded is given up: their
    // `done` never runs, so a huge photo nobody waits for holds up no other.
    void start(const PhotoLoader::Job& job, Done done);
    // Requests whose `done` has not run yet (and will).
    int outstanding() const { return outstanding_; }

    // Runs on the worker's thread before each decode; tests hold a decode there.
    void setBeforeDecode(std::function<void()> hook);

private:
    struct Request {
        PhotoLoader::Job job;
        Done done;
    };
    void run();

    QMutex mutex_;
    QWaitCondition wake_;
    std::optional<Request> waiting_;
    std::function<void()> beforeDecode_;
    bool stopping_ = false;
    bool running_ = false;
    std::atomic<bool> cancel_{false}; // the running decode is no longer wanted
    int outstanding_ = 0;             // on this object's thread only
    std::unique_ptr<QThread> thread_;
};
