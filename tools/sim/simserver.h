// The simulated access-control server: accepts guard posts and time clocks on one port, feeds
// the guard posts event records (generated, or played from a script), answers clock requests
// from the database's users and reports every message as one line.
#pragma once

#include "common/protocol.h"
#include "tools/sim/records.h"
#include "tools/sim/script.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

class QTcpServer;

namespace sim {

class SimDatabase;

struct ServerOptions {
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = proto::DefaultPort; // 0: any free port
    double rate = 0.5;                 // generated records a second; 0: none
    bool answerClock = true;
    std::optional<Script> script; // played to each connection instead of generated records
    bool once = false;            // serve one connection, then finish
};

class SimServer : public QObject {
    Q_OBJECT
public:
    // `database` may be null: then every password is refused. `generator` may be null: then
    // no records are generated.
    SimServer(ServerOptions options, const SimDatabase* database,
              std::unique_ptr<RecordGenerator> generator, QObject* parent = nullptr);
    ~SimServer() override;

    bool listen(QString* error);
    quint16 port() const;
    int connectionCount() const { return int(sessions_.size()); }

signals:
    // One printable line; never holds a password.
    void output(const QString& line);
    // With `once`: the connection has ended. 0 when its script was played to the end.
    void finished(int exitCode);

private:
    struct Session;
    void accept();
    void receive(int id);
    void handle(Session& s, const QByteArray& piece);
    void answer(Session& s, const QByteArray& checkpoint, const QByteArray& event,
                const QByteArray& password);
    void play(int id);
    void dropped(int id);
    void tick();
    void say(const QString& who, const QString& text);
    Session* session(int id) const;

    ServerOptions options_;
    const SimDatabase* database_;
    std::unique_ptr<RecordGenerator> generator_;
    QTcpServer* server_;
    QTimer ticker_;
    QHash<int, Session*> sessions_;
    int lastId_ = 0;
};

} // namespace sim
