// mirtal-sim: a stand-in for the access-control server, for trying the programs and for tests.

#include "common/apperror.h"
#include "common/startmessages.h"
#include "tools/sim/records.h"
#include "tools/sim/script.h"
#include "tools/sim/simdatabase.h"
#include "tools/sim/simserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QTextStream>
#include <cstdio>

namespace {

// Shown by --help. A device number is split in a record: device 123457 puts 12345 in positions 1-5
// and 7 in position 8, so the event code in positions 7-8 has to end in 7, as 17 does.
const char* const Description = R"(A stand-in for the access-control server.

Every connection is treated as a guard post and is sent event records (44 bytes and "#") made
from the database: cards of the cardholders who are not deleted (now and then a card nobody
has), the checkpoints of the chosen post (now and then one of another post), statuses mixed as
--statuses says, the local time. A connection that sends a time-clock request ("!Passw!...")
is a time clock from then on and gets no more records; its request is answered "!Passw!Ok"
and the password when a cardholder who is not deleted has that password (UserPass), otherwise
"!Passw!No" and the password.
Every message received is printed on one line, decoded; passwords are never printed.

Device numbers and event codes: the guard post reads the device number from positions 1-5 and
8 of a record and the event code of a refused record from positions 7-8, so position 8 is the
last digit of both. The simulator therefore writes, for a device, an event code from ListEvents
(0 to 99) whose last digit is the device's last digit, and the digit itself when ListEvents has
none; devices beyond six digits cannot be written and are left out. For a granted record
(status "Ok") the guard post takes the event code as 1 whatever positions 7-8 hold.

Script (--script FILE, "-" for standard input, read whole at start), played to every
connection instead of generated records, one step a line:
  TEXT        sent as it is, followed by "#"
  @@TEXT      sends "@TEXT" and "#"
  @raw TEXT   sends TEXT as it is, without adding "#" (\xNN and \\ escapes)
  @sleep MS   waits MS milliseconds
  @wait       waits for the next message from the peer
  @close      closes the connection
  @rem ...    a comment
The bytes of the script go out unchanged: write it in Windows-1251 for Cyrillic text.)";

// The stream is built on the first call and then shared, so lines from main and from the server
// pass through one buffer and keep their order.
QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

// Qt::endl flushes after each line, so a program reading this output through a pipe sees it at
// once. The server's output signal is connected here too.
void print(const QString& line) {
    out() << QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz ")) << line
          << Qt::endl;
}

// std::exit ends the process without returning to main, so main's local objects are not destroyed.
// Callers rely on this: after a failed check they go on to use the value with no else branch.
[[noreturn]] void fail(const QString& text) {
    QTextStream(stderr) << "mirtal-sim: " << text << Qt::endl;
    std::exit(1);
}

double share(const QCommandLineParser& p, const QString& name) {
    bool ok = false;
    const double value = p.value(name).toDouble(&ok);
    // A text that is not a number converts to 0, which is within the range, so ok has to be tested
    // as well. Both ends, 0 and 1, are accepted.
    if (!ok || value < 0 || value > 1)
        fail(QStringLiteral("--%1 takes a fraction from 0 to 1").arg(name));
    return value;
}

} // namespace

int main(int argc, char* argv[]) {
    muteUnsetRuntimeDirWarning();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mirtal-sim"));

    QCommandLineParser p;
    p.setApplicationDescription(QString::fromUtf8(Description));
    p.addHelpOption();
    p.addOptions({
        {"listen", "Address to listen on (default: 127.0.0.1, loopback only).", "addr",
         "127.0.0.1"},
        {"port", "TCP port (default: 3399; 0: any free port, printed at start).", "n", "3399"},
        {"db", "The SQLite database (default: bd/mirtal.mdb in the current folder).", "path",
         "bd/mirtal.mdb"},
        {"post",
         "LoginParam of the post being fed (default: all; none matching: the first "
         "post).",
         "word", "all"},
        {"rate", "Generated records a second; fractions allowed, 0 for none (default: 0.5).", "n",
         "0.5"},
        {"foreign-share", "Share of records from another post's checkpoint (default: 0.1).", "f",
         "0.1"},
        {"unknown-share", "Share of records with a card nobody has (default: 0.05).", "f", "0.05"},
        {"statuses", "Statuses and their weights (default: " + sim::defaultStatusMix() + ").",
         "list", sim::defaultStatusMix()},
        {"seed", "Seed of the random choices, for a repeatable run.", "n"},
        {"script",
         "Play this script to every connection instead of generating records (\"-\": "
         "standard input).",
         "file"},
        {"once", "Serve one connection; exit when it has ended (status 1 when it ended before "
                 "the script's end)."},
        {"no-answer", "Do not answer time-clock requests (a script gives the replies)."},
    });
    p.process(app);
    if (!p.positionalArguments().isEmpty())
        fail(QStringLiteral("unexpected argument %1").arg(p.positionalArguments().first()));

    sim::ServerOptions options;
    if (p.value("listen") == "localhost")
        options.address = QHostAddress(QHostAddress::LocalHost);
    else if (!options.address.setAddress(p.value("listen")))
        fail(QStringLiteral("--listen takes an IP address, not %1").arg(p.value("listen")));
    bool ok = false;
    const uint port = p.value("port").toUInt(&ok);
    if (!ok || port > 65535)
        fail(QStringLiteral("--port takes 0 to 65535"));
    options.port = quint16(port);
    options.rate = p.value("rate").toDouble(&ok);
    if (!ok || options.rate < 0 || options.rate > 1000)
        fail(QStringLiteral("--rate takes 0 to 1000 records a second"));
    options.once = p.isSet("once");
    options.answerClock = !p.isSet("no-answer");
    const double foreignShare = share(p, "foreign-share");
    const double unknownShare = share(p, "unknown-share");
    const auto statuses = sim::parseStatusMix(p.value("statuses"));
    if (!statuses)
        fail(QStringLiteral("--statuses takes a list like %1").arg(sim::defaultStatusMix()));
    quint32 seed = QRandomGenerator::system()->generate();
    if (p.isSet("seed")) {
        seed = p.value("seed").toUInt(&ok);
        if (!ok)
            fail(QStringLiteral("--seed takes a whole number"));
    }

    if (p.isSet("script")) {
        const QString name = p.value("script");
        QFile file;
        const bool opened = name == "-" ? file.open(stdin, QIODevice::ReadOnly)
                                        : (file.setFileName(name), file.open(QIODevice::ReadOnly));
        if (!opened)
            fail(QStringLiteral("cannot read the script %1: %2").arg(name, file.errorString()));
        sim::Script script = sim::parseScript(file.readAll());
        if (!script.error.isEmpty())
            fail(QStringLiteral("script %1, %2").arg(name, script.error));
        options.script = std::move(script);
    }

    std::unique_ptr<sim::SimDatabase> db;
    std::unique_ptr<sim::RecordGenerator> generator;
    try {
        db = sim::SimDatabase::open(p.value("db"));
        if (options.script) {
            print(
                QStringLiteral("database %1: time-clock passwords are checked").arg(p.value("db")));
        } else {
            QStringList notes;
            sim::RecordPools pools = sim::recordPools(*db, p.value("post"), &notes);
            print(QStringLiteral("database %1: %2").arg(p.value("db"), notes.takeFirst()));
            for (const QString& note : notes)
                print(note);
            generator = std::make_unique<sim::RecordGenerator>(std::move(pools), *statuses,
                                                               foreignShare, unknownShare, seed);
        }
    } catch (const AppError& e) {
        if (!options.script)
            fail(e.text());
        print(
            QStringLiteral("no database (%1): every time-clock password is refused").arg(e.text()));
    }

    const QHostAddress address = options.address;
    sim::SimServer server(std::move(options), db.get(), std::move(generator));
    QObject::connect(&server, &sim::SimServer::output, &print);
    QObject::connect(&server, &sim::SimServer::finished, &app, &QCoreApplication::exit);
    QString error;
    if (!server.listen(&error))
        fail(QStringLiteral("cannot listen on %1:%2: %3")
                 .arg(p.value("listen"), p.value("port"), error));
    print(QStringLiteral("listening on %1:%2").arg(address.toString()).arg(server.port()));
    if (!address.isLoopback())
        print(QStringLiteral("warning: %1 is not a loopback address; anyone who reaches it gets "
                             "the cardholders' card numbers and names")
                  .arg(address.toString()));
    return app.exec();
}
