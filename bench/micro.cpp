// Protocol throughput against a plain scan of the same bytes, and photo decoding at display
// size against a full decode.
#include "bench/install.h"
#include "bench/sections.h"
#include "common/protocol.h"
#include "guardpost/photo/photoloader.h"

#include <cstring>

namespace bench {

QSize displayBox() {
    // Measured on the full-mode window at its design size (622 x 612) by the event section.
    return {382, 546};
}

namespace {

volatile qint64 sink = 0;

// Every piece the framer has, every field of every record, as a window reads them.
qint64 readEveryField(proto::Framer& framer) {
    qint64 sum = 0;
    while (const auto piece = framer.next()) {
        if (const auto r = proto::parseEventRecord(*piece)) {
            sum += proto::deviceNumber(*r) + proto::eventCode(*r) + proto::passAllowed(*r);
            sum += proto::cardNumber(*r).back() + proto::status(*r).back() +
                   proto::eventTimeText(*r).back();
        }
    }
    return sum;
}

} // namespace

int protocolSection(const Settings& s) {
    const int count = 100000;
    QByteArray chunk;
    chunk.reserve(qsizetype(count) * 45);
    for (int i = 0; i < count; ++i) {
        const QString card = QStringLiteral("%1").arg(10000 + i * 7, 12, 10, QLatin1Char('0'));
        chunk += eventRecord(101 + i % 3, card, i % 5 ? "Ok" : "No", i) + '#';
    }
    const double mb = double(chunk.size()) / 1e6;
    const int runs = s.quick ? 5 : 30;

    // As a socket delivers it: reads of 64 KB that cut records anywhere. The reads are cut
    // beforehand: copying them out of the socket is the socket's work, as for the scan.
    QList<QByteArray> cut;
    for (qsizetype at = 0; at < chunk.size(); at += 65536)
        cut.append(chunk.mid(at, 65536));

    const auto scanOnce = [&](int) {
        qint64 n = 0;
        const char* p = chunk.constData();
        const char* end = p + chunk.size();
        while (const void* hit = std::memchr(p, proto::Terminator, size_t(end - p))) {
            ++n;
            p = static_cast<const char*>(hit) + 1;
        }
        sink = sink + n;
    };
    const auto wholeOnce = [&](int) {
        proto::Framer framer;
        framer.push(chunk);
        sink = sink + readEveryField(framer);
    };
    const auto readsOnce = [&](int) {
        proto::Framer framer;
        for (const QByteArray& read : cut) {
            framer.push(read);
            sink = sink + readEveryField(framer);
        }
    };
    // Run by run in turn, so a busy machine weighs on the scan and the parse alike.
    Stats scan, whole, reads;
    for (int i = 0; i < runs; ++i) {
        scan.add(timeRuns(1, scanOnce).values.front());
        whole.add(timeRuns(1, wholeOnce).values.front());
        reads.add(timeRuns(1, readsOnce).values.front());
    }

    auto rate = [&](double us) {
        return QStringLiteral("%1 (%2 MB/s)").arg(ms(us)).arg(mb / (us / 1e6), 0, 'f', 0);
    };
    // As a share of the scan's speed: 1 would be as fast as finding the terminators alone.
    auto share = [&](const Stats& parse) {
        return QStringLiteral("%1 × memchr").arg(scan.median() / parse.median(), 0, 'f', 3);
    };
    auto fast = [&](const Stats& parse) {
        return aim(QStringLiteral("≥ 0.3 × memchr"), scan.median() / parse.median() >= 0.3);
    };
    const QString base =
        QStringLiteral("memchr scan of the same bytes %1").arg(rate(scan.median()));
    emitRow({QStringLiteral("protocol: frame, parse, read every field; 100,000 records "
                            "(%1 MB) in one chunk")
                 .arg(mb, 0, 'f', 1),
             rate(whole.median()), base, share(whole), fast(whole)});
    emitRow({QStringLiteral("protocol: the same in 64 KB reads"), rate(reads.median()), base,
             share(reads), fast(reads)});
    return 0;
}

int photoSection(const Settings& s) {
    struct Size {
        const char* label;
        QSize size;
        int runs;
    };
    const Size sizes[] = {{"0.3", {640, 480}, 40},
                          {"2", {1632, 1224}, 20},
                          {"12", {4000, 3000}, 8},
                          {"24", {6000, 4000}, 5}};
    const QSize box = displayBox();
    for (const Size& size : sizes) {
        const QByteArray bytes = jpegBytes(photographLike(size.size, 3), 90);
        const int runs = s.quick ? 2 : size.runs;
        QSize shown;
        const Stats atBox = timeRuns(runs, [&](int) { shown = decodeJpeg(bytes, box).size(); });
        const Stats full = timeRuns(runs, [&](int) { sink = sink + decodeJpeg(bytes).width(); });
        emitRow(
            {QStringLiteral("photo %1 MP (%2×%3, %4 KB): decode for the %5×%6 box")
                 .arg(QLatin1String(size.label))
                 .arg(size.size.width())
                 .arg(size.size.height())
                 .arg(bytes.size() / 1024)
                 .arg(box.width())
                 .arg(box.height()),
             QStringLiteral("%1 (to %2×%3)")
                 .arg(ms(atBox.median()))
                 .arg(shown.width())
                 .arg(shown.height()),
             QStringLiteral("full decode %1").arg(ms(full.median())),
             times(atBox.median() / full.median()),
             aim(QStringLiteral("≤ 0.5 × full decode"), atBox.median() <= 0.5 * full.median())});
    }
    return 0;
}

} // namespace bench
