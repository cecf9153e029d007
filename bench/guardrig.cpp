#include "guardrig.h"

#include "Event.h"
#include "LoginA.h"
#include "apperror.h"
#include "benchapp.h"
#include "database.h"
#include "install.h"
#include "serverlink.h"
#include "settingsstore.h"
#include "views.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>

namespace bench {

GuardRig::GuardRig(const Installation& inst) {
    // The guard post takes its photo folder ("FOTO\") relative to the current directory.
    QDir::setCurrent(inst.folder);
    if (!server_.listen(QHostAddress::LocalHost, 0))
        throw AppError(QStringLiteral("cannot listen on loopback"));
    setServerPort(inst, server_.serverPort());

    DatabaseConfig config;
    config.name = inst.database;
    db_ = Database::open(config);
    views_ = std::make_unique<Views>(*db_);
    store_ = openUserStore();
    window_ = std::make_unique<TFormEvent>(*views_, *store_, QStringList{"all", inst.guardPass});
    login_ = std::make_unique<TPasswordDlg>(views_->user, *store_);
    window_->setLoginDialog(login_.get());
    // Counts what the window has handled; the window itself does the work.
    window_->link().setRecordHandler([this](const proto::EventRecord& r) {
        window_->handleEventRecord(r);
        ++handled_;
        lastHandledNs_ = nowNs();
    });
    window_->show();
    if (!waitFor([this] { return window_->activationMark() == 1; }, 30000))
        throw AppError(QStringLiteral("the guard was not admitted"));
    if (!waitFor(
            [this] { return server_.hasPendingConnections() && window_->link().isConnected(); },
            10000))
        throw AppError(QStringLiteral("the guard post did not connect"));
    peer_ = server_.nextPendingConnection();
    peer_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

GuardRig::~GuardRig() {
    app().setAfterEvent({});
    if (window_)
        window_->setEnabled(false);
    login_.reset();
    window_.reset();
    views_.reset();
    db_.reset();
}

void GuardRig::send(const QByteArray& bytes) {
    peer_->write(bytes);
    peer_->flush();
}

bool GuardRig::waitFor(const std::function<bool()>& done, int timeoutMs) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    // Conditions that no event of interest announces are looked at now and then as well.
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start();
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

qint64 GuardRig::waitHandledAndPainted(qint64 count, int timeoutMs) {
    qint64 paintedNs = 0;
    QEventLoop loop;
    QWidget* top = window_.get();
    app().setAfterEvent([&](QObject* receiver, QEvent::Type type) {
        if (paintedNs || handled_ < count || type != QEvent::UpdateRequest)
            return;
        if (receiver == top || receiver == static_cast<QObject*>(top->windowHandle())) {
            paintedNs = nowNs();
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    app().setAfterEvent({});
    return paintedNs;
}

} // namespace bench
