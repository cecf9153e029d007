// The guard post's one connection to the access-control server: shows its state, reconnects
// a second after every break, cuts what arrives into event records and sends pass commands.
#pragma once

#include "common/link/peerreset.h"
#include "common/protocol.h"

#include <QObject>
#include <QQueue>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <optional>

class ServerLink : public QObject {
    Q_OBJECT
public:
    using RecordHandler = std::function<void(const proto::EventRecord&)>;
    using EnabledQuery = std::function<bool()>;

    static constexpr int ReconnectDelayMs = 1000;
    // A flood is worked off in slices of about this long, each followed by a return to the
    // event loop, so the window repaints and answers the guard between them.
    static constexpr int SliceMs = 8;
    // What is read from the connection at a time, and what the system may hold for it: after
    // a flood the link is never far behind what the server sent.
    static constexpr qint64 ReadBufferBytes = 64 * 1024;
    // Records read ahead of the one being handled, so it is known that others wait behind it.
    static constexpr qsizetype LookAhead = 64;
    // However fast they go, a slice handles no more records than this.
    static constexpr int MostRecordsPerSlice = 1024;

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
    qsizetype backlog() const { return backlog_.size(); }
    // Records handed to the handler so far.
    qint64 handledCount() const { return handled_; }
    // Slices that ended with records still waiting: what a flood was cut into, on this machine.
    qint64 slicesCut() const { return slicesCut_; }

signals:
    void statusChanged(const QString& text);
    // The connection came up, or went down (or failed to come up at all), once per change.
    void connectionChanged(bool up);

private:
    void open();
    void setStatus(const QString& text);
    void setUp(bool up);
    void armReconnect();
    void onConnected();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);
    void onReadable();
    void onTimer();
    // Handles records for one slice; arms the next slice when more are waiting.
    void workOff();
    // Moves received pieces into backlog_, up to LookAhead records; false when nothing more
    // has been received for now.
    bool readAhead();
    void handle(const proto::EventRecord& record);
    // A connection that ends leaves what it received whole to be handled; a partial record
    // goes with it.
    void keepReceived();

    EnabledQuery windowEnabled_;
    RecordHandler handler_;
    QTcpSocket socket_;
    QTimer timer_;
    QTimer sliceTimer_;
    proto::Framer framer_;
    QString host_ = QLatin1String(proto::DefaultHost);
    quint16 port_ = proto::DefaultPort;
    QString status_;
    std::optional<bool> up_; // none until the first attempt has ended
    QQueue<proto::EventRecord> backlog_;
    bool draining_ = false;
    int attempts_ = 0;
    qint64 handled_ = 0;
    qint64 slicesCut_ = 0;
    bool closingAfterError_ = false;
    PeerResetProbe resetProbe_;
};
