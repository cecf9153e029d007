// The real guard-post window over the benchmark's installation, fed by a process of its own in
// the place of the access-control server, as guardpost/main.cpp puts it together; and the
// floor beside it: what showing a person needs at the least, done in the same process.
#pragma once

#include "bench/harness.h"
#include "guardpost/guardpost.h"

#include <QImage>
#include <QProcess>
#include <QTcpSocket>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class PhotoLoader;
class SettingsStore;

namespace bench {

// The writer process (feeder.cpp): connections in the order they were made, the guard post's
// first.
class Feeder {
public:
    Feeder();
    ~Feeder();
    quint16 port() const { return port_; }
    // Asks the writer to write `bytes` to `connection` and returns at once; the number of the
    // write, for sentAt().
    int send(int connection, const QByteArray& bytes);
    // When the writer wrote it; waits for the report.
    qint64 sentAt(int write);

private:
    QProcess process_;
    QByteArray output_;
    QList<qint64> stamps_;
    int writes_ = 0;
    quint16 port_ = 0;
};

class GuardRig {
public:
    // With `recentEvents`, the strip of recent events is ticked on once the guard is admitted.
    explicit GuardRig(const Installation& inst, bool recentEvents = false);
    ~GuardRig();

    TFormEvent& window() { return *post_.window; }
    Views& views() { return *post_.views; }
    Database& database() { return *post_.db; }
    Feeder& feeder() { return feeder_; }

    // Has the writer process write bytes to the guard post; returns the write's number.
    int send(const QByteArray& bytes) { return feeder_.send(0, bytes); }
    // Records handled by the window so far, and when the last one was done.
    qint64 handled() const { return handled_; }
    qint64 lastHandledNs() const { return lastHandledNs_; }
    // The window's repaints so far, and when the X server held the last one's pixels.
    qint64 paints() const { return paints_; }
    qint64 lastPaintNs() const { return lastPaintNs_; }

    // Runs the event loop until the window has handled `count` records in all and then
    // finished a repaint with the photo; returns the time of that repaint (0 on a timeout).
    qint64 waitHandledAndPainted(qint64 count, int timeoutMs = 60000);
    // Runs the event loop until `done` holds (checked after every event of interest).
    bool waitFor(const std::function<bool()>& done, int timeoutMs = 60000);
    // Runs the event loop for `ms` milliseconds.
    void idle(int ms);
    // When each repaint's pixels were held, for the caller to read and clear.
    std::vector<qint64> paintLog;
    // Called after every finished repaint of another top-level widget (the floor's).
    std::function<void(QObject* receiver)> onOtherPaint;
    // Called after every finished repaint of the window, once the X server holds its pixels,
    // with that moment: the window's state then is what those pixels show.
    std::function<void(qint64 heldNs)> onWindowPaint;

private:
    Feeder feeder_;
    std::unique_ptr<SettingsStore> store_;
    GuardPost post_;
    qint64 handled_ = 0;
    qint64 lastHandledNs_ = 0;
    qint64 paints_ = 0;
    qint64 handledAtPaint_ = 0;
    qint64 lastPaintNs_ = 0;
};

// The floor: a record written by the same writer to a bare socket of this process, its bytes
// scanned, one cardholder lookup, one decode (unless the photo is held already) and one paint
// of the photo and the name in a bare widget, until the X server holds its pixels.
class Floor {
public:
    struct Sample {
        double delivery = 0, lookup = 0, decode = 0, paint = 0, total = 0; // microseconds
    };
    Floor(GuardRig& rig, const Installation& inst, QSize box);
    ~Floor();
    // One sample for `card`; `decode` false takes the photo decoded by an earlier sample.
    Sample sample(const QString& card, bool decode);

private:
    class Box;
    GuardRig& rig_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<Views> views_;
    std::unique_ptr<PhotoLoader> loader_;
    std::unique_ptr<Box> box_;
    QTcpSocket socket_;
    QHash<QString, QImage> decoded_;
    QSize size_;
};

// The same floor in a program of its own (bench_floor), sharing nothing of the guard post's:
// sqlite3's C API for the lookup, libjpeg for the decode, a plain widget for the paint. It
// reads the writer's connection number `connection`; its window stands beside the guard
// post's and the in-process floor's.
class BareFloor {
public:
    BareFloor(GuardRig& rig, const Installation& inst, QSize box, int connection);
    ~BareFloor();
    // One sample for `card`; `decode` false takes the photo the program decoded before.
    Floor::Sample sample(const QString& card, bool decode);

private:
    QByteArray line(const QByteArray& prefix);
    GuardRig& rig_;
    QProcess process_;
    QByteArray output_;
    int connection_;
};

// A summary of floor samples: medians and p99 of each part.
struct FloorStats {
    Stats delivery, lookup, decode, paint, total;
    void add(const Floor::Sample& s);
    QString text(bool withDecode) const;
};

} // namespace bench
