// Who besides its owner may read or change a file that holds a secret, as Windows says.
#pragma once

#include <QString>

#ifdef Q_OS_WIN
struct FileAccess {
    bool ownedByCurrentUser = false;
    bool othersMayRead = false;
    bool othersMayWrite = false;
};

// From the file's owner and access list. An entry for LocalSystem or the Administrators group
// counts as none: they read every file, as root does elsewhere. Throws AppError when the list
// cannot be read.
FileAccess fileAccess(const QString& path);
#endif

// How the user keeps a file to its owner, for error texts.
QString ownerOnlyHint();
