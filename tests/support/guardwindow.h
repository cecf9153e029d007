// The guard post's real window on the small installation of guardsite.h, admitted with the
// guard's password, with a test server on loopback and every error box caught.
#pragma once

#include "Event.h"
#include "LoginA.h"
#include "apperror.h"
#include "database.h"
#include "guardsite.h"
#include "serverlink.h"
#include "views.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace guardsite {

class GuardWindow {
public:
    // The site with Иванов and Петров and their photos; the window is made by open().
    GuardWindow() {
        setErrorPresenter([this](const QString&, const QString& t) { errors << t; });
        setMessagePresenter([](const QString&, const QString&) {});
        setQuestionPresenter([](const QString&, const QString&) { return true; });
        dir = std::make_unique<Folder>();
        server = std::make_unique<QTcpServer>();
        if (!server->listen(QHostAddress::LocalHost, 0))
            qFatal("cannot listen on loopback");
        fixture = std::make_unique<FixtureDb>(dir->filePath("mirtal.sqlite"));
        addSite(*fixture, server->serverPort());
        fixture->addPerson(person(IvanovCard, "Иванов", {}, {}, "ivanov.jpg"));
        fixture->addPerson(person(PetrovCard, "Петров", {}, {}, "petrov.jpg"));
        writeJpeg("FOTO/ivanov.jpg", Qt::red, QSize(640, 480));
        writeJpeg("FOTO/petrov.jpg", Qt::blue, QSize(640, 480));
        store = openUserStore();
    }
    ~GuardWindow() {
        destroyWindow();
        fixture.reset();
        server.reset();
        store.reset();
        dir.reset();
        setErrorPresenter({});
        setMessagePresenter({});
        setQuestionPresenter({});
    }

    // Opens the window, lets the guard in and waits for the link; returns the server's side.
    QTcpSocket* open() {
        create(sqliteConfig(), {"all", GuardPassword});
        window->setScreenInfo({1280, 1024, 96});
        window->show();
        if (!QTest::qWaitFor([this] { return window->activationMark() == 1; }, 5000) ||
            !QTest::qWaitFor([this] { return server->hasPendingConnections(); }, 5000))
            return nullptr;
        QTcpSocket* peer = server->nextPendingConnection();
        if (!QTest::qWaitFor([this] { return window->link().isConnected(); }, 5000))
            return nullptr;
        return peer;
    }

    DatabaseConfig sqliteConfig() const {
        DatabaseConfig config;
        config.driver = "sqlite";
        config.name = fixture->file();
        return config;
    }
    // Opens the database (AppError when it cannot) and makes the window, which runs its
    // creation handler, and the login dialog after it; nothing is shown.
    void create(const DatabaseConfig& config, const QStringList& arguments) {
        db = Database::open(config);
        views = std::make_unique<Views>(*db);
        window = std::make_unique<TFormEvent>(*views, *store, arguments);
        login = std::make_unique<TPasswordDlg>(views->user, *store);
        window->setLoginDialog(login.get());
    }
    // Ends the window and the database without the closing question; create() may follow.
    void destroyWindow() {
        if (window)
            window->setEnabled(false); // so closing arms nothing
        // A box still waiting goes to this presenter, not to a real modal box.
        QCoreApplication::processEvents();
        login.reset();
        window.reset();
        views.reset();
        db.reset();
    }

    CardholderPanel& panel() { return window->panel(); }
    const QByteArray& shown() const { return window->currentRecord().bytes(); }

    std::unique_ptr<Folder> dir;
    std::unique_ptr<FixtureDb> fixture;
    std::unique_ptr<QTcpServer> server;
    std::unique_ptr<Database> db;
    std::unique_ptr<Views> views;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<TFormEvent> window;
    std::unique_ptr<TPasswordDlg> login;
    QStringList errors;
};

} // namespace guardsite
