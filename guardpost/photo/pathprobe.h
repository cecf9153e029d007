// Looks at photo files on a thread of its own. A photo folder on a share that stopped
// answering would hold the window in a stat for as long as the network's timeout; here it
// holds it for a short wait, once: while a look hangs, no other is begun and none waits.
// A folder found to be on a disk of this machine is looked at here, at once, from then on, but
// only for a regular file right in it and on its own device: a link, a junction or a mount may
// lead onto a share.
// The thread waits on a condition variable, as PhotoWorker's does, and is left behind, not
// joined, when a look hangs as the probe goes; the window waits on the same condition.
#pragma once

#include "guardpost/photo/photoloader.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

class PathProbe : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultWaitMs = 200;

    explicit PathProbe(int waitMs = DefaultWaitMs, QObject* parent = nullptr);
    ~PathProbe() override;

    // PhotoLoader::lookAt(file, folder), or nothing when it did not answer within the wait
    // or an earlier look still hangs.
    std::optional<PhotoLoader::FileLook> look(const QString& file, const QString& folder);
    bool hanging() const;
    // Looks begun on the probe's thread so far.
    int threadLooks() const { return threadLooks_; }

    // Runs on the probe's thread before each look; tests hold a look there. While one is set,
    // every look goes through the thread.
    void setBeforeLook(std::function<void()> hook);

signals:
    // A look that outlasted its wait has ended: the files answer again.
    void answered();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
    int waitMs_;
    QString localFolder_; // found on a disk of this machine
    quint64 localDevice_ = 0;
    int threadLooks_ = 0;
    QTimer* watch_; // while a look hangs, sees it end
};
