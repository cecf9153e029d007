// The Access file as the server keeps it: what it costs the guard post to check it for
// changes, and how soon a change reaches the screen.
#include "bench/guardrig.h"
#include "bench/install.h"
#include "bench/sections.h"
#include "common/apperror.h"
#include "guardpost/Event.h"
#include "guardpost/db/database.h"
#include "guardpost/db/jetengine.h"
#include "guardpost/db/views.h"
#include "guardpost/panel/cardholderpanel.h"
#include "guardpost/panel/photopicture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>

namespace bench {

namespace {

// The cardholder withdrawn or restored in the twin the Access file is written from.
void setWithdrawn(const Installation& inst, const QString& card, bool withdrawn) {
    const QString name = QStringLiteral("bench-withdraw");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(inst.twin);
        QSqlQuery q(db);
        if (!db.open() || !q.prepare(QStringLiteral("UPDATE Ankets SET Deleted=? WHERE Card=?")))
            throw AppError(db.lastError().text());
        q.addBindValue(withdrawn ? 1 : 0);
        q.addBindValue(card);
        if (!q.exec())
            throw AppError(q.lastError().text());
    }
    QSqlDatabase::removeDatabase(name);
}

void makeOld(const QString& path) {
    QFile f(path);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                      QFileDevice::FileModificationTime);
}

// Runs the event loop for a moment, as the window does between card events. Gives how long
// past the moment the loop was held (by work on the window's thread), in µs.
double pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    const qint64 t0 = nowNs();
    loop.exec();
    return std::max(0.0, double(nowNs() - t0) / 1000.0 - ms * 1000.0);
}

} // namespace

int jetCheckSection(const Settings& s, const Installation& inst) {
    const int logRows = 20000;
    writeAccessFile(inst, logRows, false);
    makeOld(inst.database);

    DatabaseConfig config;
    config.name = inst.database;
    const qint64 openStart = nowNs();
    std::unique_ptr<Database> db = Database::open(config);
    const double openUs = double(nowNs() - openStart) / 1000.0;
    auto views = std::make_unique<Views>(*db);
    JetEngine& jet = *db->jet();
    const QString card = inst.photoCards.value(0);
    auto event = [&] {
        views->cardholder.close();
        views->cardholder.setCard(card);
        views->cardholder.open();
        return views->cardholder.rowCount();
    };
    // The first event waits for the cardholders' first reading, which began at the opening.
    event();
    const double readyUs = double(nowNs() - openStart) / 1000.0;

    const Stats atEvent = timeRuns(s.quick ? 1000 : 100000, [&](int) { jet.refresh(); });
    const Stats unchanged = timeRuns(s.quick ? 1000 : 100000, [&](int) { jet.poll(); });

    // The server logs events all day: the file changes, the cardholders do not.
    Stats looks;
    const int rounds = s.quick ? 3 : 10;
    const QHash<QString, int> loadsBefore = jet.stats().loads;
    for (int round = 1; round <= rounds; ++round) {
        writeAccessFile(inst, logRows + 50 * round, true);
        const int before = jet.stats().looksDone;
        const qint64 t0 = nowNs();
        while (jet.stats().looksDone == before) {
            if (nowNs() - t0 > 10'000'000'000)
                throw AppError(QStringLiteral("the change was not looked at"));
            pause(5);
        }
        looks.add(double(jet.stats().lastLookNs) / 1000.0);
    }
    const bool reread = jet.stats().loads != loadsBefore;

    // The sections after this one find the installation as it was.
    const auto restore = qScopeGuard([&] { setWithdrawn(inst, card, false); });
    const double openedMs = openUs, readyMs = readyUs;
    const qint64 fileBytes = QFile(inst.database).size();
    // The window's own engine alone reads the file from here on.
    views.reset();
    db.reset();

    // A cardholder withdrawn or restored in the file, on the real window: a card event for
    // that card every 20 ms until a repaint of the window shows the change, its end the X
    // server holding those pixels, as for the other on-screen figures.
    GuardRig rig(inst);
    TFormEvent& window = rig.window();
    JetEngine& engine = *rig.database().jet();
    auto* unknown = window.panel().findChild<QLabel*>(QStringLiteral("UnknownCard"));
    PhotoPicture* picture = window.panel().picture();
    Stats seen, fromStart, reload, share, stall, writing;
    resetPeakMemory();
    const double rssBefore = vmRssMb();
    const int device = inst.devices.value(0);
    int second = 0;
    for (int round = 0; round < rounds; ++round) {
        const bool withdraw = round % 2 == 0;
        setWithdrawn(inst, card, withdraw);
        pause(int(s.quick ? 100 : 300 + round * 37 % 200));
        const qint64 written = nowNs();
        writeAccessFile(inst, logRows + 50 * rounds, true);
        const qint64 t0 = nowNs();
        writing.add(double(t0 - written) / 1000.0);
        qint64 shownAt = 0;
        rig.onWindowPaint = [&](qint64 heldNs) {
            const bool withdrawnShown =
                unknown && unknown->isVisible() && unknown->text().contains(card) &&
                window.panel().field(QStringLiteral("Name1"))->text().isEmpty();
            const bool restoredShown =
                !window.panel().field(QStringLiteral("Name1"))->text().isEmpty() &&
                picture->hasImage() && !window.panel().awaitsPhoto();
            if (!shownAt && (withdraw ? withdrawnShown : restoredShown))
                shownAt = heldNs;
        };
        double held = 0;
        while (!shownAt) {
            if (nowNs() - t0 > 20'000'000'000)
                throw AppError(QStringLiteral("the window does not show the change"));
            rig.send(eventRecord(device, card, "Ok", ++second) + '#');
            held = std::max(held, pause(20));
        }
        rig.onWindowPaint = {};
        seen.add(double(shownAt - t0) / 1000.0);
        fromStart.add(double(shownAt - written) / 1000.0);
        stall.add(held);
        reload.add(double(engine.stats().lastLoadNs) / 1000.0);
        share.add(double(engine.stats().lastHeldNs) / 1000.0);
        // The next round begins from a window at rest.
        pause(200);
    }
    const double peak = vmHwmMb();
    const QString copy = copyWhere();

    emitRow({QStringLiteral("Access file: one change check when nothing changed (the watch, "
                            "twice a second)"),
             QStringLiteral("median %1 µs, p99 %2 µs")
                 .arg(unchanged.median(), 0, 'f', 2)
                 .arg(unchanged.p99(), 0, 'f', 2),
             QStringLiteral("at a card event: %1 µs").arg(atEvent.median(), 0, 'f', 3),
             {},
             QStringLiteral("almost nothing")});
    emitRow(
        {QStringLiteral("Access file: one look when only the event log changed (every "
                        "table's pages, %1 MB file; on a thread of its own), at most every %2 ms")
             .arg(double(fileBytes) / 1e6, 0, 'f', 0)
             .arg(JetEngine::LookIntervalMs),
         QStringLiteral("median %1, max %2").arg(ms(looks.median()), ms(looks.percentile(100))),
         {},
         {},
         reread ? QStringLiteral("cardholders read again!")
                : QStringLiteral("cardholders not read again")});
    emitRow(
        {QStringLiteral("Access file: a cardholder withdrawn or restored in place → the next "
                        "card event's pixels on the X server show it (the real window; events "
                        "every 20 ms; from the end of the file's write, which took %1 here, the "
                        "whole file written anew in place)")
             .arg(ms(writing.median(), 0)),
         QStringLiteral("median %1, max %2; from the write's start median %3, max %4")
             .arg(ms(seen.median(), 0), ms(seen.percentile(100), 0), ms(fromStart.median(), 0),
                  ms(fromStart.percentile(100), 0)),
         QStringLiteral("of it reading %1 cardholders again: %2, of that on the window's "
                        "thread %3; the window's thread held for at most %4 (median of the "
                        "rounds; max %5); the window's process %6 MB, at its peak %7 MB; %8")
             .arg(inst.cardholders)
             .arg(ms(reload.median(), 0), ms(share.median(), 1), ms(stall.median(), 1),
                  ms(stall.percentile(100), 1))
             .arg(rssBefore, 0, 'f', 1)
             .arg(peak, 0, 'f', 1)
             .arg(copy),
         {},
         aim(QStringLiteral("< 2000 ms"), seen.percentile(100) < 2e6)});
    emitRow({QStringLiteral("Access file: opening (the small tables read; the cardholders on the "
                            "reading thread) → the first cardholder found"),
             QStringLiteral("opened in %1, cardholders in the copy after %2")
                 .arg(ms(openedMs, 0), ms(readyMs, 0)),
             {},
             {},
             {}});
    return 0;
}

} // namespace bench
