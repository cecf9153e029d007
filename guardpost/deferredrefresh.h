// While deferred, what reaches the panel is held and brought to the screen once the running
// handler is done, and only as it stands then: for records that others already wait behind,
// whose display would be replaced before anything is painted.
#pragma once

#include <QObject>
#include <functional>

class DeferredRefresh : public QObject {
public:
    // `catchUp` shows what stands now; `cardholderMoved` tells whether the cardholder moved
    // while held.
    DeferredRefresh(std::function<void(bool cardholderMoved)> catchUp, QObject* parent);

    void setDeferred(bool deferred) { deferred_ = deferred; }
    // Whether a change must wait: then the catch-up is queued.
    bool hold();
    // The same for the cardholder, which the catch-up then shows again; a cardholder shown at
    // once is no longer waiting.
    bool holdCardholder();

private:
    void queue();
    void run();

    std::function<void(bool)> catchUp_;
    bool deferred_ = false;
    bool queued_ = false;
    bool cardholderStale_ = false;
};
