// The end point of every on-screen figure: the X server holding the window's pixels, not Qt
// having called paint. Also a probe from outside a program, for start-ups of the real binaries.
#pragma once

#include <QImage>
#include <QList>
#include <QProcessEnvironment>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <functional>

namespace bench {

// True when this process draws on an X display (not the offscreen platform).
bool onX();

// Waits until the X server has handled every request this process has sent it so far, the
// window contents put by the last repaint included. Does nothing off X.
void xRoundTrip();

// The window's contents as the X server holds them; null off X.
QImage xWindowImage(quint64 winId, QSize size);

// Starts `program` with `arguments` in `folder` and returns the nanoseconds from just before
// the start to the moment the X server holds at least `pixels` pixels of the `colours` (of any
// of them, together) in a top-level window captioned `caption`; 0 when that did not happen
// within `timeoutMs`.
// `shown`, when given, is then called with the program's process id; the program is killed
// after it. Needs DISPLAY; connects to the X server on its own.
qint64 timeToFirstPixels(const QString& program, const QStringList& arguments,
                         const QString& folder, const QProcessEnvironment& environment,
                         const QString& caption, const QList<QRgb>& colours, int timeoutMs = 30000,
                         int pixels = 1, const std::function<void(qint64 pid)>& shown = {});

} // namespace bench
