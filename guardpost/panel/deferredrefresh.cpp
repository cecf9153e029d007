#include "guardpost/panel/deferredrefresh.h"

#include "common/apperror.h"

DeferredRefresh::DeferredRefresh(std::function<void()> catchUp, QObject* parent)
    : QObject(parent), catchUp_(std::move(catchUp)) {}

bool DeferredRefresh::putOff() {
    if (!deferred_)
        return false;
    if (!queued_) {
        queued_ = true;
        // Posted events come before the repaint, so nothing stale is ever painted.
        QMetaObject::invokeMethod(
            this, [this] { guarded([this] { run(); }); }, Qt::QueuedConnection);
    }
    return true;
}

void DeferredRefresh::run() {
    queued_ = false;
    // What the catch-up changes is shown at once; the records still waiting defer again after.
    const bool deferred = std::exchange(deferred_, false);
    catchUp_();
    deferred_ = deferred;
}
