// A clock of the calling thread that stands still while the thread is ready to run but waits
// for a processor: on a busy machine it still tells how long the thread worked or waited on
// something (a file, a lock), not how long other programs held the processors.
#pragma once

#include <QElapsedTimer>
#include <QFile>

namespace testenv {

// Nanoseconds the calling thread has spent ready to run without a processor; 0 where the
// system does not tell (then the clock is the wall clock).
inline qint64 runQueueWaitNs() {
#ifdef Q_OS_LINUX
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (f.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = f.readAll().simplified().split(' ');
        if (fields.size() >= 2)
            return fields[1].toLongLong();
    }
#endif
    return 0;
}

class ThreadClock {
public:
    ThreadClock() { start(); }
    void start() {
        wall_.start();
        waitedNs_ = runQueueWaitNs();
    }
    qint64 elapsedMs() const {
        return (wall_.nsecsElapsed() - (runQueueWaitNs() - waitedNs_)) / 1'000'000;
    }
    qint64 restartMs() {
        const qint64 ms = elapsedMs();
        start();
        return ms;
    }

private:
    QElapsedTimer wall_;
    qint64 waitedNs_ = 0;
};

} // namespace testenv
