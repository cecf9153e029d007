// Reads and decodes photos on a thread of its own, so that the window's thread shows a
// person's texts while the photo is being made. One decode runs at a time, and only the newest
// request waits behind it: in a flood, photos nobody will see are never decoded.
// The thread is a std::thread waiting on a condition variable, as PathProbe's is: a read hung
// on a share must be left behind when the worker goes, and a QThread must end before its
// object does.
#pragma once

#include "guardpost/photo/photoloader.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class PhotoWorker : public QObject {
public:
    using Done = std::function<void(const PhotoLoader::Result&)>;

    explicit PhotoWorker(QObject* parent = nullptr);
    // Gives up a running decode and waits for it to stop; a read still under way (a photo
    // on a share that stopped answering) is left behind to end on its own.
    ~PhotoWorker() override;

    // Decodes `job`; `done` then runs on this object's thread with the result. When the next
    // request comes, one still waiting is dropped and one being decoded is given up: their
    // `done` never runs, so a huge photo nobody waits for holds up no other.
    void start(const PhotoLoader::Job& job, Done done);
    // Requests not yet answered on this object's thread: a given-up one counts until its
    // answer comes back, although its `done` does not run; 0 once the worker is idle.
    int outstanding() const { return outstanding_; }

    // Run on the worker's thread for each request taken up: setBeforeRead's hook before its
    // file is read, setDuringDecode's once the file is read, before its decode, with the flag
    // that gives the decode up. Tests hold a read or a decode there.
    void setBeforeRead(std::function<void()> hook);
    void setDuringDecode(std::function<void(const std::atomic<bool>& cancelled)> hook);

private:
    struct State;
    std::shared_ptr<State> state_; // shared with the thread, which may outlive a hung read
    int outstanding_ = 0;          // on this object's thread only
    std::thread thread_;
};
