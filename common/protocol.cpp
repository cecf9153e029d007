#include "common/protocol.h"

#include "common/MyLib.h"

#include <cstring>

namespace proto {

namespace {

// Appends the digits of `text` to `value`; false at anything but a digit.
bool addDigits(QByteArrayView text, long long& value) {
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Decimal text as a whole number, the way the server's peers read it: optional sign,
// digits only, no blanks. Anything else is not a number. The text may come in two parts, read
// in place.
std::optional<int> decimal(QByteArrayView text, QByteArrayView more = {}) {
    if (text.isEmpty())
        std::swap(text, more);
    if (text.isEmpty())
        return std::nullopt;
    const bool negative = text[0] == '-';
    if (negative || text[0] == '+') {
        text = text.sliced(1);
        if (text.isEmpty() && more.isEmpty())
            return std::nullopt;
    }
    long long value = 0;
    if (!addDigits(text, value) || !addDigits(more, value))
        return std::nullopt;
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
    QByteArrayView left = QByteArrayView(buffer_).sliced(at_);
    const qsizetype end = chunk.indexOf(Terminator);
    // A whole record ahead of the read's first "#" means the kept tail was not the start of
    // one (a peer's "#\r\n", junk after a "#"): it would spoil the record, so it goes.
    if (end == EventRecordLength && !left.isEmpty())
        left = left.first(left.lastIndexOf(Terminator) + 1);
    if (left.isEmpty() && !joinedWaiting_) {
        buffer_ = chunk; // shares the read's bytes
        at_ = 0;
        return;
    }
    if (end >= 0 && !joinedWaiting_ && !left.contains(Terminator)) {
        // The usual case: a record cut by the end of the last read. Only it is copied, into
        // storage that is reused from read to read.
        joined_.resize(0);
        joined_.append(left).append(QByteArrayView(chunk).first(end));
        joinedWaiting_ = true;
        buffer_ = chunk;
        at_ = end + 1;
        return;
    }
    // Pieces still waiting from earlier reads, or a tail the read does not end: all of it in
    // one buffer, each byte copied once.
    QByteArray all;
    all.reserve(pendingBytes() + chunk.size());
    if (joinedWaiting_)
        all.append(joined_).append(Terminator);
    all.append(left).append(chunk);
    buffer_ = std::move(all);
    at_ = 0;
    joinedWaiting_ = false;
}

std::optional<QByteArrayView> Framer::next() {
    if (joinedWaiting_) {
        joinedWaiting_ = false;
        return QByteArrayView(joined_);
    }
    const qsizetype left = buffer_.size() - at_;
    const char* start = buffer_.constData() + at_;
    const void* hash = left > 0 ? std::memchr(start, Terminator, size_t(left)) : nullptr;
    if (!hash) {
        // Skipped, not freed: the pieces handed out before still point into the buffer.
        if (left > MaxPendingTail)
            at_ = buffer_.size();
        return std::nullopt;
    }
    const qsizetype length = static_cast<const char*>(hash) - start;
    at_ += length + 1;
    return QByteArrayView(start, length);
}

void Framer::reset() {
    buffer_.clear();
    at_ = 0;
    joined_.clear();
    joinedWaiting_ = false;
}

QList<QByteArray> Framer::feed(const QByteArray& chunk) {
    push(chunk);
    QList<QByteArray> pieces;
    while (const auto piece = next())
        pieces.append(piece->toByteArray());
    return pieces;
}

int deviceNumber(const EventRecord& r) {
    if (r.isEmpty())
        return 0;
    // Positions 1-5 and 8 read as one number. Six digits, as the server writes them, are read
    // without a loop: this runs for every record.
    const auto* p = reinterpret_cast<const unsigned char*>(r.view().data());
    const unsigned d[] = {p[0] - 48u, p[1] - 48u, p[2] - 48u, p[3] - 48u, p[4] - 48u, p[7] - 48u};
    if ((d[0] > 9) | (d[1] > 9) | (d[2] > 9) | (d[3] > 9) | (d[4] > 9) | (d[5] > 9))
        return decimal(r.positions(1, 5), r.positions(8, 8)).value_or(0);
    return int(d[0] * 100000 + d[1] * 10000 + d[2] * 1000 + d[3] * 100 + d[4] * 10 + d[5]);
}

int eventCode(const EventRecord& r) {
    if (statusIs(r, "Ok"))
        return 1;
    return decimal(r.positions(7, 8)).value_or(0);
}

std::optional<QByteArray> buildGuardMessage(const EventRecord& r, const QByteArray& guardCard,
                                            const QByteArray& now) {
    if (guardCard.size() > GuardCardLength || !fits(guardCard) || !fits(now))
        return std::nullopt;
    QByteArray m = r.positions(1, 9).toByteArray();
    return m.append(guardCard).append(" 10 ").append(now).append(Terminator);
}

std::optional<QByteArray> buildPassMessage(const EventRecord& r, const QByteArray& now) {
    if (!fits(now))
        return std::nullopt;
    QByteArray m = r.positions(1, 22).toByteArray();
    return m.append("02 ").append(now).append(Terminator);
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
