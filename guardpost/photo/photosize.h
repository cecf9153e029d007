// The size a photo is shown at in its box: what the decoder's scale must cover and what the
// cache keeps a picture at.
#pragma once

#include <QSize>

namespace photo {

// Scaled down proportionally to fit the box, never enlarged.
QSize shownSize(QSize photo, QSize box);
// The same counted as the text counts on a screen of `ratio` device pixels to a pixel: the
// photo's pixels against the box in the text's pixels, then made for the device; without a box,
// the photo's own size.
QSize shownSize(QSize photo, QSize box, qreal ratio);

} // namespace photo
