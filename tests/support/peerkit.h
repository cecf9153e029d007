// What a test peer does to the other end of a loopback connection.
#pragma once

#include <QTcpSocket>

#include <sys/socket.h>

namespace peerkit {

// A close that sends RST instead of FIN.
inline void resetConnection(QTcpSocket* s) {
    const linger hard{1, 0};
    ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    s->abort();
}

} // namespace peerkit
