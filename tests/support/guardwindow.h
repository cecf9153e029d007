// The guard post's real window on the small installation of guardsite.h, admitted with the
// guard's password, with a test server on loopback and every error box caught.
#pragma once

#include "common/apperror.h"
#include "common/link/serverlink.h"
#include "guardpost/guardpost.h"
#include "tests/support/guardsite.h"
#include "tests/support/patience.h"

#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace guardsite {

// The parts (db, views, window, login) are those of the program's own assembly.
class GuardWindow : public GuardPost {
public:
    // The site with Иванов and Петров and their photos of `photoSize`, or with no people when
    // the photo size is empty; the window is made by open() or make().
    explicit GuardWindow(QSize photoSize = QSize(640, 480)) {
        setErrorPresenter([this](const QString&, const QString& t) { errors << t; });
        setMessagePresenter([this](const QString&, const QString& t) { messages << t; });
        setQuestionPresenter([this](const QString&, const QString& t) {
            questions << t;
            return answer;
        });
        dir = std::make_unique<Folder>();
        server = std::make_unique<QTcpServer>();
        if (!server->listen(QHostAddress::LocalHost, 0))
            qFatal("cannot listen on loopback");
        fixture = std::make_unique<FixtureDb>(dir->filePath("mirtal.sqlite"));
        addSite(*fixture, server->serverPort());
        if (!photoSize.isEmpty()) {
            fixture->addPerson(person(IvanovCard, "Иванов", {}, {}, "ivanov.jpg"));
            fixture->addPerson(person(PetrovCard, "Петров", {}, {}, "petrov.jpg"));
            writeJpeg("FOTO/ivanov.jpg", Qt::red, photoSize);
            writeJpeg("FOTO/petrov.jpg", Qt::blue, photoSize);
        }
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
    QTcpSocket* open(const QString& dbOptions = QString()) {
        if (!admit(dbOptions) || !peer())
            return nullptr;
        return window->link().isConnected() ? peer() : nullptr;
    }

    // Makes the window on the site's database with `arguments`; shown, it waits until the
    // guard is let in or refused.
    void make(const QStringList& arguments, bool show = true,
              const QString& dbOptions = QString()) {
        create(sqliteConfig(dbOptions), arguments);
        window->setScreenInfo({1280, 1024, 96});
        if (show) {
            window->show();
            (void)QTest::qWaitFor(
                [this] { return window->activationMark() != TFormEvent::NotActivated; },
                testenv::PatienceMs);
        }
    }

    // Makes and shows the window with the guard's password; whether the guard was let in.
    bool admit(const QString& dbOptions = QString()) {
        make({"all", GuardPassword}, true, dbOptions);
        return window->activationMark() == TFormEvent::Activated;
    }

    DatabaseConfig sqliteConfig(const QString& options = QString()) const {
        DatabaseConfig config;
        config.driver = "sqlite";
        config.name = fixture->file();
        config.options = options;
        return config;
    }

    // The next connection the window makes, or none within the time.
    QTcpSocket* acceptPeer(int timeoutMs = testenv::PatienceMs) {
        if (!QTest::qWaitFor([this] { return server->hasPendingConnections(); }, timeoutMs))
            return nullptr;
        return server->nextPendingConnection();
    }
    // The server's side of the window's link, accepted on first use.
    QTcpSocket* peer() {
        if (!peer_) {
            peer_ = acceptPeer();
            if (peer_)
                (void)QTest::qWaitFor([this] { return window->link().isConnected(); },
                                      testenv::PatienceMs);
        }
        return peer_;
    }
    // Sends whole records and waits until the window has handled every one of them; then the
    // guard looks at them, unless `andLook` is false.
    bool deliver(const QByteArray& records, bool andLook = true) {
        QTcpSocket* s = peer();
        if (!s)
            return false;
        const qint64 expected = window->link().handledCount() + records.count('#');
        s->write(records);
        s->flush();
        if (!QTest::qWaitFor([&] { return window->link().handledCount() >= expected; },
                             testenv::PatienceMs))
            return false;
        if (andLook)
            look();
        return true;
    }
    // A value in the user's store, "<missing>" when there is none.
    QString stored(const QString& section, const QString& key) const {
        return store->value(section, key).value_or(QStringLiteral("<missing>"));
    }
    // Opens the database (AppError when it cannot) and makes the window, which runs its
    // creation handler, and the login dialog after it; nothing is shown.
    void create(const DatabaseConfig& config, const QStringList& arguments) {
        assemble(config, *store, arguments, dir->filePath(QStringLiteral("postview.ini")));
        window->setClock([this] { return clockMs; });
    }
    // The guard takes a second to look at what the panel shows.
    void look(qint64 ms = 1000) { clockMs += ms; }
    // Ends the window and the database without the closing question; create() may follow.
    void destroyWindow() {
        if (window)
            window->setEnabled(false); // so closing arms nothing
        // A box still waiting goes to this presenter, not to a real modal box.
        QCoreApplication::processEvents();
        clear();
        peer_ = nullptr;
    }

    CardholderPanel& panel() { return window->panel(); }
    // The status bar's panel 0 (the connection) or 1 (the guard).
    QString status(int panel) const {
        return window->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(panel))->text();
    }
    // The record on screen; nothing while its photo is still being made.
    QByteArray shown() const {
        return window->panel().awaitsPhoto() ? QByteArray() : window->currentRecord().bytes();
    }

    std::unique_ptr<Folder> dir;
    std::unique_ptr<FixtureDb> fixture;
    std::unique_ptr<QTcpServer> server;
    std::unique_ptr<SettingsStore> store;
    QStringList errors, messages, questions;
    bool answer = true;       // to the closing question
    qint64 clockMs = 1000000; // the window's monotonic clock: it moves only when a test moves it

private:
    QTcpSocket* peer_ = nullptr;
};

} // namespace guardsite
