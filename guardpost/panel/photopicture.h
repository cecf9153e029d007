#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

// The cardholder's photo, centred and scaled down proportionally to fit; never enlarged past
// its own size (a picture with a device pixel ratio counts its pixels at that ratio). A picture
// made at the size it is shown at is drawn unscaled.
// Without a photo it may show a drawn "no photo" sign instead, and a frame in the event's
// state may run along its edge.
class PhotoPicture : public QWidget {
    Q_OBJECT
public:
    explicit PhotoPicture(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    void clear() { setImage(QImage()); }
    // No photo for this person: a neutral sign, with `detail` (why) under it when given.
    void showNoPhoto(const QString& detail = QString());
    bool showsNoPhoto() const { return noPhoto_; }
    const QString& noPhotoDetail() const { return detail_; }
    // An invalid colour draws no frame.
    void setFrameColour(const QColor& colour);
    const QColor& frameColour() const { return frame_; }
    const QImage& image() const { return image_; }
    bool hasImage() const { return !image_.isNull(); }
    QRect imageRect() const; // where the picture stands inside the widget

    static constexpr int FrameWidth = 4;

signals:
    void clicked();
    void grown(); // resized: the picture on hand may no longer be the size it is shown at

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void paintNoPhoto(QPainter& p, const QRect& area);

    QImage image_;
    bool noPhoto_ = false;
    QString detail_;
    QColor frame_;
};
