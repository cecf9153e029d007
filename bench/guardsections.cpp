// The guard post as a guard sees it: a record arriving and the panel showing the person, a
// burst of records, and a whole shift of them.
#include "bench/guardrig.h"
#include "bench/sections.h"
#include "bench/xdisplay.h"
#include "common/apperror.h"
#include "guardpost/Event.h"
#include "guardpost/db/database.h"
#include "guardpost/db/jetengine.h"
#include "guardpost/db/views.h"
#include "guardpost/panel/cardholderpanel.h"
#include "guardpost/photo/photoloader.h"
#include "guardpost/strip/recentevents.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <algorithm>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace bench {

namespace {

QTextStream err(stderr);

// bounded(5) gives 0 to 4, so about one record in five is a "No". Each call takes one number from
// the generator, so adding or dropping a call changes the cards and devices picked afterwards.
const char* statusFor(QRandomGenerator& random) {
    return random.bounded(5) == 0 ? "No" : "Ok";
}

// The card is set between close() and open(), so that the open runs with it.
void reopen(View& holder, const QString& card) {
    holder.close();
    holder.setCard(card);
    holder.open();
    holder.first();
}

QString medianP99(const Stats& s) {
    return QStringLiteral("median %1, p99 %2").arg(ms(s.median()), ms(s.p99()));
}

// Compares like with like: median over median, then p99 over p99. The floor must hold samples that
// are not zero.
QString ratios(const Stats& measured, const Stats& floor) {
    return QStringLiteral("%1 / %2").arg(times(measured.median() / floor.median()),
                                         times(measured.p99() / floor.p99()));
}

// How far the window was when it had handled the record (texts set, a decode begun), and how
// many repaints it took until its end: the floors paint once.
QString withRepaints(const Stats& repaints, const Stats& handled) {
    return QStringLiteral("; record handled after a median %1; the window's repaints a record: "
                          "median %2, at most %3")
        .arg(ms(handled.median()))
        .arg(repaints.median(), 0, 'f', 0)
        .arg(repaints.percentile(100), 0, 'f', 0);
}

bool within(const Stats& measured, const Stats& floor, double times) {
    return measured.median() <= times * floor.median() && measured.p99() <= times * floor.p99();
}

// Both floors of a figure: the bare program's, which the aim is judged on, and the bench's
// own, built of the guard post's parts.
QString bothFloors(const FloorStats& bare, const FloorStats& own, bool withDecode) {
    return QStringLiteral("bare program: %1; in the bench's process: %2")
        .arg(bare.text(withDecode), own.text(withDecode));
}

QString bothRatios(const Stats& measured, const FloorStats& bare, const FloorStats& own) {
    return QStringLiteral("%1 of bare; %2 in-process")
        .arg(ratios(measured, bare.total), ratios(measured, own.total));
}

// A floor's samples up to its paint.
Stats beforePaint(const FloorStats& f) {
    Stats s = f.total;
    for (size_t i = 0; i < s.values.size(); ++i)
        s.values[i] -= f.paint.values[i];
    return s;
}

// The door-paced part's people of the run `set`: each shown once, by the window or by one of
// the floors, and by nothing before.
struct PacedPeople {
    QStringList window, bare, own;
};

PacedPeople pacedPeople(const Installation& inst, int set, int each) {
    const qsizetype base = qsizetype(set) * PacedPeoplePerRecord * each;
    const qsizetype have = inst.pacedCards.size();
    if (have < base + PacedPeoplePerRecord * each)
        err << "event: the installation holds " << have << " unseen people, not "
            << base + PacedPeoplePerRecord * each << ": some are shown again\n";
    if (have == 0)
        throw AppError(QStringLiteral("the installation holds no people for the paced part"));
    PacedPeople p;
    for (int i = 0; i < each; ++i) {
        p.window << inst.pacedCards[(base + i) % have];
        p.bare << inst.pacedCards[(base + each + i) % have];
        p.own << inst.pacedCards[(base + 2 * each + i) % have];
    }
    return p;
}

// Drops a file's pages from the system's file cache: not read since the machine started.
void forgetCached(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// The paced part's photo files (d<index>.jpg, by their place among the unseen people) and an
// SQLite database file, out of the system's file cache. An Access file's copy was written at
// the window's start and stays.
void forgetCachedFiles(const Installation& inst, const PacedPeople& people) {
    const QString folder = QDir(inst.folder).filePath(QStringLiteral("FOTO"));
    for (const QStringList* group : {&people.window, &people.bare, &people.own}) {
        for (const QString& card : *group) {
            const qsizetype index = inst.pacedCards.indexOf(card);
            forgetCached(QDir(folder).filePath(
                QStringLiteral("d%1.jpg").arg(index, 5, 10, QLatin1Char('0'))));
        }
    }
    if (inst.twin.isEmpty())
        forgetCached(inst.database);
}

// The least the photo loader's cache of 32 needs: each photo held at the size it is shown at.
double photoCacheMb(QSize box) {
    // Four bytes a pixel, in units of 1024 × 1024 bytes: a box of 480×640 gives 32 × 480 × 640 × 4
    // bytes, or 37.5 MB.
    return 32.0 * box.width() * box.height() * 4 / (1024.0 * 1024.0);
}

QString display() {
    return onX() ? QStringLiteral("X server (Xvfb)") : QStringLiteral("offscreen, no X server");
}

// One thumbnail decode of the strip, without a cache: its entries' photos at the size each
// was decoded for.
Stats thumbnailDecode(RecentEvents& strip, int runs) {
    PhotoLoader loader(0);
    Stats s;
    for (int i = 0; i < runs; ++i) {
        for (const RecentEvents::Entry& e : strip.entries()) {
            // An entry without a photo file, or one with no size recorded for a thumbnail, has
            // nothing to decode. If all entries are like that the result is empty, so the caller
            // tests count() before asking for a median.
            if (e.photoFile.isEmpty() || e.thumbnailFor.isEmpty())
                continue;
            const qint64 t0 = nowNs();
            loader.load(e.photoFile, e.thumbnailFor, e.photoFolder);
            s.add(double(nowNs() - t0) / 1000.0);
            // The loader is cleared after the time is taken, so clearing is not part of the figure
            // and the next load cannot profit from this one.
            loader.clear();
        }
    }
    return s;
}

// What the strip decoded for `records` records, beside what it shows.
Row stripDecodesRow(const QString& figure, RecentEvents& strip, int decodes, int records,
                    int allowed, const QString& allowedText) {
    // These decodes go through a loader of their own and come after the caller has taken its
    // difference of the strip's counter, so they do not add to `decodes`.
    const Stats one = thumbnailDecode(strip, 5);
    const auto withPhoto = std::count_if(strip.entries().begin(), strip.entries().end(),
                                         [](const auto& e) { return !e.thumbnail.isNull(); });
    // A row's fields are, in order, the figure's name, the measured value, what it is compared
    // with, the ratio and the aim. Here the ratio's place holds decodes per record: 30 for 40
    // records is 0.75.
    return {figure, QStringLiteral("%1 decodes for %2 records").arg(decodes).arg(records),
            QStringLiteral("the strip shows %1 entries, %2 with a thumbnail (from the panel's "
                           "photo cache unless decoded); one thumbnail decode without a cache: "
                           "median %3")
                .arg(strip.entries().size())
                .arg(withPhoto)
                .arg(one.count() ? ms(one.median(), 3) : QStringLiteral("none")),
            QStringLiteral("%1 a record").arg(double(decodes) / std::max(1, records), 0, 'f', 2),
            aim(allowedText, decodes <= allowed)};
}

} // namespace

int eventSection(const Settings& s, const Installation& inst) {
    // The login's password check on this database, before anything else is cached.
    DatabaseConfig sqlite;
    sqlite.name = inst.database;
    const LoginCheck login = loginCheck(sqlite, inst.guardPass, s.quick ? 3 : 20);

    GuardRig rig(inst, s.recentEvents);
    TFormEvent& window = rig.window();
    RecentEvents& strip = window.recentEvents();
    PhotoPicture* picture = window.panel().picture();
    const QSize box = picture->size() * picture->devicePixelRatioF();
    // The writer's connections: the window's first, then the two floors'.
    Floor floor(rig, inst, box);
    BareFloor bare(rig, inst, box, 2);
    QRandomGenerator random(7);
    int second = 0;
    qint64 expected = rig.handled();
    int wrong = 0;
    const QStringList regulars = inst.photoCards.mid(0, 16);
    auto pick = [&](const QStringList& people) {
        return people[int(random.bounded(quint32(people.size())))];
    };
    // One of the 8 people shown before the last one (not the person on screen): a photo the
    // cache still holds.
    auto recent = [&](const QStringList& shown) {
        if (shown.size() < 2)
            return shown.back();
        const qsizetype before = std::min<qsizetype>(8, shown.size() - 1);
        return shown[shown.size() - 2 - int(random.bounded(quint32(before)))];
    };
    auto record = [&](const QString& card) {
        const int device = inst.devices[int(random.bounded(quint32(inst.devices.size())))];
        return eventRecord(device, card, statusFor(random), ++second);
    };
    auto check = [&](const QByteArray& bytes) {
        if (window.currentRecord().bytes() != bytes || !picture->hasImage() ||
            window.panel().field(QStringLiteral("Name1"))->text().isEmpty())
            ++wrong;
    };
    auto idleUntil = [&](qint64 ns) {
        const qint64 left = (ns - nowNs()) / 1'000'000;
        if (left > 0)
            rig.idle(int(left));
    };

    // At a door's pace, first, with people this process has never looked up, decoded or
    // painted, whose photo files are not in the system's file cache either: the first card of
    // a day. A record; a third of a pace later a sample of the bare floor, another third later
    // one of the in-process floor; the next record a pace after the first. A record's end is
    // the window's last repaint before the floors' turn. New and returning people in turn; a
    // returning one is one of the last few new ones, whose photo is in memory.
    const int pace = s.paceMs;
    const int each = s.pacedRecords;
    const PacedPeople people = pacedPeople(inst, s.pacedSet, each);
    forgetCachedFiles(inst, people);
    Stats pacedNew, pacedRegular, repaintsNew, repaintsRegular, handledNew, handledRegular;
    FloorStats bareNew, bareRegular, ownNew, ownRegular;
    QStringList shownByWindow, shownByBare, shownByOwn;
    int latePaints = 0;
    const int pacedDecodesBefore = strip.decodeCount();
    for (int i = 0; i < 2 * each; ++i) {
        const bool returning = i % 2 == 1;
        const qint64 start = nowNs();
        const qint64 third = qint64(pace) * 1'000'000 / 3;
        QString card = returning ? recent(shownByWindow) : people.window[i / 2];
        if (!returning)
            shownByWindow << card;
        const QByteArray bytes = record(card);
        rig.paintLog.clear();
        const int write = rig.send(bytes + '#');
        ++expected;
        idleUntil(start + third);
        if (rig.handled() != expected || rig.paintLog.empty())
            throw AppError(
                QStringLiteral("record %1 was not shown within a third of a pace").arg(second));
        check(bytes);
        const qint64 end = rig.paintLog.back();
        const qint64 t0 = rig.feeder().sentAt(write);
        (returning ? pacedRegular : pacedNew).add(double(end - t0) / 1000.0);
        (returning ? repaintsRegular : repaintsNew).add(double(rig.paintLog.size()));
        (returning ? handledRegular : handledNew).add(double(rig.lastHandledNs() - t0) / 1000.0);
        rig.paintLog.clear();
        card = returning ? recent(shownByBare) : people.bare[i / 2];
        if (!returning)
            shownByBare << card;
        (returning ? bareRegular : bareNew).add(bare.sample(card, !returning));
        idleUntil(start + 2 * third);
        card = returning ? recent(shownByOwn) : people.own[i / 2];
        if (!returning)
            shownByOwn << card;
        (returning ? ownRegular : ownNew).add(floor.sample(card, !returning));
        idleUntil(start + 3 * third);
        latePaints += int(rig.paintLog.size());
    }
    const int pacedDecodes = strip.decodeCount() - pacedDecodesBefore;

    // The tight loop: the next record as soon as the last is on screen.
    Stats toData, toPainted;
    auto tight = [&](bool measured, const QStringList& people) {
        const QByteArray bytes = record(pick(people));
        const int write = rig.send(bytes + '#');
        const qint64 painted = rig.waitHandledAndPainted(++expected);
        if (!painted)
            throw AppError(QStringLiteral("no repaint after record %1").arg(second));
        check(bytes);
        if (measured) {
            const qint64 t0 = rig.feeder().sentAt(write);
            toData.add(double(rig.lastHandledNs() - t0) / 1000.0);
            toPainted.add(double(painted - t0) / 1000.0);
        }
    };
    for (int i = 0; i < 50; ++i)
        tight(false, inst.photoCards);
    const int records = s.quick ? 100 : s.records;
    const int tightDecodesBefore = strip.decodeCount();
    for (int i = 0; i < records; ++i)
        tight(true, inst.photoCards);
    const int tightDecodes = strip.decodeCount() - tightDecodesBefore;
    const Stats newcomers = toPainted, newcomersData = toData;
    toPainted = {};
    for (int i = 0; i < 50; ++i)
        tight(false, regulars);
    for (int i = 0; i < records; ++i)
        tight(true, regulars);
    const Stats regularsPainted = toPainted;
    FloorStats floorNew, floorRegular, bareFloorNew, bareFloorRegular;
    for (int i = 0; i < records; ++i) {
        floorNew.add(floor.sample(pick(inst.photoCards), true));
        floorRegular.add(floor.sample(pick(regulars), false));
        bareFloorNew.add(bare.sample(pick(inst.photoCards), true));
        bareFloorRegular.add(bare.sample(pick(regulars), false));
    }

    // The end point itself: the X server holds what the window paints.
    QString held = QStringLiteral("not checked off X");
    if (onX()) {
        const QImage server = xWindowImage(window.winId(), window.size());
        const QImage own = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        qint64 differ = 0;
        for (int y = 0; y < own.height() && !server.isNull(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(server.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(own.constScanLine(y));
            for (int x = 0; x < own.width(); ++x)
                differ += (a[x] & 0xffffff) != (b[x] & 0xffffff);
        }
        held = server.isNull() ? QStringLiteral("unreadable")
               : differ        ? QStringLiteral("%1 pixels differ").arg(differ)
                               : QStringLiteral("identical");
    }
    if (wrong)
        err << "event: " << wrong << " records did not show their person\n";
    if (latePaints)
        err << "event: the window repainted " << latePaints
            << " times with no record: a paced record's end may be late\n";

    const QString where =
        QStringLiteral("%1 cardholders, 640×480 photo, box %2×%3, %4; the server's pixels "
                       "against the window's own rendering after the last: %5")
            .arg(inst.cardholders)
            .arg(box.width())
            .arg(box.height())
            .arg(display(), held);
    const QString twice = QStringLiteral("≤ 2 × bare floor at median and p99");
    const QString returningAim = QStringLiteral("≤ 1.5 × bare floor at median and p99");
    emitRow({QStringLiteral("event to screen at a door's pace (a record every %1 s, %2 of each "
                            "kind, people not seen before): record written by another process → "
                            "a new person's last pixels on the X server (%3)")
                 .arg(double(pace) / 1000.0, 0, 'f', 1)
                 .arg(pacedNew.count())
                 .arg(where),
             medianP99(pacedNew) + withRepaints(repaintsNew, handledNew),
             bothFloors(bareNew, ownNew, true), bothRatios(pacedNew, bareNew, ownNew),
             aim(twice, within(pacedNew, bareNew.total, 2))});
    emitRow({QStringLiteral("the same, a returning person (one of the 8 new ones before the last: "
                            "photo in memory)"),
             medianP99(pacedRegular) + withRepaints(repaintsRegular, handledRegular),
             bothFloors(bareRegular, ownRegular, false),
             bothRatios(pacedRegular, bareRegular, ownRegular),
             aim(returningAim, within(pacedRegular, bareRegular.total, 1.5))});
    emitRow({QStringLiteral("event to screen, tight loop (the next record once the last is "
                            "painted; %1 records), a new person")
                 .arg(records),
             medianP99(newcomers), bothFloors(bareFloorNew, floorNew, true),
             bothRatios(newcomers, bareFloorNew, floorNew),
             aim(twice, within(newcomers, bareFloorNew.total, 2))});
    emitRow({QStringLiteral("the same, 16 regulars whose photos are in memory"),
             medianP99(regularsPainted), bothFloors(bareFloorRegular, floorRegular, false),
             bothRatios(regularsPainted, bareFloorRegular, floorRegular),
             aim(returningAim, within(regularsPainted, bareFloorRegular.total, 1.5))});
    const Stats ownData = beforePaint(floorNew), bareData = beforePaint(bareFloorNew);
    emitRow({QStringLiteral("event to panel data, tight loop, a new person (record handled: the "
                            "texts set and the photo's decode begun on its own thread; before "
                            "the repaint)"),
             medianP99(newcomersData),
             QStringLiteral("floor before its paint (delivery + lookup + decode), bare program: "
                            "median %1, p99 %2; in the bench's process: median %3, p99 %4")
                 .arg(ms(bareData.median()), ms(bareData.p99()), ms(ownData.median()),
                      ms(ownData.p99())),
             QStringLiteral("%1 of bare; %2 in-process")
                 .arg(ratios(newcomersData, bareData), ratios(newcomersData, ownData)),
             aim(twice, within(newcomersData, bareData, 2))});
    if (s.recentEvents) {
        // Each new person's entry costs one thumbnail at most; a returning one's may be cached.
        emitRow(stripDecodesRow(QStringLiteral("the strip's thumbnail decodes at a door's pace"),
                                strip, pacedDecodes, 2 * each, 2 * each,
                                QStringLiteral("≤ 1 a record")));
        emitRow(stripDecodesRow(QStringLiteral("the strip's thumbnail decodes in the tight loop, "
                                               "new persons"),
                                strip, tightDecodes, records, records,
                                QStringLiteral("≤ 1 a record")));
    } else {
        emitRow(loginRow(login, QStringLiteral("%1 cardholders").arg(inst.cardholders)));
    }
    return 0;
}

// Shows more photos than the cache holds and compares the process's peak memory with the least it
// could be. The peak never goes down, so the starting value has to be read before the first record
// is sent.
int memorySection(const Settings& s, const Installation& inst) {
    GuardRig rig(inst);
    qint64 expected = rig.handled();
    QRandomGenerator random(17);
    int second = 0;
    PhotoPicture* picture = rig.window().panel().picture();
    // The floor: the window up and admitted, plus the photo cache's least.
    const double started = vmHwmMb();
    const QSize box = picture->size() * picture->devicePixelRatioF();
    const double photos = photoCacheMb(box);
    int largeShown = 0;
    auto show = [&](const QString& card) {
        const int device = inst.devices[int(random.bounded(quint32(inst.devices.size())))];
        rig.send(eventRecord(device, card, "Ok", ++second) + '#');
        if (!rig.waitHandledAndPainted(++expected))
            throw AppError(QStringLiteral("no repaint for %1").arg(card));
        // Counted over both rounds, so the most it can reach is twice the number of large cards,
        // the figure printed beside it.
        if (inst.largePhotoCards.contains(card) && picture->hasImage())
            ++largeShown;
    };
    // The cache filled with ordinary photos, then with large ones, then both again.
    const int ordinary = s.quick ? 40 : 100;
    // Either count of ordinary photos is more than the 32 the cache holds, so entries are pushed
    // out within a round. The second round shows whether going through the same photos again
    // raises the peak. The installation must have at least `ordinary` photo cards, as they are
    // taken by index.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < ordinary; ++i)
            show(inst.photoCards[i]);
        for (const QString& card : inst.largePhotoCards)
            show(card);
    }
    // The peak is read anew for the value, the ratio and the aim; no record is handled between
    // these readings.
    emitRow({QStringLiteral("peak memory (VmHWM) of the guard post, %1 cardholders, after the "
                            "photo cache filled with %2 photos of 640×480 and %3 of 24 MP "
                            "(6000×4000 JPEG), twice (%4 of %5 large ones shown); %6")
                 .arg(inst.cardholders)
                 .arg(ordinary)
                 .arg(inst.largePhotoCards.size())
                 .arg(largeShown)
                 .arg(2 * inst.largePhotoCards.size())
                 .arg(display()),
             QStringLiteral("%1 MB").arg(vmHwmMb(), 0, 'f', 1),
             QStringLiteral("floor %1 MB = the admitted window before any record %2 MB + 32 "
                            "photos at the shown %3×%4 %5 MB")
                 .arg(started + photos, 0, 'f', 1)
                 .arg(started, 0, 'f', 1)
                 .arg(box.width())
                 .arg(box.height())
                 .arg(photos, 0, 'f', 1),
             times(vmHwmMb() / (started + photos)),
             aim(QStringLiteral("< 100 MB"), vmHwmMb() < 100)});
    return 0;
}

// Sends all records in a single write and times it until the last one's pixels are on the screen.
// The memory figures and the strip's decodes are read before the floor is built, because the floor
// works in the same process and would add its own share.
int burstSection(const Settings& s, const Installation& inst) {
    GuardRig rig(inst, s.recentEvents);
    TFormEvent& window = rig.window();
    RecentEvents& strip = window.recentEvents();
    PhotoPicture* picture = window.panel().picture();
    const QSize box = picture->size() * picture->devicePixelRatioF();
    QRandomGenerator random(11);
    // The same cardholders as a busy morning brings them: each several times, in any order.
    const int people = std::min<int>(s.burstPeople, int(inst.photoCards.size()));
    QList<int> order;
    // Deals the people out in turn before the shuffle, so their counts differ by one at most: 1000
    // records for 300 people give the first 100 of them 4 records and the others 3.
    for (int i = 0; i < s.burst; ++i)
        order << i % people;
    // The fixed seed gives the same order on each run of the same build, which keeps the runs
    // comparable.
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    QByteArray chunk;
    QByteArray last;
    for (int i = 0; i < s.burst; ++i) {
        const int device = inst.devices[i % inst.devices.size()];
        // After the loop `last` holds the final record without its '#', ready to be compared with
        // the one on display.
        last = eventRecord(device, inst.photoCards[order[i]], statusFor(random), i);
        chunk += last + '#';
    }
    const double rssBefore = vmRssMb();
    const double hwmBefore = vmHwmMb();
    const double photos = photoCacheMb(box);
    const qint64 before = rig.handled();
    const int decodesBefore = strip.decodeCount();
    const int write = rig.send(chunk);
    // Repaints in the middle of the burst do not end the wait: the one that counts must come after
    // all the records and show the photo. The limit is ten minutes.
    const qint64 painted = rig.waitHandledAndPainted(before + s.burst, 600000);
    if (!painted)
        throw AppError(QStringLiteral("the burst did not end"));
    const double us = double(painted - rig.feeder().sentAt(write)) / 1000.0;
    const bool onLast = window.currentRecord().bytes() == last;
    if (!onLast)
        err << "burst: the display does not end on the last record\n";
    // The strip decodes its own thumbnails once the events have settled, after the burst.
    rig.idle(RecentEvents::DefaultSettleMs + 100);
    // Read after the strip has had time to settle, so the memory its thumbnails took is in the
    // peak as well.
    const double hwm = vmHwmMb();
    const int stripDecodes = strip.decodeCount() - decodesBefore;

    // What is needed at the least: the bytes scanned, the last record's lookup, decode, paint.
    volatile qint64 sink = 0;
    const Stats scan = timeRuns(s.quick ? 5 : 30, [&](int) {
        qint64 n = 0;
        const char* p = chunk.constData();
        const char* end = p + chunk.size();
        // Each hit moves the start behind the '#', so "a#b#c#" is counted as 3. After the last one
        // the remaining length is 0 and memchr() finds nothing.
        while (const void* hit = std::memchr(p, '#', size_t(end - p))) {
            ++n;
            p = static_cast<const char*>(hit) + 1;
        }
        // The sink is volatile, so the compiler has to carry out the store and cannot drop the
        // scan as having no effect.
        sink = sink + n;
    });
    Floor floor(rig, inst, box);
    FloorStats one;
    // Uses the first entries of the shuffled order, so a burst must have at least as many records
    // as there are samples here: 10 or 100.
    for (int i = 0; i < (s.quick ? 10 : 100); ++i)
        one.add(floor.sample(inst.photoCards[order[i]], true));
    // One scan of the whole chunk, but only one lookup, one decode and one paint, as only the last
    // person has to be shown. The samples' delivery time is not included.
    const double physical =
        scan.median() + one.lookup.median() + one.decode.median() + one.paint.median();

    // Today's baseline: what the same records cost in lookups alone, on a connection of its own.
    DatabaseConfig config;
    config.name = inst.database;
    auto db = Database::open(config);
    Views views(*db);
    // At most 1000 lookups are timed and the median is multiplied by the full count: 0.1 ms each
    // comes to 1000 ms for a burst of 10000.
    const int sampled = std::min(1000, s.burst);
    const Stats lookups =
        timeRuns(sampled, [&](int i) { reopen(views.cardholder, inst.photoCards[order[i]]); });
    const double lookupTotal = lookups.median() * s.burst;

    const QString figure = QStringLiteral("burst: %1 records in one chunk, %2 cardholders → the "
                                          "last one's pixels on the screen (%3)")
                               .arg(s.burst)
                               .arg(people)
                               .arg(display());
    // A wrong final display does not stop the row; the mark goes in beside the time, so the figure
    // is not read as a good one.
    const QString measured = ms(us, 0) + (onLast ? QString() : QStringLiteral(" (wrong record!)"));
    emitRow({figure, measured,
             QStringLiteral("floor %1 = scan of the bytes %2 + one lookup %3 + one decode %4 + "
                            "one paint %5")
                 .arg(ms(physical), ms(scan.median(), 3), ms(one.lookup.median(), 3),
                      ms(one.decode.median()), ms(one.paint.median(), 3)),
             times(us / physical), aim(QStringLiteral("< 1000 ms"), us < 1e6)});
    emitRow({QStringLiteral("the same burst beside its cardholder lookups alone"), measured,
             QStringLiteral("%1 lookups alone %2").arg(s.burst).arg(ms(lookupTotal, 0)),
             times(us / lookupTotal), aim(QStringLiteral("≤ 2 × lookups"), us <= 2 * lookupTotal)});
    emitRow({QStringLiteral("peak memory (VmHWM) of the guard post, %1 cardholders, through the "
                            "burst")
                 .arg(inst.cardholders),
             QStringLiteral("%1 MB").arg(hwm, 0, 'f', 1),
             QStringLiteral("floor %1 MB = before the burst (peak %2 MB, resident %3 MB) + 32 "
                            "photos at the shown size %4 MB")
                 .arg(hwmBefore + photos, 0, 'f', 1)
                 .arg(hwmBefore, 0, 'f', 1)
                 .arg(rssBefore, 0, 'f', 1)
                 .arg(photos, 0, 'f', 1),
             times(hwm / (hwmBefore + photos)), aim(QStringLiteral("< 100 MB"), hwm < 100)});
    if (s.recentEvents) {
        // In a flood the strip decodes only the entries left on screen.
        const int shown = int(strip.entries().size());
        emitRow(stripDecodesRow(QStringLiteral("the strip's thumbnail decodes through the burst"),
                                strip, stripDecodes, s.burst, shown,
                                QStringLiteral("≤ the entries shown (%1)").arg(shown)));
    }
    return 0;
}

// Feeds a long run of records in small groups and watches whether memory and open descriptors keep
// growing. The state after the first tenth is the baseline, since caches and buffers are still
// filling before that.
int soakSection(const Settings& s, const Installation& inst) {
    GuardRig rig(inst);
    TFormEvent& window = rig.window();
    QRandomGenerator random(13);
    const int total = s.quick ? 2000 : s.soakRecords;
    // About ten samples after the one at the start: 2000 records give one every 200. The baseline
    // is set only if `done` lands exactly on this value, so it has to be a multiple of the group
    // size of 10.
    const int every = std::max(1, total / 10);
    const int chunk = 10;
    QStringList rss, fds;
    double warm = 0, peakRss = 0;
    int warmFds = 0, maxFds = 0;
    int switches = 0, passes = 0;
    qint64 expected = rig.handled();
    // Takes one reading of both figures. All readings appear in the rows, but only those from the
    // baseline on enter the peaks; the baseline is among them, so peak over baseline is at least
    // 1.
    auto sample = [&](int done) {
        const double r = vmRssMb();
        const int f = openDescriptors();
        rss << QString::number(r, 'f', 1);
        fds << QString::number(f);
        if (done == every) {
            warm = r;
            warmFds = f;
        }
        if (done >= every) {
            peakRss = std::max(peakRss, r);
            maxFds = std::max(maxFds, f);
        }
    };
    const qint64 t0 = nowNs();
    sample(0);
    for (int done = 0; done < total;) {
        QByteArray bytes;
        for (int i = 0; i < chunk; ++i) {
            const QString card =
                inst.photoCards[int(random.bounded(quint32(inst.photoCards.size())))];
            const int device = inst.devices[int(random.bounded(quint32(inst.devices.size())))];
            bytes += eventRecord(device, card, statusFor(random), done + i) + '#';
        }
        rig.send(bytes);
        expected += chunk;
        // Waiting for each group keeps at most ten records under way, so the memory seen is not
        // that of a growing queue.
        if (!rig.waitHandledAndPainted(expected))
            throw AppError(QStringLiteral("the soak stalled at record %1").arg(done));
        done += chunk;
        // The guard opens the door now and then, and switches the display mode.
        if (proto::passAllowed(window.currentRecord()) && done % 50 == 0) {
            // Tried at every fiftieth record and done only if the record on display allows it, so
            // the number of passes depends on the statuses drawn. The writer reads the command and
            // drops it.
            window.grantPass();
            ++passes;
        }
        // `done` moves in tens, so a switch happens only at multiples of both 10 and the setting.
        // The setting must not be 0.
        if (done % s.soakSwitchEvery == 0) {
            window.toggleMode();
            ++switches;
        }
        // The last sample falls on the end of the run if the total divides evenly.
        if (done % every == 0)
            sample(done);
    }
    const double seconds = double(nowNs() - t0) / 1e9;
    emitRow({QStringLiteral("soak: VmRSS (MB) every %1 of %2 records, %3 mode switches, %4 "
                            "passes, %5 s")
                 .arg(every)
                 .arg(total)
                 .arg(switches)
                 .arg(passes)
                 .arg(seconds, 0, 'f', 0),
             rss.join(QStringLiteral(" ")),
             QStringLiteral("after the first %1: %2 MB, highest after: %3 MB")
                 .arg(every)
                 .arg(warm, 0, 'f', 1)
                 .arg(peakRss, 0, 'f', 1),
             times(peakRss / warm), aim(QStringLiteral("flat (≤ ×1.05)"), peakRss <= 1.05 * warm)});
    // The ratio is left empty, as the aim is a difference: two descriptors more than at the
    // baseline are still accepted.
    emitRow({QStringLiteral("soak: open descriptors at the same points"),
             fds.join(u' '),
             QStringLiteral("after the first %1: %2, highest after: %3")
                 .arg(every)
                 .arg(warmFds)
                 .arg(maxFds),
             {},
             aim(QStringLiteral("flat (≤ 2 more)"), maxFds <= warmFds + 2)});
    return 0;
}

// Times the login with the users as they are, then gives every cardholder a password and times it
// again. The update stays in the installation's database, so the first check must come before it,
// and whatever uses that database afterwards sees the changed rows.
int millionSection(const Settings& s, const Installation& inst) {
    DatabaseConfig config;
    config.name = inst.database;
    emitRow(loginRow(loginCheck(config, inst.guardPass, s.quick ? 3 : 20),
                     QStringLiteral("%1 cardholders").arg(inst.cardholders)));
    // A site where every employee has a time-clock password: all of them are UserView's rows.
    const QString name = QStringLiteral("bench-users");
    qint64 users = 0;
    {
        // A named connection of its own, in a block of its own: Qt wants all handles to a
        // connection gone before removeDatabase() is called for it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(inst.database);
        if (!db.open())
            throw AppError(db.lastError().text());
        QSqlQuery q(db);
        // Code 42 gets the password t0000042. Rows that have one already are left alone, so the
        // guard's own password still works below, and a second run changes nothing.
        if (!q.exec(QStringLiteral("UPDATE Ankets SET UserPass=printf('t%07d', Code) WHERE NOT "
                                   "Deleted AND (UserPass IS NULL OR UserPass='')")) ||
            !q.exec(QStringLiteral("SELECT COUNT(*) FROM Ankets WHERE UserPass<>'' AND NOT "
                                   "Deleted")) ||
            !q.next())
            throw AppError(q.lastError().text());
        users = q.value(0).toLongLong();
        // Drops the statement before the connection is closed, as an open query would still hold
        // on to it.
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    // Fewer repetitions than before, because the view now has a row for each live cardholder.
    emitRow(loginRow(loginCheck(config, inst.guardPass, s.quick ? 2 : 5),
                     QStringLiteral("%1 cardholders, every one with a time-clock password (%2 "
                                    "rows in UserView)")
                         .arg(inst.cardholders)
                         .arg(users)));
    // One event's cardholder lookup, beside a bare prepared query for the same row.
    auto db = Database::open(config);
    Views views(*db);
    QRandomGenerator random(19);
    auto card = [&] {
        return inst.photoCards[int(random.bounded(quint32(inst.photoCards.size())))];
    };
    const int runs = s.quick ? 100 : 1000;
    // Both loops draw their cards from one generator, so they look up different people from the
    // same list; only the distributions are compared.
    const Stats lookup = timeRuns(runs, [&](int) { reopen(views.cardholder, card()); });
    QSqlQuery bare(db->connection());
    // Prepared once, outside the timing, so the floor is the cost of binding, running and fetching
    // only.
    bare.prepare(QStringLiteral("SELECT Code, Card, Foto, TabN, Name1, Name2, Name3, PGuest, Firm, "
                                "Otdel, Work, PasportS, PasportN, TranspMark, TranspNum, Mem1 "
                                "FROM Ankets WHERE Card=? AND NOT Deleted"));
    const Stats floor = timeRuns(runs, [&](int) {
        bare.addBindValue(card());
        if (!bare.exec() || !bare.next())
            throw AppError(QStringLiteral("a photo's cardholder is not found"));
        // Frees the result so the statement can be run again with the next card, which
        // addBindValue() puts into the first place anew.
        bare.finish();
    });
    emitRow({QStringLiteral("an event's cardholder lookup (CardholderView reopened for a card), "
                            "%1 cardholders")
                 .arg(inst.cardholders),
             medianP99(lookup),
             QStringLiteral("the same row by a bare prepared query: median %1")
                 .arg(ms(floor.median(), 3)),
             times(lookup.median() / floor.median()),
             aim(QStringLiteral("≤ 2 × the bare query"), lookup.median() <= 2 * floor.median())});
    return 0;
}

// Times the login's own way to the user's row, then asks the engine how it runs that query, then
// times a prepared query for the same row as the floor. All three use one connection. The password
// must belong to a live row, or this throws.
LoginCheck loginCheck(const DatabaseConfig& config, const QString& password, int runs) {
    auto db = Database::open(config);
    // The Access file's cardholders are read on their thread after the open, which the opening
    // row measures; the guard types a password seconds after the dialog shows.
    if (db->jet())
        db->jet()->refresh();
    Views views(*db);
    LoginCheck result;
    // The view is closed at the end of each run, so the next one opens it afresh.
    result.times = timeRuns(runs, [&](int) {
        views.user.openMatching(QStringLiteral("UserPass"), password);
        if (views.user.isEmpty())
            throw AppError(QStringLiteral("the guard's password is unknown"));
        views.user.close();
    });
    // The engine's plan for the query the login runs.
    const bool postgres = db->connection().driverName() == QLatin1String("QPSQL");
    QSqlQuery plan(db->connection());
    // The plan is asked for as plain text with nothing bound, so the placeholder is replaced with
    // a literal. If the engine refuses the query, the plan stays empty and loginRow() prints
    // "unknown".
    if (plan.exec((postgres ? QStringLiteral("EXPLAIN ") : QStringLiteral("EXPLAIN QUERY PLAN ")) +
                  views.user.matchingQueryText(QStringLiteral("UserPass"))
                      .replace(QStringLiteral(":match"), QStringLiteral("'x'")))) {
        QStringList steps;
        // PostgreSQL gives each line of its plan in the first column; in SQLite's answer the
        // readable text is the fourth, index 3.
        while (plan.next())
            steps << plan.value(postgres ? 0 : 3).toString().trimmed();
        result.plan = steps.join(QStringLiteral("; "));
    }
    QSqlQuery one(db->connection());
    one.prepare(QStringLiteral("SELECT UserPass, Dostup, Firm, Card, Name1, Name2, Name3, Code "
                               "FROM Ankets WHERE UserPass=? AND NOT Deleted ORDER BY Code"));
    // At least 20 runs, even when the slower check above gets only 2, so that the floor's median
    // rests on more than a couple of values.
    result.floor = timeRuns(std::max(runs, 20), [&](int) {
        one.addBindValue(password);
        if (!one.exec() || !one.next())
            throw AppError(QStringLiteral("the guard's row is not found by its password"));
        one.finish();
    });
    return result;
}

// The ratio compares medians only, while the aim needs both the median and the p99 within 5000 µs,
// so a single slow check in a short run can miss it.
Row loginRow(const LoginCheck& login, const QString& where) {
    return {
        QStringLiteral(
            "login password check (UserView opened for the typed password), %1; plan: %2")
            .arg(where, login.plan.isEmpty() ? QStringLiteral("unknown") : login.plan),
        QStringLiteral("median %1, p99 %2").arg(ms(login.times.median()), ms(login.times.p99())),
        QStringLiteral("one row fetched by the password (a prepared query): median %1")
            .arg(ms(login.floor.median(), 3)),
        times(login.times.median() / login.floor.median()),
        aim(QStringLiteral("≤ 5 ms at median and p99"),
            login.times.median() <= 5000 && login.times.p99() <= 5000)};
}

// Only words the outcome: "< 100 MB" becomes "< 100 MB: met" or "< 100 MB: missed". A missed aim
// does not change what a section returns.
QString aim(const QString& text, bool met) {
    return text + (met ? QStringLiteral(": met") : QStringLiteral(": missed"));
}

} // namespace bench
