#include "bench/xdisplay.h"

#include "bench/harness.h"
#include "common/apperror.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace bench {

namespace {

// Null without an application object or on a platform other than X; the callers take that as "not
// on X".
xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Takes ownership of an xcb reply. A failed request gives null, for which the deleter is not
// called.
template <typename T> Reply<T> reply(T* r) {
    return Reply<T>(r, &std::free);
}

// The 0 asks for the atom to be created if it is not known yet. On a fresh server the probe may be
// the first to name it, and the program started later then gets the same number.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const auto r = reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The length 1024 counts units of four bytes, so up to 4096 bytes of caption are read. A window
// without the property, or one already gone, gives an empty name.
QString windowName(xcb_connection_t* c, xcb_window_t w, xcb_atom_t netWmName, xcb_atom_t utf8) {
    const auto r = reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, netWmName, utf8, 0, 1024), nullptr));
    if (!r)
        return {};
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r.get())),
                             xcb_get_property_value_length(r.get()));
}

// Whether the X server holds `least` pixels of `colour` in the window.
bool holdsColour(xcb_connection_t* c, xcb_window_t w, const QList<QRgb>& colours, int least) {
    const auto geometry = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    if (!geometry || geometry->depth != 24)
        return false;
    const auto image =
        reply(xcb_get_image_reply(c,
                                  xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0,
                                                geometry->width, geometry->height, ~0u),
                                  nullptr));
    if (!image)
        return false;
    const auto* pixels = reinterpret_cast<const quint32*>(xcb_get_image_data(image.get()));
    const int count = xcb_get_image_data_length(image.get()) / 4;
    QList<quint32> wanted;
    for (const QRgb colour : colours)
        wanted << (colour & 0xffffff);
    int found = 0;
    for (int i = 0; i < count; ++i) {
        if (wanted.contains(pixels[i] & 0xffffff) && ++found >= least)
            return true;
    }
    return false;
}

} // namespace

bool onX() {
    return qtConnection() != nullptr;
}

void xRoundTrip() {
    // The server handles one connection's requests in order, so a reply to this harmless question
    // proves that the earlier ones are done. It has to go over Qt's connection; another one would
    // prove nothing about Qt's drawing.
    if (xcb_connection_t* c = qtConnection())
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

QImage xWindowImage(quint64 winId, QSize size) {
    xcb_connection_t* c = qtConnection();
    if (!c)
        return {};
    const auto image = reply(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_window_t(winId), 0, 0,
                                          uint16_t(size.width()), uint16_t(size.height()), ~0u),
                            nullptr));
    // The copy below needs exactly four bytes a pixel without row padding: 100 × 50 pixels must
    // come as 20,000 bytes. Anything else gives a null image.
    if (!image || image->depth != 24 ||
        xcb_get_image_data_length(image.get()) != size.width() * size.height() * 4)
        return {};
    QImage result(size, QImage::Format_RGB32);
    std::memcpy(result.bits(), xcb_get_image_data(image.get()), size_t(result.sizeInBytes()));
    return result;
}

qint64 timeToFirstPixels(const QString& program, const QStringList& arguments,
                         const QString& folder, const QProcessEnvironment& environment,
                         const QString& caption, const QList<QRgb>& colours, int timeoutMs,
                         int pixels, const std::function<void(qint64 pid)>& shown) {
    int screenNumber = 0;
    // A child's end (SIGCHLD) can cut the setup's read short: try again.
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    for (int attempt = 0; attempt < 10 && xcb_connection_has_error(c); ++attempt) {
        xcb_disconnect(c);
        usleep(1000);
        c = xcb_connect(nullptr, &screenNumber);
    }
    if (const int error = xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        throw AppError(QStringLiteral("no X display for the start-up probe (error %1)").arg(error));
    }
    const auto cleanup = qScopeGuard([c] { xcb_disconnect(c); });
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const xcb_atom_t netWmName = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    // Windows mapped on the root are reported as events: no window manager runs here.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    QProcess p;
    p.setProcessEnvironment(environment);
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    const qint64 t0 = nowNs();
    p.start(program, arguments);
    const auto stop = qScopeGuard([&p] {
        p.kill();
        p.waitForFinished(5000);
    });
    const qint64 deadline = t0 + qint64(timeoutMs) * 1'000'000;
    xcb_window_t target = XCB_WINDOW_NONE;
    while (nowNs() < deadline) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY && target == XCB_WINDOW_NONE) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
                if (windowName(c, map->window, netWmName, utf8) == caption)
                    target = map->window;
            }
            std::free(e);
        }
        if (target != XCB_WINDOW_NONE && holdsColour(c, target, colours, pixels)) {
            const qint64 ns = nowNs() - t0;
            if (shown)
                shown(p.processId());
            return ns;
        }
        if (xcb_connection_has_error(c))
            break;
        usleep(200);
    }
    return 0;
}

} // namespace bench
