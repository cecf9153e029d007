// The Access engine's swap: an ended reading's files put in place of the old ones on the
// window's connection, the old ones let go.
#include "guardpost/db/jetengine.h"

#include "guardpost/db/jetsqlite.h"

#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>

using namespace jetsqlite;

void JetEngine::takeUp() {
    readingDone_.get();
    ++stats_.readingsEnded;
    const std::shared_ptr<Reading> r = std::move(reading_);
    watch_.setInterval(LookIntervalMs);
    swapIn(*r);
    // From the event loop: a waiter may open views, and this may be inside one's open.
    if (!waiters_.isEmpty())
        QTimer::singleShot(0, &watch_, [this] { runWaiters(); });
}

void JetEngine::swapIn(Reading& r) {
    QElapsedTimer held;
    held.start();
    stats_.fileLooks += r.attempts;
    stats_.retries += r.retries;
    sqlite3* db = nullptr;
    try {
        if (!r.problem.isEmpty())
            throw Failure{r.problem};
        db = handleOf(connection_);
        // A pick's file was attached after this reading's: it goes first, or its rows would
        // stand for all the cardholders.
        if (!dropPick())
            throw Failure{QString::fromUtf8(sqlite3_errmsg(db)), false};
        execSql(db, "PRAGMA query_only = 0");
        // The window's connection learns what the filling ones made.
        for (const Stage& stage : r.stages) {
            if (!stage.tables.isEmpty())
                execSql(db, QStringLiteral("SELECT count(*) FROM %1.sqlite_master")
                                .arg(stage.schema)
                                .toUtf8()
                                .constData());
        }
        // The old rows let go: a file whose every table was read again goes whole.
        QStringList homes;
        for (int i : r.changed) {
            if (!tables_[i].home.isEmpty() && !homes.contains(tables_[i].home))
                homes << tables_[i].home;
        }
        for (const QString& home : homes) {
            bool whole = true;
            for (int j = 0; j < tables_.size(); ++j)
                whole = whole && (tables_[j].home != home || r.changed.contains(j));
            for (int i : r.changed) {
                if (tables_[i].home != home)
                    continue;
                if (!whole)
                    execSql(db, QStringLiteral("DROP TABLE %1.%2")
                                    .arg(home, tables_[i].name)
                                    .toUtf8()
                                    .constData());
                tables_[i].loaded = false;
            }
            if (whole) {
                execSql(db, QStringLiteral("DETACH %1").arg(home).toUtf8().constData());
                letGo(fillers_.take(home));
            }
            for (int i : r.changed) {
                if (tables_[i].home == home)
                    tables_[i].home.clear();
            }
        }
        execSql(db, "PRAGMA query_only = 1");
    } catch (const Failure& f) {
        if (db)
            sqlite3_exec(db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
        problem_ = r.problem.isEmpty() ? unreadable(path_, f.text) : r.problem;
        for (const Stage& stage : r.stages)
            detachFile(stage.schema);
        // Never read whole: a pick goes with the rest.
        dropPick();
        rememberFailure(r);
        return;
    }
    for (const Stage& stage : r.stages) {
        for (int i : stage.tables) {
            tables_[i].home = stage.schema;
            ++stats_.loads[tables_[i].name];
        }
        if (stage.tables.isEmpty())
            detachFile(stage.schema);
        else
            fillers_.insert(stage.schema, stage.filler);
    }
    for (int i = 0; i < tables_.size(); ++i) {
        tables_[i].definitionPage = r.pages[i];
        if (!r.wanted[i])
            continue;
        tables_[i].signature = r.signatures[i];
        tables_[i].loaded = true;
    }
    catalogSignature_ = r.catalog;
    catalogKnown_ = true;
    seen_ = r.before;
    seenIsRacy_ = r.racy;
    problem_.clear();
    failed_ = false;
    told_ = false;
    if (!r.changed.isEmpty()) {
        stats_.lastLoadNs = r.ns;
        stats_.lastHeldNs = heldNs_ + held.nsecsElapsed();
    }
}

bool JetEngine::detachFile(const QString& schema) {
    sqlite3* db = handleOf(connection_);
    sqlite3_exec(db, "PRAGMA query_only = 0", nullptr, nullptr, nullptr);
    const bool gone = sqlite3_exec(db, QStringLiteral("DETACH %1").arg(schema).toUtf8().constData(),
                                   nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_exec(db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    return gone;
}

void JetEngine::letGo(std::shared_ptr<sqlite3> filler) {
    // Freeing a large file's pages takes tens of milliseconds.
    closing_.erase(std::remove_if(closing_.begin(), closing_.end(),
                                  [](const std::future<void>& f) { return ended(f); }),
                   closing_.end());
    Copy::sweep();
    if (filler)
        closing_.push_back(
            std::async(std::launch::async, [f = std::move(filler)]() mutable { f.reset(); }));
}
