#include "serverlink.h"

#include "apperror.h"

ServerLink::ServerLink(EnabledQuery windowEnabled, QObject* parent)
    : QObject(parent), windowEnabled_(std::move(windowEnabled)) {
    timer_.setSingleShot(true);
    timer_.setInterval(ReconnectDelayMs);
    connect(&timer_, &QTimer::timeout, this, &ServerLink::onTimer);
    connect(&socket_, &QTcpSocket::connected, this, &ServerLink::onConnected);
    connect(&socket_, &QTcpSocket::disconnected, this, &ServerLink::onDisconnected);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &ServerLink::onError);
    connect(&socket_, &QTcpSocket::readyRead, this, &ServerLink::onReadable);
    // Armed at creation, so the first attempt comes about a second after start even if
    // start() is never reached.
    timer_.start();
}

ServerLink::~ServerLink() {
    // The socket reports its own closing; by then the rest of this object is gone.
    socket_.disconnect(this);
    socket_.abort();
    resetProbe_.release();
}

void ServerLink::start(const QString& host, quint16 port) {
    if (socket_.state() != QAbstractSocket::UnconnectedState)
        socket_.abort();
    setAddress(host, port);
    open();
}

void ServerLink::setAddress(const QString& host, quint16 port) {
    host_ = host;
    port_ = port;
}

void ServerLink::open() {
    if (socket_.state() != QAbstractSocket::UnconnectedState)
        return;
    framer_.reset();
    resetProbe_.release();
    ++attempts_;
    socket_.connectToHost(host_, port_);
}

void ServerLink::send(const QByteArray& text) {
    if (socket_.state() != QAbstractSocket::ConnectedState)
        return;
    socket_.write(text);
}

void ServerLink::stop() {
    timer_.stop();
    if (socket_.state() != QAbstractSocket::UnconnectedState)
        socket_.abort();
    resetProbe_.release();
}

void ServerLink::setStatus(const QString& text) {
    if (status_ == text)
        return;
    status_ = text;
    emit statusChanged(status_);
}

void ServerLink::armReconnect() {
    if (windowEnabled_ && windowEnabled_())
        timer_.start();
}

void ServerLink::onConnected() {
    resetProbe_.watch(socket_.socketDescriptor());
    setStatus(QStringLiteral("Связь установлена"));
}

void ServerLink::onDisconnected() {
    resetProbe_.release();
    if (closingAfterError_)
        return;
    setStatus(QStringLiteral("Связь закончена"));
    armReconnect();
}

void ServerLink::onError(QAbstractSocket::SocketError) {
    // Qt reports a peer's reset like its orderly close. The close is no failure and is told
    // by the disconnect that follows; the reset is one.
    const bool reset = resetProbe_.peerReset();
    resetProbe_.release();
    if (socket_.error() == QAbstractSocket::RemoteHostClosedError && !reset)
        return;
    setStatus(QStringLiteral("Сервер не найден!"));
    // The error is consumed here: the connection counts as closed, and closing it must not
    // report a second event.
    if (socket_.state() != QAbstractSocket::UnconnectedState) {
        closingAfterError_ = true;
        socket_.abort();
        closingAfterError_ = false;
    }
    armReconnect();
}

void ServerLink::onTimer() {
    timer_.stop();
    if (windowEnabled_ && windowEnabled_())
        open();
}

void ServerLink::onReadable() {
    const QList<QByteArray> pieces = framer_.feed(socket_.readAll());
    for (const QByteArray& piece : pieces) {
        if (auto record = proto::parseEventRecord(piece))
            pending_.enqueue(std::move(*record));
    }
    // Should a handler ever run a nested event loop, data arriving there waits behind the
    // current record, so the display always ends on the newest one.
    if (draining_)
        return;
    draining_ = true;
    while (!pending_.isEmpty()) {
        const proto::EventRecord record = pending_.dequeue();
        // An error in one record is reported; the records after it are still handled, and
        // the box does not hold them up.
        if (!handler_)
            continue;
        try {
            handler_(record);
        } catch (const AppError& e) {
            reportErrorLater(e.text());
        } catch (const std::exception& e) {
            reportErrorLater(QString::fromLocal8Bit(e.what()));
        }
    }
    draining_ = false;
}
