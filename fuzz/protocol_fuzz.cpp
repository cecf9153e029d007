// libFuzzer target: arbitrary bytes from a peer through the framer, cut into reads of sizes the
// input chooses, and every piece through every protocol parser and builder. Besides crashes it
// checks what the framing promises: pieces never hold "#", the kept tail stays within its
// limit, and reads cut anywhere give the pieces the framing's rule gives, whether each read's
// pieces are taken at once or all reads are taken in first.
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

// The framing's rule written plainly: a read's text before its first "#" that is a whole
// record drops the kept tail; otherwise the tail goes before the read. A tail past `limit`
// after a read is dropped.
QList<QByteArray> expectedPieces(const QList<QByteArray>& reads, qsizetype limit) {
    QList<QByteArray> pieces;
    QByteArray tail;
    for (const QByteArray& read : reads) {
        if (read.indexOf(proto::Terminator) == proto::EventRecordLength)
            tail.clear();
        const QByteArray all = tail + read;
        const qsizetype last = all.lastIndexOf(proto::Terminator);
        pieces += proto::splitMessages(all.first(last + 1));
        tail = all.sliced(last + 1);
        if (tail.size() > limit)
            tail.clear();
    }
    return pieces;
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

    QList<QByteArray> reads;
    for (qsizetype at = 0; at < input.size(); at += step)
        reads << input.mid(at, step);

    proto::Framer framer;
    QList<QByteArray> framed;
    for (const QByteArray& read : reads) {
        for (const QByteArray& piece : framer.feed(read)) {
            check(!piece.contains(proto::Terminator));
            framed << piece;
            readEverything(piece, typed);
        }
        check(framer.pendingBytes() <= proto::MaxPendingTail);
    }
    check(framed == expectedPieces(reads, proto::MaxPendingTail));
    // Reads all taken in before any piece is taken out: no tail is dropped for its length.
    proto::Framer waiting;
    for (const QByteArray& read : reads)
        waiting.push(read);
    QList<QByteArray> drained;
    while (const auto piece = waiting.next())
        drained << piece->toByteArray();
    check(drained == expectedPieces(reads, input.size()));

    const QList<QByteArray> words = input.split(' ');
    const int code = words.value(0).toInt();
    const int index = words.value(1).toInt();
    const auto request = proto::buildClockRequest(code, index, typed);
    check(request ? request->count('#') == 1 : typed.contains('#'));
    (void)proto::matchClockReply("!Passw!Ok" + typed, typed);
    return 0;
}
