// Loopback ports for tests that need one before anything listens on it, or one that nothing
// ever answers on.
#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace ports {

// A loopback port free a moment ago, for a server the test starts later. Another program may
// take it meanwhile; tests that must not depend on that use ClosedPort.
inline quint16 freePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// A loopback port that refuses every connection for as long as this object lives: bound, so
// no other test running beside takes it, but not listening.
class ClosedPort {
public:
    ClosedPort() { socket_.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress); }
    quint16 number() const { return socket_.localPort(); }

private:
    QTcpSocket socket_;
};

} // namespace ports
