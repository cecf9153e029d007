// The two bands over the photo area that the guard reads from across the room: the link
// being down, at the top, and the verdict on the card, across the photo's foot. Both stay in
// compact mode; clicks go through them to the photo area.
#pragma once

#include <QColor>
#include <QObject>
#include <QRect>
#include <QString>

class QLabel;
class QWidget;

class PhotoSignals : public QObject {
    Q_OBJECT
public:
    explicit PhotoSignals(QWidget* photoArea);

    // Empty: the link is up. Otherwise the time it went down, "hh:mm:ss".
    void setLinkDownSince(const QString& time);
    // Empty: no band.
    void setVerdict(const QString& text, const QColor& colour);
    void setLinkBandShown(bool on);
    void setVerdictBandShown(bool on);
    // The bands run along the top and the foot of `area`, in front of the picture.
    void layout(const QRect& area);

    QLabel* linkBand() const { return link_; }
    QLabel* verdictBand() const { return verdict_; }

private:
    void update();
    void fitVerdictFont();

    QWidget* area_;
    QLabel* link_;
    QLabel* verdict_;
    QString since_;
    QString verdictText_;
    QColor verdictColour_;
    bool linkShown_ = true;
    bool verdictShown_ = true;
    QRect at_;
};
