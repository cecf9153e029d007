#include "common/formstorage.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cmath>

static_assert(WindowSizeLimit == QWIDGETSIZE_MAX);

ScreenInfo ScreenInfo::primary() {
    ScreenInfo info;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        info.width = screen->size().width();
        info.height = screen->size().height();
        info.pixelsPerInch = int(std::lround(screen->logicalDotsPerInch()));
    }
    return info;
}

namespace {

// What the frame adds around the client area on each side; nothing before the window has one.
QMargins frameMargins(const QWidget& w) {
    const QRect frame = w.frameGeometry();
    const QRect client = w.geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                    frame.right() - client.right(), frame.bottom() - client.bottom());
}

} // namespace

WindowPlacement FormStorage::placementOf(const QWidget& window) {
    WindowPlacement p;
    QRect frame = window.frameGeometry();
    if (window.isMinimized() || window.isMaximized())
        frame = window.normalGeometry().marginsAdded(frameMargins(window));
    p.showCmd = window.isMinimized() ? 2 : window.isMaximized() ? 3 : 1;
    p.left = frame.left();
    p.top = frame.top();
    p.right = frame.left() + frame.width();
    p.bottom = frame.top() + frame.height();
    return p;
}

namespace {

bool onSomeScreen(const QRect& frame) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens) {
        if (screen->geometry().intersects(frame))
            return true;
    }
    return screens.isEmpty(); // nothing to judge by
}

// Puts the frame at the rectangle's corner, by the margins the platform reports now; with the
// size too, when asked.
void placeFrame(QWidget& window, const QRect& frame, PlacementApply how) {
    const QWindow* handle = window.windowHandle();
    const QMargins m = handle ? handle->frameMargins() : frameMargins(window);
    QSize client = window.size();
    if (how == PlacementApply::MoveAndResize)
        client = QSize(frame.width() - m.left() - m.right(), frame.height() - m.top() - m.bottom())
                     .expandedTo(QSize(1, 1));
    if (handle)
        window.setGeometry(QRect(frame.topLeft() + QPoint(m.left(), m.top()), client));
    else {
        window.move(frame.topLeft());
        window.resize(client);
    }
}

// Until a window manager has framed the window its frame is unknown, and a position given
// then lands on the client area. Once the window is exposed the frame is known: the
// placement is made again, once; a later placement replaces a pending one.
class PendingPlacement : public QObject {
public:
    PendingPlacement(QWidget& window, const QRect& frame, PlacementApply how)
        : QObject(&window), window_(&window), frame_(frame), how_(how) {
        setObjectName(QStringLiteral("PendingPlacement"));
        window.winId(); // the platform window, to be told when it is exposed
        if (QWindow* handle = window.windowHandle())
            handle->installEventFilter(this);
    }
    static void replace(QWidget& window, const QRect& frame, PlacementApply how) {
        delete window.findChild<PendingPlacement*>(QStringLiteral("PendingPlacement"),
                                                   Qt::FindDirectChildrenOnly);
        new PendingPlacement(window, frame, how);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && window_ && window_->windowHandle() == watched &&
            window_->windowHandle()->isExposed()) {
            if (!(window_->windowState() &
                  (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
                placeFrame(*window_, frame_, how_);
            deleteLater();
            watched->removeEventFilter(this);
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
    QRect frame_;
    PlacementApply how_;
};

} // namespace

void FormStorage::applyPlacement(QWidget& window, const WindowPlacement& placement,
                                 PlacementApply how, bool applyShowState) {
    const QRect frame = placement.normalRect();
    if (frame.isEmpty() || !onSomeScreen(frame))
        return;
    const Qt::WindowStates normal =
        window.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (applyShowState)
        window.setWindowState(normal);
    placeFrame(window, frame, how);
    const QWindow* handle = window.windowHandle();
    if (!handle || !handle->isExposed())
        PendingPlacement::replace(window, frame, how);
    if (!applyShowState)
        return;
    switch (placement.showCmd) {
    case 2:
    case 6:
    case 7:
        window.setWindowState(normal | Qt::WindowMinimized);
        break;
    case 3:
        window.setWindowState(normal | Qt::WindowMaximized);
        break;
    default: // 1, 5, 9 and anything else: normal
        break;
    }
}
