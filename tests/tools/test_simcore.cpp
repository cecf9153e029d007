#include "common/protocol.h"
#include "tools/sim/messages.h"
#include "tools/sim/records.h"
#include "tools/sim/script.h"

#include <QTest>

using namespace sim;

namespace {

// Day, month, minute or second below ten show in the records as two digits: 03.03.2004 14:05:09.
const QDateTime When(QDate(2004, 3, 3), QTime(14, 5, 9));
// Twelve digits, the width a record demands of a card; the zeros in front belong to it.
const QByteArray Card = "000000012345";

// Steps as one line of text, so a table can say what a script means.
QString steps(const Script& script) {
    QStringList out;
    for (const ScriptStep& s : script.steps) {
        // There is no default case, so a new kind of step would add nothing to the text until it
        // gets a case here.
        switch (s.kind) {
        case ScriptStep::Kind::Send:
            // Bytes are shown escaped, so one backslash in a step appears as two in the expected
            // text.
            out << "send " + escapeBytes(s.bytes);
            break;
        case ScriptStep::Kind::Sleep:
            out << QStringLiteral("sleep %1").arg(s.milliseconds);
            break;
        case ScriptStep::Kind::Wait:
            out << "wait";
            break;
        case ScriptStep::Kind::Close:
            out << "close";
            break;
        }
    }
    return out.join(" | ");
}

} // namespace

class TestSimCore : public QObject {
    Q_OBJECT
private slots:
    void makeRecord_data();
    void makeRecord();
    void generatedRecordsReadBack_data();
    void generatedRecordsReadBack();
    void eventCodeFitsDevice_data();
    void eventCodeFitsDevice();
    void eventCodeKeepsItsKind_data();
    void eventCodeKeepsItsKind();
    void statusMix_data();
    void statusMix();
    void clockRequest_data();
    void clockRequest();
    void describe_data();
    void describe();
    void passwordsNeverShown_data();
    void passwordsNeverShown();
    void script_data();
    void script();
};

// A record carries the device number without its last digit, in five digits, followed by a
// two-digit event code. The code's last digit must be the device's last digit, which is how a
// reader gets the whole number back.
void TestSimCore::makeRecord_data() {
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("expected"); // empty: refused

    // Device 123 becomes 00012, and its 3 is found again at the end of code 03.
    QTest::newRow("device 123, code 3")
        << 123 << 3 << Card << QByteArray("No")
        << QByteArray("00012 03 000000012345 No 03.03.2004 14:05:09");
    QTest::newRow("device 999999, code 99")
        << 999999 << 99 << Card << QByteArray("20")
        << QByteArray("99999 99 000000012345 20 03.03.2004 14:05:09");
    QTest::newRow("device 0, code 0") << 0 << 0 << Card << QByteArray("Ok")
                                      << QByteArray("00000 00 000000012345 Ok 03.03.2004 14:05:09");
    // Code 4 ends in 4 but device 123 ends in 3, so the record would be read as device 124.
    QTest::newRow("code's last digit differs")
        << 123 << 4 << Card << QByteArray("No") << QByteArray();
    // The last digits agree here, and in the next row too, so only the width can be the reason for
    // refusal: 1000003 leaves six digits where five fit.
    QTest::newRow("seven-digit device") << 1000003 << 3 << Card << QByteArray("No") << QByteArray();
    QTest::newRow("three-digit code") << 123 << 103 << Card << QByteArray("No") << QByteArray();
    QTest::newRow("short card") << 123 << 3 << QByteArray("12345") << QByteArray("No")
                                << QByteArray();
    QTest::newRow("long status") << 123 << 3 << Card << QByteArray("Yes") << QByteArray();
}

void TestSimCore::makeRecord() {
    QFETCH(int, device);
    QFETCH(int, code);
    QFETCH(QByteArray, card);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, expected);
    // A refusal has no value and is turned into an empty array, which is what the table uses for
    // "refused".
    const auto r = makeEventRecord({device, code, card, status, When});
    QCOMPARE(r.value_or(QByteArray()), expected);
}

// Rows give the generator its own devices, foreign ones, the known event codes and a status mix.
// Empty lists are allowed and have rows of their own.
void TestSimCore::generatedRecordsReadBack_data() {
    QTest::addColumn<QList<int>>("own");
    QTest::addColumn<QList<int>>("foreign");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QString>("statuses");

    // The devices end in each digit from 0 to 9, while the codes end only in 1, 3, 5 and 7, so
    // both known codes and the bare digit are needed.
    QTest::newRow("every last digit, usual mix")
        << QList<int>{10, 21, 32, 43, 54, 65, 76, 87, 98, 109, 999999} << QList<int>{5, 123456}
        << QList<int>{1, 3, 13, 23, 5, 77} << defaultStatusMix();
    QTest::newRow("no codes known, refusals only")
        << QList<int>{123, 4567} << QList<int>{} << QList<int>{} << QStringLiteral("No:1,20:1");
    // With no devices of its own, every record must be marked foreign.
    QTest::newRow("no checkpoints of its own")
        << QList<int>{} << QList<int>{42} << QList<int>{2, 12} << defaultStatusMix();
    // Numbers below zero or with seven digits cannot be put in a record, so the generator has to
    // pass over them.
    QTest::newRow("wide devices left out")
        << QList<int>{1000000, 7} << QList<int>{-1, 2000000} << QList<int>{} << defaultStatusMix();
}

// What the guard post reads from a generated record is what the generator meant.
void TestSimCore::generatedRecordsReadBack() {
    QFETCH(QList<int>, own);
    QFETCH(QList<int>, foreign);
    QFETCH(QList<int>, codes);
    QFETCH(QString, statuses);
    const QList<QByteArray> cards{Card, "000000099999"};
    // The mix is checked before it is used; a text that does not parse ends the test here.
    const auto mix = parseStatusMix(statuses);
    QVERIFY(mix);
    QSet<QByteArray> allowed;
    for (const StatusWeight& s : *mix)
        allowed.insert(s.status);

    RecordGenerator generator({own, foreign, cards, codes}, *mix, 0.3, 0.2, 7);
    // The records are drawn at random, so many are made and the rules are checked on each.
    for (int i = 0; i < 500; ++i) {
        const GeneratedRecord g = generator.next(When);
        const auto r = proto::parseEventRecord(g.bytes);
        QVERIFY2(r, g.bytes.constData());
        QCOMPARE(proto::deviceNumber(*r), g.fields.device);
        QCOMPARE(proto::status(*r).toByteArray(), g.fields.status);
        // A record with status Ok is expected to read as event 1 whatever code it carries: code 13
        // reads as 1 with Ok and as 13 with No.
        QCOMPARE(proto::eventCode(*r), g.fields.status == "Ok" ? 1 : g.fields.eventCode);
        QCOMPARE(proto::cardNumber(*r).toByteArray(), g.fields.card);
        QCOMPARE(proto::eventTimeText(*r).toByteArray(), QByteArray("03.03.2004 14:05:09"));
        QVERIFY(allowed.contains(g.fields.status));
        QVERIFY(g.fields.device >= 0 && g.fields.device <= MaxDevice);
        // A code outside the known list is allowed only as the fallback, the device's last digit:
        // 4 for device 54.
        if (codes.contains(g.fields.eventCode) == false)
            QCOMPARE(g.fields.eventCode, g.fields.device % 10);
        // The foreign mark must agree with the list of own devices, and the unknown-card mark
        // below with the list of cards, so neither flag can drift from the bytes.
        QCOMPARE(own.contains(g.fields.device) && g.fields.device <= MaxDevice, !g.foreign);
        QCOMPARE(cards.contains(g.fields.card), !g.unknownCard);
    }
}

void TestSimCore::eventCodeFitsDevice_data() {
    QTest::addColumn<int>("device");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QList<int>>("possible");

    QTest::newRow("known codes ending in the digit")
        << 123 << true << QList<int>{1, 3, 13, 14, 103} << QList<int>{3, 13};
    QTest::newRow("none known: the digit") << 124 << true << QList<int>{1, 3} << QList<int>{4};
    QTest::newRow("refusal avoids the pass code")
        << 11 << true << QList<int>{1, 21} << QList<int>{21};
    QTest::newRow("the pass code when it is the only one")
        << 11 << true << QList<int>{1} << QList<int>{1};
    QTest::newRow("a grant takes the pass code")
        << 11 << false << QList<int>{1, 21} << QList<int>{1};
}

void TestSimCore::eventCodeFitsDevice() {
    QFETCH(int, device);
    QFETCH(bool, refused);
    QFETCH(QList<int>, codes);
    QFETCH(QList<int>, possible);
    // The fixed seed gives the same draws on every run, so the result does not vary.
    QRandomGenerator random(1);
    QSet<int> seen;
    for (int i = 0; i < 100; ++i)
        seen.insert(fittingEventCode(device, refused, codes, random));
    // Comparing whole sets checks two things: no code outside the list was drawn, and each one in
    // it was drawn at least once.
    QCOMPARE(seen, QSet<int>(possible.begin(), possible.end()));
}

void TestSimCore::eventCodeKeepsItsKind_data() {
    QTest::addColumn<int>("device");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QList<int>>("possible");
    // Doors as the demo has them: 102 ends in 2, 410 and 420 in 0.
    QTest::newRow("refusal at a door with a granting code") << 102 << true << QList<int>{12};
    QTest::newRow("refusal beside two granting codes") << 410 << true << QList<int>{20};
    QTest::newRow("grant at the same door") << 420 << false << QList<int>{10};
    QTest::newRow("refusal with refusals only") << 103 << true << QList<int>{3};
    QTest::newRow("grant where no granting code fits") << 103 << false << QList<int>{3};
}

void TestSimCore::eventCodeKeepsItsKind() {
    QFETCH(int, device);
    QFETCH(bool, refused);
    QFETCH(QList<int>, possible);
    const QList<std::pair<int, QString>> events = {
        {1, "Проход разрешен"},  {2, "Проход по команде охраны"}, {3, "Карта заблокирована"},
        {10, "Пропуск охраной"}, {12, "Нет прав в это время"},    {20, "Требуется решение охраны"},
        {7, "Повторный проход"}, {17, "Проход запрещен"}};
    QList<int> codes;
    QSet<int> granting;
    for (const auto& [code, name] : events) {
        codes << code;
        if (grantingEventName(name))
            granting << code;
    }
    QCOMPARE(granting, (QSet<int>{1, 2, 10}));
    QRandomGenerator random(1);
    QSet<int> seen;
    for (int i = 0; i < 100; ++i)
        seen.insert(fittingEventCode(device, refused, codes, random, granting));
    QCOMPARE(seen, QSet<int>(possible.begin(), possible.end()));
}

// A mix is a comma-separated list of status:weight. One bad item makes the whole text invalid.
void TestSimCore::statusMix_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("default") << defaultStatusMix() << true;
    QTest::newRow("one status") << QStringLiteral("No:1") << true;
    QTest::newRow("spaces around items") << QStringLiteral("Ok:3, No:1") << true;
    // Each weight is acceptable alone, but with a total of zero there is nothing to choose from.
    QTest::newRow("all weights zero") << QStringLiteral("Ok:0,No:0") << false;
    QTest::newRow("negative weight") << QStringLiteral("Ok:-1,No:3") << false;
    QTest::newRow("three-character status") << QStringLiteral("Yes:1") << false;
    // Two characters long, so it passes on length and is refused for the character outside ASCII.
    QTest::newRow("non-ASCII status") << QStringLiteral("Дa:1") << false;
    // The # ends a message, so a status holding it would cut the record short.
    QTest::newRow("terminator in status") << QStringLiteral("#a:1") << false;
    QTest::newRow("no weight") << QStringLiteral("Ok") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestSimCore::statusMix() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(parseStatusMix(text).has_value(), valid);
}

// A piece is one message without its closing #, which is why the built requests are shortened by
// one byte. The last three columns matter only in valid rows.
void TestSimCore::clockRequest_data() {
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("checkpoint");
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<QByteArray>("password");

    // The time clock's own builder is the reference.
    QTest::newRow("built by the clock")
        << proto::buildClockRequest(12, 1, "\xef\xe0\xf0\xee\xeb\xfc")->chopped(1) << true
        << QByteArray("00012") << QByteArray("01") << QByteArray("\xef\xe0\xf0\xee\xeb\xfc");
    // The space after the event code is still there, and that makes an empty password valid; a row
    // below without the space is refused.
    QTest::newRow("empty password") << proto::buildClockRequest(5, 0, "")->chopped(1) << true
                                    << QByteArray("00005") << QByteArray("00") << QByteArray();
    // Only the first space separates. The rest is the password, with its own spaces in front and
    // behind kept.
    QTest::newRow("password with spaces")
        << QByteArray("!Passw!00005 00  a b ") << true << QByteArray("00005") << QByteArray("00")
        << QByteArray(" a b ");
    QTest::newRow("no separator before password")
        << QByteArray("!Passw!00005 00") << false << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("letter in checkpoint") << QByteArray("!Passw!0000x 00 pw") << false
                                          << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("admin tag is a reply's") << QByteArray("!Admin!00005 00 pw") << false
                                            << QByteArray() << QByteArray() << QByteArray();
}

void TestSimCore::clockRequest() {
    QFETCH(QByteArray, piece);
    QFETCH(bool, valid);
    const auto r = parseClockRequest(piece);
    QCOMPARE(r.has_value(), valid);
    // Rows that must be refused end here, before the missing result is read.
    if (!r)
        return;
    QFETCH(QByteArray, checkpoint);
    QFETCH(QByteArray, event);
    QFETCH(QByteArray, password);
    QCOMPARE(r->checkpoint, checkpoint);
    QCOMPARE(r->event, event);
    QCOMPARE(r->password, password);
    // The reply answers with the same password, so the clock matches it.
    QCOMPARE(proto::matchClockReply(buildClockReply(true, r->password).chopped(1), password),
             proto::ClockMatch::Accepted);
    QCOMPARE(proto::matchClockReply(buildClockReply(false, r->password).chopped(1), password),
             proto::ClockMatch::Refused);
}

// The expected lines show the device whole, in six digits: 00012 and event 03 are printed as
// 000123. The password of a clock request is replaced by asterisks.
void TestSimCore::describe_data() {
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("line");

    const auto record = *proto::parseEventRecord("00012 03 000000012345 No 03.03.2004 14:05:09");
    // One pass command makes two messages: the guard message carries the guard's card, the pass
    // message the card from the record.
    const auto pass = *proto::buildPassCommand(record, "000000099999", "03.03.2004 14:05:10");
    QTest::newRow("guard message")
        << pass.guardMessage.chopped(1) << false
        << "guard: device 000123, event 03, guard card 000000099999, status 10, time "
           "03.03.2004 14:05:10";
    QTest::newRow("pass message") << pass.passMessage.chopped(1) << false
                                  << "pass: device 000123, event 03, card 000000012345, status "
                                     "02, time 03.03.2004 14:05:10";
    QTest::newRow("event record sent")
        << record.bytes() << true
        << "record: device 000123, event 03, card 000000012345, status No, time "
           "03.03.2004 14:05:09";
    // The same bytes as in the row above, but received instead of sent, so they are shown raw and
    // not as a record.
    QTest::newRow("44 bytes of another status received")
        << record.bytes() << false
        << "raw (44 bytes): \"00012 03 000000012345 No 03.03.2004 14:05:09\"";
    QTest::newRow("clock request") << QByteArray("!Passw!00007 00 secret") << false
                                   << "clock request: checkpoint 00007, arrival, password ***";
    // A backslash is doubled and bytes that cannot be printed become \x and two digits, so the
    // text can be read back without doubt.
    QTest::newRow("raw with non-printables")
        << QByteArray("a\\b\x01\xff", 5) << false << "raw (5 bytes): \"a\\\\b\\x01\\xff\"";
}

void TestSimCore::describe() {
    QFETCH(QByteArray, piece);
    QFETCH(bool, sent);
    QFETCH(QString, line);
    QCOMPARE(describeMessage(piece, sent ? Direction::Sent : Direction::Received), line);
}

// Besides well-formed messages, the rows hold a request with no checkpoint, a reply without its
// end and two replies in one write. Showing such bytes raw would print the password.
void TestSimCore::passwordsNeverShown_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray pw = "s3cr3tpw";
    QTest::newRow("request") << "!Passw!00007 01 " + pw + "#";
    QTest::newRow("request without checkpoint") << "!Passw!" + pw + "#";
    QTest::newRow("reply") << "!Passw!Ok" + pw + "#";
    QTest::newRow("admin reply") << "!Admin!No" + pw + "#";
    QTest::newRow("unterminated reply") << "!Passw!Ok" + pw;
    QTest::newRow("two replies in one write") << "!Passw!No" + pw + "#!Passw!Ok" + pw + "#";
}

void TestSimCore::passwordsNeverShown() {
    QFETCH(QByteArray, bytes);
    // The description depends on the direction, so each input is tried both ways.
    for (Direction d : {Direction::Received, Direction::Sent}) {
        const QString text = describeBytes(bytes, d).join('\n');
        // An empty result would pass the search below without showing anything.
        QVERIFY(!text.isEmpty());
        // Only the first part of the password is searched for, so one that is printed cut short is
        // found too.
        QVERIFY2(!text.contains("s3cr3t"), qPrintable(text));
    }
}

// A plain line is sent with # added; a line that begins with @ is a directive. Rows with an error
// text expect no steps, the others no error.
void TestSimCore::script_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("error"); // the start of the message

    QTest::newRow("lines, CRLF and empty lines")
        << QByteArray("first\r\n\r\nsecond\n") << "send first# | send second#" << QString();
    // @rem leaves no step. @raw sends its bytes without adding #: the second # comes from \x23,
    // and the double backslash is one byte, shown escaped.
    QTest::newRow("directives")
        << QByteArray("@rem a comment\n@sleep 250\n@wait\n@raw a#b\\x23\\\\\n@close\n")
        << "sleep 250 | wait | send a#b#\\\\ | close" << QString();
    // A doubled @ stands for one, so the line is sent as text. The last line needs no line end.
    QTest::newRow("a line that begins with @")
        << QByteArray("@@sleep 5") << "send @sleep 5#" << QString();
    QTest::newRow("empty raw sends nothing")
        << QByteArray("@raw\n@raw \nx") << "send x#" << QString();
    // The first line is good, but an error in the second leaves the script with no steps at all.
    QTest::newRow("unknown directive")
        << QByteArray("ok\n@slep 5") << QString() << "line 2: unknown directive @slep";
    QTest::newRow("sleep without a number")
        << QByteArray("@sleep soon") << QString() << "line 1: @sleep";
    QTest::newRow("negative sleep") << QByteArray("@sleep -1") << QString() << "line 1: @sleep";
    QTest::newRow("bad escape") << QByteArray("@raw \\q") << QString() << "line 1: a backslash";
    // \x takes exactly two hex digits; one is refused with the same message as an unknown escape.
    QTest::newRow("short hex escape")
        << QByteArray("@raw \\x4") << QString() << "line 1: a backslash";
    QTest::newRow("close with an argument")
        << QByteArray("@close now") << QString() << "line 1: @close";
}

void TestSimCore::script() {
    QFETCH(QByteArray, text);
    QFETCH(QString, steps);
    QFETCH(QString, error);
    const Script s = parseScript(text);
    if (error.isEmpty()) {
        QCOMPARE(s.error, QString());
        // The local variable hides the function of the same name, hence the leading colons.
        QCOMPARE(::steps(s), steps);
    } else {
        // Only the start of the message is compared, so its wording may change after that.
        QVERIFY2(s.error.startsWith(error), qPrintable(s.error));
        QVERIFY(s.steps.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestSimCore)
#include "test_simcore.moc"
