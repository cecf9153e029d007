// A worker's thread held at one point until the test lets it go, as a share that stops
// answering or a long reading would hold it. The thread sleeps until then; nothing polls.
#pragma once

#include <condition_variable>
#include <mutex>

class Gate {
public:
    // On the worker's thread: waits here until open().
    void pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        reached_ = true;
        opened_.wait(lock, [this] { return open_; });
        left_ = true;
    }
    void open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    bool reached() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return reached_;
    }
    bool left() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return left_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    bool reached_ = false;
    bool left_ = false;
};
