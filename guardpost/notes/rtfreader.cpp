#include "guardpost/notes/rtfreader.h"

#include "common/MyLib.h"
#include "common/cp1251.h"

#include <QColor>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <vector>

namespace rtf {

namespace {

// Groups deeper than this share the innermost kept state: the reader holds no recursion,
// so nesting costs memory only up to here.
constexpr int MaxDepth = 256;
constexpr int DefaultCodePage = 1251;
constexpr int LargestHalfPoints = 3276; // 1638 pt, the largest size rich edit offers
// What the notes box lays out stays small whatever the field holds: the reader stops after
// this much input or this much text, and after this many runs of one format the rest keeps
// the last format. A paragraph counts as this many characters.
constexpr qsizetype MaxText = 16 * 1024;
constexpr int MaxRuns = 256;
// Wrapping a word longer than the box costs the layout dearly; an invisible break
// opportunity after this many letters keeps it cheap.
constexpr int LongestWord = 64;
constexpr int ParagraphCost = 16;
constexpr int MaxColors = 1024;

enum class Destination { Text, Skip, ColorTable };

// Adds a zero-width space to every run of `LongestWord` characters without a break;
// `run` carries the length of the last word into the next piece of text.
void breakLongWords(QString& text, int& run) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        run = c.isSpace() || c == QChar(0x200B) ? 0 : run + 1;
        if (run > LongestWord) {
            if (out.isEmpty())
                out = text.left(i);
            out += QChar(0x200B);
            run = 1;
        }
        if (!out.isEmpty())
            out += c;
    }
    if (!out.isEmpty())
        text = out;
}

struct CharState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;
    int halfPoints = 0; // 0: the widget's own size
    int color = 0;      // index into the colour table; 0 is the automatic colour
};

struct State {
    CharState chars;
    Qt::Alignment alignment = Qt::AlignLeft;
    int unicodeSkip = 1; // \ucN: fallback characters written after each \uN
    Destination destination = Destination::Text;
};

struct Color {
    bool automatic = true;
    int red = 0, green = 0, blue = 0;
};

// Groups whose content is never shown: tables, document properties, pictures, embedded
// objects, page furniture, field instructions and index entries.
bool isSkippedDestination(const QByteArray& word) {
    static const char* const names[] = {
        "annotation", "atnauthor",  "atnid",     "author",    "buptim",       "colorschememapping",
        "comment",    "company",    "creatim",   "datastore", "docvar",       "doccomm",
        "falt",       "fldinst",    "filetbl",   "fonttbl",   "footer",       "footerf",
        "footerl",    "footerr",    "footnote",  "ftncn",     "ftnsep",       "ftnsepc",
        "aftncn",     "aftnsep",    "aftnsepc",  "generator", "header",       "headerf",
        "headerl",    "headerr",    "info",      "keywords",  "latentstyles", "listoverridetable",
        "listtable",  "nonshppict", "object",    "objdata",   "operator",     "panose",
        "pgdsctbl",   "pict",       "printim",   "private",   "revtbl",       "revtim",
        "rsidtbl",    "shp",        "shpinst",   "shppict",   "stylesheet",   "subject",
        "tc",         "template",   "themedata", "title",     "txe",          "userprops",
        "xe",         "xmlnstbl",
    };
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char* name) { return word == name; });
}

bool isUnderlineOn(const QByteArray& word) {
    static const char* const names[] = {"ul",       "uld",     "uldash",  "uldashd", "uldashdd",
                                        "uldb",     "ulhwave", "ulldash", "ulth",    "ulthd",
                                        "ulthdash", "ulw",     "ulwave"};
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char* name) { return word == name; });
}

class Reader {
public:
    Reader(const QByteArray& data, QTextDocument& doc, bool rawBytesAreUtf8)
        : data_(data), cursor_(&doc), rawUtf8_(rawBytesAreUtf8) {
        states_.reserve(MaxDepth + 1);
        states_.emplace_back();
    }

    // Whether the input was cut short.
    bool run() {
        cursor_.beginEditBlock();
        const qsizetype end = std::min(data_.size(), MaxInput);
        while (pos_ < end && !finished_)
            step();
        if (pos_ >= MaxInput && pos_ < data_.size() && !finished_)
            cut_ = true;
        flushText(true);
        // The last paragraph mark closes the last paragraph; it does not open a new one.
        pendingParagraphs_ = std::max(pendingParagraphs_ - 1, 0);
        if (!cut_)
            openPendingParagraphs();
        cursor_.endEditBlock();
        return cut_;
    }

private:
    State& state() { return states_.back(); }

    void step() {
        const char c = data_[pos_++];
        switch (c) {
        case '{':
            openGroup();
            return;
        case '}':
            closeGroup();
            return;
        case '\\':
            control();
            return;
        case '\r':
        case '\n':
            return;
        default:
            break;
        }
        if (takeFallback())
            return;
        if (c == '\t') {
            addChar(u'\t');
            return;
        }
        if (uchar(c) < 0x20)
            return;
        if (state().destination == Destination::ColorTable) {
            if (c == ';') {
                if (colors_.size() < size_t(MaxColors))
                    colors_.push_back(color_);
                color_ = Color();
            }
            return;
        }
        addByte(uchar(c), rawUtf8_ && uchar(c) >= 0x80);
    }

    void openGroup() {
        fallbackLeft_ = 0;
        if (int(states_.size()) > MaxDepth) {
            ++overflow_;
            return;
        }
        flushText();
        states_.push_back(states_.back());
    }

    void closeGroup() {
        fallbackLeft_ = 0;
        if (overflow_ > 0) {
            --overflow_;
            return;
        }
        if (states_.size() == 1)
            return; // a stray brace before the document
        flushText();
        states_.pop_back();
        if (states_.size() == 1)
            finished_ = true; // the document's own group is closed
    }

    // A fallback character after \uN is dropped; a group boundary ends the fallback.
    bool takeFallback() {
        if (fallbackLeft_ == 0)
            return false;
        --fallbackLeft_;
        return true;
    }

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    void control() {
        if (pos_ >= data_.size())
            return;
        const char c = data_[pos_];
        if (isLetter(c)) {
            controlWord();
            return;
        }
        ++pos_;
        if (c == '\'') {
            int value = 0, digits = 0;
            for (; digits < 2 && pos_ < data_.size() && hexDigitValue(data_[pos_]) >= 0; ++digits)
                value = value * 16 + hexDigitValue(data_[pos_++]);
            if (takeFallback() || digits < 2)
                return;
            if (state().destination == Destination::Text && (value >= 0x20 || value == '\t'))
                addByte(uchar(value), false);
            return;
        }
        if (takeFallback())
            return;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            addByte(uchar(c), false);
            return;
        case '~':
            addChar(QChar(0x00A0)); // no-break space
            return;
        case '-':
            addChar(QChar(0x00AD)); // optional hyphen
            return;
        case '_':
            addChar(QChar(0x2011)); // no-break hyphen
            return;
        case '*':
            state().destination = Destination::Skip;
            return;
        case '\r':
        case '\n':
            paragraph();
            return;
        default:
            return;
        }
    }

    void controlWord() {
        const qsizetype start = pos_;
        while (pos_ < data_.size() && isLetter(data_[pos_]))
            ++pos_;
        const QByteArray word = data_.mid(start, std::min<qsizetype>(pos_ - start, 32));
        bool hasParam = false;
        bool negative = false;
        qint64 value = 0;
        if (pos_ < data_.size() && data_[pos_] == '-' && pos_ + 1 < data_.size() &&
            isDigit(data_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        while (pos_ < data_.size() && isDigit(data_[pos_])) {
            hasParam = true;
            if (value < 1'000'000'000)
                value = value * 10 + (data_[pos_] - '0');
            ++pos_;
        }
        if (pos_ < data_.size() && data_[pos_] == ' ')
            ++pos_;
        const int param = int(std::min<qint64>(value, 2'000'000'000) * (negative ? -1 : 1));

        if (word == "bin") {
            // Raw bytes follow; they may hold anything, braces included.
            if (param > 0)
                pos_ += std::min<qsizetype>(param, data_.size() - pos_);
            return;
        }
        if (takeFallback())
            return;
        switch (state().destination) {
        case Destination::Skip:
            return;
        case Destination::ColorTable:
            colorWord(word, param);
            return;
        case Destination::Text:
            textWord(word, hasParam, param);
            return;
        }
    }

    void colorWord(const QByteArray& word, int param) {
        const int v = std::clamp(param, 0, 255);
        if (word == "red")
            color_.red = v;
        else if (word == "green")
            color_.green = v;
        else if (word == "blue")
            color_.blue = v;
        else
            return;
        color_.automatic = false;
    }

    void textWord(const QByteArray& word, bool hasParam, int param) {
        CharState& ch = state().chars;
        const bool on = !hasParam || param != 0;
        if (word == "par" || word == "sect" || word == "page" || word == "row") {
            paragraph();
        } else if (word == "line") {
            addChar(QChar(QChar::LineSeparator));
        } else if (word == "tab" || word == "cell") {
            addChar(u'\t');
        } else if (word == "b") {
            setChar(ch.bold, on);
        } else if (word == "i") {
            setChar(ch.italic, on);
        } else if (isUnderlineOn(word)) {
            setChar(ch.underline, on);
        } else if (word == "ulnone") {
            setChar(ch.underline, false);
        } else if (word == "strike") {
            setChar(ch.strike, on);
        } else if (word == "v") {
            setChar(ch.hidden, on);
        } else if (word == "fs") {
            flushText();
            ch.halfPoints = hasParam ? std::clamp(param, 2, LargestHalfPoints) : 24;
        } else if (word == "cf") {
            flushText();
            ch.color = std::max(param, 0);
        } else if (word == "plain") {
            flushText();
            ch = CharState();
        } else if (word == "pard") {
            flushText();
            state().alignment = Qt::AlignLeft;
        } else if (word == "ql" || word == "qc" || word == "qr" || word == "qj") {
            flushText();
            state().alignment = word == "qc"   ? Qt::AlignHCenter
                                : word == "qr" ? Qt::AlignRight
                                : word == "qj" ? Qt::AlignJustify
                                               : Qt::AlignLeft;
        } else if (word == "u" && hasParam) {
            // Writers give code units above 32767 as negative numbers.
            if (param >= -32768 && param <= 65535 && param != 0)
                addChar(QChar(char16_t(param & 0xFFFF)));
            fallbackLeft_ = state().unicodeSkip;
        } else if (word == "uc") {
            state().unicodeSkip = std::clamp(param, 0, 255);
        } else if (word == "ansicpg") {
            setCodePage(param);
        } else if (word == "mac") {
            setCodePage(10000);
        } else if (word == "pc") {
            setCodePage(437);
        } else if (word == "pca") {
            setCodePage(850);
        } else if (word == "colortbl") {
            state().destination = Destination::ColorTable;
            colors_.clear();
            color_ = Color();
        } else if (isSkippedDestination(word)) {
            state().destination = Destination::Skip;
        } else if (word == "emdash") {
            addChar(QChar(0x2014));
        } else if (word == "endash") {
            addChar(QChar(0x2013));
        } else if (word == "bullet") {
            addChar(QChar(0x2022));
        } else if (word == "lquote") {
            addChar(QChar(0x2018));
        } else if (word == "rquote") {
            addChar(QChar(0x2019));
        } else if (word == "ldblquote") {
            addChar(QChar(0x201C));
        } else if (word == "rdblquote") {
            addChar(QChar(0x201D));
        }
    }

    void setChar(bool& flag, bool on) {
        if (flag == on)
            return;
        flushText();
        flag = on;
    }

    void setCodePage(int codePage) {
        flushText();
        codePage_ = cp1251::knownCodePage(codePage) ? codePage : DefaultCodePage;
    }

    // Stops the reading once the text would pass its limit.
    bool full() {
        if (shown_ + text_.size() + bytes_.size() < MaxText)
            return false;
        cut_ = true;
        finished_ = true;
        return true;
    }

    void addByte(uchar byte, bool utf8) {
        if (state().destination != Destination::Text || state().chars.hidden || full())
            return;
        if (!bytes_.isEmpty() && utf8 != bytesAreUtf8_ && byte >= 0x80)
            decodeBytes();
        if (byte >= 0x80 || bytes_.isEmpty())
            bytesAreUtf8_ = utf8;
        bytes_.append(char(byte));
    }

    void addChar(QChar ch) {
        if (state().destination != Destination::Text || state().chars.hidden || full())
            return;
        decodeBytes();
        text_.append(ch);
    }

    void decodeBytes() {
        if (bytes_.isEmpty())
            return;
        if (std::all_of(bytes_.cbegin(), bytes_.cend(), [](char b) { return uchar(b) < 0x80; })) {
            text_.append(QString::fromLatin1(bytes_));
            bytes_.clear();
            return;
        }
#ifdef Q_OS_WIN
        // Windows converts code pages itself; Qt there knows none without ICU.
        text_.append(bytesAreUtf8_ ? QString::fromUtf8(bytes_)
                                   : cp1251::decodeCodePage(codePage_, bytes_));
#else
        // Making a decoder costs more than most decodes: one is kept per code page.
        const int page = bytesAreUtf8_ ? 0 : codePage_;
        if (!decoder_.isValid() || decoderPage_ != page) {
            const QByteArray name =
                page == 0 ? QByteArray("UTF-8") : "windows-" + QByteArray::number(page);
            decoder_ = QStringDecoder(name.constData());
            decoderPage_ = page;
        }
        decoder_.resetState();
        text_.append(decoder_.decode(bytes_));
#endif
        bytes_.clear();
    }

    void paragraph() {
        if (state().destination != Destination::Text || full())
            return;
        shown_ += ParagraphCost;
        if (runs_ >= MaxRuns) {
            decodeBytes();
            text_.append(QChar(QChar::ParagraphSeparator)); // the text keeps its last format
            wordRun_ = 0;
            return;
        }
        flushText();
        ++pendingParagraphs_;
    }

    void openPendingParagraphs() {
        for (; pendingParagraphs_ > 0; --pendingParagraphs_)
            cursor_.insertBlock(QTextBlockFormat(), QTextCharFormat());
    }

    QTextCharFormat charFormat() const {
        const CharState& ch = states_.back().chars;
        QTextCharFormat format;
        format.setFontWeight(ch.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(ch.italic);
        format.setFontUnderline(ch.underline);
        format.setFontStrikeOut(ch.strike);
        if (ch.halfPoints > 0)
            format.setFontPointSize(ch.halfPoints / 2.0);
        if (ch.color > 0 && ch.color < int(colors_.size()) && !colors_[ch.color].automatic) {
            const Color& c = colors_[ch.color];
            format.setForeground(QColor(c.red, c.green, c.blue));
        }
        return format;
    }

    // Puts the text gathered so far into the document, in the format it was written in; past
    // the limit of runs, only when `last`.
    void flushText(bool last = false) {
        decodeBytes();
        if (text_.isEmpty() || (runs_ >= MaxRuns && !last))
            return;
        ++runs_;
        shown_ += text_.size();
        breakLongWords(text_, wordRun_);
        openPendingParagraphs();
        const Qt::Alignment alignment = states_.back().alignment;
        if (cursor_.blockFormat().alignment() != alignment) {
            QTextBlockFormat block = cursor_.blockFormat();
            block.setAlignment(alignment);
            cursor_.setBlockFormat(block);
        }
        cursor_.insertText(text_, charFormat());
        text_.clear();
    }

    const QByteArray& data_;
    qsizetype pos_ = 0;
    QTextCursor cursor_;
    bool rawUtf8_;
    std::vector<State> states_;
    int overflow_ = 0;
    bool finished_ = false;
    int fallbackLeft_ = 0;
    int codePage_ = DefaultCodePage;
    std::vector<Color> colors_;
    Color color_;
    QByteArray bytes_;
    bool bytesAreUtf8_ = false;
    QString text_;
    int pendingParagraphs_ = 0;
    qsizetype shown_ = 0; // characters put into the document
    int runs_ = 0;
    int wordRun_ = 0;
#ifndef Q_OS_WIN
    QStringDecoder decoder_;
    int decoderPage_ = -1;
#endif
    bool cut_ = false;
};

// Shows that the notes go on beyond what is laid out.
void markCut(QTextDocument& doc) {
    QTextCursor end(&doc);
    end.movePosition(QTextCursor::End);
    end.insertBlock(QTextBlockFormat(), QTextCharFormat());
    end.insertText(cutMark());
}

// `cutBefore`: the caller has already left out the rest of the input.
void fill(const QByteArray& data, QTextDocument& into, bool rawBytesAreUtf8, bool cutBefore) {
    const bool undo = into.isUndoRedoEnabled();
    into.setUndoRedoEnabled(false);
    into.clear();
    if (Reader(data, into, rawBytesAreUtf8).run() || cutBefore)
        markCut(into);
    into.setUndoRedoEnabled(undo);
}

} // namespace

bool looksLikeRtf(const QByteArray& data) {
    return data.startsWith("{\\rtf");
}

void render(const QByteArray& data, QTextDocument& into) {
    fill(data, into, false, false);
}

QString cutMark() {
    return QStringLiteral("[…]");
}

void showNotes(const QString& memo, QTextDocument& into) {
    if (!memo.startsWith(QLatin1String("{\\rtf"))) {
        QString text = memo.left(MaxText);
        int run = 0;
        breakLongWords(text, run);
        into.setPlainText(text);
        if (memo.size() > MaxText)
            markCut(into);
        return;
    }
    // The memo is text already: characters beyond ASCII stand for themselves. Only the part
    // the reader can reach is converted.
    const QByteArray utf8 = memo.left(MaxInput).toUtf8();
    fill(utf8.left(MaxInput), into, true, memo.size() > MaxInput || utf8.size() > MaxInput);
}

} // namespace rtf
