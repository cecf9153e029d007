/*
 * Keeps a window's placement and single typed values as texts in one section of a settings store.
 * A caller first asks mayRestore whether the stored form version will do, as the read functions do
 * not check it themselves. Reading gives no value for a missing or malformed entry, so the caller
 * can keep its own default. Placements are stored under keys for the screen's size and also under
 * plain keys, which serve when the size is a new one.
 */
#include "common/formstorage.h"

#include <array>
#include <cmath>

namespace {

const QString FormVersionKey = QStringLiteral("FormVersion");

// Blanks and control characters at both ends go, as the installation's programs trim.
QString trimmed(const QString& text) {
    // Everything up to code 32 goes. QString's own trimmed() would also take other Unicode blanks,
    // such as the no-break space, which are kept here.
    qsizetype begin = 0, end = text.size();
    while (begin < end && text.at(begin) <= u' ')
        ++begin;
    while (end > begin && text.at(end - 1) <= u' ')
        --end;
    return text.mid(begin, end - begin);
}

QString fourNumbers(int a, int b, int c, int d) {
    return QStringLiteral("%1,%2,%3,%4").arg(a).arg(b).arg(c).arg(d);
}

// All or nothing: " 10, 20,300,400" is read, while "1,2,3" or a part that is no int gives no
// value, so a placement is never half filled.
std::optional<std::array<int, 4>> parseFourNumbers(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const QStringList parts = text->split(u',');
    if (parts.size() != 4)
        return std::nullopt;
    std::array<int, 4> n{};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        n[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    return n;
}

std::optional<int> parseInt(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int n = text->trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// "NormPos" on a screen of 1920 by 1080 gives "NormPos(1920x1080)".
QString sized(const QString& key, const ScreenInfo& screen) {
    return QStringLiteral("%1(%2x%3)").arg(key).arg(screen.width).arg(screen.height);
}

} // namespace

bool WindowPlacement::isSane() const {
    // Counted in 64 bits: stored numbers may be anything an int holds.
    constexpr qint64 limit = WindowSizeLimit;
    // From -2,000,000,000 to 2,000,000,000 the width is 4,000,000,000, which would overflow an
    // int.
    const qint64 width = qint64(right) - left, height = qint64(bottom) - top;
    auto within = [&](qint64 v) { return v >= -limit && v <= limit; };
    return width > 0 && height > 0 && width <= limit && height <= limit && within(left) &&
           within(top) && within(right) && within(bottom);
}

QRect WindowPlacement::normalRect() const {
    if (!isSane())
        return {};
    // right and bottom lie just outside the window: left 100 and right 500 make it 400 wide. The
    // corner-to-corner constructor of QRect would make it one pixel larger. The int subtraction
    // cannot overflow once isSane has passed.
    return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

FormStorage::FormStorage(SettingsStore& store, QString section, int version)
    : store_(store), section_(std::move(section)), version_(version) {}

// Every later read and write goes to the longer section: "Main" with "Grid" becomes "Main\Grid".
// Saving and restoring must therefore add the same words in the same order.
void FormStorage::appendSubKey(const QString& word) {
    section_ += u'\\' + word;
}

// Version 0 switches the check off. Otherwise a missing or unreadable version refuses, and a newer
// one is accepted: with version 2, a stored 3 passes and a stored 1 does not.
bool FormStorage::mayRestore() const {
    if (version_ == 0)
        return true;
    const std::optional<int> stored = parseInt(store_.value(section_, FormVersionKey));
    return stored && *stored >= version_;
}

void FormStorage::writeVersion() {
    store_.setValue(section_, FormVersionKey, QString::number(version_));
}

void FormStorage::writePlacement(const WindowPlacement& p, const ScreenInfo& screen) {
    const QString minMax =
        fourNumbers(p.minPosition.x(), p.minPosition.y(), p.maxPosition.x(), p.maxPosition.y());
    const QString norm = fourNumbers(p.left, p.top, p.right, p.bottom);
    const QString minMaxKey = QStringLiteral("MinMaxPos");
    const QString normKey = QStringLiteral("NormPos");
    store_.setValue(section_, QStringLiteral("Flags"), QString::number(p.flags));
    store_.setValue(section_, QStringLiteral("ShowCmd"), QString::number(p.showCmd));
    store_.setValue(section_, QStringLiteral("PixelsPerInch"),
                    QString::number(screen.pixelsPerInch));
    // The sized key remembers a place for each screen size; the plain one is overwritten by each
    // save and so holds the latest place on any screen.
    store_.setValue(section_, sized(minMaxKey, screen), minMax);
    store_.setValue(section_, minMaxKey, minMax);
    store_.setValue(section_, sized(normKey, screen), norm);
    store_.setValue(section_, normKey, norm);
    store_.setValue(section_, QStringLiteral("Visible"), QStringLiteral("0"));
}

std::optional<WindowPlacement> FormStorage::readPlacement(const ScreenInfo& screen) const {
    const std::optional<int> ppi =
        parseInt(store_.value(section_, QStringLiteral("PixelsPerInch")));
    // Coordinates stored at another pixel density are not converted; the whole placement is
    // refused.
    if (!ppi || *ppi != screen.pixelsPerInch)
        return std::nullopt;
    auto fourOf = [&](const QString& key) {
        // The plain key also steps in when the sized entry is there but cannot be parsed.
        if (auto n = parseFourNumbers(store_.value(section_, sized(key, screen))))
            return n;
        return parseFourNumbers(store_.value(section_, key));
    };
    // The normal rectangle is required and must be sane. The minimised and maximised positions,
    // the flags and the show command are optional and otherwise keep the defaults of
    // WindowPlacement.
    const auto norm = fourOf(QStringLiteral("NormPos"));
    if (!norm)
        return std::nullopt;
    WindowPlacement p;
    p.left = (*norm)[0];
    p.top = (*norm)[1];
    p.right = (*norm)[2];
    p.bottom = (*norm)[3];
    if (!p.isSane())
        return std::nullopt;
    if (const auto minMax = fourOf(QStringLiteral("MinMaxPos"))) {
        p.minPosition = QPoint((*minMax)[0], (*minMax)[1]);
        p.maxPosition = QPoint((*minMax)[2], (*minMax)[3]);
    }
    p.flags = parseInt(store_.value(section_, QStringLiteral("Flags"))).value_or(p.flags);
    p.showCmd = parseInt(store_.value(section_, QStringLiteral("ShowCmd"))).value_or(p.showCmd);
    return p;
}

void FormStorage::writeBool(const QString& name, bool value) {
    store_.setValue(section_, name, value ? QStringLiteral("True") : QStringLiteral("False"));
}

void FormStorage::writeNumber(const QString& name, double value) {
    // General format, "." whatever the locale, enough digits to keep whole numbers whole.
    store_.setValue(section_, name, QString::number(value, 'g', 15));
}

void FormStorage::writeText(const QString& name, const QString& value) {
    store_.setValue(section_, name, trimmed(value));
}

// Only the two words count, in any case; "1" or an empty text gives no value rather than false.
std::optional<bool> FormStorage::readBool(const QString& name) const {
    const std::optional<QString> text = readText(name);
    if (!text)
        return std::nullopt;
    if (text->compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text->compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

std::optional<double> FormStorage::readNumber(const QString& name) const {
    const std::optional<QString> text = readText(name);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double v = text->toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// No value means that the entry is missing; an entry holding only blanks gives an empty text.
// Trimming on reading too covers texts that did not come through writeText.
std::optional<QString> FormStorage::readText(const QString& name) const {
    const std::optional<QString> text = store_.value(section_, name);
    if (!text)
        return std::nullopt;
    return trimmed(*text);
}
