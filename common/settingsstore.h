// Where both programs keep their settings: named sections of string values, either in the
// per-user store (the registry under HKEY_CURRENT_USER\Software on Windows, Qt's native
// per-user store elsewhere) or in a private INI file.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // `section` is a path with "\" between its parts, such as "MIRTAL\Kelmar\1\post".
    // Names are compared without regard to case.
    virtual std::optional<QString> value(const QString& section, const QString& key) const = 0;
    virtual void setValue(const QString& section, const QString& key, const QString& value) = 0;
    // Makes what was set durable. Throws AppError when the store cannot be written.
    virtual void flush() = 0;
};

// The per-user store, under HKEY_CURRENT_USER\Software on Windows.
std::unique_ptr<SettingsStore> openUserStore();

// A private INI file in Windows-1251. A missing file reads as empty. Throws AppError when an
// existing file cannot be read. Other sections and keys of the file are kept when it is written.
std::unique_ptr<SettingsStore> openIniFile(const QString& path);
