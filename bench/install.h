#pragma once

#include "harness.h"

#include <QImage>

namespace bench {

// Writes <folder>/bd/mirtal.mdb with `cardholders` rows and a photo for `photoCount` of them.
Installation buildInstallation(const QString& folder, int cardholders, int photoCount);

// An image that compresses like a camera's photo.
QImage photographLike(QSize size, quint32 seed);
QByteArray jpegBytes(const QImage& image, int quality);

} // namespace bench
