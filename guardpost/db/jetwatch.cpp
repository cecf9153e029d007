// The Access engine's watch: the file looked at on a thread of its own at every step, and a
// reading begun when a table changed.
#include "guardpost/db/jetengine.h"

#include "common/apperror.h"
#include "guardpost/db/jetsqlite.h"
#include "jet/jetfile.h"

#include <QElapsedTimer>

#include <thread>

using namespace jetsqlite;

void JetEngine::poll() {
    ++stats_.polls;
    if (readingDone_.valid()) {
        if (!ended(readingDone_)) {
            // A pick before the rest: its waiters wait for no more.
            if (!pickIn_ && pick_ && picking_.valid() && ended(picking_)) {
                takeUpPick();
                if (!waiters_.isEmpty())
                    QTimer::singleShot(0, &watch_, [this] { runWaiters(); });
            }
            return;
        }
        // Swapped once the window's own statements are done, at a later step.
        try {
            if (anyRunning(handleOf(connection_)))
                return;
        } catch (const Failure&) {
            // The swap reports it.
        }
        takeUp();
        return;
    }
    if (look_.valid()) {
        // A look that hangs is waited for by nobody, and no other begins meanwhile.
        if (!ended(look_))
            return;
        const Look look = look_.get();
        watch_.setInterval(LookIntervalMs);
        if (look.unchanged)
            return;
        ++stats_.fileLooks;
        ++stats_.looksDone;
        stats_.lastLookNs = look.ns;
        bool same = look.ok && catalogKnown_ && look.catalog == catalogSignature_ &&
                    look.signatures.size() == tables_.size();
        for (int i = 0; same && i < tables_.size(); ++i)
            same = tables_[i].loaded && look.signatures[i] == tables_[i].signature;
        if (same) {
            // Back as the copy has it, after a failure or not.
            seen_ = look.id;
            seenIsRacy_ = look.id.racy();
            failed_ = false;
            problem_.clear();
            told_ = false;
            return;
        }
        // Changed, or not readable as it is: read again on a thread of its own.
        startReading();
        return;
    }
    bool force = seenIsRacy_;
    if (failed_) {
        // A file that failed while being written is read once more when that has ended: the
        // last write may have kept its time stamp.
        force = failedRacy_ && !failedId_.racy();
        if (force)
            failedRacy_ = false;
    }
    beginLook(failed_ ? failedId_ : seen_, force);
}

void JetEngine::beginLook(const FileId& known, bool force) {
    QVector<quint32> pages;
    for (const Table& t : tables_)
        pages << t.definitionPage;
    auto answer = std::make_shared<std::promise<Look>>();
    try {
        std::thread([answer, path = path_, pages, known, force, before = beforeLook_] {
            if (before)
                before();
            answer->set_value(lookAt(path, pages, known, force));
        }).detach();
    } catch (const std::system_error&) {
        return; // no thread to be had: the next step tries again
    }
    look_ = answer->get_future();
    // Its end is taken up soon, not at the next look.
    watch_.setInterval(10);
}

JetEngine::Look JetEngine::lookAt(const QString& path, const QVector<quint32>& pages,
                                  const FileId& known, bool force) {
    Look look;
    QElapsedTimer t;
    t.start();
    look.id = FileId::of(path);
    if (look.id == known && !force) {
        look.unchanged = true;
        return look;
    }
    try {
        jetfile::PageReader reader(path);
        look.catalog = reader.tableSignature(CatalogPage);
        for (const quint32 page : pages)
            look.signatures << reader.tableSignature(page);
        look.ok = true;
    } catch (const AppError&) {
    }
    look.ns = t.nsecsElapsed();
    return look;
}
