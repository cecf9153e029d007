// The installation's look: dark green windows with lime text.
#pragma once

#include <QColor>

namespace colours {
inline const QColor Background(0, 32, 0);
inline const QColor EditBackground(0, 48, 0);
inline const QColor Lime(0, 255, 0);
inline const QColor Yellow(255, 255, 0);
inline const QColor Red(255, 0, 0);
inline const QColor Amber(255, 176, 0);
inline const QColor Silver(192, 192, 192);
} // namespace colours
