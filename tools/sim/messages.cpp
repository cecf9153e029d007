/*
 * Turns the bytes exchanged with a peer into printable lines, and parses and builds time-clock
 * messages. Bytes are first cut at the terminator, then each piece is tried as a clock message,
 * then as an event record, and is otherwise shown raw. The clock test comes first because such a
 * piece may carry a password, which must be masked before the raw form could show it. The
 * functions keep no state between calls, so a message split over two calls is not joined.
 */
#include "tools/sim/messages.h"

#include "common/protocol.h"

namespace sim {

namespace {

// Both tags are seven bytes long, and the offsets 7, 9, 12 and 16 used below count on that.
const QByteArray RequestTag = "!Passw!";
// Recognised only so that its contents are hidden: parseClockRequest does not accept this tag, so
// a received piece with it is reported as malformed.
const QByteArray AdminTag = "!Admin!";

// Empty text is refused, and only ASCII 0 to 9 pass, whatever the locale.
bool allDigits(const QByteArray& text) {
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool hasClockTag(const QByteArray& piece) {
    return piece.startsWith(RequestTag) || piece.startsWith(AdminTag);
}

// A password is never printed: only whether there was one.
QString maskedPassword(const QByteArray& password) {
    return password.isEmpty() ? QStringLiteral("(empty)") : QStringLiteral("***");
}

// The six characters the guard post reads as the device number.
QString deviceText(const proto::EventRecord& r) {
    return escapeBytes(r.positions(1, 5).toByteArray().append(r.positions(8, 8)));
}

// All values go into one arg call, which fills the places in a single pass, so a "%1" among the
// record's bytes is not taken for a place to fill.
QString recordLine(const QString& kind, const QString& cardLabel, const proto::EventRecord& r) {
    return QStringLiteral("%1: device %2, event %3, %4 %5, status %6, time %7")
        .arg(kind, deviceText(r), escapeBytes(r.positions(7, 8)), cardLabel,
             escapeBytes(proto::cardNumber(r)), escapeBytes(proto::status(r)),
             escapeBytes(proto::eventTimeText(r)));
}

QString rawLine(const QByteArray& piece) {
    return QStringLiteral("raw (%1 bytes): \"%2\"").arg(piece.size()).arg(escapeBytes(piece));
}

} // namespace

// The piece comes without its terminator. In "!Passw!00012 01 abc" the checkpoint is 00012 at
// offset 7, the event 01 at 13 and the password abc from 16. Exactly 16 bytes is valid and means
// an empty password.
std::optional<ClockRequest> parseClockRequest(const QByteArray& piece) {
    if (!piece.startsWith(RequestTag) || piece.size() < 16)
        return std::nullopt;
    const QByteArray checkpoint = piece.mid(7, 5);
    const QByteArray event = piece.mid(13, 2);
    if (!allDigits(checkpoint) || piece[12] != ' ' || !allDigits(event) || piece[15] != ' ')
        return std::nullopt;
    return ClockRequest{checkpoint, event, piece.mid(16)};
}

// The password goes back byte for byte, unescaped: accepting abc gives "!Passw!Okabc" and the
// terminator.
QByteArray buildClockReply(bool accepted, const QByteArray& password) {
    return RequestTag + (accepted ? "Ok" : "No") + password + proto::Terminator;
}

QString clockEventName(const QByteArray& event) {
    if (event == "00")
        return QStringLiteral("arrival");
    if (event == "01")
        return QStringLiteral("departure");
    return QStringLiteral("event ") + escapeBytes(event);
}

QString escapeBytes(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        // Where char is signed, bytes from 0x80 up are negative and would give a wrong hex value
        // without this cast. Byte 0xC0 becomes \xc0, and a backslash is doubled so that it cannot
        // be mistaken for an escape.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\')
            out += QStringLiteral("\\\\");
        else if (c >= 0x20 && c < 0x7f)
            out += QChar(c);
        else
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QChar('0'));
    }
    return out;
}

QString describeMessage(const QByteArray& piece, Direction direction) {
    if (hasClockTag(piece)) {
        const QString tag = QString::fromLatin1(piece.left(7));
        if (direction == Direction::Received) {
            if (const auto request = parseClockRequest(piece))
                return QStringLiteral("clock request: checkpoint %1, %2, password %3")
                    .arg(QString::fromLatin1(request->checkpoint), clockEventName(request->event),
                         maskedPassword(request->password));
            // Whatever follows the tag may be a password.
            return QStringLiteral("malformed clock request: tag %1, %2 more bytes hidden")
                .arg(tag)
                .arg(piece.size() - 7);
        }
        // A reply has its two-letter result at offset 7 and the password from offset 9.
        return QStringLiteral("clock reply: tag %1, result %2, password %3")
            .arg(tag, escapeBytes(piece.mid(7, 2)), maskedPassword(piece.mid(9)));
    }
    if (const auto record = proto::parseEventRecord(piece)) {
        const QByteArrayView status = proto::status(*record);
        // A received record is named only for status 10 or 02; with another status it falls
        // through to the raw line. Sent records are described whatever their status.
        if (direction == Direction::Received) {
            if (status == "10")
                return recordLine(QStringLiteral("guard"), QStringLiteral("guard card"), *record);
            if (status == "02")
                return recordLine(QStringLiteral("pass"), QStringLiteral("card"), *record);
        } else {
            return recordLine(QStringLiteral("record"), QStringLiteral("card"), *record);
        }
    }
    return rawLine(piece);
}

QStringList describeBytes(const QByteArray& bytes, Direction direction) {
    QStringList lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype hash = bytes.indexOf(proto::Terminator, start);
        // Bytes after the last terminator form a tail: "A#B" gives a line for A and an
        // unterminated one for B, while "A#" leaves no tail. A tail with a clock tag shows only
        // its length, as it may hold part of a password.
        if (hash < 0) {
            const QByteArray tail = bytes.mid(start);
            lines.append(QStringLiteral("unterminated ") +
                         (hasClockTag(tail)
                              ? QStringLiteral("clock message: %1 bytes hidden").arg(tail.size())
                              : rawLine(tail)));
            break;
        }
        lines.append(describeMessage(bytes.mid(start, hash - start), direction));
        start = hash + 1;
    }
    return lines;
}

} // namespace sim
