// The Access engine's pick: the cardholders a match gives, copied out of the file before their
// whole first reading has ended.
#include "guardpost/db/jetengine.h"

#include "common/apperror.h"
#include "guardpost/db/jetcopier.h"
#include "guardpost/db/jetsqlite.h"

#include <sqlite3.h>

#include <thread>

using namespace jetsqlite;

bool JetEngine::picked(const Match& match) const {
    if (!pick_ || !(pick_->match == match) || !picking_.valid())
        return false;
    return pickIn_ || (ended(picking_) && pick_->ok);
}

void JetEngine::beginPick(const Match& match) {
    if (pick_ && pick_->match == match)
        return; // picking, or picked
    if (picking_.valid() && !ended(picking_))
        return; // one at a time: the waiters begin the next once it has ended
    bool unread = false;
    for (const Table& t : tables_)
        unread = unread || (t.apart && !t.loaded);
    if (!unread || !readingDone_.valid() || !problem_.isEmpty() || !dropPick())
        return;
    auto p = std::make_shared<Pick>();
    p->match = match;
    p->path = path_;
    p->password = password_;
    for (const Table& t : tables_) {
        if (t.apart)
            p->table = t;
    }
    p->stop = stop_;
    p->duringLoad = duringLoad_;
    try {
        p->stage.emplace(attachStage());
    } catch (const Failure&) {
        return; // the whole reading serves
    }
    auto done = std::make_shared<std::promise<void>>();
    try {
        std::thread([p, done] {
            pick(*p);
            done->set_value();
        }).detach();
    } catch (const std::system_error&) {
        detachFile(p->stage->schema);
        return;
    }
    pick_ = p;
    picking_ = done->get_future();
    pickIn_ = false;
    // Its end is taken up soon.
    watch_.setInterval(10);
}

void JetEngine::pick(Pick& p) {
    try {
        const FileId before = FileId::of(p.path);
        if (!before.regular)
            return;
        TableCopier copier(p.path);
        checkPassword(copier.header().password, p.password);
        // A file written long ago that keeps its status stood still. For a newer one (the
        // server writes its event log into it all day) the pages the rows came from, and the
        // table's definition and map, must hold after the pick what they held when read; and
        // a pick that found nothing proves nothing: the whole reading decides then.
        const bool settled = !before.racy();
        if (!settled)
            copier.notePages();
        sqlite3* db = p.stage->filler.get();
        execSql(db, "BEGIN");
        unsigned rows = 0;
        try {
            rows = copier.load(p.table, db, *p.stop, p.duringLoad, &p.match);
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        const FileId after = FileId::of(p.path);
        const bool still = settled
                               ? after == before
                               : after.sameFile(before) && rows > 0 && copier.notedPagesUnchanged();
        execSql(db, still ? "COMMIT" : "ROLLBACK");
        p.ok = still;
    } catch (const Failure&) {
    } catch (const AppError&) {
    } catch (const std::exception&) {
    }
}

void JetEngine::takeUpPick() {
    if (pickIn_ || !pick_ || !picking_.valid() || !ended(picking_) || !pick_->ok)
        return;
    try {
        // The window's connection learns what the filling one made.
        execSql(handleOf(connection_), QStringLiteral("SELECT count(*) FROM %1.sqlite_master")
                                           .arg(pick_->stage->schema)
                                           .toUtf8()
                                           .constData());
    } catch (const Failure&) {
        return; // the whole reading serves
    }
    pickIn_ = true;
    ++stats_.picks;
}

bool JetEngine::dropPick() {
    if (!pick_)
        return true;
    if (!detachFile(pick_->stage->schema))
        return false;
    // A pick still running ends on its own thread, into a file nobody sees.
    pick_.reset();
    pickIn_ = false;
    return true;
}
