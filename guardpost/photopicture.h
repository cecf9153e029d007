#pragma once

#include <QImage>
#include <QWidget>

// The cardholder's photo, centred and scaled down proportionally to fit; never enlarged.
class PhotoPicture : public QWidget {
    Q_OBJECT
public:
    explicit PhotoPicture(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    void clear() { setImage(QImage()); }
    const QImage& image() const { return image_; }
    bool hasImage() const { return !image_.isNull(); }
    QRect imageRect() const; // where the picture stands inside the widget

signals:
    void clicked();
    void grown(); // resized beyond what the current image was decoded for

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QImage image_;
};
