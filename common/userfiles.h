// Settings files a program writes beside itself, as it does on Windows, unless it is installed
// where the user cannot or must not write.
#pragma once

#include <QString>

// `name` in `folder` where the folder can be written; otherwise the user's own copy in the
// per-user configuration folder (~/.config/mirtal/ on Linux), made from the folder's file when
// there is one and writable by its owner. A folder under /usr never counts as writable: the
// package manager owns it, even for root.
QString writableSettingsFile(const QString& folder, const QString& name);

// Copies an installation's file to the user's own copy `own`, readable and writable by its
// owner alone whatever the mode of the installed one (often read-only); false when it cannot.
bool copyForUser(const QString& installed, const QString& own);
