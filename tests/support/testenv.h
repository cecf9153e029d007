// A test program's main that keeps every per-user store, settings file and home folder
// inside a temporary folder of its own, so no test can touch the real user's.
#pragma once

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/underwine.h"

namespace testenv {

inline QTemporaryDir& home() {
    static QTemporaryDir dir;
    return dir;
}

inline void isolate() {
#ifdef Q_OS_WIN
    // There the per-user store is the registry, which no test may point elsewhere: the tests
    // run only under wine, in a prefix of their own (scripts/windows.sh), or where the user
    // says the registry is a throwaway one.
    if (!underWine() && !qEnvironmentVariableIsSet("MIRTAL_TEST_THROWAWAY_REGISTRY"))
        qFatal("The tests write HKEY_CURRENT_USER\\Software\\MIRTAL; run them under wine "
               "(scripts/windows.sh) or set MIRTAL_TEST_THROWAWAY_REGISTRY=1");
#endif
    const QString h = home().path();
    QDir().mkpath(h + QStringLiteral("/config"));
    qputenv("HOME", h.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (h + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (h + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (h + QStringLiteral("/cache")).toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       h + QStringLiteral("/config"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, h + QStringLiteral("/config"));
}

// Empties the per-user store where the tests cannot point it elsewhere: the registry key that
// every test program shares on Windows (elsewhere each test points Qt's store at its own folder).
inline void freshUserStore() {
#ifdef Q_OS_WIN
    QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\MIRTAL"), QSettings::NativeFormat)
        .clear();
#endif
}

} // namespace testenv

#define MIRTAL_TEST_MAIN(TestClass)                                                                \
    int main(int argc, char** argv) {                                                              \
        testenv::isolate();                                                                        \
        QApplication app(argc, argv);                                                              \
        TestClass t;                                                                               \
        return QTest::qExec(&t, argc, argv);                                                       \
    }
