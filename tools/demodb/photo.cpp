/*
 * Paints a portrait in layers, back to front: background, long hair, shoulders, neck, head, hair
 * on top, face and name band. Later layers cover the parts of earlier ones that should not show,
 * so the drawing order is part of the picture. One Random object, started from the seed, supplies
 * the variation, and positions are derived from the head rectangle and from one another, which
 * keeps the features in proportion when the head changes size.
 */
#include "tools/demodb/photo.h"

#include "tools/demodb/demodata.h"

#include <QPainter>
#include <QPainterPath>

namespace demodb {

// Draws from the random sequence as it goes, and some draws happen for one sex only. Adding,
// removing or moving a draw therefore changes what comes after it for the same seed.
QImage drawPhoto(const QString& caption, bool female, quint32 seed) {
    Random r(seed);
    const int w = 240, h = 320;
    // The new image's pixels are uninitialised. The gradient below covers the whole rectangle, so
    // none of them shows through.
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const QColor back = QColor::fromHsv(r.below(360), 30 + r.below(50), 200 + r.below(50));
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, back.lighter(115));
    sky.setColorAt(1, back.darker(120));
    p.fillRect(image.rect(), sky);

    const QColor skins[] = {{255, 224, 196}, {241, 194, 160}, {224, 172, 135},
                            {198, 140, 100}, {250, 210, 180}, {170, 115, 80}};
    const QColor hairs[] = {{30, 25, 20},    {70, 45, 25},  {120, 80, 40},
                            {200, 170, 100}, {160, 70, 30}, {150, 150, 150}};
    const QColor clothes[] = {{40, 50, 80}, {30, 30, 30},    {90, 20, 30},
                              {30, 80, 50}, {110, 110, 120}, {60, 40, 90}};
    const QColor skin = r.pick(skins);
    const QColor hair = r.pick(hairs);
    const QColor cloth = r.pick(clothes);

    // Centre line of the face. Neck, collar, eyes, nose and mouth are placed from it, so they
    // shift sideways together with the head.
    const double cx = w / 2.0 + r.below(21) - 10;
    const double headW = 110 + r.below(30), headH = 140 + r.below(25);
    const double headTop = 50 + r.below(15);
    const QRectF head(cx - headW / 2, headTop, headW, headH);

    // Long hair falls behind the shoulders.
    if (female && r.chance(80)) {
        p.setPen(Qt::NoPen);
        p.setBrush(hair);
        const double extra = 18 + r.below(20);
        p.drawRoundedRect(QRectF(head.left() - extra / 2, head.top() + 10, head.width() + extra,
                                 headH + 40 + r.below(60)),
                          40, 40);
    }
    // Shoulders and neck.
    QPainterPath body;
    // The outline starts and ends in the bottom corners and peaks 100 pixels above the lower edge,
    // at the centre line. It is painted over the long hair, which leaves that hair behind the
    // shoulders.
    body.moveTo(0, h);
    body.cubicTo(10, h - 90, cx - 70, h - 95, cx, h - 100);
    body.cubicTo(cx + 70, h - 95, w - 10, h - 90, w, h);
    body.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(cloth);
    p.drawPath(body);
    p.setBrush(skin.darker(108));
    // Begins 20 pixels above the chin and ends 25 below it. The head is painted later and hides
    // the upper part, so no gap can open between the two.
    p.drawRect(QRectF(cx - 22, head.bottom() - 20, 44, 45));
    if (r.chance(50)) { // a shirt collar
        p.setBrush(Qt::white);
        QPolygonF collar;
        collar << QPointF(cx - 26, h - 100) << QPointF(cx, h - 70) << QPointF(cx + 26, h - 100);
        p.drawPolygon(collar);
    }

    p.setBrush(skin);
    p.setPen(QPen(skin.darker(130), 1.5));
    p.drawEllipse(head);
    // Ears.
    p.drawEllipse(QRectF(head.left() - 9, head.center().y() - 14, 18, 30));
    p.drawEllipse(QRectF(head.right() - 9, head.center().y() - 14, 18, 30));
    // The head is painted again, 2 pixels smaller on each side, to cover the inner halves of the
    // ears, which are centred on its edges.
    p.drawEllipse(head.adjusted(2, 2, -2, -2));

    // Hair on top.
    p.setPen(Qt::NoPen);
    p.setBrush(hair);
    QPainterPath cap;
    const double hairLine = headTop + headH * (0.22 + r.real() * 0.12);
    // The path runs from the left temple over the crown to the right temple and returns along the
    // forehead in two curves to its starting point. The random term moves the place where those
    // curves meet, which varies the parting.
    cap.moveTo(head.left() - 2, hairLine + 25);
    cap.cubicTo(head.left() - 6, headTop - 25, head.right() + 6, headTop - 25, head.right() + 2,
                hairLine + 25);
    cap.cubicTo(head.right() - 20, hairLine - 10, cx + 10, hairLine, cx - 10 + r.below(20),
                hairLine - 4);
    cap.cubicTo(cx - 30, hairLine, head.left() + 15, hairLine - 10, head.left() - 2, hairLine + 25);
    if (!(!female && r.chance(12))) // some men are bald
        p.drawPath(cap);

    // Eyes, brows, nose, mouth.
    const double eyeY = headTop + headH * 0.45;
    const double eyeDx = headW * (0.20 + r.real() * 0.04);
    const QColor irises[] = {{70, 110, 160}, {90, 60, 30}, {60, 120, 80}, {110, 110, 110}};
    const QColor iris = r.pick(irises);
    // Runs twice, with -1 for the left eye and 1 for the right. White, iris and pupil are stacked
    // in that order, and each brow gets a lift of its own.
    for (int side = -1; side <= 1; side += 2) {
        const QPointF eye(cx + side * eyeDx, eyeY);
        p.setPen(QPen(QColor(60, 40, 30), 1));
        p.setBrush(Qt::white);
        p.drawEllipse(eye, 11, 6.5);
        p.setPen(Qt::NoPen);
        p.setBrush(iris);
        p.drawEllipse(eye, 5, 5);
        p.setBrush(Qt::black);
        p.drawEllipse(eye, 2.2, 2.2);
        p.setPen(QPen(hair.darker(110), female ? 2.5 : 4, Qt::SolidLine, Qt::RoundCap));
        const double lift = r.below(5);
        p.drawLine(QPointF(eye.x() - 12, eyeY - 14 - lift + side * 0),
                   QPointF(eye.x() + 12, eyeY - 16 - lift));
    }
    p.setPen(QPen(skin.darker(150), 2, Qt::SolidLine, Qt::RoundCap));
    const double noseY = eyeY + headH * 0.18;
    p.drawLine(QPointF(cx + 2, eyeY + 8), QPointF(cx - 4, noseY));
    p.drawLine(QPointF(cx - 4, noseY), QPointF(cx + 5, noseY + 2));
    const double mouthY = noseY + headH * 0.13;
    // Y grows downwards, so a positive value pulls the middle of the mouth down into a smile and a
    // negative one bends it the other way. The curve moves by half the value: 8 lowers the middle
    // by 4 pixels.
    const double smile = r.below(12) - 2;
    QPainterPath mouth;
    mouth.moveTo(cx - 18, mouthY);
    mouth.quadTo(cx, mouthY + smile, cx + 18, mouthY);
    p.setPen(QPen(female ? QColor(180, 50, 70) : skin.darker(170), female ? 3.5 : 2.5,
                  Qt::SolidLine, Qt::RoundCap));
    // Without this the mouth would be filled with the black left over from the pupils.
    p.setBrush(Qt::NoBrush);
    p.drawPath(mouth);
    if (!female && r.chance(15)) { // moustache
        p.setPen(QPen(hair, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(cx - 16, mouthY - 8), QPointF(cx + 16, mouthY - 8));
    }
    if (r.chance(20)) { // glasses
        p.setPen(QPen(QColor(40, 40, 40), 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(cx - eyeDx - 17, eyeY - 12, 34, 24), 6, 6);
        p.drawRoundedRect(QRectF(cx + eyeDx - 17, eyeY - 12, 34, 24), 6, 6);
        // The bridge joins the inner edges of the two frames. With eyeDx 22 it runs from 5 pixels
        // left of the centre line to 5 right of it.
        p.drawLine(QPointF(cx - eyeDx + 17, eyeY - 2), QPointF(cx + eyeDx - 17, eyeY - 2));
    }

    // The name across the bottom.
    const QRectF band(0, h - 44, w, 44);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawRect(band);
    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels keeps the text in proportion to the fixed 240 by 320 image, whatever the
    // screen resolution.
    font.setPixelSize(17);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(band.adjusted(4, 0, -4, 0), Qt::AlignCenter | Qt::TextWordWrap, caption);
    // Ends painting before the image is handed back, so that no painter is still active on it.
    p.end();
    return image;
}

} // namespace demodb
