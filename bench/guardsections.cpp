// The guard post as a guard sees it: a record arriving and the panel showing the person, a
// burst of records, and a whole shift of them.
#include "Event.h"
#include "apperror.h"
#include "database.h"
#include "guardrig.h"
#include "photoloader.h"
#include "sections.h"
#include "views.h"

#include <QEventLoop>
#include <QRandomGenerator>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

namespace bench {

namespace {

QTextStream err(stderr);

const char* statusFor(QRandomGenerator& random) {
    return random.bounded(5) == 0 ? "No" : "Ok";
}

// A record to a peer on loopback and back again, through this event loop.
Stats loopbackRoundTrip(int runs) {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    client.waitForConnected(5000);
    server.waitForNewConnection(5000);
    QTcpSocket* peer = server.nextPendingConnection();
    if (!peer)
        throw AppError(QStringLiteral("no loopback connection"));
    peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    client.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The peer sends back whatever it gets.
    QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] {
        peer->write(peer->readAll());
        peer->flush();
    });
    const QByteArray record = eventRecord(101, QStringLiteral("000000012345"), "Ok", 0) + '#';
    Stats s;
    for (int i = 0; i < runs; ++i) {
        QEventLoop loop;
        qint64 got = 0, doneNs = 0;
        const auto c = QObject::connect(&client, &QTcpSocket::readyRead, &loop, [&] {
            got += client.readAll().size();
            if (got >= record.size()) {
                doneNs = nowNs();
                loop.quit();
            }
        });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        const qint64 t0 = nowNs();
        client.write(record);
        client.flush();
        loop.exec();
        QObject::disconnect(c);
        s.add(double(doneNs - t0) / 1000.0);
    }
    delete peer;
    return s;
}

void reopen(View& holder, const QString& card) {
    holder.close();
    holder.setCard(card);
    holder.open();
    holder.first();
}

} // namespace

int eventSection(const Settings& s, const Installation& inst) {
    // The login's password check on this database, before anything else is cached.
    Stats login;
    {
        DatabaseConfig config;
        config.name = inst.database;
        auto db = Database::open(config);
        Views views(*db);
        login = timeRuns(s.quick ? 3 : 20, [&](int) {
            views.user.open();
            views.user.first();
            if (!views.user.locate(QStringLiteral("UserPass"), inst.guardPass))
                throw AppError(QStringLiteral("the guard's password is unknown"));
            views.user.close();
        });
    }

    GuardRig rig(inst);
    TFormEvent& window = rig.window();
    PhotoPicture* picture = window.panel().picture();
    const QSize box = picture->size() * picture->devicePixelRatioF();
    QRandomGenerator random(7);
    int second = 0;
    qint64 expected = rig.handled();

    Stats toData, toPainted;
    int wrong = 0;
    auto one = [&](bool measured, const QStringList& people) {
        const QString card = people[int(random.bounded(quint32(people.size())))];
        const int device = inst.devices[int(random.bounded(quint32(inst.devices.size())))];
        const QByteArray record = eventRecord(device, card, statusFor(random), ++second);
        const qint64 t0 = nowNs();
        rig.send(record + '#');
        const qint64 painted = rig.waitHandledAndPainted(++expected);
        if (!painted)
            throw AppError(QStringLiteral("no repaint after record %1").arg(second));
        if (window.currentRecord().bytes() != record || !picture->hasImage() ||
            window.panel().field(QStringLiteral("Name1"))->text().isEmpty())
            ++wrong;
        if (measured) {
            toData.add(double(rig.lastHandledNs() - t0) / 1000.0);
            toPainted.add(double(painted - t0) / 1000.0);
        }
    };
    for (int i = 0; i < 50; ++i)
        one(false, inst.photoCards);
    const int records = s.quick ? 100 : s.records;
    for (int i = 0; i < records; ++i)
        one(true, inst.photoCards);
    // Regulars: few enough people that their photos stay in the loader's memory.
    const Stats newcomers = toPainted;
    const Stats newcomersData = toData;
    toPainted = {};
    const QStringList regulars = inst.photoCards.mid(0, 16);
    for (int i = 0; i < 50; ++i)
        one(false, regulars);
    for (int i = 0; i < records; ++i)
        one(true, regulars);
    const Stats regularsPainted = toPainted;
    toPainted = newcomers;
    toData = newcomersData;
    if (wrong)
        err << "event: " << wrong << " records did not show their person\n";

    // The floor, in the same process and the same run.
    const int runs = s.quick ? 100 : 1000;
    const Stats delivery = loopbackRoundTrip(runs);
    DatabaseConfig config;
    config.name = inst.database;
    auto db = Database::open(config);
    Views views(*db);
    QStringList fotos;
    const Stats lookup = timeRuns(runs, [&](int) {
        reopen(views.cardholder,
               inst.photoCards[int(random.bounded(quint32(inst.photoCards.size())))]);
        fotos << views.cardholder.asText(QStringLiteral("Foto"));
    });
    PhotoLoader uncached(0);
    const Stats decode = timeRuns(runs / 4, [&](int i) {
        uncached.load(window.panel().photoFile(fotos[i % fotos.size()]), box);
    });
    const double floor = delivery.median() + lookup.median() + decode.median();
    const QString floorText =
        QStringLiteral("floor %1 = loopback round trip %2 + lookup %3 + decode %4")
            .arg(ms(floor), ms(delivery.median(), 3), ms(lookup.median(), 3), ms(decode.median()));

    emitRow({QStringLiteral("event to screen: record written → panel shows the person, painted "
                            "(%1 of 100,000-row DB, 640×480 photo, box %2×%3)")
                 .arg(records)
                 .arg(box.width())
                 .arg(box.height()),
             QStringLiteral("median %1, p99 %2").arg(ms(toPainted.median()), ms(toPainted.p99())),
             floorText, times(toPainted.median() / floor), QStringLiteral("≤ ×2 of the floor")});
    emitRow({QStringLiteral("event to screen, 16 regulars whose photos are in memory"),
             QStringLiteral("median %1, p99 %2")
                 .arg(ms(regularsPainted.median()), ms(regularsPainted.p99())),
             QStringLiteral("floor without a decode %1")
                 .arg(ms(delivery.median() + lookup.median(), 3)),
             times(regularsPainted.median() / (delivery.median() + lookup.median())),
             {}});
    emitRow({QStringLiteral("event to panel data (record handled, before the repaint)"),
             QStringLiteral("median %1, p99 %2").arg(ms(toData.median()), ms(toData.p99())),
             floorText,
             times(toData.median() / floor),
             {}});
    emitRow({QStringLiteral("login password check (UserView open + locate)"),
             QStringLiteral("median %1").arg(ms(login.median())),
             {},
             {},
             {}});
    return 0;
}

int burstSection(const Settings& s, const Installation& inst) {
    GuardRig rig(inst);
    TFormEvent& window = rig.window();
    QRandomGenerator random(11);
    // The same cardholders as a busy morning brings them: each several times, in any order.
    const int people = std::min<int>(s.burstPeople, int(inst.photoCards.size()));
    QList<int> order;
    for (int i = 0; i < s.burst; ++i)
        order << i % people;
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    QByteArray chunk;
    QByteArray last;
    for (int i = 0; i < s.burst; ++i) {
        const int device = inst.devices[i % inst.devices.size()];
        last = eventRecord(device, inst.photoCards[order[i]], statusFor(random), i);
        chunk += last + '#';
    }
    const double rssBefore = vmRssMb();
    const double hwmBefore = vmHwmMb();
    const qint64 before = rig.handled();
    const qint64 t0 = nowNs();
    rig.send(chunk);
    const qint64 painted = rig.waitHandledAndPainted(before + s.burst, 600000);
    if (!painted)
        throw AppError(QStringLiteral("the burst did not end"));
    const double us = double(painted - t0) / 1000.0;
    // Before the lookups below open a connection of their own.
    const double hwmAfter = vmHwmMb();
    const bool onLast = window.currentRecord().bytes() == last;
    if (!onLast)
        err << "burst: the display does not end on the last record\n";

    // What the same records cost in lookups alone, on a connection of its own.
    DatabaseConfig config;
    config.name = inst.database;
    auto db = Database::open(config);
    Views views(*db);
    const int sampled = std::min(1000, s.burst);
    const Stats lookups =
        timeRuns(sampled, [&](int i) { reopen(views.cardholder, inst.photoCards[order[i]]); });
    const double lookupTotal = lookups.median() * s.burst;

    emitRow({QStringLiteral("burst: %1 records in one chunk, %2 cardholders → display ends on "
                            "the last")
                 .arg(s.burst)
                 .arg(people),
             ms(us, 0) + (onLast ? QString() : QStringLiteral(" (wrong record!)")),
             QStringLiteral("%1 cardholder lookups alone %2").arg(s.burst).arg(ms(lookupTotal, 0)),
             times(us / lookupTotal), QStringLiteral("< 1000 ms")});
    emitRow({QStringLiteral("peak memory (VmHWM) of the guard post, 100,000 cardholders, "
                            "through the burst"),
             QStringLiteral("%1 MB").arg(hwmAfter, 0, 'f', 1),
             QStringLiteral("before the burst: peak %1 MB, resident %2 MB")
                 .arg(hwmBefore, 0, 'f', 1)
                 .arg(rssBefore, 0, 'f', 1),
             {},
             QStringLiteral("< 100 MB")});
    return 0;
}

int soakSection(const Settings& s, const Installation& inst) {
    GuardRig rig(inst);
    TFormEvent& window = rig.window();
    QRandomGenerator random(13);
    const int total = s.quick ? 2000 : s.soakRecords;
    const int every = std::max(1, total / 10);
    const int chunk = 10;
    QStringList rss, fds;
    double warm = 0, peakRss = 0;
    int warmFds = 0, maxFds = 0;
    int switches = 0, passes = 0;
    qint64 expected = rig.handled();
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
        if (!rig.waitHandledAndPainted(expected))
            throw AppError(QStringLiteral("the soak stalled at record %1").arg(done));
        done += chunk;
        // The guard opens the door now and then, and switches the display mode.
        if (proto::passAllowed(window.currentRecord()) && done % 50 == 0) {
            window.grantPass();
            ++passes;
        }
        rig.peer().readAll();
        if (done % s.soakSwitchEvery == 0) {
            window.toggleMode();
            ++switches;
        }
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
             times(peakRss / warm), QStringLiteral("flat")});
    emitRow({QStringLiteral("soak: open descriptors at the same points"),
             fds.join(u' '),
             QStringLiteral("after the first %1: %2, highest after: %3")
                 .arg(every)
                 .arg(warmFds)
                 .arg(maxFds),
             {},
             QStringLiteral("flat")});
    return 0;
}

} // namespace bench
