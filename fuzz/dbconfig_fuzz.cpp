// libFuzzer target: arbitrary bytes as postview.ini, through the loader of its Database
// section. A bad file is an AppError; anything else is a finding.
#include "common/apperror.h"
#include "guardpost/db/database.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

namespace {
QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = folder().filePath(QStringLiteral("postview.ini"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            return 0;
    }
    try {
        const DatabaseConfig config = DatabaseConfig::load(path);
        if (config.port < 0 || config.port > 65535)
            __builtin_trap();
    } catch (const AppError&) {
    }
    return 0;
}
