/*
 * Keeps typed text and a bounded number in step: reading parses the text and clamps the result
 * without touching the box, and focusOutEvent later rewrites the text to match what value()
 * reports.
 */
#include "timeclock/wholenumberedit.h"

#include <QFocusEvent>
#include <QRegularExpressionValidator>
#include <algorithm>

WholeNumberEdit::WholeNumberEdit(int minimum, int maximum, int value, QWidget* parent)
    : QLineEdit(parent), minimum_(minimum), maximum_(maximum) {
    // The validator admits signs anywhere, so typedNumber still has to parse.
    setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9+\\-]*")), this));
    setValue(value);
}

std::optional<int> WholeNumberEdit::typedNumber() const {
    bool ok = false;
    const int n = text().toInt(&ok, 10);
    return ok ? std::optional<int>(n) : std::nullopt;
}

int WholeNumberEdit::bounded(int value) const {
    return hasLimits() ? std::clamp(value, minimum_, maximum_) : value;
}

int WholeNumberEdit::value() const {
    return bounded(typedNumber().value_or(minimum_));
}

void WholeNumberEdit::setValue(int value) {
    setText(QString::number(bounded(value)));
}

void WholeNumberEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A context menu takes the focus for a moment; that is not leaving the box.
    if (!hasLimits() || event->reason() == Qt::PopupFocusReason)
        return;
    // With limits 1 to 99, 150 becomes 99, an empty box becomes 1, and 007 becomes 7.
    const QString corrected = QString::number(value());
    if (text() != corrected)
        setText(corrected);
}
