// What the simulator reads from its peers and how it prints what goes over the wire.
// Printed lines never show a password.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>

namespace sim {

struct ClockRequest {
    QByteArray checkpoint; // five digits
    QByteArray event;      // two digits: "00" arrival, "01" departure
    QByteArray password;   // in the wire's code page
};

// "!Passw!" + 5 digits + " " + 2 digits + " " + password; nothing for anything else.
std::optional<ClockRequest> parseClockRequest(const QByteArray& piece);

// "!Passw!Ok" or "!Passw!No", the password the reply answers, and "#".
QByteArray buildClockReply(bool accepted, const QByteArray& password);

// "arrival", "departure" or "event NN".
QString clockEventName(const QByteArray& event);

// Printable ASCII as it is, "\\" for a backslash, "\xNN" for every other byte.
QString escapeBytes(QByteArrayView bytes);

enum class Direction { Received, Sent };

// One line for one message (without its "#"): pass commands, clock requests and replies
// and event records decoded, anything else raw and escaped.
QString describeMessage(const QByteArray& piece, Direction direction);

// Lines for bytes written in one go that need not be whole messages: every piece before a
// "#" is described as a message, an unterminated tail is marked as such.
QStringList describeBytes(const QByteArray& bytes, Direction direction);

} // namespace sim
