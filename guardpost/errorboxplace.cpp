#include "guardpost/errorboxplace.h"

#include <algorithm>

QPoint errorBoxPlace(const ErrorBoxRoom& room, const QSize& box) {
    constexpr int Gap = 4;
    const QRect& screen = room.screen;
    auto fits = [&](const QPoint& at) {
        const QRect r(at, box);
        return screen.contains(r) && !r.intersects(room.keepClear);
    };
    // Beside the window the box hides nothing of it.
    const int top = std::clamp(room.window.top(), screen.top(),
                               std::max(screen.top(), screen.bottom() + 1 - box.height()));
    const QPoint right(room.window.right() + 1 + Gap, top);
    const QPoint left(room.window.left() - Gap - box.width(), top);
    for (const QPoint& at : {right, left}) {
        if (fits(at))
            return at;
    }
    // Over the photo area, at its top: the face and the verdict band below stay in sight.
    if (box.width() <= room.photo.width() && box.height() <= room.photo.height()) {
        const QPoint over(room.photo.left() + (room.photo.width() - box.width()) / 2,
                          room.photo.top());
        if (fits(over))
            return over;
    }
    for (const QPoint& at : {QPoint(room.window.left(), room.window.bottom() + 1 + Gap),
                             QPoint(room.window.left(), room.window.top() - Gap - box.height())}) {
        if (fits(at))
            return at;
    }
    // No room anywhere: its right edge stops short of the data column, even if that puts its
    // left part beyond the screen.
    const int edge = room.keepClear.isEmpty() ? room.photo.right() + 1 : room.keepClear.left();
    return QPoint(std::min(edge - box.width(), std::max(screen.left(), room.photo.left())),
                  std::max(screen.top(), room.photo.top()));
}
