#include "common/settingsstore.h"
#include "common/apperror.h"
#include "common/cp1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
// Bytes pass through unconverted: the file is Windows-1251, converted at our edge.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <map>
#include <vector>

namespace {

// ---- per-user store ----

// The name among `names` equal to `wanted`, an exact match preferred over one that differs
// only in case; the registry compares without regard to case, Qt's files elsewhere do not.
QString matchingName(const QStringList& names, const QString& wanted) {
    if (names.contains(wanted))
        return wanted;
    for (const QString& n : names)
        if (n.compare(wanted, Qt::CaseInsensitive) == 0)
            return n;
    return {};
}

class UserStore final : public SettingsStore {
public:
    std::optional<QString> value(const QString& section, const QString& key) const override {
        auto [settings, groups] = locate(section);
        const std::optional<QString> path = resolve(*settings, groups, key, false);
        if (!path)
            return std::nullopt;
        return settings->value(*path).toString();
    }

    void setValue(const QString& section, const QString& key, const QString& value) override {
        auto [settings, groups] = locate(section);
        settings->setValue(*resolve(*settings, groups, key, true), value);
    }

    void flush() override {
        for (auto& [name, settings] : settings_) {
            settings->sync();
            if (settings->status() != QSettings::NoError)
                throw AppError(QStringLiteral("Не удалось сохранить настройки в %1")
                                   .arg(QDir::toNativeSeparators(settings->fileName())));
        }
    }

private:
    // The Qt settings object that holds the section, and the section's groups inside it.
    std::pair<QSettings*, QStringList> locate(const QString& section) const {
        QStringList parts = section.split(u'\\', Qt::SkipEmptyParts);
#ifdef Q_OS_WIN
        const QString root = QStringLiteral("HKEY_CURRENT_USER\\Software");
#else
        // Qt's per-user store is organised by organisation: the first part names it. It names
        // a file there, so its case is fixed here as the registry would ignore it.
        const QString root = parts.isEmpty() ? QString() : parts.takeFirst().toUpper();
#endif
        auto& slot = settings_[root];
        if (!slot) {
#ifdef Q_OS_WIN
            slot = std::make_unique<QSettings>(root, QSettings::NativeFormat);
#else
            slot = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, root,
                                               QString());
#endif
        }
        return {slot.get(), parts};
    }

    // The stored path of the key, following the names already there whatever their case.
    // Without `create`, nothing when a group or the key is missing.
    static std::optional<QString> resolve(QSettings& settings, const QStringList& groups,
                                          const QString& key, bool create) {
        struct Groups {
            QSettings& settings;
            int depth = 0;
            ~Groups() {
                while (depth-- > 0)
                    settings.endGroup();
            }
        } open{settings};
        QStringList path;
        for (const QString& g : groups) {
            QString name = matchingName(settings.childGroups(), g);
            if (name.isEmpty()) {
                if (!create)
                    return std::nullopt;
                name = g;
            }
            path << name;
            settings.beginGroup(name);
            ++open.depth;
        }
        QString name = matchingName(settings.childKeys(), key);
        if (name.isEmpty()) {
            if (!create)
                return std::nullopt;
            name = key;
        }
        path << name;
        return path.join(u'/');
    }

    mutable std::map<QString, std::unique_ptr<QSettings>> settings_;
};

// ---- private INI file ----

bool isQuote(char c) {
    return c == '"' || c == '\'';
}

bool wrappedInQuotes(const QByteArray& v) {
    return v.size() >= 2 && isQuote(v.front()) && v.front() == v.back();
}

// The profile API writes Windows line ends; SimpleIni writes the platform's.
QByteArray withWindowsLineEnds(const std::string& text) {
    QByteArray out;
    out.reserve(qsizetype(text.size() + text.size() / 16));
    char previous = 0;
    for (char c : text) {
        if (c == '\n' && previous != '\r')
            out.append('\r');
        out.append(c);
        previous = c;
    }
    return out;
}

class IniFileStore final : public SettingsStore {
public:
    explicit IniFileStore(QString path) : path_(std::move(path)) { load(ini_); }

    std::optional<QString> value(const QString& section, const QString& key) const override {
        const char* v = ini_.GetValue(cp1251::encode(section).constData(),
                                      cp1251::encode(key).constData(), nullptr);
        if (!v)
            return std::nullopt;
        QByteArray bytes(v);
        // As the profile API reads it: one pair of matching quotes around the value is dropped.
        if (wrappedInQuotes(bytes))
            bytes = bytes.mid(1, bytes.size() - 2);
        return cp1251::decode(bytes);
    }

    void setValue(const QString& section, const QString& key, const QString& value) override {
        QByteArray bytes = cp1251::encode(value);
        // Otherwise reading would take the value's own quotes away.
        if (wrappedInQuotes(bytes))
            bytes = '"' + bytes + '"';
        Change c{cp1251::encode(section), cp1251::encode(key), bytes};
        apply(ini_, c);
        pending_.push_back(std::move(c));
    }

    // Rereads the file and writes it back with our changes, so that what another program
    // changed in the meantime is kept.
    void flush() override {
        if (pending_.empty())
            return;
        CSimpleIniA fresh;
        load(fresh);
        for (const Change& c : pending_)
            apply(fresh, c);
        std::string text;
        if (fresh.Save(text) < 0)
            throw writeError(QStringLiteral("нехватка памяти"));
        const QByteArray bytes = withWindowsLineEnds(text);

        QSaveFile file(path_);
        file.setDirectWriteFallback(true);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw writeError(file.errorString());
        pending_.clear();
        ini_.Reset();
        load(ini_);
    }

private:
    struct Change {
        QByteArray section, key, value;
    };

    static void configure(CSimpleIniA& ini) {
        ini.SetUnicode(false);
        ini.SetMultiKey(false);
        ini.SetMultiLine(false);
        ini.SetQuotes(false);
        ini.SetSpaces(false);
    }

    static void apply(CSimpleIniA& ini, const Change& c) {
        ini.SetValue(c.section.constData(), c.key.constData(), c.value.constData());
    }

    void load(CSimpleIniA& ini) const {
        configure(ini);
        QFile file(path_);
        if (!file.exists())
            return;
        if (!QFileInfo(path_).isFile() || !file.open(QIODevice::ReadOnly))
            throw AppError(QStringLiteral("Не удалось прочитать файл %1: %2")
                               .arg(QDir::toNativeSeparators(path_), file.errorString()));
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw AppError(QStringLiteral("Не удалось прочитать файл %1: %2")
                               .arg(QDir::toNativeSeparators(path_), file.errorString()));
        if (ini.LoadData(bytes.constData(), size_t(bytes.size())) < 0)
            throw AppError(QStringLiteral("Не удалось прочитать файл %1: нехватка памяти")
                               .arg(QDir::toNativeSeparators(path_)));
    }

    AppError writeError(const QString& reason) const {
        return AppError(QStringLiteral("Не удалось записать файл %1: %2")
                            .arg(QDir::toNativeSeparators(path_), reason));
    }

    QString path_;
    CSimpleIniA ini_;
    std::vector<Change> pending_;
};

} // namespace

std::unique_ptr<SettingsStore> openUserStore() {
    return std::make_unique<UserStore>();
}

std::unique_ptr<SettingsStore> openIniFile(const QString& path) {
    return std::make_unique<IniFileStore>(path);
}
