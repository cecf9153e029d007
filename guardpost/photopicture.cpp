#include "photopicture.h"

#include "colours.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

PhotoPicture::PhotoPicture(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setCursor(Qt::PointingHandCursor);
}

void PhotoPicture::setImage(const QImage& image) {
    image_ = image;
    noPhoto_ = false;
    detail_.clear();
    update();
}

void PhotoPicture::showNoPhoto(const QString& detail) {
    image_ = QImage();
    noPhoto_ = true;
    detail_ = detail;
    update();
}

void PhotoPicture::setFrameColour(const QColor& colour) {
    if (frame_ == colour)
        return;
    frame_ = colour;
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
    QPainter p(this);
    if (!image_.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(imageRect(), image_);
    } else if (noPhoto_) {
        paintNoPhoto(p, rect().adjusted(FrameWidth, FrameWidth, -FrameWidth, -FrameWidth));
    }
    if (frame_.isValid()) {
        p.setPen(QPen(frame_, FrameWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        const int half = FrameWidth / 2;
        p.drawRect(rect().adjusted(half, half, -half, -half));
    }
}

void PhotoPicture::paintNoPhoto(QPainter& p, const QRect& area) {
    // An outline of a head and shoulders in a dim shade: plainly a sign, not a person.
    const int side = std::min(area.width(), area.height() * 3 / 4) / 2;
    if (side < 8)
        return;
    const QColor shade = colours::Lime.darker(300);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(shade, std::max(2, side / 40)));
    p.setBrush(colours::EditBackground);
    const QPoint centre(area.center().x(), area.top() + area.height() * 2 / 5);
    const int head = side * 2 / 5;
    p.drawEllipse(QPoint(centre.x(), centre.y() - side / 3), head / 2 + head / 6,
                  head / 2 + head / 4);
    QPainterPath body;
    const QRectF shoulders(centre.x() - side / 2.0, centre.y() + side / 3.0, side, side * 0.8);
    body.moveTo(shoulders.bottomLeft());
    body.arcTo(shoulders, 180, -180);
    body.closeSubpath();
    p.drawPath(body);

    QFont caption(QStringLiteral("Courier New"));
    caption.setStyleHint(QFont::TypeWriter);
    caption.setBold(true);
    caption.setPixelSize(std::clamp(side / 5, 12, 28));
    p.setFont(caption);
    p.setPen(colours::Lime);
    const int textTop = int(shoulders.top() + shoulders.height() / 2) + side / 10;
    const QRect captionRect(area.left(), textTop, area.width(), caption.pixelSize() * 3 / 2);
    p.drawText(captionRect, Qt::AlignCenter, QStringLiteral("Нет фото"));
    if (detail_.isEmpty())
        return;
    QFont small = caption;
    small.setBold(false);
    small.setPixelSize(std::clamp(side / 9, 11, 16));
    p.setFont(small);
    p.setPen(colours::Silver);
    const QRect detailRect(area.left() + 8, captionRect.bottom() + 4, area.width() - 16,
                           area.bottom() - captionRect.bottom() - 4);
    p.drawText(detailRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, detail_);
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
