// Sets an environment variable to a text: on Windows in UTF-16, as the programs read it there
// (qputenv's bytes would be taken in the system's code page, which may lack Cyrillic).
#pragma once

#include <QString>
#include <QtGlobal>

#ifdef Q_OS_WIN
#include <cstdlib>
#endif

inline void putTextEnv(const char* name, const QString& value) {
#ifdef Q_OS_WIN
    _wputenv_s(reinterpret_cast<const wchar_t*>(QString::fromLatin1(name).utf16()),
               reinterpret_cast<const wchar_t*>(value.utf16()));
#else
    qputenv(name, value.toUtf8());
#endif
}
