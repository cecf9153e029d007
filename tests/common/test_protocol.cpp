#include "common/protocol.h"

#include <QTest>

using namespace proto;

namespace {

// A record laid out field by field: device part, event code, card, status, time.
QByteArray record(const QByteArray& dev5, char p6, const QByteArray& code2, char p9,
                  const QByteArray& card12, const QByteArray& status2,
                  const QByteArray& time = "03.03.2004 14:05:09") {
    // The parts add up to 5 + 1 + 2 + 1 + 12 + 1 + 2 + 1 + 19 = 44 bytes. Counted from 0, the code
    // is at 6, the card at 9, the status at 22 and the time at 25; the tests below cut the bytes
    // at these offsets.
    QByteArray r = dev5 + p6 + code2 + p9 + card12 + ' ' + status2 + ' ' + time;
    Q_ASSERT(r.size() == 44);
    return r;
}

// The bytes must form an acceptable record. The assertion is compiled out of release builds, and
// dereferencing an empty optional is undefined there.
EventRecord parsed(const QByteArray& bytes) {
    auto r = parseEventRecord(bytes);
    Q_ASSERT(r);
    return *r;
}

} // namespace

class TestProtocol : public QObject {
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void framerKeepsTail_data();
    void framerKeepsTail();
    void recordOutlivesItsRead();
    void framerDropsOverlongTail();
    void framerKeepsViewsWhenDroppingTail();
    void framerSurvivesHostileInput();
    void parseLength_data();
    void parseLength();
    void fields_data();
    void fields();
    void passCommand();
    void passCommandRefusesUnfitFields_data();
    void passCommandRefusesUnfitFields();
    void clockRequest_data();
    void clockRequest();
    void clockReply_data();
    void clockReply();
};

void TestProtocol::split_data() {
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QList<QByteArray>>("pieces");
    const QByteArray a(44, 'a'), b(44, 'b');
    // Text after the last '#' is not a piece, so "tail" does not appear in the result.
    QTest::newRow("two records and trailing text") << a + '#' + b + "#tail" << QList{a, b};
    QTest::newRow("no terminator") << a << QList<QByteArray>{};
    QTest::newRow("empty") << QByteArray() << QList<QByteArray>{};
    // Each '#' ends a piece even when nothing stands before it: one '#' gives one empty piece, and
    // "##x#" gives two empty ones and "x".
    QTest::newRow("lone hash") << QByteArray("#") << QList{QByteArray()};
    QTest::newRow("empty pieces") << QByteArray("##x#")
                                  << QList{QByteArray(), QByteArray(), QByteArray("x")};
    // The lengths are given because the literal starts with a NUL, where a constructor without a
    // length would stop and yield an empty array.
    QTest::newRow("nul and high bytes")
        << QByteArray("\0\xff\x80#", 4) << QList{QByteArray("\0\xff\x80", 3)};
}

void TestProtocol::split() {
    QFETCH(QByteArray, chunk);
    QFETCH(QList<QByteArray>, pieces);
    QCOMPARE(splitMessages(chunk), pieces);
}

void TestProtocol::framerKeepsTail_data() {
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<qsizetype>("pending");
    const QByteArray a(44, 'a'), b(44, 'b'), c(44, 'c');
    QTest::newRow("record split in two")
        << QList{a.left(20), a.mid(20) + '#'} << QList{a} << qsizetype(0);
    QTest::newRow("split after a whole record")
        << QList{a + '#' + b.left(3), b.mid(3) + "#"} << QList{a, b} << qsizetype(0);
    QTest::newRow("terminator alone in second read")
        << QList{a, QByteArray("#")} << QList{a} << qsizetype(0);
    QTest::newRow("cut twice") << QList{a.left(20), a.mid(20) + '#' + b.left(3), b.mid(3) + "#"}
                               << QList{a, b} << qsizetype(0);
    QList<QByteArray> bytes;
    for (char ch : a + '#' + b + '#')
        bytes.append(QByteArray(1, ch));
    QTest::newRow("one byte at a time") << bytes << QList{a, b} << qsizetype(0);
    // What is left after a "#" is dropped once a read starts with a whole record.
    QTest::newRow("line ends after every record")
        << QList{a + "#\r\n", b + "#\r\n", c + "#\r\n"} << QList{a, b, c} << qsizetype(2);
    QTest::newRow("junk, then a record in a later read")
        << QList{a + "#junk", b + '#'} << QList{a, b} << qsizetype(0);
    QTest::newRow("junk, then a record cut again")
        << QList{a + "#\r\n", b + '#' + c.left(30), c.mid(30) + '#'} << QList{a, b, c}
        << qsizetype(0);
    QTest::newRow("a short first piece joins the tail")
        << QList{QByteArray("zz"), a.mid(2) + '#'} << QList{QByteArray("zz") + a.mid(2)}
        << qsizetype(0);
}

void TestProtocol::framerKeepsTail() {
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(qsizetype, pending);
    Framer f;
    QList<QByteArray> out;
    for (const QByteArray& r : reads)
        out += f.feed(r);
    QCOMPARE(out, pieces);
    QCOMPARE(f.pendingBytes(), pending);

    // A link that takes in every waiting read before it handles a record gets the same.
    Framer all;
    for (const QByteArray& r : reads)
        all.push(r);
    out.clear();
    while (const auto piece = all.next())
        out.append(piece->toByteArray());
    QCOMPARE(out, pieces);
    QCOMPARE(all.pendingBytes(), pending);
}

void TestProtocol::recordOutlivesItsRead() {
    // The window and the strip keep records long after the read they came in has gone.
    const QByteArray a = record("00012", ' ', "43", ' ', "000000012345", "No");
    const QByteArray b = record("00034", ' ', "05", ' ', "000000067890", "Ok");
    const QByteArray c(44, 'c');
    // Holds the whole of a with its '#', then the first 20 bytes of b, so one record lies inside
    // the read and the next is cut by its end.
    QByteArray read = a + '#' + b.left(20);
    Framer f;
    // fromRawData refers to the buffer of read without copying it. That lets the fill further down
    // overwrite the very bytes the framer was given.
    f.push(QByteArray::fromRawData(read.constData(), read.size()));
    const auto inRead = parseEventRecord(*f.next());
    QVERIFY(!f.next());
    // The record cut by the read's end is put together in the framer, which reuses the space.
    f.push(b.mid(20) + '#' + c.left(20));
    const auto joined = parseEventRecord(*f.next());
    QVERIFY(!f.next());
    // Completing c makes the framer work on another cut record while joined is still held; joined
    // must go on showing b.
    f.push(c.mid(20) + '#');
    QCOMPARE(f.next()->toByteArray(), c);
    // Overwrites the first read in place. If inRead still pointed into it, the comparison with a
    // below would see only 'x'.
    read.fill('x');
    QVERIFY(inRead && joined);
    QCOMPARE(inRead->bytes(), a);
    QCOMPARE(cardNumber(*inRead).toByteArray(), a.mid(9, 12));
    QCOMPARE(joined->bytes(), b);
    QCOMPARE(status(*joined).toByteArray(), QByteArray("Ok"));
}

void TestProtocol::framerDropsOverlongTail() {
    Framer f;
    // The limit is inclusive: a tail of exactly MaxPendingTail bytes is kept.
    QVERIFY(f.feed(QByteArray(MaxPendingTail, 'x')).isEmpty());
    QCOMPARE(f.pendingBytes(), MaxPendingTail);
    // One byte more and the garbage is gone; the next record starts clean.
    QVERIFY(f.feed("y").isEmpty());
    QCOMPARE(f.pendingBytes(), 0);
    const QByteArray a(44, 'a');
    QCOMPARE(f.feed(a + '#'), QList{a});
}

void TestProtocol::framerKeepsViewsWhenDroppingTail() {
    // The read is the framer's only copy; the pieces taken from it must outlive the drop.
    Framer f;
    f.push(QByteArray(44, 'a') + '#' + QByteArray(MaxPendingTail + 1, 'x'));
    const auto piece = f.next();
    QVERIFY(piece);
    QVERIFY(!f.next());
    QCOMPARE(f.pendingBytes(), 0);
    QCOMPARE(piece->toByteArray(), QByteArray(44, 'a'));
}

void TestProtocol::framerSurvivesHostileInput() {
    Framer f;
    // Megabytes without a terminator never accumulate.
    for (int i = 0; i < 64; ++i) {
        // 64 reads of 64 KiB make 4 MiB in all. The bound is checked after each read, so growth in
        // the middle shows too.
        QVERIFY(f.feed(QByteArray(64 * 1024, char('a' + i % 26))).isEmpty());
        QVERIFY(f.pendingBytes() <= MaxPendingTail);
    }
    const QByteArray a(44, 'a');
    // The first '#' closes whatever is still pending, and the expected piece is empty, so the
    // garbage must be gone by then. The extra parentheses keep the macro from splitting its
    // arguments at the comma inside the braces.
    QCOMPARE(f.feed("#" + a + "#"), (QList{QByteArray(), a}));
}

void TestProtocol::parseLength_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("43") << 43 << false;
    QTest::newRow("44") << 44 << true;
    QTest::newRow("45") << 45 << false;
    QTest::newRow("0") << 0 << false;
}

void TestProtocol::parseLength() {
    QFETCH(int, length);
    QFETCH(bool, accepted);
    // A row of '1' has neither separators nor a date, yet 44 of them are accepted: parsing judges
    // the length and leaves the content to the field functions.
    QCOMPARE(parseEventRecord(QByteArray(length, '1')).has_value(), accepted);
}

void TestProtocol::fields_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("allowed");
    const QByteArray card = "000000012345";
    // The device number is made of characters 1 to 5 and 8, counted from 1. Character 8 is also
    // the second digit of the code, so "00012" and "43" give 000123 = 123, while the code is still
    // 43.
    QTest::newRow("device from 1-5 and 8")
        << record("00012", ' ', "43", ' ', card, "No") << 123 << 43 << true;
    QTest::newRow("every digit in its place")
        << record("98765", ' ', "04", ' ', card, "No") << 987654 << 4 << true;
    QTest::newRow("sign in 1") << record("-0012", ' ', "43", ' ', card, "No") << -123 << 43 << true;
    // A letter among the device digits makes the device 0 and leaves the code alone.
    QTest::newRow("letter in 1-5")
        << record("0a012", ' ', "43", ' ', card, "No") << 0 << 43 << true;
    // The "x" is character 8, which both numbers share, so both become 0.
    QTest::newRow("letter in 8") << record("00012", ' ', "4x", ' ', card, "No") << 0 << 0 << true;
    // The status Ok replaces the code 43 with event 1, but the device still takes its last digit
    // from the 43. No pass is allowed for it.
    QTest::newRow("Ok is event 1")
        << record("00012", ' ', "43", ' ', card, "Ok") << 123 << 1 << false;
    QTest::newRow("ok is not Ok") << record("00012", ' ', "43", ' ', card, "ok") << 123 << 43
                                  << false;
    QTest::newRow("20 allows a pass")
        << record("00012", ' ', "20", ' ', card, "20") << 120 << 20 << true;
    QTest::newRow("other status") << record("00012", ' ', "05", ' ', card, "05") << 125 << 5
                                  << false;
    // Character 8 is a space here, so the device becomes 0 together with the code.
    QTest::newRow("blank code is 0")
        << record("00012", ' ', "  ", ' ', card, "No") << 0 << 0 << true;
}

void TestProtocol::fields() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, device);
    QFETCH(int, code);
    QFETCH(bool, allowed);
    const EventRecord r = parsed(bytes);
    QCOMPARE(deviceNumber(r), device);
    QCOMPARE(eventCode(r), code);
    QCOMPARE(passAllowed(r), allowed);
    // Offsets here count from 0, while the row names count characters from 1.
    QCOMPARE(cardNumber(r).toByteArray(), bytes.mid(9, 12));
    QCOMPARE(status(r).toByteArray(), bytes.mid(22, 2));
    QCOMPARE(eventTimeText(r).toByteArray(), QByteArray("03.03.2004 14:05:09"));
}

void TestProtocol::passCommand() {
    // The '7', the '9' and the old time are there to be noticed: the first two must be copied into
    // the commands, and the old time must be replaced by the new one.
    const QByteArray bytes =
        record("00012", '7', "43", '9', "000000012345", "No", "01.01.2001 00:00:00");
    const PassCommand c = *buildPassCommand(parsed(bytes), "000000099999", "03.03.2004 14:05:09");
    // The guard's message keeps the first 9 bytes and puts in the guard's card and status 10. The
    // pass message keeps 22 bytes, the original card among them, and gets status 02.
    QCOMPARE(c.guardMessage, bytes.left(9) + "000000099999 10 03.03.2004 14:05:09#");
    QCOMPARE(c.passMessage, bytes.left(22) + "02 03.03.2004 14:05:09#");
    QCOMPARE(c.guardMessage.size(), 45);
    QCOMPARE(c.passMessage.size(), 45);
    // Both read back as records of the same device, with the right card and status.
    const EventRecord g = parsed(c.guardMessage.chopped(1));
    const EventRecord p = parsed(c.passMessage.chopped(1));
    QCOMPARE(deviceNumber(g), 123);
    QCOMPARE(cardNumber(g).toByteArray(), QByteArray("000000099999"));
    QCOMPARE(status(g).toByteArray(), QByteArray("10"));
    QCOMPARE(cardNumber(p).toByteArray(), QByteArray("000000012345"));
    QCOMPARE(status(p).toByteArray(), QByteArray("02"));
}

void TestProtocol::passCommandRefusesUnfitFields_data() {
    QTest::addColumn<QByteArray>("guardCard");
    QTest::addColumn<QByteArray>("now");
    QTest::addColumn<bool>("built");
    const QByteArray now = "03.03.2004 14:05:09";
    QTest::newRow("card of 12") << QByteArray("000000099999") << now << true;
    QTest::newRow("shorter card") << QByteArray("99999") << now << true;
    // This card has the right length of 12, so only the '#' can be the reason for refusal; sent as
    // it is, it would end the message early.
    QTest::newRow("card holding #") << QByteArray("00000#99999#") << now << false;
    // A thirteenth digit would push the status and the time one byte to the right.
    QTest::newRow("card of 13") << QByteArray("0000000999999") << now << false;
    QTest::newRow("time holding #")
        << QByteArray("000000099999") << QByteArray("03.03.2004 14#05#09") << false;
}

void TestProtocol::passCommandRefusesUnfitFields() {
    QFETCH(QByteArray, guardCard);
    QFETCH(QByteArray, now);
    QFETCH(bool, built);
    const EventRecord r =
        parsed(record("00012", '7', "43", '9', "000000012345", "No", "01.01.2001 00:00:00"));
    const auto c = buildPassCommand(r, guardCard, now);
    QCOMPARE(bool(c), built);
    // The guard message can also be built alone, and must be refused for the same fields.
    QCOMPARE(bool(buildGuardMessage(r, guardCard, now)), built);
    if (c) {
        // The single '#' is the terminator, so the receiver cuts out exactly one message.
        QCOMPARE(c->guardMessage.count('#'), 1);
        QCOMPARE(c->passMessage.count('#'), 1);
    }
}

void TestProtocol::clockRequest_data() {
    QTest::addColumn<int>("checkpoint");
    QTest::addColumn<int>("event");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("bytes");
    // The checkpoint is padded to five digits and the event to two.
    QTest::newRow("departure at 7")
        << 7 << 1 << QByteArray("secret") << QByteArray("!Passw!00007 01 secret#");
    QTest::newRow("arrival at 100")
        << 100 << 0 << QByteArray("x") << QByteArray("!Passw!00100 00 x#");
    QTest::newRow("empty password") << 5 << 0 << QByteArray() << QByteArray("!Passw!00005 00 #");
    QTest::newRow("cp1251 bytes as given")
        << 12 << 1 << QByteArray("\xef\xe0\xf0") << QByteArray("!Passw!00012 01 \xef\xe0\xf0#");
    // Nothing: the server would read two messages.
    QTest::newRow("password holding #")
        << 5 << 0 << QByteArray("ab#!Passw!00005 00 x") << QByteArray();
}

void TestProtocol::clockRequest() {
    QFETCH(int, checkpoint);
    QFETCH(int, event);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, bytes);
    // A refused request compares as an empty array, which no built request can equal, since those
    // start with "!Passw!".
    QCOMPARE(buildClockRequest(checkpoint, event, password).value_or(QByteArray()), bytes);
}

void TestProtocol::clockReply_data() {
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<int>("match");
    // The enum travels as int, a type that test columns take without registration.
    const int none = int(ClockMatch::None), ok = int(ClockMatch::Accepted),
              refused = int(ClockMatch::Refused);
    // A reply is a tag of 7 bytes, a result of 2 and the echoed password.
    QTest::newRow("admin ok") << QByteArray("!Admin!Ok1234") << QByteArray("1234") << ok;
    QTest::newRow("passw ok") << QByteArray("!Passw!Ok1234") << QByteArray("1234") << ok;
    QTest::newRow("passw no") << QByteArray("!Passw!No1234") << QByteArray("1234") << refused;
    // With a matching echo, anything but the exact "Ok" counts as a refusal: "OK" is Refused, not
    // None.
    QTest::newRow("any other result")
        << QByteArray("!Passw!OK1234") << QByteArray("1234") << refused;
    // A different echo gives None even though the result says Ok, so the echo has to match before
    // the result counts.
    QTest::newRow("other password") << QByteArray("!Passw!Ok1235") << QByteArray("1234") << none;
    QTest::newRow("longer echo") << QByteArray("!Passw!Ok12345") << QByteArray("1234") << none;
    QTest::newRow("prefix echo") << QByteArray("!Passw!Ok123") << QByteArray("1234") << none;
    QTest::newRow("case of password") << QByteArray("!Passw!Okabc") << QByteArray("ABC") << none;
    QTest::newRow("other tag") << QByteArray("!passw!Ok1234") << QByteArray("1234") << none;
    QTest::newRow("empty password") << QByteArray("!Passw!Ok") << QByteArray() << ok;
    QTest::newRow("short piece") << QByteArray("!Pas") << QByteArray() << none;
    // Only the first 99 bytes of the echo are compared, so "tail" is ignored here, while the one
    // extra digit of "longer echo" is not.
    QTest::newRow("99 bytes compared")
        << "!Passw!Ok" + QByteArray(99, 'p') + "tail" << QByteArray(99, 'p') << ok;
}

void TestProtocol::clockReply() {
    QFETCH(QByteArray, piece);
    QFETCH(QByteArray, typed);
    QFETCH(int, match);
    QCOMPARE(int(matchClockReply(piece, typed)), match);
}

QTEST_APPLESS_MAIN(TestProtocol)
#include "test_protocol.moc"
