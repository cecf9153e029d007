// The size a photo is shown at in its box.
#include "guardpost/photo/photosize.h"

#include <QSizeF>

namespace photo {

QSize shownSize(QSize photo, QSize box) {
    if (photo.width() > box.width() || photo.height() > box.height())
        photo.scale(box, Qt::KeepAspectRatio);
    return photo;
}

QSize shownSize(QSize photo, QSize box, qreal ratio) {
    QSizeF size(photo);
    const QSizeF area = QSizeF(box) / ratio;
    if (!box.isEmpty() && (size.width() > area.width() || size.height() > area.height()))
        size.scale(area, Qt::KeepAspectRatio);
    return (QSizeF(size.toSize()) * ratio).toSize();
}

} // namespace photo
