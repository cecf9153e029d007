// Cardholder photos for the demo: faces drawn, not taken.
#pragma once

#include <QImage>
#include <QString>

namespace demodb {

// One cardholder's photo: a face drawn from `seed`, with the name written across the bottom.
QImage drawPhoto(const QString& caption, bool female, quint32 seed);

} // namespace demodb
