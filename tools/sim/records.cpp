#include "tools/sim/records.h"

#include "common/MyLib.h"

#include <algorithm>

namespace sim {

namespace {

QByteArray digits(int value, int width) {
    return QByteArray::number(value).rightJustified(width, '0');
}

QList<int> writableDevices(const QList<int>& devices) {
    QList<int> out;
    for (int d : devices)
        if (d >= 0 && d <= MaxDevice && !out.contains(d))
            out.append(d);
    return out;
}

} // namespace

std::optional<QByteArray> makeEventRecord(const RecordFields& f) {
    if (f.device < 0 || f.device > MaxDevice || f.eventCode < 0 || f.eventCode > MaxEventCode ||
        f.eventCode % 10 != f.device % 10 || f.card.size() != CardLength || f.status.size() != 2)
        return std::nullopt;
    const QByteArray device = digits(f.device, 6);
    const QByteArray code = digits(f.eventCode, 2);
    // The device's sixth digit is not written on its own: the code's last digit stands for it.
    // Device 123457 with code 17 begins "12345 17 ".
    QByteArray r = device.left(5) + ' ' + code + ' ' + f.card + ' ' + f.status + ' ' +
                   dateTimeText(f.time, QChar(':')).toLatin1();
    // The parts before the time take 25 bytes once the fields are checked, so this refuses a time
    // text that is not 19 characters long.
    if (r.size() != 44)
        return std::nullopt;
    return r;
}

bool grantingEventName(const QString& name) {
    const QString n = name.trimmed().toLower();
    if (!n.startsWith(QStringLiteral("проход")) && !n.startsWith(QStringLiteral("пропуск")))
        return false;
    // "Проход запрещен", "Пропуск не действителен" say the opposite.
    for (const char* no : {"запрещ", "отказ", " не ", " нет"}) {
        if (n.contains(QString::fromUtf8(no)))
            return false;
    }
    return true;
}

int fittingEventCode(int device, bool refused, const QList<int>& knownCodes,
                     QRandomGenerator& random, const QSet<int>& granting) {
    const int digit = device % 10;
    QList<int> fitting;
    for (int code : knownCodes)
        if (code >= 0 && code <= MaxEventCode && code % 10 == digit && !fitting.contains(code))
            fitting.append(code);
    if (fitting.isEmpty())
        return digit;
    // Where the door has a code of the right kind, only those; else any that fits.
    QList<int> kind;
    for (int code : fitting)
        if (granting.contains(code) != refused)
            kind.append(code);
    if (!kind.isEmpty())
        fitting = kind;
    return fitting[int(random.bounded(quint32(fitting.size())))];
}

std::optional<QList<StatusWeight>> parseStatusMix(const QString& text) {
    QList<StatusWeight> mix;
    int total = 0;
    for (const QString& item : text.split(',')) {
        const QStringList parts = item.trimmed().split(':');
        if (parts.size() != 2)
            return std::nullopt;
        const QString& name = parts[0];
        bool ok = name.size() == 2;
        for (QChar c : name)
            ok = ok && c.unicode() > 0x20 && c.unicode() < 0x7f && c != '#';
        bool number = false;
        const int weight = parts[1].toInt(&number);
        // The sum is tested before the weight is added, so it stays at or below 2000000 and cannot
        // overflow an int.
        if (!ok || !number || weight < 0 || weight > 1000000 || total > 1000000)
            return std::nullopt;
        mix.append({name.toLatin1(), weight});
        total += weight;
    }
    if (total <= 0)
        return std::nullopt;
    return mix;
}

QString defaultStatusMix() {
    return QStringLiteral("Ok:60,No:20,20:10,05:5,03:5");
}

RecordGenerator::RecordGenerator(RecordPools pools, QList<StatusWeight> statuses,
                                 double foreignShare, double unknownShare, quint32 seed)
    : pools_(std::move(pools)), statuses_(std::move(statuses)),
      foreignShare_(std::clamp(foreignShare, 0.0, 1.0)),
      unknownShare_(std::clamp(unknownShare, 0.0, 1.0)), random_(seed) {
    pools_.ownDevices = writableDevices(pools_.ownDevices);
    pools_.foreignDevices = writableDevices(pools_.foreignDevices);
    for (int d : pools_.ownDevices + pools_.foreignDevices)
        knownDevices_.insert(d);
    for (const QByteArray& c : pools_.cards)
        knownCards_.insert(c);
    for (const StatusWeight& s : statuses_)
        totalWeight_ += s.weight;
    // pickStatus() needs a positive total to draw below and a non-empty list for its last().
    if (statuses_.isEmpty() || totalWeight_ <= 0) {
        statuses_ = {{"Ok", 1}};
        totalWeight_ = 1;
    }
}

int RecordGenerator::pickDevice(bool foreign) {
    const QList<int>& pool = foreign ? pools_.foreignDevices : pools_.ownDevices;
    if (!pool.isEmpty())
        return pool[int(random_.bounded(quint32(pool.size())))];
    // A device no checkpoint has: foreign to every post.
    for (;;) {
        const int d = int(random_.bounded(quint32(MaxDevice + 1)));
        if (!knownDevices_.contains(d))
            return d;
    }
}

QByteArray RecordGenerator::pickCard(bool unknown) {
    if (!unknown && !pools_.cards.isEmpty())
        return pools_.cards[int(random_.bounded(quint32(pools_.cards.size())))];
    for (;;) {
        QByteArray card;
        for (int i = 0; i < CardLength; ++i)
            card += char('0' + random_.bounded(10));
        if (!knownCards_.contains(card))
            return card;
    }
}

QByteArray RecordGenerator::pickStatus() {
    // Walks the list, taking off each weight passed. With Ok:60, No:20 and a total of 100, a draw
    // of 75 passes Ok, leaves 15 and falls within No. A weight of 0 never matches.
    int n = int(random_.bounded(quint32(totalWeight_)));
    for (const StatusWeight& s : statuses_) {
        if (n < s.weight)
            return s.status;
        n -= s.weight;
    }
    return statuses_.last().status;
}

GeneratedRecord RecordGenerator::next(const QDateTime& now) {
    GeneratedRecord g;
    // Without checkpoints of its own the post only ever sees foreign ones.
    g.foreign = random_.generateDouble() < foreignShare_ || pools_.ownDevices.isEmpty();
    g.unknownCard = random_.generateDouble() < unknownShare_;
    g.fields.device = pickDevice(g.foreign);
    g.fields.card = pickCard(g.unknownCard);
    g.fields.status = pickStatus();
    g.fields.eventCode = fittingEventCode(g.fields.device, g.fields.status != "Ok",
                                          pools_.eventCodes, random_, pools_.grantingCodes);
    g.fields.time = now;
    g.bytes = makeEventRecord(g.fields).value_or(QByteArray());
    return g;
}

} // namespace sim
