#include "common/link/serverlink.h"

#include "common/apperror.h"

#include <QElapsedTimer>

ServerLink::ServerLink(EnabledQuery windowEnabled, QObject* parent)
    : QObject(parent), windowEnabled_(std::move(windowEnabled)) {
    timer_.setSingleShot(true);
    timer_.setInterval(ReconnectDelayMs);
    connect(&timer_, &QTimer::timeout, this, &ServerLink::onTimer);
    connect(&socket_, &QTcpSocket::connected, this, &ServerLink::onConnected);
    connect(&socket_, &QTcpSocket::disconnected, this, &ServerLink::onDisconnected);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &ServerLink::onError);
    connect(&socket_, &QTcpSocket::readyRead, this, &ServerLink::onReadable);
    socket_.setReadBufferSize(ReadBufferBytes);
    sliceTimer_.setSingleShot(true);
    sliceTimer_.setInterval(0);
    connect(&sliceTimer_, &QTimer::timeout, this, &ServerLink::workOff);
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
    // The window is closing: nothing more reaches it.
    sliceTimer_.stop();
    backlog_.clear();
    framer_.reset();
}

void ServerLink::setStatus(const QString& text) {
    if (status_ == text)
        return;
    status_ = text;
    emit statusChanged(status_);
}

void ServerLink::setUp(bool up) {
    if (up_ == up)
        return;
    up_ = up;
    emit connectionChanged(up);
}

void ServerLink::armReconnect() {
    if (windowEnabled_ && windowEnabled_())
        timer_.start();
}

void ServerLink::onConnected() {
    resetProbe_.watch(socket_.socketDescriptor());
    socket_.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, int(ReadBufferBytes));
    setStatus(QStringLiteral("Связь установлена"));
    setUp(true);
}

void ServerLink::onDisconnected() {
    resetProbe_.release();
    keepReceived();
    if (closingAfterError_)
        return;
    setStatus(QStringLiteral("Связь закончена"));
    setUp(false);
    armReconnect();
}

void ServerLink::onError(QAbstractSocket::SocketError) {
    // Qt reports a peer's reset like its orderly close. The close is no failure and is told
    // by the disconnect that follows; the reset is one.
    const bool reset = resetProbe_.peerReset();
    resetProbe_.release();
    keepReceived();
    if (socket_.error() == QAbstractSocket::RemoteHostClosedError && !reset)
        return;
    setStatus(QStringLiteral("Сервер не найден!"));
    setUp(false);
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
    workOff();
}

bool ServerLink::readAhead() {
    // Runs of "#" and other garbage are looked at a bounded number at a time, too.
    constexpr int PiecesAtATime = 4096;
    for (int examined = 0; backlog_.size() < LookAhead; ++examined) {
        if (examined == PiecesAtATime)
            return true;
        const auto piece = framer_.next();
        if (!piece) {
            if (socket_.bytesAvailable() <= 0)
                return false;
            framer_.push(socket_.readAll());
            continue;
        }
        if (auto record = proto::parseEventRecord(*piece))
            backlog_.enqueue(std::move(*record));
    }
    return true;
}

void ServerLink::workOff() {
    // Should a handler ever run a nested event loop, data arriving there waits behind the
    // current record, so the display always ends on the newest one.
    if (draining_)
        return;
    draining_ = true;
    QElapsedTimer slice;
    slice.start();
    bool more = true;
    for (int handled = 0; more || !backlog_.isEmpty();) {
        more = readAhead();
        if (!backlog_.isEmpty()) {
            handle(backlog_.dequeue());
            ++handled;
        }
        if (handled == MostRecordsPerSlice || slice.hasExpired(SliceMs)) {
            if (more || !backlog_.isEmpty()) {
                ++slicesCut_;
                sliceTimer_.start();
            }
            break;
        }
    }
    draining_ = false;
}

void ServerLink::handle(const proto::EventRecord& record) {
    // An error in one record is reported; the records after it are still handled, and the box
    // does not hold them up.
    ++handled_;
    if (!handler_)
        return;
    try {
        handler_(record);
    } catch (const AppError& e) {
        reportErrorLater(e.text());
    } catch (const std::exception& e) {
        reportErrorLater(QString::fromLocal8Bit(e.what()));
    }
}

void ServerLink::keepReceived() {
    while (socket_.bytesAvailable() > 0)
        framer_.push(socket_.readAll());
    while (const auto piece = framer_.next()) {
        if (auto record = proto::parseEventRecord(*piece))
            backlog_.enqueue(std::move(*record));
    }
    framer_.reset();
    if (!backlog_.isEmpty())
        sliceTimer_.start();
}
