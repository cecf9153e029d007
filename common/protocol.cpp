#include "common/protocol.h"

#include "common/MyLib.h"

#include <cstring>

namespace proto {

namespace {

// Decimal text as a whole number, the way the server's peers read it: optional sign,
// digits only, no blanks. Anything else is not a number.
std::optional<int> decimal(const QByteArray& text) {
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
        if (text.size() == 1)
            return std::nullopt;
    }
    long long value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return int(negative ? -value : value);
}

void cutPieces(const char* data, qsizetype size, QList<QByteArray>& out, qsizetype& consumed) {
    consumed = 0;
    while (consumed < size) {
        const void* hash = std::memchr(data + consumed, Terminator, size_t(size - consumed));
        if (!hash)
            break;
        const qsizetype end = static_cast<const char*>(hash) - data;
        out.append(QByteArray(data + consumed, end - consumed));
        consumed = end + 1;
    }
}

// A field a message may carry: a "#" in it would end the message early.
bool fits(const QByteArray& field) {
    return !field.contains(Terminator);
}

} // namespace

QList<QByteArray> splitMessages(const QByteArray& chunk) {
    QList<QByteArray> pieces;
    qsizetype consumed = 0;
    cutPieces(chunk.constData(), chunk.size(), pieces, consumed);
    return pieces;
}

void Framer::push(const QByteArray& chunk) {
    if (at_ >= buffer_.size()) {
        buffer_ = chunk; // shares the read's bytes
    } else {
        buffer_.remove(0, at_);
        buffer_.append(chunk);
    }
    at_ = 0;
}

std::optional<QByteArrayView> Framer::next() {
    const qsizetype left = buffer_.size() - at_;
    const char* start = buffer_.constData() + at_;
    const void* hash = left > 0 ? std::memchr(start, Terminator, size_t(left)) : nullptr;
    if (!hash) {
        if (left > MaxPendingTail)
            reset();
        return std::nullopt;
    }
    const qsizetype length = static_cast<const char*>(hash) - start;
    at_ += length + 1;
    return QByteArrayView(start, length);
}

QList<QByteArray> Framer::feed(const QByteArray& chunk) {
    push(chunk);
    QList<QByteArray> pieces;
    while (const auto piece = next())
        pieces.append(piece->toByteArray());
    return pieces;
}

std::optional<EventRecord> parseEventRecord(QByteArrayView piece) {
    if (piece.size() != EventRecordLength)
        return std::nullopt;
    return EventRecord(piece.toByteArray());
}

int deviceNumber(const EventRecord& r) {
    return decimal(r.positions(1, 5) + r.positions(8, 8)).value_or(0);
}

int eventCode(const EventRecord& r) {
    if (status(r) == "Ok")
        return 1;
    return decimal(r.positions(7, 8)).value_or(0);
}

QByteArray cardNumber(const EventRecord& r) {
    return r.positions(10, 21);
}
QByteArray eventTimeText(const EventRecord& r) {
    return r.positions(26, 44);
}
QByteArray status(const EventRecord& r) {
    return r.positions(23, 24);
}

bool passAllowed(const EventRecord& r) {
    const QByteArray s = status(r);
    return s == "No" || s == "20";
}

std::optional<QByteArray> buildGuardMessage(const EventRecord& r, const QByteArray& guardCard,
                                            const QByteArray& now) {
    if (guardCard.size() > GuardCardLength || !fits(guardCard) || !fits(now))
        return std::nullopt;
    return r.positions(1, 9) + guardCard + " 10 " + now + Terminator;
}

std::optional<QByteArray> buildPassMessage(const EventRecord& r, const QByteArray& now) {
    if (!fits(now))
        return std::nullopt;
    return r.positions(1, 22) + "02 " + now + Terminator;
}

std::optional<PassCommand> buildPassCommand(const EventRecord& r, const QByteArray& guardCard,
                                            const QByteArray& now) {
    auto guard = buildGuardMessage(r, guardCard, now);
    auto pass = buildPassMessage(r, now);
    if (!guard || !pass)
        return std::nullopt;
    return PassCommand{std::move(*guard), std::move(*pass)};
}

std::optional<QByteArray> buildClockRequest(int checkpointCode, int eventIndex,
                                            const QByteArray& password) {
    if (!fits(password))
        return std::nullopt;
    return "!Passw!" + paddedNumber(checkpointCode, 5, false).toLatin1() + ' ' +
           paddedNumber(eventIndex, 2, false).toLatin1() + ' ' + password + Terminator;
}

ClockMatch matchClockReply(const QByteArray& piece, const QByteArray& typedPassword) {
    const QByteArray tag = piece.left(7);
    if (tag != "!Passw!" && tag != "!Admin!")
        return ClockMatch::None;
    // The echoed password is compared over at most 99 bytes.
    if (piece.mid(9, 99) != typedPassword.left(99))
        return ClockMatch::None;
    return piece.mid(7, 2) == "Ok" ? ClockMatch::Accepted : ClockMatch::Refused;
}

} // namespace proto
