// libFuzzer target: arbitrary bytes through the photo decoder. Errors are AppErrors;
// anything else (a crash, a leak, undefined behaviour, a huge allocation) is a finding.
#include "apperror.h"
#include "photoloader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        QSize full;
        const QImage shown = decodeJpeg(bytes, QSize(160, 120), &full);
        if (shown.isNull())
            __builtin_trap();
        // The full-size path too, while it stays cheap.
        if (qint64(full.width()) * full.height() <= 4'000'000)
            decodeJpeg(bytes);
    } catch (const AppError&) {
    }
    return 0;
}
