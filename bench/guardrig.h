// The real guard-post window over the benchmark's installation, with a peer on loopback in
// the place of the access-control server, as guardpost/main.cpp puts it together.
#pragma once

#include "harness.h"
#include "protocol.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

class Database;
class SettingsStore;
class TFormEvent;
class TPasswordDlg;
struct Views;

namespace bench {

class GuardRig {
public:
    explicit GuardRig(const Installation& inst);
    ~GuardRig();

    TFormEvent& window() { return *window_; }
    QTcpSocket& peer() { return *peer_; }
    Views& views() { return *views_; }
    Database& database() { return *db_; }

    // Writes bytes to the guard post at once.
    void send(const QByteArray& bytes);
    // Records handled by the window so far, and when the last one was done.
    qint64 handled() const { return handled_; }
    qint64 lastHandledNs() const { return lastHandledNs_; }

    // Runs the event loop until the window has handled `count` records in all and then
    // finished a repaint; returns the time of that repaint (0 on a timeout).
    qint64 waitHandledAndPainted(qint64 count, int timeoutMs = 60000);
    // Runs the event loop until `done` holds (checked after every event of interest).
    bool waitFor(const std::function<bool()>& done, int timeoutMs = 60000);

private:
    std::unique_ptr<Database> db_;
    std::unique_ptr<Views> views_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<TFormEvent> window_;
    std::unique_ptr<TPasswordDlg> login_;
    QTcpServer server_;
    QTcpSocket* peer_ = nullptr;
    qint64 handled_ = 0;
    qint64 lastHandledNs_ = 0;
};

} // namespace bench
