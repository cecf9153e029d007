#include "common/apperror.h"
#include "guardpost/photo/pathprobe.h"
#include "guardpost/photo/photoloader.h"
#include "guardpost/photo/photoworker.h"
#include "tests/support/accessmode.h"
#include "tests/support/errortext.h"
#include "tests/support/testjpeg.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <functional>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {

using namespace testjpeg;

// Compares the colour channels one by one, since JPEG is lossy and exact values cannot be
// expected. With the default tolerance 200 matches 192 to 208. Alpha is left out, so a test that
// cares about it must check it separately.
bool near(QRgb a, QRgb b, int tolerance = 8) {
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Why a photo file cannot be opened.
enum class Unopenable { Missing, Folder, Unreadable };

} // namespace

// Lets the enum travel through QTest::addColumn and QFETCH. The macro has to stand at global
// scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Unopenable)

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
    void cancelledDecodeGivesUp();
    void probeLooksDirectlyOnlyAtRegularFiles_data();
    void probeLooksDirectlyOnlyAtRegularFiles();
    void workerEndsWithoutWaitingForThePhoto_data();
    void workerEndsWithoutWaitingForThePhoto();
    void costlyDecodeRefusedBeforeTheWork_data();
    void costlyDecodeRefusedBeforeTheWork();

    void cannotOpen_data();
    void cannotOpen();
    void secondLoadHitsCache();
    void cachedDecodeServesSmallerBox();
    void fullScaleDecodeServesAnyBox();
    void changedFileDecodesAgain();
    void fileReplacedByBadFileIsAnError();
    void leastRecentlyUsedIsEvicted();
    void shownAtItsSize_data();
    void shownAtItsSize();
    void shownPictureKeptAtItsSize();
    void onlyRegularFilesInsideTheFolder_data();
    void onlyRegularFilesInsideTheFolder();
    void failedDecodeIsRemembered();
    void fileSizeSetting_data();
    void fileSizeSetting();

private:
    QString writeFile(const QString& name, const QByteArray& bytes);
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestPhotoLoader::init() {
    // Assigning a new folder destroys the one before, which removes it from disk with all its
    // files.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// Writes a fixture into this row's folder and returns its full path. An existing file of that name
// is overwritten, which the tests about changed files rely on. The file is flushed and closed when
// f goes out of scope, so a loader can read it as soon as this returns.
QString TestPhotoLoader::writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = dir_->filePath(name);
    QFile f(path);
    // QVERIFY returns without a value and so cannot be used in a function that returns a QString;
    // qFatal ends the whole run instead.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write fixture");
    f.write(bytes);
    return path;
}

// The expected sizes follow one rule: fit the photo into the box, then take the smallest of the
// scales 1/8, 1/4, 1/2 and 1 that is no smaller than that fitted size. The caller may then have to
// scale down, but never up.
void TestPhotoLoader::decodesAtBoxScale_data() {
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QSize>("decoded");
    QTest::newRow("quarter") << QSize(640, 480) << int(Kind::Rgb) << QSize(160, 120)
                             << QSize(160, 120);
    // The photo would be shown at 164 x 123, and a quarter gives 160 x 120, which is too small, so
    // the next scale up is used.
    QTest::newRow("one pixel more than 1/4 needs 1/2")
        << QSize(640, 480) << int(Kind::Rgb) << QSize(164, 123) << QSize(320, 240);
    // Height limits here: 120 rows mean 160 columns, so a quarter is enough although the box is
    // 161 wide.
    QTest::newRow("the shown size decides, not the box's other side")
        << QSize(640, 480) << int(Kind::Rgb) << QSize(161, 120) << QSize(160, 120);
    QTest::newRow("eighth") << QSize(640, 480) << int(Kind::Rgb) << QSize(80, 60) << QSize(80, 60);
    QTest::newRow("never below 1/8")
        << QSize(640, 480) << int(Kind::Rgb) << QSize(10, 10) << QSize(80, 60);
    QTest::newRow("no box: full") << QSize(640, 480) << int(Kind::Rgb) << QSize()
                                  << QSize(640, 480);
    QTest::newRow("never upscaled")
        << QSize(640, 480) << int(Kind::Rgb) << QSize(2000, 2000) << QSize(640, 480);
    // The photo is shown at 90 x 120. An eighth would be 60 x 80, too small, and a quarter gives
    // 120 x 160, which is taller than the box.
    QTest::newRow("portrait in a landscape box")
        << QSize(480, 640) << int(Kind::Rgb) << QSize(160, 120) << QSize(120, 160);
    // Width limits here: 382 columns mean about 287 rows. Half scale has 320 columns, so the full
    // size is needed, even though the box is much taller than the photo.
    QTest::newRow("landscape in a tall box")
        << QSize(640, 480) << int(Kind::Rgb) << QSize(382, 546) << QSize(640, 480);
    QTest::newRow("grayscale") << QSize(640, 480) << int(Kind::Gray) << QSize(320, 240)
                               << QSize(320, 240);
    QTest::newRow("progressive") << QSize(640, 480) << int(Kind::Progressive) << QSize(160, 120)
                                 << QSize(160, 120);
    // 333 / 8 is 41.6 and 251 / 8 is 31.4, and both are rounded up, so the partly filled last
    // column and row of the photo are not lost.
    QTest::newRow("odd size rounds up")
        << QSize(333, 251) << int(Kind::Rgb) << QSize(40, 30) << QSize(42, 32);
}

void TestPhotoLoader::decodesAtBoxScale() {
    QFETCH(QSize, photo);
    QFETCH(int, kind);
    QFETCH(QSize, box);
    QFETCH(QSize, decoded);
    // Receives the photo's own size, which must be reported unreduced whatever scale was decoded.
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
    // Runs the same colours at full size and at an eighth, as 320 x 240 in a box of 40 x 30 gives
    // exactly that scale.
    for (const QSize box : {QSize(), QSize(40, 30)}) {
        const QImage image = decodeJpeg(makeJpeg(320, 240, Kind(kind), top, bottom), box);
        const int w = image.width(), h = image.height();
        // The samples lie in the middle of the upper and lower halves, away from the edge between
        // the colours, where compression and scaling blend them.
        QVERIFY2(near(image.pixel(w / 2, h / 4), top),
                 qPrintable(QString::number(image.pixel(w / 2, h / 4), 16)));
        QVERIFY(near(image.pixel(w / 2, 3 * h / 4), bottom));
        QCOMPARE(qAlpha(image.pixel(0, 0)), 255);
    }
}

void TestPhotoLoader::decoderErrors_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // The first three rows do not begin with the JPEG start marker FF D8 and share one error; even
    // a lone FF counts as a wrong start, not as a file cut short. Empty input has an error of its
    // own.
    QTest::newRow("not a JPEG") << QByteArray("GIF89a\x01\x00\x01\x00") << "JPEG error #52";
    QTest::newRow("PNG signature") << QByteArray("\x89PNG\r\n\x1a\n") << "JPEG error #52";
    QTest::newRow("one byte") << QByteArray("\xFF") << "JPEG error #52";
    QTest::newRow("zero bytes") << QByteArray() << "JPEG error #42";
    QTest::newRow("start marker only") << QByteArray("\xFF\xD8") << "JPEG error #51";
    // The start marker is intact but the data ends before any picture data, so this is an error. A
    // photo cut later, inside its picture data, still decodes, as truncatedPhotoShowsGreyRest
    // shows.
    QTest::newRow("cut in the tables") << makeJpeg(64, 64).left(40) << "JPEG error #51";
}

void TestPhotoLoader::decoderErrors() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    // Tried with a box and without one, so that choosing a scale has no influence on which error
    // is reported.
    QCOMPARE(errorText([&] { decodeJpeg(bytes, QSize(160, 120)); }), error);
    QCOMPARE(errorText([&] { decodeJpeg(bytes); }), error);
}

void TestPhotoLoader::declaredSizeLimits_data() {
    QTest::addColumn<QSize>("declared");
    QTest::addColumn<QString>("error");
    QTest::newRow("60000 square") << QSize(60000, 60000)
                                  << "JPEG image too large: 60000 x 60000 pixels";
    // Fewer than half a million pixels, so it is the length of the side that refuses this one.
    QTest::newRow("side over 30000")
        << QSize(30001, 16) << "JPEG image too large: 30001 x 16 pixels";
    // Both sides are below 30000, but the product is 108 million pixels, so the area refuses it.
    QTest::newRow("over 100 megapixels")
        << QSize(12000, 9000) << "JPEG image too large: 12000 x 9000 pixels";
    // Exactly 100 million pixels: the limit itself is still allowed.
    QTest::newRow("100 megapixels is still a photo") << QSize(10000, 10000) << QString();
}

void TestPhotoLoader::declaredSizeLimits() {
    QFETCH(QSize, declared);
    QFETCH(QString, error);
    // The scan data is that of a small photo: whatever the header claims, the file is small.
    const QByteArray bytes =
        withDeclaredSize(makeJpeg(64, 64), declared.width(), declared.height());
    QImage image;
    QCOMPARE(errorText([&] { image = decodeJpeg(bytes, QSize(160, 120)); }), error);
    // 10000 / 8 is 1250. The photo would be shown at 120 x 120, but no scale below an eighth
    // exists.
    if (error.isEmpty())
        QCOMPARE(image.size(), QSize(1250, 1250));
}

void TestPhotoLoader::truncatedPhotoShowsGreyRest() {
    const QByteArray whole = makeJpeg(640, 480);
    // Two thirds of the file are gone, yet the picture keeps its full height. Row 10 comes from
    // the data that is there, row 230 from the part that is missing.
    const QImage image = decodeJpeg(whole.left(whole.size() / 3), QSize(320, 240));
    QCOMPARE(image.size(), QSize(320, 240));
    QVERIFY(near(image.pixel(160, 10), qRgb(200, 40, 30)));
    QVERIFY(near(image.pixel(160, 230), qRgb(128, 128, 128), 2));
}

void TestPhotoLoader::endlessProgressionRefused() {
    // Just 16 x 16 pixels, so neither the size limits nor the cost of the work can refuse it, and
    // the limit on the number of scans must.
    const QByteArray bytes = makeJpeg(16, 16, Kind::EveryBitAScan);
    QCOMPARE(errorText([&] { decodeJpeg(bytes, QSize(16, 16)); }),
             QString("JPEG image has more than 500 scans"));
}

void TestPhotoLoader::cancelledDecodeGivesUp() {
    const QByteArray bytes = makeJpeg(640, 480, Kind::Progressive);
    std::atomic<bool> cancelled{true};
    // Giving up is reported by a null image, not by an exception, so a caller that passes the flag
    // has to check for null.
    QVERIFY(decodeJpeg(bytes, QSize(), nullptr, &cancelled).isNull());
    cancelled = false;
    QCOMPARE(decodeJpeg(bytes, QSize(), nullptr, &cancelled).size(), QSize(640, 480));
}

void TestPhotoLoader::probeLooksDirectlyOnlyAtRegularFiles_data() {
    QTest::addColumn<QString>("name"); // in the photo folder
    QTest::addColumn<bool>("onThread");
    QTest::newRow("regular file") << "p.jpg" << false;
    QTest::newRow("missing file") << "none.jpg" << false;
#ifndef Q_OS_WIN
    // A link may lead onto a share, and so may a sub-folder on the way.
    QTest::newRow("link to a file elsewhere") << "away.jpg" << true;
    QTest::newRow("link to a file in the folder") << "here.jpg" << true;
    QTest::newRow("file in a sub-folder") << "sub/p.jpg" << true;
#endif
}

void TestPhotoLoader::probeLooksDirectlyOnlyAtRegularFiles() {
    QFETCH(QString, name);
    QFETCH(bool, onThread);
    const QString folder = dir_->filePath("FOTO");
    QVERIFY(QDir().mkpath(folder + "/sub"));
    QVERIFY(QDir().mkpath(dir_->filePath("elsewhere")));
    writeFile("FOTO/p.jpg", makeJpeg(8, 8));
    writeFile("FOTO/sub/p.jpg", makeJpeg(8, 8));
    writeFile("elsewhere/p.jpg", makeJpeg(8, 8));
#ifndef Q_OS_WIN
    QVERIFY(QFile::link(dir_->filePath("elsewhere/p.jpg"), folder + "/away.jpg"));
    QVERIFY(QFile::link(folder + "/p.jpg", folder + "/here.jpg"));
#endif
    PathProbe probe(60000);
    // The first look finds the folder on a disk of this machine.
    QVERIFY(probe.look(folder + "/p.jpg", folder));
    QCOMPARE(probe.threadLooks(), 1);
    const auto look = probe.look(folder + "/" + name, folder);
    QVERIFY(look);
    QCOMPARE(probe.threadLooks(), onThread ? 2 : 1);
    QCOMPARE(look->exists, name != "none.jpg");
}

void TestPhotoLoader::workerEndsWithoutWaitingForThePhoto_data() {
    QTest::addColumn<bool>("readHangs");
    QTest::newRow("a decode under way is given up") << false;
    QTest::newRow("a read that hangs is left behind") << true;
}

void TestPhotoLoader::workerEndsWithoutWaitingForThePhoto() {
    QFETCH(bool, readHangs);
    PhotoLoader::Job job;
    job.path = job.opened = writeFile("p.jpg", makeJpeg(64, 48));
    // Shared with the worker's thread, which outlives the worker while the read hangs.
    auto begun = std::make_shared<QSemaphore>();
    auto gate = std::make_shared<QSemaphore>();
    auto left = std::make_shared<QSemaphore>();
    auto worker = std::make_unique<PhotoWorker>();
    if (readHangs) {
        // As a read on a share that stopped answering: it ends only when the test says so.
        worker->setBeforeRead([begun, gate, left] {
            begun->release();
            gate->acquire();
            left->release();
        });
    } else {
        // As a decode too long to wait for: it ends when it is given up.
        worker->setDuringDecode([begun, left](const std::atomic<bool>& cancelled) {
            begun->release();
            while (!cancelled)
                std::this_thread::yield();
            left->release();
        });
    }
    int done = 0;
    worker->start(job, [&done](const PhotoLoader::Result&) { ++done; });
    QVERIFY(begun->tryAcquire(1, 10000));
    worker.reset();
    QCOMPARE(left->available(), readHangs ? 0 : 1);
    // The read left behind ends later and touches nothing of the worker.
    gate->release();
    QVERIFY(left->tryAcquire(1, 10000));
    QCoreApplication::processEvents();
    QCOMPARE(done, 0);
}

// The sizes here pass the limits on declared size, so it is the combination with components and
// scans that refuses them. Multiplying the figures in the message, the second row comes to 3,000
// million; the third, also with ten scans, comes to 720 million and passes.
void TestPhotoLoader::costlyDecodeRefusedBeforeTheWork_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    const QByteArray manyScans = makeJpeg(16, 16, Kind::CmykEveryBitAScan);
    // 512 scans are also over the limit of 500, but the cost message is the one expected, so the
    // cost is judged before the decoder gets as far as counting that many scans.
    QTest::newRow("10000 x 10000 x 4, 512 scans")
        << withDeclaredSize(manyScans, 10000, 10000)
        << "JPEG image too costly to decode: 10000 x 10000 pixels, 4 components, 512 scans";
    QTest::newRow("progressive 10000 square, ten scans")
        << withDeclaredSize(makeJpeg(16, 16, Kind::Progressive), 10000, 10000)
        << "JPEG image too costly to decode: 10000 x 10000 pixels, 3 components, 10 scans";
    QTest::newRow("a camera's progressive photo is not")
        << withDeclaredSize(makeJpeg(16, 16, Kind::Progressive), 6000, 4000) << QString();
}

void TestPhotoLoader::costlyDecodeRefusedBeforeTheWork() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QCOMPARE(errorText([&] { decodeJpeg(bytes, QSize(160, 120)); }), error);
}

void TestPhotoLoader::cannotOpen_data() {
    QTest::addColumn<Unopenable>("why");
    QTest::newRow("missing") << Unopenable::Missing;
    QTest::newRow("folder") << Unopenable::Folder;
    QTest::newRow("unreadable") << Unopenable::Unreadable;
}

void TestPhotoLoader::cannotOpen() {
    QFETCH(Unopenable, why);
    const QString name = QStringLiteral("photo.jpg");
    const QString path = dir_->filePath(name);
    switch (why) {
    case Unopenable::Missing:
        break;
    case Unopenable::Folder:
        QVERIFY(QDir().mkdir(path));
        break;
    case Unopenable::Unreadable:
        writeFile(name, makeJpeg(32, 32));
#ifdef Q_OS_WIN
        setAccessMode(path, 0);
#else
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
#endif
        // Some users, such as root, can read a file whatever its permissions say. The case cannot
        // be set up for them, so it is skipped rather than failed.
        if (QFile f(path); f.open(QIODevice::ReadOnly))
            QSKIP("this user reads any file");
        break;
    }
    PhotoLoader loader;
    const QString error = errorText([&] { loader.load(path, QSize(100, 100)); });
    // The platform's reason follows, in the user's language.
    const QString named = QString("Cannot open file \"%1\". ").arg(QDir::toNativeSeparators(path));
    QVERIFY2(error.startsWith(named) && error.size() > named.size(), qPrintable(error));
    // A file that could not be opened must not count as a decode.
    QCOMPARE(loader.decodeCount(), 0);
}

void TestPhotoLoader::secondLoadHitsCache() {
    const QString path = writeFile("a.jpg", makeJpeg(640, 480));
    PhotoLoader loader;
    const QImage first = loader.load(path, QSize(160, 120));
    // The same file spelled with an extra "/./" must find the first entry, so the cache cannot go
    // by the path text as it was given.
    const QImage second = loader.load(dir_->path() + "/./a.jpg", QSize(160, 120));
    QCOMPARE(loader.decodeCount(), 1);
    QCOMPARE(loader.cacheHits(), 1);
    QCOMPARE(second, first);
}

void TestPhotoLoader::cachedDecodeServesSmallerBox() {
    const QString path = writeFile("a.jpg", makeJpeg(640, 480));
    PhotoLoader loader;
    // Half scale, the smallest that covers the box.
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

// A photo smaller than its box is decoded at full size, and no larger box can get more out of it.
// Without that rule every larger box would cause a useless decode.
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
    // Two writes in quick succession can get the same time on a file system with coarse
    // timestamps. Moving the time a minute ahead makes the change certain to be seen.
    QVERIFY(
        f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    f.close();
    QCOMPARE(loader.load(path, QSize()).size(), QSize(320, 200));
    QCOMPARE(loader.decodeCount(), 2);
    QCOMPARE(loader.cacheHits(), 0);
}

// A picture in memory must not hide what has happened to its file: once the file is bad or gone
// the loader reports it instead of showing the old photo.
void TestPhotoLoader::fileReplacedByBadFileIsAnError() {
    const QString path = writeFile("a.jpg", makeJpeg(64, 64));
    PhotoLoader loader;
    loader.load(path, QSize());
    writeFile("a.jpg", "not a photo");
    QCOMPARE(errorText([&] { loader.load(path, QSize()); }), QString("JPEG error #52"));
    QVERIFY(QFile::remove(path));
    QVERIFY(errorText([&] { loader.load(path, QSize()); }).startsWith("Cannot open file"));
}

void TestPhotoLoader::leastRecentlyUsedIsEvicted() {
    const QByteArray photo = makeJpeg(64, 64);
    const QString a = writeFile("a.jpg", photo), b = writeFile("b.jpg", photo),
                  c = writeFile("c.jpg", photo);
    // Room for two photos, so the third has to push one out.
    PhotoLoader loader(2);
    loader.load(a, QSize());
    loader.load(b, QSize());
    loader.load(a, QSize()); // a is now the most recent
    loader.load(c, QSize()); // evicts b
    QCOMPARE(loader.decodeCount(), 3);
    // Loading these two without a new decode proves that b was the one dropped, and leaves a as
    // the older entry for the next load to push out.
    loader.load(a, QSize());
    loader.load(c, QSize());
    QCOMPARE(loader.decodeCount(), 3);
    loader.load(b, QSize());
    QCOMPARE(loader.decodeCount(), 4);
    loader.clear();
    // c was still in memory before clear, so this further decode can come only from the clearing.
    loader.load(c, QSize());
    QCOMPARE(loader.decodeCount(), 5);
}

// The photo is fitted into the box, but it is never shown larger than its own size times the
// screen's ratio. For the first row, 382 * 2000 / 3000 is 254.7, which rounds to 255.
void TestPhotoLoader::shownAtItsSize_data() {
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<QSize>("box"); // device pixels
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("camera photo") << QSize(3000, 2000) << QSize(382, 549) << 1.0 << QSize(382, 255);
    QTest::newRow("portrait") << QSize(480, 640) << QSize(382, 549) << 1.0 << QSize(382, 509);
    QTest::newRow("smaller than the box")
        << QSize(160, 120) << QSize(382, 549) << 1.0 << QSize(160, 120);
    // At ratio 2 one photo pixel covers two device pixels each way, so 160 x 120 becomes 320 x
    // 240, which still fits the box.
    QTest::newRow("scaled screen, smaller")
        << QSize(160, 120) << QSize(764, 1098) << 2.0 << QSize(320, 240);
    // The height is 574 and not 573: in logical pixels the photo is 382 x 286.5, which rounds to
    // 287 and is then doubled.
    QTest::newRow("scaled screen, larger")
        << QSize(1600, 1200) << QSize(764, 1098) << 2.0 << QSize(764, 574);
}

void TestPhotoLoader::shownAtItsSize() {
    QFETCH(QSize, photo);
    QFETCH(QSize, box);
    QFETCH(double, ratio);
    QFETCH(QSize, shown);
    const QString path = writeFile("a.jpg", makeJpeg(photo.width(), photo.height()));
    PhotoLoader loader;
    // The second round must give the same size and ratio from memory, which the single decode
    // counted below confirms.
    for (int i = 0; i < 2; ++i) {
        const QImage image = loader.loadShown(path, box, ratio);
        QCOMPARE(image.size(), shown);
        QCOMPARE(image.devicePixelRatio(), ratio);
    }
    QCOMPARE(loader.decodeCount(), 1);
}

// Follows one cache entry as loadShown replaces it. A decode may be scaled down to a shown
// picture, but a picture that was already scaled is not scaled again, so the photo does not lose
// quality step by step. The price is a new decode for nearly every change of size.
void TestPhotoLoader::shownPictureKeptAtItsSize() {
    const QString path = writeFile("a.jpg", makeJpeg(640, 480));
    PhotoLoader loader;
    QCOMPARE(loader.loadShown(path, QSize(320, 240), 1).size(), QSize(320, 240));
    // Smaller: made from the decode on hand, which is then kept at that size.
    QCOMPARE(loader.loadShown(path, QSize(160, 120), 1).size(), QSize(160, 120));
    QCOMPARE(loader.decodeCount(), 1);
    // The entry is now 160 x 120, too small for this box, so the file is decoded again.
    QCOMPARE(loader.loadShown(path, QSize(320, 240), 1).size(), QSize(320, 240));
    QCOMPARE(loader.decodeCount(), 2);
    // Decoded at 640 x 480, since half scale is too small for 400 x 300, then scaled down. What is
    // kept is therefore a scaled picture, which decides the next step.
    QCOMPARE(loader.loadShown(path, QSize(400, 400), 1).size(), QSize(400, 300));
    QCOMPARE(loader.decodeCount(), 3);
    // Smaller than a picture already scaled: made from a decode again, not from that picture.
    QCOMPARE(loader.loadShown(path, QSize(200, 150), 1).size(), QSize(200, 150));
    QCOMPARE(loader.decodeCount(), 4);
    QCOMPARE(loader.loadShown(path, QSize(400, 400), 1).size(), QSize(400, 300));
    QCOMPARE(loader.decodeCount(), 5);
    // A shown picture serves a smaller box of the covering kind as it is.
    QCOMPARE(loader.load(path, QSize(100, 75)).size(), QSize(400, 300));
    QCOMPARE(loader.decodeCount(), 5);
}

// The place of a file is judged after ".." and links are followed: a path may leave the folder and
// come back, and a link may point to a file inside it. The kind and size of the file are judged as
// well, each with its own reason in the message.
void TestPhotoLoader::onlyRegularFilesInsideTheFolder_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason"); // empty: the photo loads
    QTest::newRow("photo") << "FOTO/a.jpg" << QString();
    QTest::newRow("link that stays inside") << "FOTO/inner" << QString();
    QTest::newRow("up and back in") << "FOTO/../FOTO/a.jpg" << QString();
    QTest::newRow("out by ..") << "FOTO/../outside.jpg"
                               << "It is outside the photo folder";
    QTest::newRow("far out") << "FOTO/../../../../dev/stdin"
                             << "It is outside the photo folder";
    QTest::newRow("link out") << "FOTO/outer"
                              << "It is outside the photo folder";
    // The link itself lies in the folder, but its target does not, so the place is reported and
    // not the kind of file.
    QTest::newRow("link to a device") << "FOTO/zero"
                                      << "It is outside the photo folder";
    // Opening a FIFO for reading normally blocks until someone writes to it, and nobody does here,
    // so the loader has to look at the kind of file before it opens it.
    QTest::newRow("FIFO") << "FOTO/fifo"
                          << "It is not a regular file";
    QTest::newRow("folder") << "FOTO/sub"
                            << "It is a folder, not a file";
    // The limit is 32 * 1024 * 1024 bytes.
    QTest::newRow("1 GB") << "FOTO/huge.jpg"
                          << "It is larger than 33554432 bytes";
}

void TestPhotoLoader::onlyRegularFilesInsideTheFolder() {
#ifdef Q_OS_WIN
    QSKIP("links, devices and pipes in the photo folder are a POSIX matter");
#else
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QDir d(dir_->path());
    QVERIFY(d.mkpath("FOTO/sub"));
    writeFile("FOTO/a.jpg", makeJpeg(64, 64));
    writeFile("outside.jpg", makeJpeg(64, 64));
    QVERIFY(QFile::link(d.filePath("FOTO/a.jpg"), d.filePath("FOTO/inner")));
    QVERIFY(QFile::link(d.filePath("outside.jpg"), d.filePath("FOTO/outer")));
    QVERIFY(QFile::link("/dev/zero", d.filePath("FOTO/zero")));
    QCOMPARE(mkfifo(QFile::encodeName(d.filePath("FOTO/fifo")).constData(), 0600), 0);
    QFile huge(d.filePath("FOTO/huge.jpg"));
    // Setting the length without writing data gives a file of 1 GB that takes up next to no disk
    // space where sparse files are supported.
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(1) << 30)); // sparse
    huge.close();

    PhotoLoader loader;
    const QString path = d.filePath(name);
    QImage image;
    const QString error =
        errorText([&] { image = loader.load(path, QSize(64, 64), d.filePath("FOTO/")); });
    if (reason.isEmpty()) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(image.size(), QSize(64, 64));
    } else {
        QCOMPARE(
            error,
            QString("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason));
        // The refusal comes before any decoding.
        QCOMPARE(loader.decodeCount(), 0);
    }
#endif
}

// Failures are kept in the cache like pictures, so a bad photo that is asked for again and again
// costs its decode once. The same error text must come back each time.
void TestPhotoLoader::failedDecodeIsRemembered() {
    const QByteArray costly =
        withDeclaredSize(makeJpeg(16, 16, Kind::CmykEveryBitAScan), 10000, 10000);
    const QString bad = writeFile("bad.jpg", costly);
    const QString junk = writeFile("junk.jpg", "not a photo");
    PhotoLoader loader;
    // Alternating the files shows that both failures are held side by side: the first two loads
    // decode, the last two are cache hits.
    for (const QString& path : {bad, junk, bad, junk}) {
        const QString error = errorText([&] { loader.load(path, QSize(160, 120)); });
        QVERIFY2(error.startsWith(path == bad ? "JPEG image too costly" : "JPEG error #52"),
                 qPrintable(error));
    }
    QCOMPARE(loader.decodeCount(), 2);
    QCOMPARE(loader.cacheHits(), 2);
    // Put right (another size on disk), it is read again.
    writeFile("junk.jpg", makeJpeg(32, 32));
    // The remembered failure belongs to the old state of the file and must not outlive it.
    QCOMPARE(loader.load(junk, QSize()).size(), QSize(32, 32));
}

void TestPhotoLoader::fileSizeSetting_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<qint64>("limit");
    QTest::newRow("none") << QByteArray("[Database]\nDriver=sqlite\n") << DefaultMaxPhotoFileSize;
    // The space before the number is accepted, and 8 MB are counted as 8 * 1024 * 1024 = 8388608
    // bytes.
    QTest::newRow("set") << QByteArray("[Database]\nDriver=sqlite\n[Photo]\nMaxFileSizeMB= 8\n")
                         << qint64(8 * 1024 * 1024);
    QTest::newRow("not a number") << QByteArray("[Photo]\nMaxFileSizeMB=lots\n")
                                  << DefaultMaxPhotoFileSize;
    // Zero means neither "no limit" nor "no photos"; it falls back to the default, just like text
    // that is not a number.
    QTest::newRow("zero") << QByteArray("[Photo]\nMaxFileSizeMB=0\n") << DefaultMaxPhotoFileSize;
}

void TestPhotoLoader::fileSizeSetting() {
    QFETCH(QByteArray, ini);
    QFETCH(qint64, limit);
    QCOMPARE(maxPhotoFileSizeSetting(writeFile("postview.ini", ini)), limit);
    // A missing settings file is not an error and gives the default too.
    QCOMPARE(maxPhotoFileSizeSetting(dir_->filePath("missing.ini")), DefaultMaxPhotoFileSize);
}

// Runs with a QCoreApplication, as QImage needs no window system, so the test also works where
// there is no display.
QTEST_GUILESS_MAIN(TestPhotoLoader)
#include "test_photoloader.moc"
