#include "apperror.h"
#include "photoloader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <functional>
#include <unistd.h>
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace {

enum class Kind { Rgb, Gray, CmykAdobe, Progressive, EveryBitAScan };

// A photo encoded in the test: the top half in `top`, the bottom half in `bottom`.
QByteArray makeJpeg(int width, int height, Kind kind = Kind::Rgb, QRgb top = qRgb(200, 40, 30),
                    QRgb bottom = qRgb(30, 60, 200)) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    int channels = 3;
    if (kind == Kind::Gray) {
        channels = 1;
        cinfo.in_color_space = JCS_GRAYSCALE;
    } else if (kind == Kind::EveryBitAScan) {
        channels = 1;
        cinfo.in_color_space = JCS_GRAYSCALE;
    } else if (kind == Kind::CmykAdobe) {
        channels = 4;
        cinfo.in_color_space = JCS_CMYK;
    } else {
        cinfo.in_color_space = JCS_RGB;
    }
    cinfo.input_components = channels;
    jpeg_set_defaults(&cinfo);
    if (kind == Kind::CmykAdobe)
        jpeg_set_colorspace(&cinfo, JCS_YCCK); // writes the Adobe marker
    jpeg_set_quality(&cinfo, 95, TRUE);
    if (kind == Kind::Progressive)
        jpeg_simple_progression(&cinfo);
    // A valid but absurd progression: every coefficient of every block, one bit per scan.
    std::vector<jpeg_scan_info> scans;
    if (kind == Kind::EveryBitAScan) {
        constexpr int bits = 10;
        for (int k = 0; k < 64; ++k)
            for (int al = bits; al >= 0; --al)
                scans.push_back({1, {0, 0, 0, 0}, k, k, al == bits ? 0 : al + 1, al});
        cinfo.scan_info = scans.data();
        cinfo.num_scans = int(scans.size());
    }
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(size_t(width) * channels);
    while (cinfo.next_scanline < cinfo.image_height) {
        const QRgb c = cinfo.next_scanline < cinfo.image_height / 2 ? top : bottom;
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &row[size_t(x) * channels];
            if (channels == 1) {
                p[0] = uchar(qGray(c));
            } else if (kind == Kind::CmykAdobe) {
                // Adobe's inverted CMYK: stored values are 255 - ink, no black ink.
                p[0] = uchar(qRed(c));
                p[1] = uchar(qGreen(c));
                p[2] = uchar(qBlue(c));
                p[3] = 255;
            } else {
                p[0] = uchar(qRed(c));
                p[1] = uchar(qGreen(c));
                p[2] = uchar(qBlue(c));
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(outSize));
    free(out);
    return bytes;
}

// The same photo with the frame header claiming other dimensions.
QByteArray withDeclaredSize(QByteArray jpeg, int width, int height) {
    const int sof = jpeg.indexOf("\xFF\xC0");
    Q_ASSERT(sof > 0);
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

bool near(QRgb a, QRgb b, int tolerance = 8) {
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

QString errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const AppError& e) {
        return e.text();
    }
    return QString();
}

} // namespace

class TestPhotoLoader : public QObject {
    Q_OBJECT
private slots:
    void init();

    void decodesAtBoxScale_data();
    void decodesAtBoxScale();
    void colours_data();
    void colours();
    void decoderErrors_data();
    void decoderErrors();
    void declaredSizeLimits_data();
    void declaredSizeLimits();
    void truncatedPhotoShowsGreyRest();
    void endlessProgressionRefused();

    void cannotOpen_data();
    void cannotOpen();
    void secondLoadHitsCache();
    void cachedDecodeServesSmallerBox();
    void fullScaleDecodeServesAnyBox();
    void changedFileDecodesAgain();
    void fileReplacedByBadFileIsAnError();
    void leastRecentlyUsedIsEvicted();

private:
    QString writeFile(const QString& name, const QByteArray& bytes);
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestPhotoLoader::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

QString TestPhotoLoader::writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = dir_->filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write fixture");
    f.write(bytes);
    return path;
}

void TestPhotoLoader::decodesAtBoxScale_data() {
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QSize>("decoded");
    QTest::newRow("quarter") << QSize(640, 480) << int(Kind::Rgb) << QSize(160, 120)
                             << QSize(160, 120);
    QTest::newRow("one pixel more than 1/4 needs 1/2")
        << QSize(640, 480) << int(Kind::Rgb) << QSize(164, 123) << QSize(320, 240);
    QTest::newRow("the shown size decides, not the box's other side")
        << QSize(640, 480) << int(Kind::Rgb) << QSize(161, 120) << QSize(160, 120);
    QTest::newRow("eighth") << QSize(640, 480) << int(Kind::Rgb) << QSize(80, 60) << QSize(80, 60);
    QTest::newRow("never below 1/8")
        << QSize(640, 480) << int(Kind::Rgb) << QSize(10, 10) << QSize(80, 60);
    QTest::newRow("no box: full") << QSize(640, 480) << int(Kind::Rgb) << QSize()
                                  << QSize(640, 480);
    QTest::newRow("never upscaled")
        << QSize(640, 480) << int(Kind::Rgb) << QSize(2000, 2000) << QSize(640, 480);
    QTest::newRow("portrait in a landscape box")
        << QSize(480, 640) << int(Kind::Rgb) << QSize(160, 120) << QSize(120, 160);
    QTest::newRow("landscape in a tall box")
        << QSize(640, 480) << int(Kind::Rgb) << QSize(382, 546) << QSize(640, 480);
    QTest::newRow("grayscale") << QSize(640, 480) << int(Kind::Gray) << QSize(320, 240)
                               << QSize(320, 240);
    QTest::newRow("progressive") << QSize(640, 480) << int(Kind::Progressive) << QSize(160, 120)
                                 << QSize(160, 120);
    QTest::newRow("odd size rounds up")
        << QSize(333, 251) << int(Kind::Rgb) << QSize(40, 30) << QSize(42, 32);
}

void TestPhotoLoader::decodesAtBoxScale() {
    QFETCH(QSize, photo);
    QFETCH(int, kind);
    QFETCH(QSize, box);
    QFETCH(QSize, decoded);
    QSize full;
    const QImage image =
        decodeJpeg(makeJpeg(photo.width(), photo.height(), Kind(kind)), box, &full);
    QCOMPARE(image.size(), decoded);
    QCOMPARE(image.format(), QImage::Format_RGB32);
    QCOMPARE(full, photo);
}

void TestPhotoLoader::colours_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QRgb>("top");
    QTest::addColumn<QRgb>("bottom");
    QTest::newRow("rgb") << int(Kind::Rgb) << qRgb(200, 40, 30) << qRgb(30, 60, 200);
    QTest::newRow("gray") << int(Kind::Gray) << qRgb(90, 90, 90) << qRgb(220, 220, 220);
    QTest::newRow("cmyk adobe") << int(Kind::CmykAdobe) << qRgb(255, 0, 0) << qRgb(0, 0, 255);
    QTest::newRow("progressive") << int(Kind::Progressive) << qRgb(10, 200, 10)
                                 << qRgb(250, 250, 0);
}

void TestPhotoLoader::colours() {
    QFETCH(int, kind);
    QFETCH(QRgb, top);
    QFETCH(QRgb, bottom);
    for (const QSize box : {QSize(), QSize(40, 30)}) {
        const QImage image = decodeJpeg(makeJpeg(320, 240, Kind(kind), top, bottom), box);
        const int w = image.width(), h = image.height();
        QVERIFY2(near(image.pixel(w / 2, h / 4), top),
                 qPrintable(QString::number(image.pixel(w / 2, h / 4), 16)));
        QVERIFY(near(image.pixel(w / 2, 3 * h / 4), bottom));
        QCOMPARE(qAlpha(image.pixel(0, 0)), 255);
    }
}

void TestPhotoLoader::decoderErrors_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::newRow("not a JPEG") << QByteArray("GIF89a\x01\x00\x01\x00") << "JPEG error #52";
    QTest::newRow("PNG signature") << QByteArray("\x89PNG\r\n\x1a\n") << "JPEG error #52";
    QTest::newRow("one byte") << QByteArray("\xFF") << "JPEG error #52";
    QTest::newRow("zero bytes") << QByteArray() << "JPEG error #42";
    QTest::newRow("start marker only") << QByteArray("\xFF\xD8") << "JPEG error #51";
    QTest::newRow("cut in the tables") << makeJpeg(64, 64).left(40) << "JPEG error #51";
}

void TestPhotoLoader::decoderErrors() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QCOMPARE(errorOf([&] { decodeJpeg(bytes, QSize(160, 120)); }), error);
    QCOMPARE(errorOf([&] { decodeJpeg(bytes); }), error);
}

void TestPhotoLoader::declaredSizeLimits_data() {
    QTest::addColumn<QSize>("declared");
    QTest::addColumn<QString>("error");
    QTest::newRow("60000 square") << QSize(60000, 60000)
                                  << "JPEG image too large: 60000 x 60000 pixels";
    QTest::newRow("side over 30000")
        << QSize(30001, 16) << "JPEG image too large: 30001 x 16 pixels";
    QTest::newRow("over 100 megapixels")
        << QSize(12000, 9000) << "JPEG image too large: 12000 x 9000 pixels";
    QTest::newRow("100 megapixels is still a photo") << QSize(10000, 10000) << QString();
}

void TestPhotoLoader::declaredSizeLimits() {
    QFETCH(QSize, declared);
    QFETCH(QString, error);
    // The scan data is that of a small photo: whatever the header claims, the file is small.
    const QByteArray bytes =
        withDeclaredSize(makeJpeg(64, 64), declared.width(), declared.height());
    QImage image;
    QCOMPARE(errorOf([&] { image = decodeJpeg(bytes, QSize(160, 120)); }), error);
    if (error.isEmpty())
        QCOMPARE(image.size(), QSize(1250, 1250));
}

void TestPhotoLoader::truncatedPhotoShowsGreyRest() {
    const QByteArray whole = makeJpeg(640, 480);
    const QImage image = decodeJpeg(whole.left(whole.size() / 3), QSize(320, 240));
    QCOMPARE(image.size(), QSize(320, 240));
    QVERIFY(near(image.pixel(160, 10), qRgb(200, 40, 30)));
    QVERIFY(near(image.pixel(160, 230), qRgb(128, 128, 128), 2));
}

void TestPhotoLoader::endlessProgressionRefused() {
    const QByteArray bytes = makeJpeg(16, 16, Kind::EveryBitAScan);
    QCOMPARE(errorOf([&] { decodeJpeg(bytes, QSize(16, 16)); }),
             QString("JPEG image has more than 500 scans"));
}

void TestPhotoLoader::cannotOpen_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("missing") << "nobody.jpg";
    QTest::newRow("folder") << "folder.jpg";
    QTest::newRow("unreadable") << "locked.jpg";
}

void TestPhotoLoader::cannotOpen() {
    QFETCH(QString, name);
    const QString path = dir_->filePath(name);
    if (name == "folder.jpg")
        QVERIFY(QDir().mkdir(path));
    if (name == "locked.jpg") {
        if (geteuid() == 0)
            QSKIP("root reads any file");
        writeFile(name, makeJpeg(32, 32));
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    }
    PhotoLoader loader;
    const QString error = errorOf([&] { loader.load(path, QSize(100, 100)); });
    // The platform's reason follows, in the user's language.
    const QString named = QString("Cannot open file \"%1\". ").arg(QDir::toNativeSeparators(path));
    QVERIFY2(error.startsWith(named) && error.size() > named.size(), qPrintable(error));
    QCOMPARE(loader.decodeCount(), 0);
}

void TestPhotoLoader::secondLoadHitsCache() {
    const QString path = writeFile("a.jpg", makeJpeg(640, 480));
    PhotoLoader loader;
    const QImage first = loader.load(path, QSize(160, 120));
    const QImage second = loader.load(dir_->path() + "/./a.jpg", QSize(160, 120));
    QCOMPARE(loader.decodeCount(), 1);
    QCOMPARE(loader.cacheHits(), 1);
    QCOMPARE(second, first);
}

void TestPhotoLoader::cachedDecodeServesSmallerBox() {
    const QString path = writeFile("a.jpg", makeJpeg(640, 480));
    PhotoLoader loader;
    QCOMPARE(loader.load(path, QSize(320, 240)).size(), QSize(320, 240));
    QCOMPARE(loader.load(path, QSize(100, 75)).size(), QSize(320, 240));
    QCOMPARE(loader.decodeCount(), 1);
    // Wider but lower: the photo is shown smaller there, so the decode on hand serves.
    QCOMPARE(loader.load(path, QSize(400, 100)).size(), QSize(320, 240));
    QCOMPARE(loader.decodeCount(), 1);
    // Larger: decoded once more, for both boxes.
    QCOMPARE(loader.load(path, QSize(480, 300)).size(), QSize(640, 480));
    QCOMPARE(loader.load(path, QSize(320, 240)).size(), QSize(640, 480));
    QCOMPARE(loader.decodeCount(), 2);
    // That decode was at full scale, so it serves the full size as well.
    QCOMPARE(loader.load(path, QSize()).size(), QSize(640, 480));
    QCOMPARE(loader.decodeCount(), 2);
}

void TestPhotoLoader::fullScaleDecodeServesAnyBox() {
    const QString path = writeFile("small.jpg", makeJpeg(100, 80));
    PhotoLoader loader;
    loader.load(path, QSize(400, 400));
    QCOMPARE(loader.load(path, QSize(800, 800)).size(), QSize(100, 80));
    QCOMPARE(loader.load(path, QSize()).size(), QSize(100, 80));
    QCOMPARE(loader.decodeCount(), 1);
}

void TestPhotoLoader::changedFileDecodesAgain() {
    const QString path = writeFile("a.jpg", makeJpeg(640, 480));
    PhotoLoader loader;
    QCOMPARE(loader.load(path, QSize()).size(), QSize(640, 480));
    // Another person's photo under the same name, same size on disk is not assumed.
    writeFile("a.jpg", makeJpeg(320, 200));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(
        f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    f.close();
    QCOMPARE(loader.load(path, QSize()).size(), QSize(320, 200));
    QCOMPARE(loader.decodeCount(), 2);
    QCOMPARE(loader.cacheHits(), 0);
}

void TestPhotoLoader::fileReplacedByBadFileIsAnError() {
    const QString path = writeFile("a.jpg", makeJpeg(64, 64));
    PhotoLoader loader;
    loader.load(path, QSize());
    writeFile("a.jpg", "not a photo");
    QCOMPARE(errorOf([&] { loader.load(path, QSize()); }), QString("JPEG error #52"));
    QVERIFY(QFile::remove(path));
    QVERIFY(errorOf([&] { loader.load(path, QSize()); }).startsWith("Cannot open file"));
}

void TestPhotoLoader::leastRecentlyUsedIsEvicted() {
    const QByteArray photo = makeJpeg(64, 64);
    const QString a = writeFile("a.jpg", photo), b = writeFile("b.jpg", photo),
                  c = writeFile("c.jpg", photo);
    PhotoLoader loader(2);
    loader.load(a, QSize());
    loader.load(b, QSize());
    loader.load(a, QSize()); // a is now the most recent
    loader.load(c, QSize()); // evicts b
    QCOMPARE(loader.decodeCount(), 3);
    loader.load(a, QSize());
    loader.load(c, QSize());
    QCOMPARE(loader.decodeCount(), 3);
    loader.load(b, QSize());
    QCOMPARE(loader.decodeCount(), 4);
    loader.clear();
    loader.load(c, QSize());
    QCOMPARE(loader.decodeCount(), 5);
}

QTEST_GUILESS_MAIN(TestPhotoLoader)
#include "test_photoloader.moc"
