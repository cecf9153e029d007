#include "common/settingsstore.h"
#include "common/apperror.h"
#include "common/cp1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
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

bool sameName(const QByteArray& a, const QByteArray& b) {
    return cp1251::decode(a).compare(cp1251::decode(b), Qt::CaseInsensitive) == 0;
}

// The file as its lines, each kept byte for byte (with its "\r", if any) unless we own it:
// a line we set is rewritten, one we add is appended; everything else an administrator wrote
// (comments, lines without "=", blank lines, a key's later duplicates) stays as it was.
class IniLines {
public:
    explicit IniLines(const QByteArray& bytes) {
        if (bytes.isEmpty())
            return;
        lines_ = bytes.split('\n');
        // A file that ends in a line break gives an empty last piece, which is no line.
        endsInBreak_ = bytes.endsWith('\n');
        if (endsInBreak_)
            lines_.removeLast();
        // Lines we write end as the file's first line does; Windows line ends in a new file.
        if (!lines_.isEmpty() && lines_.size() + (endsInBreak_ ? 1 : 0) > 1 &&
            !lines_.first().endsWith('\r'))
            end_.clear();
    }

    // As the profile API reads: the first such key of the first such section.
    std::optional<QByteArray> value(const QByteArray& section, const QByteArray& key) const {
        const qsizetype at = find(section, key).key;
        if (at < 0)
            return std::nullopt;
        const QByteArray line = content(at);
        return line.mid(line.indexOf('=') + 1).trimmed();
    }

    void set(const QByteArray& section, const QByteArray& key, const QByteArray& value) {
        const Found f = find(section, key);
        if (f.key >= 0) {
            // The key keeps its spelling; only the blanks around "=" go.
            const QByteArray line = content(f.key);
            lines_[f.key] = line.left(line.indexOf('=')).trimmed() + '=' + value + end_;
            endsInBreak_ = endsInBreak_ || f.key + 1 == lines_.size(); // a whole line of ours
            return;
        }
        // A last line without its line break gets one before anything follows it.
        if (!endsInBreak_) {
            lines_.last().append(end_);
            endsInBreak_ = true;
        }
        if (f.sectionEnd >= 0) {
            lines_.insert(f.sectionEnd, key + '=' + value + end_);
            return;
        }
        if (!lines_.isEmpty() && !content(lines_.size() - 1).trimmed().isEmpty())
            lines_.append(end_); // one blank line before a new section, not two
        lines_.append('[' + section + ']' + end_);
        lines_.append(key + '=' + value + end_);
    }

    QByteArray bytes() const {
        QByteArray out;
        for (qsizetype i = 0; i < lines_.size(); ++i) {
            out.append(lines_[i]);
            if (i + 1 < lines_.size() || endsInBreak_)
                out.append('\n');
        }
        return out;
    }

private:
    struct Found {
        qsizetype key = -1;        // the key's line
        qsizetype sectionEnd = -1; // where a new key of the section goes
    };

    // The line without its "\r", and the first without a UTF-8 byte order mark.
    QByteArray content(qsizetype i) const {
        QByteArrayView line = lines_[i];
        if (i == 0 && line.startsWith("\xEF\xBB\xBF"))
            line = line.sliced(3);
        return (line.endsWith('\r') ? line.chopped(1) : line).toByteArray();
    }

    // The section's name when the line is a section's header.
    static std::optional<QByteArray> header(const QByteArray& trimmed) {
        if (!trimmed.startsWith('['))
            return std::nullopt;
        const qsizetype close = trimmed.indexOf(']');
        if (close < 0)
            return std::nullopt;
        return trimmed.mid(1, close - 1).trimmed();
    }

    // The key a line sets, if it sets one.
    static std::optional<QByteArray> keyOf(const QByteArray& trimmed) {
        if (trimmed.startsWith(';') || trimmed.startsWith('#') || trimmed.startsWith('['))
            return std::nullopt;
        const qsizetype eq = trimmed.indexOf('=');
        if (eq <= 0)
            return std::nullopt;
        QByteArray key = trimmed.left(eq).trimmed();
        if (key.isEmpty())
            return std::nullopt;
        return key;
    }

    Found find(const QByteArray& section, const QByteArray& key) const {
        Found f;
        bool inside = false, seen = false;
        for (qsizetype i = 0; i < lines_.size(); ++i) {
            const QByteArray line = content(i).trimmed();
            if (const auto name = header(line)) {
                if (inside)
                    return f; // only the first section of the name is read
                inside = !seen && sameName(*name, section);
                seen = seen || inside;
                if (inside)
                    f.sectionEnd = i + 1;
                continue;
            }
            if (!inside)
                continue;
            if (const auto k = keyOf(line)) {
                f.sectionEnd = i + 1;
                if (sameName(*k, key)) {
                    f.key = i;
                    return f;
                }
            }
        }
        return f;
    }

    QList<QByteArray> lines_;
    bool endsInBreak_ = true;
    QByteArray end_ = "\r"; // before the "\n"
};

class IniFileStore final : public SettingsStore {
public:
    IniFileStore(QString path, IniText text)
        : path_(std::move(path)), local_(text == IniText::Local), lines_(read(false)) {}

    std::optional<QString> value(const QString& section, const QString& key) const override {
        if (folder_)
            throw AppError(QStringLiteral("Не удалось прочитать файл %1: %2")
                               .arg(QDir::toNativeSeparators(path_), FolderReason));
        std::optional<QByteArray> bytes = lines_.value(encode(section), encode(key));
        if (!bytes)
            return std::nullopt;
        // As the profile API reads it: one pair of matching quotes around the value is dropped.
        if (wrappedInQuotes(*bytes))
            *bytes = bytes->mid(1, bytes->size() - 2);
        return decode(*bytes);
    }

    void setValue(const QString& section, const QString& key, const QString& value) override {
        QByteArray bytes = encode(value);
        // Otherwise reading would take the value's own quotes away.
        if (wrappedInQuotes(bytes))
            bytes = '"' + bytes + '"';
        Change c{encode(section), encode(key), bytes};
        lines_.set(c.section, c.key, c.value);
        pending_.push_back(std::move(c));
    }

    // Rereads the file and writes it back with our changes, so that what another program
    // changed in the meantime is kept.
    void flush() override {
        if (pending_.empty())
            return;
        if (QFileInfo(path_).isDir())
            throw writeError(FolderReason);
        IniLines fresh = read(true);
        for (const Change& c : pending_)
            fresh.set(c.section, c.key, c.value);
        const QByteArray bytes = fresh.bytes();

        QSaveFile file(path_);
        file.setDirectWriteFallback(true);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw writeError(file.errorString());
        pending_.clear();
        lines_ = std::move(fresh);
    }

private:
    struct Change {
        QByteArray section, key, value;
    };

    QByteArray encode(const QString& text) const {
        return local_ ? cp1251::encodeLocal(text) : cp1251::encode(text);
    }
    QString decode(QByteArrayView bytes) const {
        return local_ ? cp1251::decodeLocal(bytes) : cp1251::decode(bytes);
    }

    static inline const QString FolderReason = QStringLiteral("это папка, а не файл");

    // The file's lines; none for a missing file. A folder in the file's place is remembered
    // and told when a value is asked or the file is written, as what it is.
    IniLines read(bool writing) {
        QFile file(path_);
        if (!file.exists())
            return IniLines({});
        if (QFileInfo(path_).isDir()) {
            folder_ = true;
            return IniLines({});
        }
        const auto failed = [&](const QString& reason) {
            const QString what = QDir::toNativeSeparators(path_);
            return writing
                       ? writeError(reason)
                       : AppError(
                             QStringLiteral("Не удалось прочитать файл %1: %2").arg(what, reason));
        };
        if (!file.open(QIODevice::ReadOnly))
            throw failed(file.errorString());
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw failed(file.errorString());
        return IniLines(bytes);
    }

    AppError writeError(const QString& reason) const {
        return AppError(QStringLiteral("Не удалось записать файл %1: %2")
                            .arg(QDir::toNativeSeparators(path_), reason));
    }

    QString path_;
    bool local_ = false;
    bool folder_ = false;
    IniLines lines_;
    std::vector<Change> pending_;
};

} // namespace

std::unique_ptr<SettingsStore> openUserStore() {
    return std::make_unique<UserStore>();
}

std::unique_ptr<SettingsStore> openIniFile(const QString& path, IniText text) {
    return std::make_unique<IniFileStore>(path, text);
}
