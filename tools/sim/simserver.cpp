/*
 * Serves peers over TCP, with one Session per connection. Incoming bytes go from receive() through
 * the framer to handle(), which prints each message and has answer() reply to clock requests.
 * Outgoing records come either from play(), which steps through the script for one session, or
 * from tick(), which sends one generated record to all connected posts. Callbacks carry a
 * session's id and look it up again, because dropped() may have deleted the session in the
 * meantime.
 */
#include "tools/sim/simserver.h"

#include "common/MyLib.h"
#include "common/apperror.h"
#include "common/protocol.h"
#include "tools/sim/messages.h"
#include "tools/sim/simdatabase.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cmath>

namespace sim {

struct SimServer::Session {
    int id = 0;
    QTcpSocket* socket = nullptr;
    proto::Framer framer;
    bool clock = false; // sent a clock request: gets no generated records
    // Index of the current script step. It moves on only when the step is over, so during a sleep
    // or a wait it still points at that step.
    qsizetype step = 0;
    bool scriptDone = false;
    bool waiting = false; // at @wait, for a message not yet taken
    // A @wait may pass while this is greater than waitsTaken, so messages that came before the
    // script reached the @wait count too.
    int received = 0;
    int waitsTaken = 0;
};

// The database is not owned and must outlive the server; the generator is owned.
SimServer::SimServer(ServerOptions options, const SimDatabase* database,
                     std::unique_ptr<RecordGenerator> generator, QObject* parent)
    : QObject(parent), options_(std::move(options)), database_(database),
      generator_(std::move(generator)), server_(new QTcpServer(this)) {
    connect(server_, &QTcpServer::newConnection, this, &SimServer::accept);
    connect(&ticker_, &QTimer::timeout, this, &SimServer::tick);
}

SimServer::~SimServer() {
    for (Session* s : std::as_const(sessions_)) {
        // The sockets are children of this object and are destroyed after its members. Cutting
        // their signals now keeps a late disconnected signal from reaching dropped().
        s->socket->disconnect(this);
        delete s;
    }
}

bool SimServer::listen(QString* error) {
    if (!server_->listen(options_.address, options_.port)) {
        if (error)
            *error = server_->errorString();
        return false;
    }
    // tick() uses the generator without a null check, which holds because the timer starts only
    // here.
    if (!options_.script && generator_ && options_.rate > 0) {
        // A rate of 0.5 gives 1000 / 0.5 = 2000 ms. Very high rates would round to 0, an interval
        // that fires on every turn of the event loop, hence the minimum of 1.
        ticker_.setInterval(std::max(1, int(std::lround(1000.0 / options_.rate))));
        ticker_.start();
    }
    return true;
}

quint16 SimServer::port() const {
    return server_->serverPort();
}

SimServer::Session* SimServer::session(int id) const {
    return sessions_.value(id, nullptr);
}

void SimServer::say(const QString& who, const QString& text) {
    emit output(QStringLiteral("[%1] %2").arg(who, text));
}

void SimServer::accept() {
    // Several connections may be pending for one signal, so the queue is emptied, unless only one
    // peer is to be served.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        auto* s = new Session;
        s->id = ++lastId_;
        s->socket = socket;
        socket->setParent(this);
        // The session must be in the table before play() runs, since play() finds it by id.
        sessions_.insert(s->id, s);
        const int id = s->id;
        say(QString::number(id), QStringLiteral("connected from %1:%2")
                                     .arg(socket->peerAddress().toString())
                                     .arg(socket->peerPort()));
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { receive(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { dropped(id); });
        // One peer only: nobody else may take its place.
        if (options_.once)
            server_->close();
        if (options_.script)
            play(id);
        if (options_.once)
            break;
    }
}

void SimServer::receive(int id) {
    Session* s = session(id);
    if (!s)
        return;
    const QList<QByteArray> pieces = s->framer.feed(s->socket->readAll());
    for (const QByteArray& piece : pieces) {
        // The session may end while a piece is being handled.
        s = session(id);
        if (!s)
            return;
        handle(*s, piece);
    }
    // Runs after the whole batch, and one @wait takes one message. If two arrive together, the
    // first @wait takes one here and the next @wait passes at once in play().
    s = session(id);
    if (s && s->waiting && s->received > s->waitsTaken) {
        s->waiting = false;
        ++s->waitsTaken;
        ++s->step;
        play(id);
    }
}

void SimServer::handle(Session& s, const QByteArray& piece) {
    ++s.received;
    say(QString::number(s.id), QStringLiteral("<- ") + describeMessage(piece, Direction::Received));
    if (const auto request = parseClockRequest(piece)) {
        // Set even when answers are turned off, so that tick() sends no event records to a clock.
        s.clock = true;
        if (options_.answerClock)
            answer(s, request->checkpoint, request->event, request->password);
    }
}

void SimServer::answer(Session& s, const QByteArray& checkpoint, const QByteArray& event,
                       const QByteArray& password) {
    std::optional<QString> user;
    if (database_) {
        // A database error leaves the user unset, so the clock gets a refusal and not silence.
        try {
            user = database_->userName(password);
        } catch (const AppError& e) {
            say(QString::number(s.id), QStringLiteral("database error: ") + e.text());
        }
    }
    const QByteArray reply = buildClockReply(user.has_value(), password);
    s.socket->write(reply);
    // describeMessage() takes a message without its "#", so the last byte is cut off.
    say(QString::number(s.id),
        QStringLiteral("-> ") + describeMessage(reply.chopped(1), Direction::Sent));
    const QString what = QStringLiteral("%1, checkpoint %2, %3")
                             .arg(clockEventName(event), QString::fromLatin1(checkpoint),
                                  dateTimeText(QDateTime::currentDateTime(), QChar(':')));
    say(QString::number(s.id),
        user ? QStringLiteral("registration: %1, %2").arg(*user, what)
             : QStringLiteral("refused: no user with that password, %1").arg(what));
}

// Plays steps until one has to wait. Sleep and Wait return without moving on; the timer or
// receive() then advances the step and calls this again.
void SimServer::play(int id) {
    Session* s = session(id);
    if (!s || s->scriptDone)
        return;
    const QList<ScriptStep>& steps = options_.script->steps;
    const QString who = QString::number(id);
    while (s->step < steps.size()) {
        const ScriptStep& step = steps[s->step];
        switch (step.kind) {
        case ScriptStep::Kind::Send:
            // The script stays unfinished here, which dropped() reports as an early end.
            if (s->socket->state() != QAbstractSocket::ConnectedState)
                return;
            s->socket->write(step.bytes);
            for (const QString& line : describeBytes(step.bytes, Direction::Sent))
                say(who, QStringLiteral("-> ") + line);
            ++s->step;
            break;
        case ScriptStep::Kind::Sleep:
            // With the socket as context, the timer's callback does not run once the socket is
            // destroyed; the lookup covers the time between dropped() and that deletion.
            QTimer::singleShot(step.milliseconds, s->socket, [this, id] {
                if (Session* later = session(id)) {
                    ++later->step;
                    play(id);
                }
            });
            return;
        case ScriptStep::Kind::Wait:
            if (s->received > s->waitsTaken) {
                ++s->waitsTaken;
                ++s->step;
                break;
            }
            s->waiting = true;
            return;
        case ScriptStep::Kind::Close:
            // Must come before disconnectFromHost(), which can emit disconnected at once:
            // dropped() then reads this flag and deletes the session, so nothing may touch it
            // afterwards.
            s->scriptDone = true;
            say(who, QStringLiteral("script: closing the connection"));
            s->socket->disconnectFromHost();
            return;
        }
    }
    // Running out of steps leaves the connection open; only @close ends it from this side.
    s->scriptDone = true;
    say(who, QStringLiteral("script: done"));
}

void SimServer::dropped(int id) {
    // Taking the session out of the table first makes a repeated call for the same id do nothing.
    Session* s = sessions_.take(id);
    if (!s)
        return;
    const bool complete = !options_.script || s->scriptDone;
    say(QString::number(id), complete ? QStringLiteral("disconnected")
                                      : QStringLiteral("disconnected before the script's end"));
    s->socket->disconnect(this);
    // This runs inside one of the socket's own signals, so the socket must not be deleted
    // directly.
    s->socket->deleteLater();
    delete s;
    if (options_.once) {
        ticker_.stop();
        emit finished(complete ? 0 : 1);
    }
}

void SimServer::tick() {
    QList<Session*> posts;
    for (Session* s : std::as_const(sessions_))
        if (!s->clock && s->socket->state() == QAbstractSocket::ConnectedState)
            posts.append(s);
    if (posts.isEmpty())
        return;
    // QHash keeps no useful order; sorting makes the printed list of ids ascending, such as "1,3".
    std::sort(posts.begin(), posts.end(), [](Session* a, Session* b) { return a->id < b->id; });
    // Drawn once for all posts, and only when at least one is connected, so idle ticks do not
    // advance the random sequence.
    const GeneratedRecord g = generator_->next(QDateTime::currentDateTime());
    if (g.bytes.isEmpty())
        return;
    QStringList ids;
    for (Session* s : posts) {
        s->socket->write(g.bytes + proto::Terminator);
        ids.append(QString::number(s->id));
    }
    QString line = QStringLiteral("-> ") + describeMessage(g.bytes, Direction::Sent);
    if (g.foreign)
        line += QStringLiteral(" (another post's checkpoint)");
    if (g.unknownCard)
        line += QStringLiteral(" (unknown card)");
    say(ids.join(','), line);
}

} // namespace sim
