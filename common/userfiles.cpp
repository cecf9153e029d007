#include "common/userfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

class UsersCopy final : public SettingsStore {
public:
    UsersCopy(const SettingsFile& file)
        : own_(openIniFile(file.path)), installed_(openIniFile(file.installed)) {}

    std::optional<QString> value(const QString& section, const QString& key) const override {
        if (auto v = own_->value(section, key))
            return v;
        return installed_->value(section, key);
    }
    void setValue(const QString& section, const QString& key, const QString& value) override {
        own_->setValue(section, key, value);
    }
    void flush() override { own_->flush(); }

private:
    std::unique_ptr<SettingsStore> own_;
    std::unique_ptr<SettingsStore> installed_;
};

} // namespace

SettingsFile writableSettingsFile(const QString& folder, const QString& name) {
    const QDir dir(folder);
    const QFileInfo beside(dir.filePath(name));
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const bool packaged = canonical.startsWith(QLatin1String("/usr/"));
    if (!packaged && (beside.exists() ? beside.isWritable() : QFileInfo(folder).isWritable()))
        return SettingsFile(beside.filePath());
    const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                        QStringLiteral("/mirtal/") + name;
    QDir().mkpath(QFileInfo(own).path());
    return SettingsFile(own, beside.absoluteFilePath());
}

std::unique_ptr<SettingsStore> openSettingsFile(const SettingsFile& file) {
    if (!file.isUsersCopy())
        return openIniFile(file.path);
    return std::make_unique<UsersCopy>(file);
}
