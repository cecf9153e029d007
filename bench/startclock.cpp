// Start-up of the guard post in a process of its own, and the time clock's registration.
#include "Event.h"
#include "LoginA.h"
#include "Otm.h"
#include "apperror.h"
#include "benchapp.h"
#include "database.h"
#include "sections.h"
#include "settingsstore.h"
#include "views.h"

#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <unistd.h>

namespace bench {

namespace {

[[noreturn]] void reportShown() {
    std::printf("SHOWN %lld\n", static_cast<long long>(nowNs()));
    std::fflush(stdout);
    // Nothing after this moment is timed; the parent only wants the figure.
    _exit(0);
}

} // namespace

int startupChild(StartupKind kind, int argc, char** argv) {
    // What guardpost/main.cpp does, in its order, up to the dialog on screen.
    BenchApp app(argc, argv);
    if (kind == StartupKind::BareDialog) {
        QDialog dialog;
        dialog.resize(243, 111);
        app.setAfterEvent([&](QObject* receiver, QEvent::Type type) {
            if (receiver == &dialog && type == QEvent::Show)
                reportShown();
        });
        dialog.show();
        return app.exec();
    }
    QStringList arguments = QCoreApplication::arguments().mid(1);
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTranslator);
    setApplicationTitle(QStringLiteral("Пост охраны"));
    setMessagePresenter([](const QString&, const QString& text) {
        std::fprintf(stderr, "startup: %s\n", text.toLocal8Bit().constData());
        _exit(3);
    });
    std::unique_ptr<Database> db =
        Database::open(DatabaseConfig::load(DatabaseConfig::defaultIniPath()));
    Views views(*db);
    const std::unique_ptr<SettingsStore> userStore = openUserStore();
    TFormEvent window(views, *userStore, arguments);
    TPasswordDlg login(views.user, *userStore);
    window.setLoginDialog(&login);
    app.setAfterEvent([&](QObject* receiver, QEvent::Type type) {
        if (kind == StartupKind::LoginDialog && receiver == &login && type == QEvent::Show)
            reportShown();
        if (kind == StartupKind::Admitted && window.activationMark() == 1)
            reportShown();
    });
    window.show();
    return app.exec();
}

int timeClockSection(const Settings& s) {
    QTemporaryDir dir;
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        throw AppError(QStringLiteral("cannot listen on loopback"));
    // The server's side: every request is answered at once, refused, so the window stays.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* peer = server.nextPendingConnection()) {
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] {
                const QByteArray request = peer->readAll();
                const qsizetype at = request.lastIndexOf(' ');
                if (request.endsWith('#') && at > 0)
                    peer->write("!Passw!No" + request.mid(at + 1));
            });
            QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
        }
    });

    TFormOtm window({}, dir.filePath(QStringLiteral("client.ini")));
    window.ComboEdit1->setEditText(QStringLiteral("127.0.0.1"));
    window.RxSpinEdit2->setValue(server.serverPort());
    const int runs = s.quick ? 30 : s.clockRequests;
    Stats registration;
    for (int i = 0; i < runs; ++i) {
        QEventLoop loop;
        qint64 doneNs = 0;
        setMessagePresenter([&](const QString&, const QString&) {
            doneNs = nowNs();
            loop.quit();
        });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        window.Edit1->setText(QStringLiteral("4711"));
        const qint64 t0 = nowNs();
        window.registerEvent();
        loop.exec();
        if (!doneNs)
            throw AppError(QStringLiteral("the time clock got no reply"));
        registration.add(double(doneNs - t0) / 1000.0);
    }
    setMessagePresenter({});

    // The floor: a plain connection, the same request and reply.
    Stats plain;
    const QByteArray request = *proto::buildClockRequest(5, 0, "4711");
    for (int i = 0; i < runs; ++i) {
        QEventLoop loop;
        qint64 doneNs = 0;
        QByteArray reply;
        QTcpSocket socket;
        QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] { socket.write(request); });
        QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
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
        socket.abort();
        plain.add(double(doneNs - t0) / 1000.0);
    }
    emitRow({QStringLiteral("time clock: OK pressed → reply shown (connect, request, reply, on "
                            "loopback; %1 registrations)")
                 .arg(runs),
             QStringLiteral("median %1, p99 %2")
                 .arg(ms(registration.median(), 3), ms(registration.p99(), 3)),
             QStringLiteral("plain socket, same exchange %1").arg(ms(plain.median(), 3)),
             times(registration.median() / plain.median()),
             {}});
    return 0;
}

} // namespace bench
