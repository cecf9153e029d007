// Puts a file in another's place in one step, as a program saving a new file does (on Windows
// rename does not replace).
#pragma once

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

inline bool replaceFile(const QString& from, const QString& to) {
#ifdef Q_OS_WIN
    return MoveFileExW(reinterpret_cast<const wchar_t*>(from.utf16()),
                       reinterpret_cast<const wchar_t*>(to.utf16()), MOVEFILE_REPLACE_EXISTING);
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}
