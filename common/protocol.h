// The text protocol both programs speak with the access-control server.
// Everything here works on bytes: positions and lengths count bytes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <array>
#include <cstring>
#include <optional>

namespace proto {

inline constexpr char Terminator = '#';
inline constexpr int EventRecordLength = 44;
// An unterminated tail longer than this is not a message in progress but garbage.
inline constexpr qsizetype MaxPendingTail = 4096;
// The server dialled until the database's options name one.
inline constexpr char DefaultHost[] = "localhost";
inline constexpr quint16 DefaultPort = 3399;

// Pieces of one chunk that end in "#", in order, without the "#". Whatever follows
// the last "#" is discarded.
QList<QByteArray> splitMessages(const QByteArray& chunk);

// One per connection: keeps the unterminated tail of a read and puts it before the
// next read, so a message the peer wrote in two pieces is not lost. The tail is only ever the
// start of a record: a read whose text before its first "#" is a whole record drops it. Pieces
// are views into the read itself: only a piece the end of a read cut in two is copied.
class Framer {
public:
    // Takes one read; its pieces come out of next() in order.
    void push(const QByteArray& chunk);
    // The next piece that ends in "#", without it; nothing once only an unterminated tail is
    // left. The view stays valid until the next push() or reset().
    std::optional<QByteArrayView> next();
    // push() and all of the read's pieces at once.
    QList<QByteArray> feed(const QByteArray& chunk);
    void reset();
    // Bytes pushed and not yet cut into pieces.
    qsizetype pendingBytes() const {
        return buffer_.size() - at_ + (joinedWaiting_ ? joined_.size() + 1 : 0);
    }

private:
    QByteArray buffer_; // the read, shared with the caller; or what was left joined to it
    qsizetype at_ = 0;  // where the next piece starts
    // The piece the previous read's end cut: its start from there, its end from buffer_.
    QByteArray joined_;
    bool joinedWaiting_ = false;
};

// A 44-byte event record from the server. Holds its own 44 bytes, so it outlives the read it
// came in; the fields are views into them.
class EventRecord {
public:
    EventRecord() : bytes_{} {}
    // All 44 bytes; none for an empty record.
    QByteArrayView view() const {
        return filled_ ? QByteArrayView(bytes_.data(), EventRecordLength) : QByteArrayView();
    }
    QByteArray bytes() const { return view().toByteArray(); }
    bool isEmpty() const { return !filled_; }
    bool operator==(const EventRecord& other) const { return view() == other.view(); }
    // 1-based, inclusive positions as the layout names them.
    QByteArrayView positions(int from, int to) const {
        return filled_ ? QByteArrayView(bytes_.data() + from - 1, to - from + 1) : QByteArrayView();
    }

private:
    friend std::optional<EventRecord> parseEventRecord(QByteArrayView piece);
    std::array<char, EventRecordLength> bytes_;
    bool filled_ = false;
};

// A 44-byte piece as a record, its bytes copied; nothing for any other length.
inline std::optional<EventRecord> parseEventRecord(QByteArrayView piece) {
    std::optional<EventRecord> r;
    if (piece.size() == EventRecordLength) {
        r.emplace();
        std::memcpy(r->bytes_.data(), piece.data(), r->bytes_.size());
        r->filled_ = true;
    }
    return r;
}

int deviceNumber(const EventRecord& r);
int eventCode(const EventRecord& r);
// Views into the record: valid while it lives.
inline QByteArrayView cardNumber(const EventRecord& r) {
    return r.positions(10, 21);
}
inline QByteArrayView eventTimeText(const EventRecord& r) {
    return r.positions(26, 44);
}
inline QByteArrayView status(const EventRecord& r) {
    return r.positions(23, 24);
}
// Asked of every record, so compared in place.
inline bool statusIs(const EventRecord& r, const char (&value)[3]) {
    const QByteArrayView s = status(r);
    return s.size() == 2 && s[0] == value[0] && s[1] == value[1];
}
// The card was refused ("No", or "20"), so a pass may be allowed by hand: one bit, which the
// windows call `refused`.
inline bool passAllowed(const EventRecord& r) {
    return statusIs(r, "No") || statusIs(r, "20");
}

struct PassCommand {
    QByteArray guardMessage; // with its "#"
    QByteArray passMessage;  // with its "#"
};
// The card as the guard message carries it: 12 bytes in a well-formed database.
inline constexpr qsizetype GuardCardLength = 12;
// Every builder gives nothing when a field would carry a "#" (the server would read two
// messages) or is longer than its place in the message. `now` is the date-time text of the
// moment of sending (19 bytes).
std::optional<QByteArray> buildGuardMessage(const EventRecord& r, const QByteArray& guardCard,
                                            const QByteArray& now);
std::optional<QByteArray> buildPassMessage(const EventRecord& r, const QByteArray& now);
std::optional<PassCommand> buildPassCommand(const EventRecord& r, const QByteArray& guardCard,
                                            const QByteArray& now);

// `password` is already in the wire's code page.
std::optional<QByteArray> buildClockRequest(int checkpointCode, int eventIndex,
                                            const QByteArray& password);

enum class ClockMatch { None, Accepted, Refused };
ClockMatch matchClockReply(const QByteArray& piece, const QByteArray& typedPassword);

} // namespace proto
