// Bytes of memory the test process uses, for tests that bound what an input may cost.
#pragma once

#include <QByteArray>
#include <QFile>

#ifdef Q_OS_WIN
#include <winsock2.h> // before windows.h, which the tests' peer helpers also include

#include <windows.h>

#include <psapi.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define MIRTAL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIRTAL_TEST_ASAN 1
#endif
#endif
#ifdef MIRTAL_TEST_ASAN
// From the sanitizer's run-time library; GCC ships no header for it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace testenv {

// Under the address sanitizer freed blocks wait in its quarantine, so there the allocator's
// own count of live bytes stands for the resident size.
inline qint64 statusBytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

inline qint64 memoryInUse() {
#ifdef MIRTAL_TEST_ASAN
    return qint64(__sanitizer_get_current_allocated_bytes());
#elif defined(Q_OS_WIN)
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return -1;
    return qint64(counters.WorkingSetSize);
#else
    return statusBytes("VmRSS:");
#endif
}

// The most memoryInUse() has been since resetPeakMemory(), also for a moment inside a handler.
// Under the address sanitizer and on Windows only what is in use now.
inline void resetPeakMemory() {
#if !defined(MIRTAL_TEST_ASAN) && !defined(Q_OS_WIN)
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
#endif
}

inline qint64 peakMemory() {
#if defined(MIRTAL_TEST_ASAN) || defined(Q_OS_WIN) // Windows keeps no peak that can be reset
    return memoryInUse();
#else
    return statusBytes("VmHWM:");
#endif
}

} // namespace testenv
