// Windows programs under wine, which differs from Windows in a few places the tests reach.
#pragma once

#include <QLibrary>

namespace testenv {

inline bool underWine() {
#ifdef Q_OS_WIN
    return QLibrary::resolve(QStringLiteral("ntdll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

} // namespace testenv
