// A settings store that passes every call to the real one and keeps the writes in their order,
// for tests of what is stored and in which order.
#pragma once

#include "common/settingsstore.h"

#include <QStringList>
#include <memory>

class RecordingStore final : public SettingsStore {
public:
    explicit RecordingStore(std::unique_ptr<SettingsStore> inner) : inner_(std::move(inner)) {}
    std::optional<QString> value(const QString& section, const QString& key) const override {
        return inner_->value(section, key);
    }
    void setValue(const QString& section, const QString& key, const QString& value) override {
        writes << section + u'|' + key + u'=' + value;
        inner_->setValue(section, key, value);
    }
    void flush() override { inner_->flush(); }
    QStringList writes; // "section|key=value"

private:
    std::unique_ptr<SettingsStore> inner_;
};
