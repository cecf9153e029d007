// bench_floor: the least showing a person needs, in a program of its own that shares nothing
// with the guard post but the machine: one line read from a plain socket, one row looked up
// through sqlite3's C API, one libjpeg decode at the box's size, one paint of the photo and the
// name in a plain widget, until the X server holds its pixels. A slow lookup, decoder or paint
// in the guard post then shows in its ratio to this floor, where a floor built of the guard
// post's own parts would slow down with it.
//
//   bench_floor PORT DATABASE PHOTO_FOLDER WIDTH HEIGHT X Y
//
// Connects to 127.0.0.1:PORT (the bench's writer) and says "READY". On standard input,
// "MODE 1" makes the next record's photo be decoded afresh, "MODE 0" lets it come from what
// this program decoded before; each is answered "ARMED". Each record read is answered
// "SAMPLE <arrived> <looked up> <decoded> <painted> <shown>", monotonic nanoseconds, and 1 when
// the card's holder and photo were found (0 when not).
#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>

#include <arpa/inet.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <jpeglib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

long long nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void onJpegError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// The photo scaled down to fit the box, never enlarged.
QSize fitted(QSize photo, QSize box) {
    if (photo.width() <= box.width() && photo.height() <= box.height())
        return photo;
    return photo.scaled(box, Qt::KeepAspectRatio);
}

// Decodes at the smallest of libjpeg's fast scales (1/8, 2/8, 4/8, 8/8) that still covers the
// size the photo is shown at, straight into the picture's pixel format.
bool decodeJpeg(FILE* file, QSize box, QImage* out) {
    jpeg_decompress_struct cinfo;
    JpegError error;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onJpegError;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGRX;
    const QSize shown = fitted(QSize(int(cinfo.image_width), int(cinfo.image_height)), box);
    cinfo.scale_denom = 8;
    for (unsigned m = 1; m <= 8; m *= 2) {
        cinfo.scale_num = m;
        jpeg_calc_output_dimensions(&cinfo);
        if (cinfo.output_width >= unsigned(shown.width()) &&
            cinfo.output_height >= unsigned(shown.height()))
            break;
    }
    jpeg_start_decompress(&cinfo);
    *out = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB32);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (out->size() != shown)
        *out = out->scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return true;
}

class Box : public QWidget {
public:
    explicit Box(QSize photo) : photo_(photo) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setWindowTitle(QStringLiteral("bare floor"));
        resize(photo.width(), photo.height() + 40);
    }
    void present(const QImage& image, const QString& name) {
        image_ = image;
        name_ = name;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        p.drawImage(
            QPoint((photo_.width() - image_.width()) / 2, (photo_.height() - image_.height()) / 2),
            image_);
        p.setPen(Qt::white);
        p.drawText(QRect(0, photo_.height(), width(), 40), Qt::AlignCenter, name_);
    }

private:
    QSize photo_;
    QImage image_;
    QString name_;
};

// Sees the end of the box's repaints: the image has been put to the X server by then.
class App : public QApplication {
public:
    using QApplication::QApplication;
    QWidget* watched = nullptr;
    std::function<void()> afterRepaint;
    bool notify(QObject* receiver, QEvent* event) override {
        const bool repaint = event->type() == QEvent::UpdateRequest && watched &&
                             (receiver == watched || receiver == watched->windowHandle());
        const bool handled = QApplication::notify(receiver, event);
        if (repaint && afterRepaint)
            afterRepaint();
        return handled;
    }
};

void xRoundTrip() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t* c = x11 ? x11->connection() : nullptr)
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: bench_floor PORT DATABASE PHOTO_FOLDER W H X Y\n");
        return 2;
    }
    App app(argc, argv);
    const QSize box(std::atoi(argv[4]), std::atoi(argv[5]));
    const std::string photos = argv[3];

    sqlite3* db = nullptr;
    sqlite3_stmt* lookup = nullptr;
    if (sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db,
                           "SELECT Foto, Name1, Name2 FROM Ankets WHERE Card=?1 AND NOT Deleted",
                           -1, &lookup, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "bench_floor: %s\n", sqlite3_errmsg(db));
        return 1;
    }

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(std::atoi(argv[1])));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("bench_floor");
        return 1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    Box view(box);
    view.move(std::atoi(argv[6]), std::atoi(argv[7]));
    view.show();
    app.watched = &view;

    bool fresh = true;
    QHash<QString, QImage> decoded;
    QStringList order; // of `decoded`, the least recently shown first
    std::string line;
    long long arrived = 0, looked = 0, decodedAt = 0;
    bool waiting = false;
    bool shown = false;
    app.afterRepaint = [&] {
        if (!waiting)
            return;
        xRoundTrip();
        const long long painted = nowNs();
        waiting = false;
        std::printf("SAMPLE %lld %lld %lld %lld %d\n", arrived, looked, decodedAt, painted,
                    int(shown));
        std::fflush(stdout);
    };

    QSocketNotifier reads(fd, QSocketNotifier::Read);
    QObject::connect(&reads, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n == 0) {
                app.quit();
                return;
            }
            if (n < 0)
                break;
            if (line.empty())
                arrived = nowNs();
            line.append(buffer, size_t(n));
        }
        const size_t end = line.find('#');
        if (end == std::string::npos)
            return;
        const std::string record = line.substr(0, end);
        line.erase(0, end + 1);
        if (record.size() < 21)
            return;
        const std::string card = record.substr(9, 12);
        sqlite3_bind_text(lookup, 1, card.data(), int(card.size()), SQLITE_TRANSIENT);
        QString foto, name;
        if (sqlite3_step(lookup) == SQLITE_ROW) {
            foto = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(lookup, 0)));
            name =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(lookup, 1))) +
                u' ' +
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(lookup, 2)));
        }
        sqlite3_reset(lookup);
        looked = nowNs();
        QImage image = decoded.value(foto);
        if (!image.isNull())
            order.removeOne(foto);
        if (fresh || image.isNull()) {
            image = QImage();
            if (FILE* f = std::fopen((photos + '/' + foto.toStdString()).c_str(), "rb")) {
                decodeJpeg(f, box, &image);
                std::fclose(f);
            }
            decoded.insert(foto, image);
        }
        // What a returning person needs is held, the least recently shown let go.
        order.append(foto);
        while (order.size() > 64)
            decoded.remove(order.takeFirst());
        decodedAt = nowNs();
        shown = !name.isEmpty() && !image.isNull();
        waiting = true;
        view.present(image, name);
    });

    QSocketNotifier commands(0, QSocketNotifier::Read);
    std::string input;
    QObject::connect(&commands, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        input.append(buffer, size_t(n));
        for (size_t end; (end = input.find('\n')) != std::string::npos;) {
            const std::string command = input.substr(0, end);
            input.erase(0, end + 1);
            if (command.rfind("MODE ", 0) == 0) {
                fresh = command[5] == '1';
                say("ARMED\n");
            }
        }
    });
    say("READY\n");
    const int code = app.exec();
    sqlite3_finalize(lookup);
    sqlite3_close(db);
    ::close(fd);
    return code;
}
