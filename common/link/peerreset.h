// Tells a connection the peer reset from one it closed in an orderly way. Qt reports both as
// RemoteHostClosedError, and by then it has closed its descriptor; the probe keeps a handle of
// its own on the socket, so the connection's final state can still be read.
#pragma once

#include <QtGlobal>

class PeerResetProbe {
public:
    PeerResetProbe() = default;
    PeerResetProbe(const PeerResetProbe&) = delete;
    PeerResetProbe& operator=(const PeerResetProbe&) = delete;
    ~PeerResetProbe() { release(); }

    // Call once the connection is established. Until release() the connection stays open in
    // the system even after the socket class has closed it, so release it whenever it ends.
    void watch(qintptr descriptor);
    // Whether the peer reset the connection (it is closed, not half-closed by the peer).
    bool peerReset() const;
    void release();

private:
    int handle_ = -1;
};
