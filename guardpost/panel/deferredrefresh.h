// While deferred, what reaches the panel is put off and brought to the screen once the running
// handler is done, and only as it stands then: for records that others already wait behind,
// whose display would be replaced before anything is painted. The window owns the one
// deferral; the person's lookup and the panel share it, so the catch-up runs them in order.
#pragma once

#include <QObject>
#include <functional>

class DeferredRefresh : public QObject {
public:
    // `catchUp` shows what stands now.
    DeferredRefresh(std::function<void()> catchUp, QObject* parent);

    void setDeferred(bool deferred) { deferred_ = deferred; }
    bool deferred() const { return deferred_; }
    // While deferred, queues the catch-up (once) and returns true: the caller shows nothing
    // now. Otherwise returns false and the caller shows its change at once.
    bool putOff();

private:
    void run();

    std::function<void()> catchUp_;
    bool deferred_ = false;
    bool queued_ = false;
};
