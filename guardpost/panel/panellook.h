// The cardholder panel's look: Courier New in the installation's colours.
#pragma once

#include "common/widgets/colours.h"

#include <QString>

class QColor;
class QFont;
class QLabel;
class QWidget;

QFont courier(int pixels, bool bold);
void setColours(QWidget* w, const QColor& text, const QColor& background);
// A plain-text label on the window's background.
QLabel* label(QWidget* parent, const QFont& font, const QColor& colour = colours::Lime);
// A file or folder text as the installation stores it ("\" between folders) in this
// platform's form.
QString nativeFile(QString path);
