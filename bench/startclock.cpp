// The time clock's registration up to its reply box on the screen, and the bare Qt box that
// the programs' start-ups are compared with.
#include "bench/benchapp.h"
#include "bench/sections.h"
#include "bench/xdisplay.h"
#include "common/apperror.h"
#include "common/protocol.h"
#include "common/widgets/colours.h"
#include "common/widgets/windowedprogram.h"
#include "timeclock/Otm.h"

#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

namespace bench {

namespace {

// Qt hands an update request either to the top-level widget or to the window object behind it.
// Both lead to the same widget here; a child widget or any other receiver gives null, which the
// caller's cast passes on as no match.
QWidget* topLevelFor(QObject* receiver) {
    if (auto* widget = qobject_cast<QWidget*>(receiver))
        return widget->isWindow() ? widget : nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() == receiver)
            return top;
    }
    return nullptr;
}

// Runs the event loop until a message box has been painted and its pixels are on the X server,
// closes it and returns that moment (0 after five seconds).
qint64 waitBoxPainted() {
    // Stays 0 until the first box is painted, so it is the result and also the mark that later
    // update requests no longer count.
    qint64 doneNs = 0;
    QEventLoop loop;
    app().setAfterEvent([&](QObject* receiver, QEvent::Type type) {
        if (doneNs || type != QEvent::UpdateRequest)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(topLevelFor(receiver))) {
            // The paint has only queued the pixels for the X server. The round trip comes before
            // the clock is read so that the server's share of the work is in the figure.
            xRoundTrip();
            doneNs = nowNs();
            // Closed from the event loop, not from within the box's own update event. With the box
            // as context the call is dropped if the box has gone by then.
            QTimer::singleShot(0, box, [box] { box->done(0); });
        }
    });
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        // Having the time is not enough: the box must also have closed, or the next run would
        // start beneath a modal box still open. The timer also fires inside the box's own nested
        // loop.
        if (doneNs && !QApplication::activeModalWidget())
            loop.quit();
    });
    check.start(1);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    // The hook holds references to this function's locals, so it must be taken off before they go
    // out of scope.
    app().setAfterEvent({});
    return doneNs;
}

} // namespace

// Makes its own QApplication and so needs a process to itself. The fixed caption and the plain
// background colour are the two things timeToFirstPixels can recognise a window by.
int bareBoxChild(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog box;
    box.setWindowTitle(QStringLiteral("bench box"));
    QPalette look = box.palette();
    look.setColor(QPalette::Window, colours::Background);
    box.setPalette(look);
    box.setAutoFillBackground(true);
    box.resize(243, 111);
    box.show();
    return app.exec();
}

int timeClockSection(const Settings& s) {
    // As timeclock/main.cpp starts: the reply is told in the program's own message box.
    startWindowedProgram(app(), QStringLiteral("Учет рабочего времени"));
    QTemporaryDir dir;
    QTcpServer server;
    // Port 0 lets the system pick a free one; the window and the plain sockets below ask
    // serverPort() for it.
    if (!server.listen(QHostAddress::LocalHost, 0))
        throw AppError(QStringLiteral("cannot listen on loopback"));
    // The server's side: every request is answered at once, refused, so the window stays.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        // One signal may stand for several connections, so the queue is emptied each time. Server
        // and clients share this thread's event loop, hence replies go out only while some loop is
        // running.
        while (QTcpSocket* peer = server.nextPendingConnection()) {
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] {
                const QByteArray request = peer->readAll();
                const qsizetype at = request.lastIndexOf(' ');
                // What follows the last space goes back with its closing "#": a request ending in
                // " 4711#" is answered "!Passw!No4711#".
                if (request.endsWith('#') && at > 0)
                    peer->write("!Passw!No" + request.mid(at + 1));
            });
            // A peer belongs to the server and would otherwise stay until the section ends, one
            // more for each registration.
            QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
        }
    });

    TFormOtm window({}, dir.filePath(QStringLiteral("client.ini")));
    window.ComboEdit1->setEditText(QStringLiteral("127.0.0.1"));
    window.RxSpinEdit2->setValue(server.serverPort());
    window.show();
    const int runs = s.quick ? 30 : s.clockRequests;
    Stats registration;
    for (int i = 0; i < runs; ++i) {
        window.Edit1->setText(QStringLiteral("4711"));
        qint64 t0 = 0;
        // The start is queued, so that waitBoxPainted has its hook in place and its loop running
        // when the request goes out. The clock is read inside the callback to keep that wait out
        // of the figure. The captured locals outlive the call because waitBoxPainted is run before
        // the iteration ends.
        QTimer::singleShot(0, &window, [&] {
            t0 = nowNs();
            window.registerEvent();
        });
        const qint64 doneNs = waitBoxPainted();
        if (!doneNs)
            throw AppError(QStringLiteral("the time clock showed no reply"));
        // Nanoseconds become microseconds: 2,500,000 is added as 2500.
        registration.add(double(doneNs - t0) / 1000.0);
    }

    // The floor: a plain connection, the same request and reply; and a bare box shown.
    Stats plain, bare;
    // Built once, outside the timed part, so that the floor holds the exchange alone.
    const QByteArray request = *proto::buildClockRequest(5, 0, "4711");
    for (int i = 0; i < runs; ++i) {
        QEventLoop loop;
        qint64 doneNs = 0;
        QByteArray reply;
        QTcpSocket socket;
        QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] { socket.write(request); });
        QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
            // TCP may deliver the reply in pieces; they are gathered until the closing "#" has
            // come.
            reply += socket.readAll();
            if (reply.endsWith('#')) {
                doneNs = nowNs();
                loop.quit();
            }
        });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        const qint64 t0 = nowNs();
        socket.connectToHost(QStringLiteral("127.0.0.1"), server.serverPort());
        loop.exec();
        // Drops the connection at once, so that the next run pays for a connection of its own as
        // the time clock does.
        socket.abort();
        plain.add(double(doneNs - t0) / 1000.0);

        qint64 shownAt = 0;
        QTimer::singleShot(0, &window, [&] {
            // Read just before the box is built, because information() returns only when
            // waitBoxPainted has closed the box.
            shownAt = nowNs();
            QMessageBox::information(&window, QStringLiteral("bench"),
                                     QStringLiteral("Регистрация не принята"));
        });
        const qint64 boxNs = waitBoxPainted();
        if (!boxNs)
            throw AppError(QStringLiteral("the bare box was not shown"));
        bare.add(double(boxNs - shownAt) / 1000.0);
    }
    // The two parts are measured apart and their medians added. With 0.2 ms for the exchange and 3
    // ms for the box the floor is 3.2 ms, and the aim is met up to 6.4 ms.
    const double floor = plain.median() + bare.median();
    emitRow({QStringLiteral("time clock: OK pressed → the reply's box on the screen (connect, "
                            "request, reply on loopback; %1 registrations; %2)")
                 .arg(runs)
                 .arg(onX() ? QStringLiteral("pixels on the X server")
                            : QStringLiteral("offscreen, no X server")),
             QStringLiteral("median %1, p99 %2")
                 .arg(ms(registration.median(), 3), ms(registration.p99(), 3)),
             QStringLiteral("floor %1 = plain socket, same exchange %2 + a bare Qt box shown %3")
                 .arg(ms(floor, 3), ms(plain.median(), 3), ms(bare.median(), 3)),
             times(registration.median() / floor),
             aim(QStringLiteral("≤ 2 × floor"), registration.median() <= 2 * floor)});
    return 0;
}

} // namespace bench
