// libFuzzer target: arbitrary bytes as a private INI file (mirtal.ini, client.ini): read
// through the settings store, changed, written back and read again. What was set must read
// back as it was set, and nothing may crash, hang or leak.
#include "common/apperror.h"
#include "common/cp1251.h"
#include "common/settingsstore.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

namespace {

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

// Text as the file holds it: Windows-1251, without control characters.
QString text(const QByteArray& bytes) {
    QString t = cp1251::decode(cp1251::encode(cp1251::decode(bytes)));
    for (QChar& c : t) {
        if (c.unicode() < 0x20)
            c = u'_';
    }
    return t;
}

// A name the store can hold: INI names end at "=", "]" and line breaks, and lose blanks at
// their ends.
QString usableName(const QByteArray& bytes) {
    QString name = text(bytes);
    for (QChar& c : name) {
        if (c == u'=' || c == u']' || c == u'[' || c == u'\n' || c == u'\r' || c == u';' ||
            c == u'#' || c.unicode() < 0x20)
            c = u'_';
    }
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("Key") : name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = folder().filePath(QStringLiteral("fuzz.ini"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return 0;
    }
    try {
        const auto store = openIniFile(path);
        // Names taken from the input itself, so that existing sections and keys are hit.
        const QList<QByteArray> lines = bytes.split('\n');
        const QString section = usableName(lines.value(0).mid(1, 20));
        const QString key = usableName(lines.value(1).split('=').value(0));
        (void)store->value(section, key);
        (void)store->value(QStringLiteral("MIRTAL"), QStringLiteral("RxSpinEdit1_Value"));
        const QString value = text(lines.value(2).left(40)).trimmed();
        store->setValue(section, key, value);
        store->flush();
        const auto again = openIniFile(path);
        check(again->value(section, key).value_or(QStringLiteral("<none>")) == value);
    } catch (const AppError&) {
    }
    return 0;
}
