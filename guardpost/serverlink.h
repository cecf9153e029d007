// The guard post's one connection to the access-control server: shows its state, reconnects
// a second after every break, cuts what arrives into event records and sends pass commands.
#pragma once

#include "peerreset.h"
#include "protocol.h"

#include <QObject>
#include <QQueue>
#include <QTcpSocket>
#include <QTimer>
#include <functional>

class ServerLink : public QObject {
    Q_OBJECT
public:
    using RecordHandler = std::function<void(const proto::EventRecord&)>;
    using EnabledQuery = std::function<bool()>;

    static constexpr int ReconnectDelayMs = 1000;

    // `windowEnabled` tells whether the window is still enabled (it is disabled only while
    // closing); no reconnect is armed while it is not. The reconnect timer is armed here.
    explicit ServerLink(EnabledQuery windowEnabled, QObject* parent = nullptr);
    ~ServerLink() override;

    void setRecordHandler(RecordHandler handler) { handler_ = std::move(handler); }
    // Where the reconnect timer dials; set as soon as the address is known.
    void setAddress(const QString& host, quint16 port);
    void start(const QString& host, quint16 port);
    // One write; dropped without notice unless the connection is established.
    void send(const QByteArray& text);
    void stop();

    const QString& statusText() const { return status_; }
    const QString& host() const { return host_; }
    quint16 port() const { return port_; }
    bool isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    bool reconnectArmed() const { return timer_.isActive(); }
    int connectAttempts() const { return attempts_; }
    // Records received and waiting behind the one being handled.
    qsizetype backlog() const { return pending_.size(); }

signals:
    void statusChanged(const QString& text);

private:
    void open();
    void setStatus(const QString& text);
    void armReconnect();
    void onConnected();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);
    void onReadable();
    void onTimer();

    EnabledQuery windowEnabled_;
    RecordHandler handler_;
    QTcpSocket socket_;
    QTimer timer_;
    proto::Framer framer_;
    QString host_ = QStringLiteral("localhost");
    quint16 port_ = 3399;
    QString status_;
    QQueue<proto::EventRecord> pending_;
    bool draining_ = false;
    int attempts_ = 0;
    bool closingAfterError_ = false;
    PeerResetProbe resetProbe_;
};
