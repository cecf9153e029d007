#include "photopicture.h"

#include <QMouseEvent>
#include <QPainter>

PhotoPicture::PhotoPicture(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setCursor(Qt::PointingHandCursor);
}

void PhotoPicture::setImage(const QImage& image) {
    image_ = image;
    update();
}

QRect PhotoPicture::imageRect() const {
    if (image_.isNull())
        return {};
    // Never enlarged past the photo's own pixels counted as the text counts them: on a scaled
    // screen the photo keeps its size beside the text, and, decoded for the device, is sharp.
    QSizeF size = QSizeF(image_.size());
    if (size.width() > width() || size.height() > height())
        size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    const QSize s = size.toSize();
    return QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
}

void PhotoPicture::paintEvent(QPaintEvent*) {
    if (image_.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(imageRect(), image_);
}

void PhotoPicture::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    e->accept(); // handled here: the area around the picture must not see it a second time
    emit clicked();
}

void PhotoPicture::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    emit grown();
}
