#include "guardpost/panel/photopicture.h"

#include "common/widgets/colours.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

PhotoPicture::PhotoPicture(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted here, so nothing under the picture is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
}

void PhotoPicture::setImage(const QImage& image) {
    // Only what shows something now, or did before, is painted again.
    const QRegion before = noPhoto_ ? QRegion(rect()) : QRegion(imageRect());
    image_ = image;
    noPhoto_ = false;
    detail_.clear();
    update(before + imageRect());
}

void PhotoPicture::showNoPhoto(const QString& detail) {
    if (noPhoto_ && detail_ == detail)
        return;
    image_ = QImage();
    noPhoto_ = true;
    detail_ = detail;
    update();
}

void PhotoPicture::setFrameColour(const QColor& colour) {
    if (frame_ == colour)
        return;
    frame_ = colour;
    update(QRegion(rect()) -
           QRegion(rect().adjusted(FrameWidth, FrameWidth, -FrameWidth, -FrameWidth)));
}

QRect PhotoPicture::imageRect() const {
    if (image_.isNull())
        return {};
    // Never enlarged past the photo's own pixels counted as the text counts them: on a scaled
    // screen the photo keeps its size beside the text, and, made for the device, is sharp.
    QSizeF size = image_.deviceIndependentSize();
    if (size.width() > width() || size.height() > height())
        size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    const QSize s = size.toSize();
    return QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
}

void PhotoPicture::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    const QRect at = imageRect();
    // A picture made at the size it is shown at is drawn pixel for pixel, unscaled.
    const QSizeF own = image_.deviceIndependentSize();
    const bool asMade = !image_.isNull() && own.width() <= width() && own.height() <= height();
    // What the photo leaves free gets the background; a part pixel at its edge too.
    const QRect covered =
        asMade ? QRect(at.topLeft(), QSize(int(own.width()), int(own.height()))) : at;
    for (const QRect& r : e->region() - covered)
        p.fillRect(r, palette().window());
    if (asMade) {
        p.drawImage(QPointF(at.topLeft()), image_);
    } else if (!image_.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(at, image_);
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
    // An outline of a head and shoulders in a dim shade, the caption under it: plainly a sign,
    // not a person.
    const qreal figure = std::min(area.height() * 0.5, area.width() * 0.6);
    if (figure < 16)
        return;
    QFont caption(QStringLiteral("Courier New"));
    caption.setStyleHint(QFont::TypeWriter);
    caption.setBold(true);
    caption.setPixelSize(std::clamp(int(figure / 8), 12, 28));
    const qreal block = figure + caption.pixelSize() * 4;
    const qreal top = area.top() + std::max(0.0, (area.height() - block) / 2);
    const qreal cx = area.left() + area.width() / 2.0;

    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colours::Lime.darker(300), std::max(2.0, figure / 60)));
    p.setBrush(colours::EditBackground);
    const qreal head = figure * 0.2;
    p.drawEllipse(QPointF(cx, top + head), head * 0.85, head);
    const qreal bodyWidth = figure * 0.9, bodyHeight = figure * 0.5;
    const QRectF shoulders(cx - bodyWidth / 2, top + figure - bodyHeight, bodyWidth,
                           2 * bodyHeight);
    QPainterPath body;
    body.moveTo(shoulders.left(), shoulders.center().y());
    body.arcTo(shoulders, 180, -180);
    body.closeSubpath();
    p.drawPath(body);

    p.setFont(caption);
    p.setPen(colours::Lime);
    const QRect captionRect(area.left(), int(top + figure + caption.pixelSize() * 0.5),
                            area.width(), caption.pixelSize() * 3 / 2);
    p.drawText(captionRect, Qt::AlignCenter, QStringLiteral("Нет фото"));
    if (detail_.isEmpty())
        return;
    QFont small = caption;
    small.setBold(false);
    small.setPixelSize(std::clamp(caption.pixelSize() * 2 / 3, 11, 16));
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
