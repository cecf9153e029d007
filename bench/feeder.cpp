// The access-control server's place in the on-screen figures: a process of its own that writes
// what it is told to a connection and reports when it wrote it, so an event's time runs from
// the write in another process, as at a real door. Plain sockets: nothing of its own to slow
// the write down.
#include "bench/harness.h"
#include "bench/sections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

namespace {

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

std::string fromHex(const std::string& hex) {
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

} // namespace

int feederMain() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("feeder");
        return 1;
    }
    std::printf("PORT %d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    // Commands on standard input, one a line: "SEND <connection> <hex bytes>"; connections are
    // numbered in the order they were accepted. Each write is answered "SENT <ns>".
    std::vector<int> connections;
    std::string input;
    char buffer[65536];
    for (;;) {
        std::vector<pollfd> fds{{0, POLLIN, 0}, {listener, POLLIN, 0}};
        for (int c : connections)
            fds.push_back({c, POLLIN, 0});
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0)
            return 1;
        if (fds[1].revents & POLLIN) {
            const int c = ::accept(listener, nullptr, nullptr);
            const int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            connections.push_back(c);
        }
        // What the guard post sends (pass commands) is read and dropped.
        for (size_t i = 2; i < fds.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP)) &&
                ::read(fds[i].fd, buffer, sizeof buffer) <= 0) {
                ::close(fds[i].fd);
                connections[i - 2] = -1; // poll passes over it; the numbering stays
            }
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP)))
            continue;
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0)
            return 0;
        input.append(buffer, size_t(n));
        for (size_t end; (end = input.find('\n')) != std::string::npos;) {
            const std::string line = input.substr(0, end);
            input.erase(0, end + 1);
            const size_t first = line.find(' '), second = line.find(' ', first + 1);
            if (line.compare(0, 5, "SEND ") != 0 || second == std::string::npos)
                continue;
            const size_t index = std::stoul(line.substr(first + 1, second - first - 1));
            const std::string bytes = fromHex(line.substr(second + 1));
            const qint64 at = nowNs();
            const bool ok = index < connections.size() && connections[index] >= 0 &&
                            writeAll(connections[index], bytes);
            std::printf(ok ? "SENT %lld\n" : "FAILED %lld\n", static_cast<long long>(at));
            std::fflush(stdout);
        }
    }
}

} // namespace bench
