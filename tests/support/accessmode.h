// Gives a test file on Windows the access a chmod mode gives it elsewhere: an access list of
// its own, the owner's entry from the owner bits, the Users group's from the group bits and
// Everyone's from the others' bits.
#pragma once

#include <QString>

#ifdef Q_OS_WIN
// False when the list did not stay as set.
bool setAccessMode(const QString& path, int mode);
#endif
