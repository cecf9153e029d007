/*
 * Feeds RTF and plain memos to the reader and compares the resulting document with the expected
 * one. For the small cases marked flattens the document into a string, so that text, formats,
 * alignment and special characters are checked in one comparison. The last group uses huge inputs
 * instead and checks how much text and how many format runs are let through. QtTest calls each
 * _data function first and then its test once for each row.
 */
#include "guardpost/notes/rtfreader.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// The document as marked-up text: blocks on lines ("[c]" etc. for alignment), formatted
// runs as <attributes>text</>, special characters named.
QString marked(const QTextDocument& doc) {
    QStringList lines;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QString line;
        const Qt::Alignment a = block.blockFormat().alignment();
        if (a & Qt::AlignHCenter)
            line += "[c]";
        else if (a & Qt::AlignRight)
            line += "[r]";
        else if (a & Qt::AlignJustify)
            line += "[j]";
        // Qt yields one fragment for each stretch of equal character format, so neighbouring
        // pieces with the same format appear as a single run.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            QStringList attrs;
            if (f.fontWeight() == QFont::Bold)
                attrs << "b";
            if (f.fontItalic())
                attrs << "i";
            if (f.fontUnderline())
                attrs << "u";
            if (f.fontStrikeOut())
                attrs << "s";
            // Size and colour are listed only when set explicitly. That is how black from the
            // colour table, #000000, is told from the automatic colour, which prints nothing.
            if (f.hasProperty(QTextFormat::FontPointSize))
                attrs << QString::number(f.fontPointSize()) + "pt";
            if (f.hasProperty(QTextFormat::ForegroundBrush))
                attrs << f.foreground().color().name();
            QString text = fragment.text();
            // These characters are invisible or look like ordinary ones, so a mismatch in them
            // would be hard to read without names.
            text.replace(QChar(QChar::LineSeparator), "<line>")
                .replace(QChar(0x00A0), "<nbsp>")
                .replace(QChar(0x00AD), "<shy>")
                .replace(QChar(0x2011), "<nbhy>")
                .replace(u'\t', "<tab>");
            line += attrs.isEmpty() ? text : "<" + attrs.join(' ') + ">" + text + "</>";
        }
        lines << line;
    }
    return lines.join('\n');
}

// nested(2, "x") is {\rtf1 {{x}} after}. The text behind the closing braces shows whether the
// groups were still counted correctly.
QByteArray nested(int depth, const QByteArray& inner) {
    return "{\\rtf1 " + QByteArray(depth, '{') + inner + QByteArray(depth, '}') + " after}";
}

} // namespace

class TestRtfReader : public QObject {
    Q_OBJECT
private slots:
    void render_data();
    void render();
    void showNotes_data();
    void showNotes();
    void replacesEarlierContent();
    void boundedWhateverTheInput_data();
    void boundedWhateverTheInput();
};

void TestRtfReader::render_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("shown");

    // \fs counts half points, so 20 is 10pt. Of the two blanks after \b0 the first only ends the
    // control word and the second is text. The closing \par adds no empty paragraph.
    QTest::newRow("rich edit")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049{\\fonttbl{\\f0\\fswiss"
                      "\\fcharset204 Arial;}}{\\colortbl ;\\red255\\green0\\blue0;}\\viewkind4"
                      "\\uc1\\pard\\cf1\\b\\f0\\fs20 \\'cf\\'f0\\'ee\\'ef\\'e8\\'f1\\'ea\\'e0"
                      "\\cf0\\b0  \\'ef\\'ee \\'ec\\'e5\\'f1\\'f2\\'f3\\par }")
        << QString("<b 10pt #ff0000>Прописка</><10pt> по месту</>");
    QTest::newRow("groups restore formats")
        << QByteArray("{\\rtf1 a{\\b b{\\i c}d}e}") << QString("a<b>b</><b i>c</><b>d</>e");
    QTest::newRow("switches with 0 and ulnone")
        << QByteArray("{\\rtf1 \\b B\\b0 n\\i I\\i0 n\\ul U\\ulnone n\\ul U\\ul0 n\\strike S}")
        << QString("<b>B</>n<i>I</>n<u>U</>n<u>U</>n<s>S</>");
    // \cf1 comes before the table that defines colour 1, yet x is blue: the index must be looked
    // up when text is written, not when \cf is read.
    QTest::newRow("plain resets characters")
        << QByteArray("{\\rtf1\\b\\i\\fs30\\cf1{\\colortbl;\\red0\\green0\\blue255;}x\\plain y}")
        << QString("<b i 15pt #0000ff>x</>y");
    // 999999 is cut to 1638pt and 0 is raised to 1pt. \fs with no number means 12pt, not 0.
    QTest::newRow("font size clamped") << QByteArray("{\\rtf1\\fs999999 x\\fs0 y\\fs z}")
                                       << QString("<1638pt>x</><1pt>y</><12pt>z</>");
    // Entry 0 is the empty one before the first semicolon and means automatic. Index 7 lies past
    // the table and also gives no colour.
    QTest::newRow("automatic and missing colours")
        << QByteArray("{\\rtf1{\\colortbl;\\red0\\green0\\blue0;}\\cf0 a\\cf1 b\\cf7 c}")
        << QString("a<#000000>b</>c");
    QTest::newRow("paragraphs, lines, tabs")
        << QByteArray("{\\rtf1 one\\par two\\line three\\tab four\\par\\par five\\par}")
        << QString("one\ntwo<line>three<tab>four\n\nfive");
    QTest::newRow("paragraph mark at the start") << QByteArray("{\\rtf1\\par a}") << QString("\na");
    // A backslash directly before a line end acts as \par, whereas the bare line end in the next
    // row is ignored.
    QTest::newRow("escaped line end is a paragraph")
        << QByteArray("{\\rtf1 a\\\nb}") << QString("a\nb");
    QTest::newRow("raw line ends are not text") << QByteArray("{\\rtf1 a\r\nb}") << QString("ab");
    QTest::newRow("alignment until pard")
        << QByteArray("{\\rtf1\\qc mid\\par\\qr right\\par\\pard left}")
        << QString("[c]mid\n[r]right\nleft");
    QTest::newRow("cp1251 by default")
        << QByteArray("{\\rtf1 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}") << QString("Привет");
    QTest::newRow("code page of the document")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1252 caf\\'e9}") << QString("café");
    QTest::newRow("unknown code page falls back")
        << QByteArray("{\\rtf1\\ansicpg0 \\'e4\\'e0}") << QString("да");
    // After \' the non-hex zz is kept as text. In the second escape the lone digit goes, but the
    // brace behind it still closes the group.
    QTest::newRow("bad hex is dropped") << QByteArray("{\\rtf1 a\\'zzb\\'4}") << QString("azzb");
    QTest::newRow("unicode with fallback")
        << QByteArray("{\\rtf1\\uc1\\u1055?\\u1088\\'3f\\u-255?!}") << QString("Пр！!");
    QTest::newRow("uc2 skips two, control words count")
        << QByteArray("{\\rtf1\\uc2\\u1055 ab\\u1088\\'cf\\'cfc\\u1080\\tab xd}")
        << QString("Прcиd");
    QTest::newRow("uc0 skips nothing") << QByteArray("{\\rtf1\\uc0\\u1055 ?}") << QString("П?");
    // The brace cancels the rest of the fallback, so a and b are shown although three items were
    // due to be skipped.
    QTest::newRow("group ends the fallback")
        << QByteArray("{\\rtf1\\uc3\\u1055{}ab}") << QString("Пab");
    QTest::newRow("uc is kept per group")
        << QByteArray("{\\rtf1{\\uc0\\u1055}\\u1088?}") << QString("Пр");
    QTest::newRow("escapes and special symbols")
        << QByteArray("{\\rtf1 a\\\\b\\{c\\}d\\~e\\-f\\_g\\emdash\\bullet\\ldblquote}")
        << QString("a\\b{c}d<nbsp>e<shy>f<nbhy>g—•“");
    // Only the letters A to F stand outside skipped groups. \bin4 takes the next four bytes as
    // data even though they are braces, and the fifth brace closes the picture. An object's
    // \result is skipped as well.
    QTest::newRow("skipped destinations")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fnil Arial;}}{\\stylesheet{\\s0 Normal;}}"
                      "{\\info{\\title T}{\\author Au}}{\\*\\generator Riched20 10.0;}"
                      "{\\header H}{\\footer F}A{\\pict\\wmetafile8\\picw10 0102ff}B"
                      "{\\object\\objemb{\\*\\objclass Paint}{\\objdata 0105}"
                      "{\\result{\\pict 00}R}}C{\\*\\unknown x{\\b y}}D{\\pict\\bin4 }}}}}E"
                      "{\\*\\shppict{\\pict 77}}{\\nonshppict{\\pict 88}}F}")
        << QString("ABCDEF");
    QTest::newRow("field shows its result")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt link}}}")
        << QString("link");
    QTest::newRow("hidden text") << QByteArray("{\\rtf1 a{\\v hidden}b\\v c\\v0 d}")
                                 << QString("abd");
    QTest::newRow("unclosed document") << QByteArray("{\\rtf1 a{\\b b") << QString("a<b>b</>");
    // The brace that closes the document ends the reading, so neither the extra braces nor the
    // later text matter.
    QTest::newRow("text after the document") << QByteArray("{\\rtf1 a}}}b{c}") << QString("a");
    QTest::newRow("stray braces first") << QByteArray("}}{\\rtf1 x}") << QString("x");
    QTest::newRow("ends inside a control") << QByteArray("{\\rtf1 x\\") << QString("x");
    QTest::newRow("ends inside a hex escape") << QByteArray("{\\rtf1 x\\'c") << QString("x");
    // The number does not fit an integer. No character comes out, but its fallback ? is still
    // skipped.
    QTest::newRow("huge parameter")
        << QByteArray("{\\rtf1 \\u99999999999999999999?x}") << QString("x");
    // The claimed length runs past the end of the data, so all that remains is taken as binary,
    // including the closing brace.
    QTest::newRow("bin longer than the data")
        << QByteArray("{\\rtf1 a\\bin999999 bcd}") << QString("a");
    // Deep enough to threaten the stack of a reader that called itself for each group.
    QTest::newRow("deep nesting") << nested(100000, "x") << QString("x after");
    QTest::newRow("formats past the depth kept")
        << nested(400, "\\b x") << QString("<b>x</> after");
}

void TestRtfReader::render() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, shown);
    QTextDocument doc;
    rtf::render(rtf, doc);
    QCOMPARE(marked(doc), shown);
}

void TestRtfReader::showNotes_data() {
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("shown");
    // RTF further inside the memo must stay literal; only the start of the memo decides.
    QTest::newRow("plain text") << QString("Пропуск до 31.12 {\\b not rtf}")
                                << QString("Пропуск до 31.12 {\\b not rtf}");
    QTest::newRow("plain lines") << QString("one\ntwo") << QString("one\ntwo");
    QTest::newRow("rtf") << QString("{\\rtf1\\ansi\\ansicpg1251 \\'e4\\'e0 \\b yes}")
                         << QString("да <b>yes</>");
    // The memo holds real Cyrillic letters rather than \' escapes, and they must survive the
    // conversion to the bytes the reader works on.
    QTest::newRow("rtf holding characters")
        << QString("{\\rtf1 Привет \\b мир}") << QString("Привет <b>мир</>");
    QTest::newRow("leading blank is not rtf") << QString(" {\\rtf1 x}") << QString(" {\\rtf1 x}");
    QTest::newRow("empty") << QString() << QString();
}

void TestRtfReader::showNotes() {
    QFETCH(QString, memo);
    QFETCH(QString, shown);
    QTextDocument doc;
    rtf::showNotes(memo, doc);
    QCOMPARE(marked(doc), shown);
    // Holds the detection to one plain rule for each row: the text begins with {\rtf, with nothing
    // before it.
    QCOMPARE(rtf::looksLikeRtf(memo.toUtf8()), memo.startsWith("{\\rtf"));
}

// The first text leaves centred and bold formats behind. Neither the RTF nor the plain text that
// follows may inherit them.
void TestRtfReader::replacesEarlierContent() {
    QTextDocument doc;
    rtf::render("{\\rtf1\\qc\\b first\\par second}", doc);
    rtf::showNotes("{\\rtf1 next}", doc);
    QCOMPARE(marked(doc), QString("next"));
    rtf::showNotes("plain", doc);
    QCOMPARE(marked(doc), QString("plain"));
    // Undo is on in a new QTextDocument and must be on again after the fills.
    QVERIFY(doc.isUndoRedoEnabled());
}

void TestRtfReader::boundedWhateverTheInput_data() {
    QTest::addColumn<QByteArray>("input");
    // Chooses the function under test, render or showNotes, and not the kind of input: the colour
    // table memo is RTF with false here.
    QTest::addColumn<bool>("rtf");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<int>("text"); // characters shown before the mark, at most; not far fewer
    QByteArray words;
    words.reserve(50 * 1024 * 1024);
    while (words.size() < 50 * 1024 * 1024)
        words += "слово ";
    QTest::newRow("50 MB of words, plain") << words << false << true << 16 * 1024;
    QTest::newRow("50 MB of words, RTF")
        << "{\\rtf1 " + QByteArray("word ").repeated(10 * 1024 * 1024) << true << true << 16 * 1024;
    // Each repetition shows two letters, 40960 in all, and changes the format at each one. Both
    // the text limit and the run limit are exceeded.
    QTest::newRow("180 KB of switches")
        << "{\\rtf1 " + QByteArray("\\b a\\b0 a").repeated(20 * 1024) + "}" << true << true
        << 16 * 1024;
    // About 51 million bytes of table before the first visible letter. The expected 0 allows
    // nothing but the cut mark, so "shown?" must not appear.
    QTest::newRow("50 MB colour table")
        << "{\\rtf1{\\colortbl;" + QByteArray("\\red1\\green2\\blue3;").repeated(2'700'000) +
               "}shown?}"
        << true << true << 0;
    // Integer division gives 16384 / 17 = 963 paragraphs, and each counts twice, for its letter
    // and its line end: at most 1926 characters.
    QTest::newRow("paragraphs") << "{\\rtf1 " + QByteArray("a\\par ").repeated(200'000) + "}"
                                << true << true << 16 * 1024 / 17 * 2;
    QTest::newRow("50 MB colour table, as a memo")
        << "{\\rtf1{\\colortbl;" + QByteArray("\\red1\\green2\\blue3;").repeated(2'700'000) +
               "}shown?}"
        << false << true << 0;
    // Exactly at the limit nothing may be cut. Having no blanks, the word also tests a line that
    // offers no natural place to break.
    QTest::newRow("at the limit, whole, one word")
        << QByteArray(16 * 1024, 'x') << false << false << 16 * 1024;
}

void TestRtfReader::boundedWhateverTheInput() {
    QFETCH(QByteArray, input);
    QFETCH(bool, rtf);
    QFETCH(bool, cut);
    QFETCH(int, text);
    // Decoded before the clock starts, so the reported time covers the reader alone.
    const QString memo = rtf ? QString() : QString::fromUtf8(input);
    QElapsedTimer t;
    t.start();
    QTextDocument doc;
    if (rtf)
        rtf::render(input, doc);
    else
        rtf::showNotes(memo, doc);
    const qint64 read = t.nsecsElapsed();
    // Setting a width makes the layout wrap its lines, and asking for the size then forces all of
    // it to be computed. The times are only reported; no check depends on them.
    doc.setTextWidth(236);
    (void)doc.size(); // the whole layout, as the notes box would need it to scroll
    qInfo("%lld KiB: read in %.1f ms, laid out in %.1f ms", qint64(input.size() / 1024), read / 1e6,
          (t.nsecsElapsed() - read) / 1e6);
    // Break opportunities in long words are not text.
    const QString shown = doc.toPlainText().remove(QChar(0x200B));
    QCOMPARE(shown.endsWith("\n" + rtf::cutMark()), cut);
    // The mark and the line end before it are not part of the memo's text.
    const qsizetype chars = shown.size() - (cut ? rtf::cutMark().size() + 1 : 0);
    // The lower bound catches a reader that gives up too early: for 16384 characters it is 14745,
    // for 1926 it is 1733.
    QVERIFY2(chars <= text && chars >= text * 9 / 10, qPrintable(QString::number(chars)));
    int runs = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            ++runs;
    // Each block with text needs at least one run of its own, so the allowance grows with the
    // number of blocks.
    QVERIFY2(runs <= 258 + doc.blockCount(), qPrintable(QString::number(runs)));
}

QTEST_MAIN(TestRtfReader)
#include "test_rtfreader.moc"
