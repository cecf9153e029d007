/*
 * Collapses held changes into one queued catch-up: hold() answers whether to wait and queues at
 * most one run(), which reports whether a cardholder change was among them.
 */
#include "guardpost/deferredrefresh.h"

#include "common/apperror.h"

DeferredRefresh::DeferredRefresh(std::function<void(bool)> catchUp, QObject* parent)
    : QObject(parent), catchUp_(std::move(catchUp)) {}

bool DeferredRefresh::hold() {
    if (deferred_)
        queue();
    return deferred_;
}

bool DeferredRefresh::holdCardholder() {
    cardholderStale_ = deferred_;
    return hold();
}

void DeferredRefresh::queue() {
    if (queued_)
        return;
    queued_ = true;
    // Posted events come before the repaint, so nothing stale is ever painted.
    QMetaObject::invokeMethod(
        this, [this] { guarded([this] { run(); }); }, Qt::QueuedConnection);
}

void DeferredRefresh::run() {
    queued_ = false;
    // Deferral is off while catchUp_ runs, so a hold() made inside it answers false instead of
    // queueing again; the earlier setting then returns.
    const bool deferred = std::exchange(deferred_, false);
    catchUp_(std::exchange(cardholderStale_, false));
    deferred_ = deferred;
}
