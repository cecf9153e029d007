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

enum class IniText {
    Windows1251,
    Local, // as cp1251::decodeLocal reads it: a file of this machine's administrator
};

// A private INI file, in Windows-1251 unless said otherwise. A missing file reads as empty.
// Throws AppError when an existing file cannot be read. Every line of the file but those of the
// keys set is kept as it was when it is written.
std::unique_ptr<SettingsStore> openIniFile(const QString& path,
                                           IniText text = IniText::Windows1251);
