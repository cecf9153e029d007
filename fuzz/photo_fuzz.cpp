// libFuzzer target: arbitrary bytes as a photo file in the photo folder, loaded through the
// loader at the size the panel shows it, so the decoder's inner work is reached as at the
// desk. Errors are AppErrors; anything else (a crash, a leak, undefined behaviour, a huge
// allocation) is a finding.
#include "common/apperror.h"
#include "guardpost/photo/photoloader.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir folder;
    static const QString file = folder.filePath(QStringLiteral("photo.jpg"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    PhotoLoader loader(0); // nothing remembered between inputs
    try {
        if (loader.load(file, QSize(160, 120), folder.path()).isNull())
            __builtin_trap();
    } catch (const AppError&) {
    }
    // The full-size path too, while it stays cheap.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        QSize full;
        decodeJpeg(bytes, QSize(16, 16), &full);
        if (qint64(full.width()) * full.height() <= 4'000'000)
            decodeJpeg(bytes);
    } catch (const AppError&) {
    }
    return 0;
}
