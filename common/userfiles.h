// Settings files a program writes beside itself, as it does on Windows, unless it is installed
// where the user cannot or must not write.
#pragma once

#include "common/settingsstore.h"

#include <QString>
#include <memory>

// Where a program's settings file is read and written.
struct SettingsFile {
    SettingsFile(QString path = {}, QString installed = {})
        : path(std::move(path)), installed(std::move(installed)) {}
    QString path; // written, and read first
    // The installation's file, read for every key `path` does not hold; empty when `path` is
    // the installation's file itself.
    QString installed;
    bool isUsersCopy() const { return !installed.isEmpty(); }
};

// `name` in `folder` where the folder can be written; otherwise the user's own copy in the
// per-user configuration folder (~/.config/mirtal/ on Linux) over the folder's file. A folder
// under /usr never counts as writable: the package manager owns it, even for root. The user's
// copy holds only what the program writes there, so that an administrator's later change of
// the installation's file reaches every user who has not set that key.
SettingsFile writableSettingsFile(const QString& folder, const QString& name);

// The file as one store: values from the user's copy first, then from the installation's;
// what is set goes to the user's copy. Throws AppError as openIniFile does.
std::unique_ptr<SettingsStore> openSettingsFile(const SettingsFile& file);
