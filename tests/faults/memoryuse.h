// How much memory the test process uses, for tests that bound what hostile input may cost.
#pragma once

#include <QFile>
#include <QtGlobal>

#if defined(__SANITIZE_ADDRESS__)
#define FAULTS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FAULTS_ASAN 1
#endif
#endif
#ifdef FAULTS_ASAN
// From the sanitizer's run-time library; GCC ships no header for it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace memoryuse {
inline qint64 statusField(const char* name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(int(qstrlen(name))).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}
} // namespace memoryuse

// Bytes of memory this process uses. Under the address sanitizer freed blocks wait in its
// quarantine, so there the allocator's own count of live bytes stands for the resident size.
inline qint64 memoryInUse() {
#ifdef FAULTS_ASAN
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    return memoryuse::statusField("VmRSS:");
#endif
}

// The most memoryInUse() has been since resetPeakMemory(), also for a moment inside a handler.
// Under the address sanitizer only what is in use now.
inline void resetPeakMemory() {
#ifndef FAULTS_ASAN
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
#endif
}
inline qint64 peakMemory() {
#ifdef FAULTS_ASAN
    return memoryInUse();
#else
    return memoryuse::statusField("VmHWM:");
#endif
}
