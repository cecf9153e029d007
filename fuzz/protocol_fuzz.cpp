// libFuzzer target: arbitrary bytes from a peer through the framer, cut into reads of sizes the
// input chooses, and every piece through every protocol parser and builder. Besides crashes it
// checks what the framing promises: pieces never hold "#", the kept tail stays within its
// limit, and reads cut anywhere give the same pieces as one read whenever no tail was dropped,
// whether each read's pieces are taken at once or all reads are taken in first.
#include "common/protocol.h"

#include <QList>
#include <cstddef>
#include <cstdint>

namespace {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

void readEverything(const QByteArray& piece, const QByteArray& typed) {
    if (const auto r = proto::parseEventRecord(piece)) {
        check(r->bytes() == piece);
        (void)proto::deviceNumber(*r);
        (void)proto::eventCode(*r);
        check(proto::cardNumber(*r).size() == 12);
        check(proto::eventTimeText(*r).size() == 19);
        const QByteArrayView status = proto::status(*r);
        check(proto::passAllowed(*r) == (status == "No" || status == "20"));
        const auto c = proto::buildPassCommand(*r, typed.left(12), piece.left(19));
        check(!c == (typed.left(12).contains('#') || piece.left(19).contains('#')));
        if (c)
            check(c->guardMessage.count('#') == 1 && c->passMessage.count('#') == 1);
    } else {
        check(piece.size() != proto::EventRecordLength);
    }
    (void)proto::matchClockReply(piece, typed);
    (void)proto::matchClockReply(piece, piece.mid(9));
}

// The longest run of bytes without a terminator, counting the unterminated end.
qsizetype longestRun(const QByteArray& bytes) {
    qsizetype longest = 0, run = 0;
    for (char c : bytes) {
        run = c == proto::Terminator ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // The first byte chooses the size of the reads, the second a typed password's length.
    const qsizetype step = 1 + data[0] % 64;
    const qsizetype typedLength = data[1] % 24;
    const QByteArray input(reinterpret_cast<const char*>(data) + 2, qsizetype(size) - 2);
    const QByteArray typed = input.left(typedLength);

    proto::Framer framer;
    QList<QByteArray> framed;
    for (qsizetype at = 0; at < input.size(); at += step) {
        for (const QByteArray& piece : framer.feed(input.mid(at, step))) {
            check(!piece.contains(proto::Terminator));
            framed << piece;
            readEverything(piece, typed);
        }
        check(framer.pendingBytes() <= proto::MaxPendingTail);
    }
    const QList<QByteArray> whole = proto::splitMessages(input);
    // A tail is dropped only after it has grown past the limit, a read later at the most.
    if (longestRun(input) <= proto::MaxPendingTail - step)
        check(framed == whole);
    // Reads all taken in before any piece is taken out: nothing is cut short, nothing dropped.
    proto::Framer waiting;
    for (qsizetype at = 0; at < input.size(); at += step)
        waiting.push(input.mid(at, step));
    QList<QByteArray> drained;
    while (const auto piece = waiting.next())
        drained << piece->toByteArray();
    check(drained == whole);

    const QList<QByteArray> words = input.split(' ');
    const int code = words.value(0).toInt();
    const int index = words.value(1).toInt();
    const auto request = proto::buildClockRequest(code, index, typed);
    check(request ? request->count('#') == 1 : typed.contains('#'));
    (void)proto::matchClockReply("!Passw!Ok" + typed, typed);
    return 0;
}
