// libFuzzer target: arbitrary bytes through the notes reader, both as stored RTF bytes and
// as a memo text, then laid out at the notes box's width as the panel would show it. Reading
// and layout that take longer than a second are a finding: the window would freeze.
#include "guardpost/notes/rtfreader.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextDocument>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Fontconfig keeps its pattern caches until the process ends; they are not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QElapsedTimer took;
    took.start();
    QTextDocument doc;
    rtf::render(bytes, doc);
    doc.setTextWidth(236);
    (void)doc.size();
    rtf::showNotes(QString::fromUtf8(bytes), doc);
    doc.setTextWidth(236);
    (void)doc.size();
    (void)doc.toPlainText();
    if (took.elapsed() > 1000)
        __builtin_trap();
    // Lets Qt's font cache run its cleanup timer, as the panel's event loop would.
    QCoreApplication::processEvents();
    return 0;
}
