#include "guardpost/panel/linemeasure.h"

#include "guardpost/panel/panellook.h"

#include <QLabel>

LineMeasure::LineMeasure(QWidget* parent) : twin_(label(parent, QFont())) {
    twin_->hide(); // hidden, so its texts lay nothing out
}

LineMeasure::Heights LineMeasure::measure(const QLabel& line, int width) {
    if (width != width_) {
        measured_.clear();
        width_ = width;
    }
    const std::pair<const QWidget*, QString> key(&line, line.text());
    auto known = measured_.constFind(key);
    if (known != measured_.cend())
        return *known;
    // A label's own size hints count its minimum in, so a fixed line would never shrink: it
    // is measured on a twin without one. An empty text still counts as a text there.
    twin_->setFont(line.font());
    twin_->setWordWrap(line.wordWrap());
    twin_->setAlignment(line.alignment());
    if (line.text().isEmpty())
        twin_->setText(QStringLiteral(" "));
    twin_->setText(line.text());
    const int needed = line.wordWrap()
                           ? twin_->heightForWidth(width)
                           : twin_->sizeHint().expandedTo(twin_->minimumSizeHint()).height();
    if (measured_.size() >= MaxMeasured)
        measured_.clear();
    return *measured_.insert(key, {needed, twin_->minimumSizeHint().height()});
}
