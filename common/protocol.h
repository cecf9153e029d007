// The text protocol both programs speak with the access-control server.
// Everything here works on bytes: positions and lengths count bytes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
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
// next read, so a message the peer wrote in two pieces is not lost.
class Framer {
public:
    // Takes one read; its pieces come out of next() in order.
    void push(const QByteArray& chunk);
    // The next piece that ends in "#", without it; nothing once only an unterminated tail is
    // left. The view stays valid until the next push() or reset(); an empty piece costs no
    // allocation.
    std::optional<QByteArrayView> next();
    // push() and all of the read's pieces at once.
    QList<QByteArray> feed(const QByteArray& chunk);
    void reset() {
        buffer_.clear();
        at_ = 0;
    }
    // Bytes pushed and not yet cut into pieces.
    qsizetype pendingBytes() const { return buffer_.size() - at_; }

private:
    QByteArray buffer_;
    qsizetype at_ = 0; // where the next piece starts
};

// A 44-byte event record from the server. Holds exactly 44 bytes.
class EventRecord {
public:
    EventRecord() = default;
    const QByteArray& bytes() const { return bytes_; }
    bool isEmpty() const { return bytes_.isEmpty(); }
    // 1-based, inclusive positions as the layout names them.
    QByteArray positions(int from, int to) const { return bytes_.mid(from - 1, to - from + 1); }

private:
    explicit EventRecord(QByteArray bytes) : bytes_(std::move(bytes)) {}
    friend std::optional<EventRecord> parseEventRecord(QByteArrayView piece);
    QByteArray bytes_;
};

std::optional<EventRecord> parseEventRecord(QByteArrayView piece);

int deviceNumber(const EventRecord& r);
int eventCode(const EventRecord& r);
QByteArray cardNumber(const EventRecord& r);
QByteArray eventTimeText(const EventRecord& r);
QByteArray status(const EventRecord& r);
bool passAllowed(const EventRecord& r);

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
