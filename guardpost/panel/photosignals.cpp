#include "guardpost/panel/photosignals.h"

#include "common/widgets/colours.h"
#include "guardpost/panel/panellook.h"

#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

namespace {

constexpr int VerdictPixels = 30; // large enough to read from two metres
constexpr int LeastVerdictPixels = 12;

QLabel* band(QWidget* parent, const QString& name) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    l->setTextFormat(Qt::PlainText);
    l->setAutoFillBackground(true);
    // A click on a band is a click on the photo area beneath it.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->hide();
    return l;
}

} // namespace

PhotoSignals::PhotoSignals(QWidget* photoArea)
    : QObject(photoArea), area_(photoArea), link_(band(photoArea, QStringLiteral("LinkBand"))),
      verdict_(band(photoArea, QStringLiteral("VerdictBand"))) {
    QFont linkFont = courier(16, true);
    link_->setFont(linkFont);
    link_->setWordWrap(true);
    setColours(link_, Qt::white, colours::Red);
    verdict_->setFont(courier(VerdictPixels, true));
}

void PhotoSignals::setLinkDownSince(const QString& time) {
    if (since_ == time)
        return;
    since_ = time;
    link_->setText(QStringLiteral("НЕТ СВЯЗИ С СЕРВЕРОМ с ") + time);
    update();
}

void PhotoSignals::setVerdict(const QString& text, const QColor& colour) {
    if (verdictText_ == text && verdictColour_ == colour)
        return;
    verdictText_ = text;
    verdictColour_ = colour;
    verdict_->setText(text);
    // Dark letters on green and amber, white ones on red.
    setColours(verdict_, colour == colours::Red ? QColor(Qt::white) : QColor(Qt::black), colour);
    fitVerdictFont();
    update();
}

void PhotoSignals::setLinkBandShown(bool on) {
    linkShown_ = on;
    update();
}

void PhotoSignals::setVerdictBandShown(bool on) {
    verdictShown_ = on;
    update();
}

void PhotoSignals::layout(const QRect& area) {
    at_ = area;
    fitVerdictFont();
    const int linkHeight =
        link_->heightForWidth(area.width()) > 0 ? link_->heightForWidth(area.width()) + 8 : 0;
    link_->setGeometry(area.left(), area.top(), area.width(), std::min(linkHeight, area.height()));
    const int verdictHeight = std::min(verdict_->sizeHint().height() + 6, area.height());
    verdict_->setGeometry(area.left(), area.bottom() + 1 - verdictHeight, area.width(),
                          verdictHeight);
    link_->raise();
    verdict_->raise();
}

void PhotoSignals::fitVerdictFont() {
    // The words keep whole on a narrow compact window: the letters shrink instead.
    const int room = at_.width() - 8;
    QFont font = verdict_->font();
    int pixels = VerdictPixels;
    for (; pixels > LeastVerdictPixels; --pixels) {
        font.setPixelSize(pixels);
        if (room <= 0 || QFontMetrics(font).horizontalAdvance(verdictText_) <= room)
            break;
    }
    font.setPixelSize(pixels);
    if (verdict_->font() != font)
        verdict_->setFont(font);
}

void PhotoSignals::update() {
    link_->setVisible(linkShown_ && !since_.isEmpty());
    verdict_->setVisible(verdictShown_ && !verdictText_.isEmpty());
    if (at_.isValid())
        layout(at_);
}
