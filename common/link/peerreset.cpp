/*
 * On Linux, duplicates the socket's descriptor and asks the kernel for its TCP state; elsewhere
 * the handle stays -1 and no reset is reported.
 */
#include "common/link/peerreset.h"

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

void PeerResetProbe::watch(qintptr descriptor) {
    release();
#ifdef Q_OS_LINUX
    // A failed duplication leaves -1, the same as nothing watched.
    if (descriptor >= 0)
        handle_ = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
#else
    Q_UNUSED(descriptor);
#endif
}

bool PeerResetProbe::peerReset() const {
#ifdef Q_OS_LINUX
    if (handle_ < 0)
        return false;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(handle_, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return false;
    // After the peer's FIN the socket waits for our close; after its RST it is closed.
    return info.tcpi_state == TCP_CLOSE;
#else
    return false;
#endif
}

void PeerResetProbe::release() {
#ifdef Q_OS_LINUX
    if (handle_ >= 0)
        ::close(handle_);
#endif
    // Keeps a second release() from closing a number the system has since given to another
    // descriptor.
    handle_ = -1;
}
