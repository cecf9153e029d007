#include "bench/guardrig.h"

#include "bench/benchapp.h"
#include "bench/install.h"
#include "bench/xdisplay.h"
#include "common/apperror.h"
#include "common/link/serverlink.h"
#include "common/settingsstore.h"
#include "common/widgets/windowedprogram.h"
#include "guardpost/panel/cardholderpanel.h"
#include "guardpost/photo/photoloader.h"
#include "guardpost/strip/recentevents.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstring>

namespace bench {

namespace {

// An update request may be delivered to the widget or to the native window behind it, so either
// counts. The window handle is null until the native window has been created.
bool isTopLevelOf(QObject* receiver, QWidget* top) {
    return receiver == top || (top->windowHandle() && receiver == top->windowHandle());
}

} // namespace

Feeder::Feeder() {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A read may end in the middle of a line, so the text gathers in output_ and only whole lines
    // are taken off its front; the rest waits for the next read.
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, &process_, [this] {
        output_ += process_.readAllStandardOutput();
        for (qsizetype end; (end = output_.indexOf('\n')) >= 0;) {
            const QByteArray line = output_.left(end);
            output_.remove(0, end + 1);
            if (line.startsWith("PORT "))
                port_ = quint16(line.mid(5).toUInt());
            else if (line.startsWith("SENT "))
                stamps_ << line.mid(5).toLongLong();
            else if (line.startsWith("FAILED "))
                stamps_ << 0;
        }
    });
    // The writer is this same executable, started again with another argument.
    process_.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--feeder")});
    QElapsedTimer timer;
    timer.start();
    // No event loop runs yet, but waitForReadyRead() emits the signal that the handler above is
    // connected to, and that sets port_. The wait ends with the port, after about 10 seconds, or
    // as soon as the process is gone.
    while (!port_ && timer.elapsed() < 10000 && process_.state() != QProcess::NotRunning)
        process_.waitForReadyRead(100);
    if (!port_)
        throw AppError(QStringLiteral("the writer process did not start"));
}

Feeder::~Feeder() {
    // The end of its standard input is what makes the writer leave its loop and return. It is
    // killed only if it has not ended within 5 seconds.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000))
        process_.kill();
    process_.waitForFinished(5000);
}

// The number returned is the write's index in stamps_. That holds because the writer answers
// commands in the order it reads them, and a failed write gets an entry too, a 0.
int Feeder::send(int connection, const QByteArray& bytes) {
    process_.write("SEND " + QByteArray::number(connection) + ' ' + bytes.toHex() + '\n');
    // Out of this process at once, not when the event loop gets round to it.
    process_.waitForBytesWritten(5000);
    return writes_++;
}

qint64 Feeder::sentAt(int write) {
    QElapsedTimer timer;
    timer.start();
    while (stamps_.size() <= write && timer.elapsed() < 10000)
        process_.waitForReadyRead(100);
    // value() gives 0 for an index not there yet, so a report that never came and a write reported
    // as failed end in the same exception.
    const qint64 at = stamps_.value(write);
    if (!at)
        throw AppError(QStringLiteral("the writer did not write %1").arg(write));
    return at;
}

GuardRig::GuardRig(const Installation& inst, bool recentEvents) {
    // As guardpost/main.cpp starts: Qt's Russian texts, the boxes' caption, the message boxes.
    startWindowedProgram(app(), QStringLiteral("Пост охраны"));
    // The guard post takes its photo folder ("FOTO\") relative to the current directory.
    QDir::setCurrent(inst.folder);
    setServerPort(inst, feeder_.port());

    DatabaseConfig config;
    config.name = inst.database;
    store_ = openUserStore();
    post_.assemble(config, *store_, {QStringLiteral("all"), inst.guardPass},
                   QDir(inst.folder).filePath(QStringLiteral("postview.ini")));
    TFormEvent* window = post_.window.get();
    // Counts what the window has handled; the window itself does the work.
    window->link().setRecordHandler([this, window](const proto::EventRecord& r) {
        window->handleEventRecord(r);
        ++handled_;
        lastHandledNs_ = nowNs();
    });
    // Every finished repaint of a top-level widget: its pixels are on the X server once the
    // server has answered a request sent after them.
    app().setAfterEvent([this, window](QObject* receiver, QEvent::Type type) {
        if (type != QEvent::UpdateRequest)
            return;
        if (isTopLevelOf(receiver, window)) {
            xRoundTrip();
            lastPaintNs_ = nowNs();
            paintLog.push_back(lastPaintNs_);
            // A person is shown once the photo is: a paint while it is made shows the texts.
            handledAtPaint_ = window->panel().awaitsPhoto() ? -1 : handled_;
            ++paints_;
            if (onWindowPaint)
                onWindowPaint(lastPaintNs_);
        } else if (onOtherPaint) {
            onOtherPaint(receiver);
        }
    });
    window->show();
    if (!waitFor([window] { return window->activationMark() == TFormEvent::Activated; }, 30000))
        throw AppError(QStringLiteral("the guard was not admitted"));
    if (!waitFor([window] { return window->link().isConnected(); }, 10000))
        throw AppError(QStringLiteral("the guard post did not connect"));
    if (recentEvents) {
        // As the guard ticks it: the item under "Настройка"; the panel gives the strip its room.
        window->modes().menus().recentEvents()->setChecked(true);
        if (!waitFor([window] { return window->recentEvents().isVisible(); }, 5000))
            throw AppError(QStringLiteral("the strip of recent events is not shown"));
        idle(100);
    }
}

GuardRig::~GuardRig() {
    // The hook holds pointers to this object and to the window, so it is taken away before the
    // window is torn down.
    app().setAfterEvent({});
    if (post_.window)
        post_.window->setEnabled(false);
    post_.clear();
}

// Tests the condition at once, then about every millisecond in a nested event loop. The last call
// of done() decides the result, so a condition met just as the time runs out still counts. The
// condition must be cheap and free of side effects, since it is called many times.
bool GuardRig::waitFor(const std::function<bool()>& done, int timeoutMs) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start();
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

void GuardRig::idle(int ms) {
    QEventLoop loop;
    // A precise timer, because Qt's default coarse timers may be several percent off and callers
    // use this to keep a pace.
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// `count` is the total since the rig was made, not the number of new records: with 50 handled,
// waiting for one more takes 51. A repaint finished before the call does not count, nor does one
// with the photo pending, which leaves handledAtPaint_ at -1.
qint64 GuardRig::waitHandledAndPainted(qint64 count, int timeoutMs) {
    const qint64 before = paints_;
    // Polled between events: a repaint sets the figures in the hook above, at its end.
    return waitFor([&] { return paints_ > before && handledAtPaint_ >= count; }, timeoutMs)
               ? lastPaintNs_
               : 0;
}

// The least a screen can show of a person: the photo and the name.
class Floor::Box : public QWidget {
public:
    explicit Box(QSize photo) : photo_(photo) {
        // Promises Qt that every pixel is painted here, which saves clearing the background; the
        // black fill in paintEvent() keeps that promise.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setWindowTitle(QStringLiteral("floor"));
        resize(photo.width(), photo.height() + 40);
    }
    // update() only asks for a repaint. The painting happens later, from the event loop, which is
    // why sample() waits for the hook.
    void present(const QImage& image, const QString& name) {
        image_ = image;
        name_ = name;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        // Centres the photo: an image 300 wide in a box of 400 starts at 50.
        const QRect at(
            QPoint((photo_.width() - image_.width()) / 2, (photo_.height() - image_.height()) / 2),
            image_.size());
        p.drawImage(at, image_);
        p.setPen(Qt::white);
        p.drawText(QRect(0, photo_.height(), width(), 40), Qt::AlignCenter, name_);
    }

private:
    QSize photo_;
    QImage image_;
    QString name_;
};

Floor::Floor(GuardRig& rig, const Installation& inst, QSize box) : rig_(rig), size_(box) {
    DatabaseConfig config;
    config.name = inst.database;
    db_ = Database::open(config);
    views_ = std::make_unique<Views>(*db_);
    loader_ = std::make_unique<PhotoLoader>(0);
    box_ = std::make_unique<Box>(box);
    // Beside the window, not over it: the window gets no exposures from the floor.
    const QRect screen = box_->screen()->geometry();
    box_->move(screen.right() - box_->width() - 10, screen.bottom() - box_->height() - 40);
    box_->show();
    // The rig has already waited for the window's connection, so this one is the writer's second,
    // number 1, as sample() assumes.
    socket_.connectToHost(QHostAddress::LocalHost, rig.feeder().port());
    if (!socket_.waitForConnected(5000))
        throw AppError(QStringLiteral("the floor's socket did not connect"));
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    rig.waitFor([this] { return box_->isVisible(); }, 5000);
    rig.idle(100);
}

Floor::~Floor() {
    rig_.onOtherPaint = {};
}

// Runs one record through the bare path and stamps the end of each stage. The handlers below use
// this call's local variables, so both are removed before it returns or throws for want of a
// paint.
Floor::Sample Floor::sample(const QString& card, bool decode) {
    const QByteArray record = eventRecord(101, card, "Ok", 0) + '#';
    qint64 arrived = 0, looked = 0, decodedAt = 0, painted = 0;
    QByteArray bytes;
    const auto c = QObject::connect(&socket_, &QTcpSocket::readyRead, &socket_, [&] {
        // The record may arrive in pieces. The first piece sets the arrival time, and the work
        // starts once the closing '#' is there.
        if (!arrived)
            arrived = nowNs();
        bytes += socket_.readAll();
        const char* hash =
            static_cast<const char*>(std::memchr(bytes.constData(), '#', size_t(bytes.size())));
        if (!hash)
            return;
        View& holder = views_->cardholder;
        holder.close();
        holder.setCard(QString::fromLatin1(bytes.constData() + 9, 12));
        holder.open();
        holder.first();
        const QString foto = holder.asText(QStringLiteral("Foto"));
        const QString name =
            holder.asText(QStringLiteral("Name1")) + u' ' + holder.asText(QStringLiteral("Name2"));
        looked = nowNs();
        QImage image = decoded_.value(foto);
        // A photo not held yet is decoded even when the caller asked for the held one, so the
        // first such sample for a person includes a decode.
        if (decode || image.isNull()) {
            image = loader_->load(rig_.window().panel().photoFile(foto), size_);
            decoded_.insert(foto, image);
        }
        decodedAt = nowNs();
        box_->present(image, name);
    });
    rig_.onOtherPaint = [&](QObject* receiver) {
        // Paints from before present() was called are ignored, and only the first one after it is
        // stamped.
        if (decodedAt && !painted && isTopLevelOf(receiver, box_.get())) {
            xRoundTrip();
            painted = nowNs();
        }
    };
    const int write = rig_.feeder().send(1, record);
    rig_.waitFor([&] { return painted != 0; }, 10000);
    QObject::disconnect(c);
    rig_.onOtherPaint = {};
    if (!painted)
        throw AppError(QStringLiteral("the floor did not paint"));
    const qint64 sent = rig_.feeder().sentAt(write);
    Sample s;
    // The stages follow one another without gaps, so the four parts add up to the total. With
    // stamps 50, 200, 900 and 1100 µs after the write they are 50, 150, 700 and 200, together
    // 1100.
    s.delivery = double(arrived - sent) / 1000.0;
    s.lookup = double(looked - arrived) / 1000.0;
    s.decode = double(decodedAt - looked) / 1000.0;
    s.paint = double(painted - decodedAt) / 1000.0;
    s.total = double(painted - sent) / 1000.0;
    return s;
}

BareFloor::BareFloor(GuardRig& rig, const Installation& inst, QSize box, int connection)
    : rig_(rig), connection_(connection) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Left of the in-process floor, right of the window (the screen is 2000 wide): no window
    // covers another.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const int x = screen.right() - 2 * box.width() - 40;
    const int y = screen.bottom() - box.height() - 80;
    const QString database = inst.twin.isEmpty() ? inst.database : inst.twin;
    process_.start(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_floor"),
                   {QString::number(rig.feeder().port()), database,
                    QDir(inst.folder).filePath(QStringLiteral("FOTO")),
                    QString::number(box.width()), QString::number(box.height()), QString::number(x),
                    QString::number(y)});
    line("READY");
    // Its window mapped and painted once before the first sample.
    rig.idle(200);
}

BareFloor::~BareFloor() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000))
        process_.kill();
    process_.waitForFinished(5000);
}

QByteArray BareFloor::line(const QByteArray& prefix) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const qsizetype end = output_.indexOf('\n');
        if (end >= 0) {
            const QByteArray l = output_.left(end);
            output_.remove(0, end + 1);
            if (l.startsWith(prefix))
                return l;
            continue;
        }
        if (timer.elapsed() > 10000 || process_.state() == QProcess::NotRunning)
            throw AppError(
                QStringLiteral("the bare floor gave no %1").arg(QString::fromLatin1(prefix)));
        process_.waitForReadyRead(100);
        output_ += process_.readAllStandardOutput();
    }
}

Floor::Sample BareFloor::sample(const QString& card, bool decode) {
    process_.write(decode ? "MODE 1\n" : "MODE 0\n");
    process_.waitForBytesWritten(5000);
    line("ARMED");
    const int write = rig_.feeder().send(connection_, eventRecord(101, card, "Ok", 0) + '#');
    const QList<QByteArray> f = line("SAMPLE ").split(' ');
    const qint64 sent = rig_.feeder().sentAt(write);
    if (f.value(5) != "1")
        throw AppError(QStringLiteral("the bare floor found no person or photo for %1").arg(card));
    const qint64 arrived = f.value(1).toLongLong(), looked = f.value(2).toLongLong(),
                 decodedAt = f.value(3).toLongLong(), painted = f.value(4).toLongLong();
    Floor::Sample s;
    s.delivery = double(arrived - sent) / 1000.0;
    s.lookup = double(looked - arrived) / 1000.0;
    s.decode = double(decodedAt - looked) / 1000.0;
    s.paint = double(painted - decodedAt) / 1000.0;
    s.total = double(painted - sent) / 1000.0;
    return s;
}

// All five lists grow together, so the same index means the same sample in each; eventSection()
// relies on that when it subtracts the paint.
void FloorStats::add(const Floor::Sample& s) {
    delivery.add(s.delivery);
    lookup.add(s.lookup);
    decode.add(s.decode);
    paint.add(s.paint);
    total.add(s.total);
}

// Each part is a median of its own, so the parts need not add up to the median of the total
// printed before them.
QString FloorStats::text(bool withDecode) const {
    QString parts = QStringLiteral("delivery %1 + lookup %2")
                        .arg(ms(delivery.median(), 3), ms(lookup.median(), 3));
    if (withDecode)
        parts += QStringLiteral(" + decode %1").arg(ms(decode.median(), 3));
    parts += QStringLiteral(" + paint %1").arg(ms(paint.median(), 3));
    return QStringLiteral("floor median %1, p99 %2 (%3)")
        .arg(ms(total.median()), ms(total.p99()), parts);
}

} // namespace bench
