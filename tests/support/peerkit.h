// What a test peer does to the other end of a loopback connection.
#pragma once

#include <QTcpSocket>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace peerkit {

// A close that sends RST instead of FIN.
inline void resetConnection(QTcpSocket* s) {
    linger hard{};
    hard.l_onoff = 1;
    hard.l_linger = 0;
#ifdef _WIN32
    const SOCKET handle = SOCKET(s->socketDescriptor());
#else
    const int handle = int(s->socketDescriptor());
#endif
    ::setsockopt(handle, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
    s->abort();
}

} // namespace peerkit
