#include "guardpost/photo/photoloader.h"

#include "common/apperror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSettings>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

// Messages of the classic IJG decoder (release 6b) in its own order: a message's number
// there is its position in this list. This libjpeg names the same messages alike but may
// number them differently (builds for a newer API insert messages), so numbers are found
// by name. Only errors are listed: warnings and traces never end a decode.
// clang-format off
static const int classicOrder[] = {
    JMSG_NOMESSAGE,
#if JPEG_LIB_VERSION < 70
    JERR_ARITH_NOTIMPL,
#else
    -1, // not in newer APIs; arithmetic coding is decoded there
#endif
    JERR_BAD_ALIGN_TYPE, JERR_BAD_ALLOC_CHUNK, JERR_BAD_BUFFER_MODE, JERR_BAD_COMPONENT_ID,
    JERR_BAD_DCT_COEF, JERR_BAD_DCTSIZE, JERR_BAD_HUFF_TABLE, JERR_BAD_IN_COLORSPACE,
    JERR_BAD_J_COLORSPACE, JERR_BAD_LENGTH, JERR_BAD_LIB_VERSION, JERR_BAD_MCU_SIZE,
    JERR_BAD_POOL_ID, JERR_BAD_PRECISION, JERR_BAD_PROGRESSION, JERR_BAD_PROG_SCRIPT,
    JERR_BAD_SAMPLING, JERR_BAD_SCAN_SCRIPT, JERR_BAD_STATE, JERR_BAD_STRUCT_SIZE,
    JERR_BAD_VIRTUAL_ACCESS, JERR_BUFFER_SIZE, JERR_CANT_SUSPEND, JERR_CCIR601_NOTIMPL,
    JERR_COMPONENT_COUNT, JERR_CONVERSION_NOTIMPL, JERR_DAC_INDEX, JERR_DAC_VALUE,
    JERR_DHT_INDEX, JERR_DQT_INDEX, JERR_EMPTY_IMAGE, JERR_EMS_READ, JERR_EMS_WRITE,
    JERR_EOI_EXPECTED, JERR_FILE_READ, JERR_FILE_WRITE, JERR_FRACT_SAMPLE_NOTIMPL,
    JERR_HUFF_CLEN_OVERFLOW, JERR_HUFF_MISSING_CODE, JERR_IMAGE_TOO_BIG, JERR_INPUT_EMPTY,
    JERR_INPUT_EOF, JERR_MISMATCHED_QUANT_TABLE, JERR_MISSING_DATA, JERR_MODE_CHANGE,
    JERR_NOTIMPL, JERR_NOT_COMPILED, JERR_NO_BACKING_STORE, JERR_NO_HUFF_TABLE,
    JERR_NO_IMAGE, JERR_NO_QUANT_TABLE, JERR_NO_SOI, JERR_OUT_OF_MEMORY,
    JERR_QUANT_COMPONENTS, JERR_QUANT_FEW_COLORS, JERR_QUANT_MANY_COLORS, JERR_SOF_DUPLICATE,
    JERR_SOF_NO_SOS, JERR_SOF_UNSUPPORTED, JERR_SOI_DUPLICATE, JERR_SOS_NO_SOF,
    JERR_TFILE_CREATE, JERR_TFILE_READ, JERR_TFILE_SEEK, JERR_TFILE_WRITE,
    JERR_TOO_LITTLE_DATA, JERR_UNKNOWN_MARKER, JERR_VIRTUAL_BUG, JERR_WIDTH_OVERFLOW,
    JERR_XMS_READ, JERR_XMS_WRITE};
// clang-format on

int classicJpegMessageNumber(int code) {
    // A file that is not a JPEG is reported as #52, the number the guard post is known to
    // show for it, although the list above puts that message at 53.
    if (code == JERR_NO_SOI)
        return 52;
    // Messages the classic decoder did not have: the nearest one it would have raised.
    switch (code) {
    case JERR_BAD_CROP_SPEC:
        return classicJpegMessageNumber(JERR_NOTIMPL);
    case JERR_BAD_DROP_SAMPLING:
        return classicJpegMessageNumber(JERR_BAD_SAMPLING);
#if defined(D_ARITH_CODING_SUPPORTED) || JPEG_LIB_VERSION >= 70
    case JERR_NO_ARITH_TABLE:
        return 1; // the classic decoder refused arithmetic coding altogether
#endif
    default:
        break;
    }
    const auto* end = std::end(classicOrder);
    const auto* it = std::find(std::begin(classicOrder), end, code);
    return it == end ? code : int(it - std::begin(classicOrder));
}

namespace {

// A progressive file can carry any number of scans, each a full pass over the image; no
// camera writes more than a few dozen.
constexpr int MaxScans = 500;

enum class Refusal { None, TooLarge, TooCostly, TooManyScans, OutOfMemory, Cancelled };

struct ErrorManager {
    jpeg_error_mgr pub; // first, so libjpeg's pointer is ours
    std::jmp_buf jump;
};

// Plain data only: the decode below longjmps over its own frame, so nothing in that frame
// may need a destructor. The image lives here, in the caller's frame.
struct DecodeJob {
    const JOCTET* data = nullptr;
    unsigned long size = 0;
    QSize box;
    QImage* image = nullptr;
    int messageCode = 0;
    Refusal refusal = Refusal::None;
    const std::atomic<bool>* cancelled = nullptr;
    int declaredWidth = 0;
    int declaredHeight = 0;
    int components = 0;
    int scans = 0;
};

// The scans in the file, found by walking its markers: what a progressive decode will pass
// over the whole image. Marker segments are skipped by their length, so a thumbnail inside
// one does not count.
int countScans(const uchar* d, qsizetype n) {
    int scans = 0;
    qsizetype i = 0;
    while (i + 1 < n) {
        if (d[i] != 0xFF) {
            ++i; // entropy-coded data, or garbage the decoder skips too
            continue;
        }
        const uchar m = d[i + 1];
        if (m == 0xFF) {
            ++i; // fill byte
            continue;
        }
        if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
            i += 2; // stuffed byte, restart or start marker: no length follows
            continue;
        }
        if (m == 0xD9 || i + 3 >= n)
            break;
        if (m == 0xDA)
            ++scans;
        i += 2 + ((qsizetype(d[i + 2]) << 8) | d[i + 3]);
    }
    return scans;
}

[[noreturn]] void onError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

void onMessage(j_common_ptr) {} // warnings never reach stderr

struct ProgressGuard {
    jpeg_progress_mgr pub;
    DecodeJob* job;
};

void onProgress(j_common_ptr cinfo) {
    auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    auto* guard = reinterpret_cast<ProgressGuard*>(cinfo->progress);
    if (dinfo->input_scan_number > MaxScans) {
        guard->job->refusal = Refusal::TooManyScans;
        onError(cinfo);
    }
    if (guard->job->cancelled && guard->job->cancelled->load(std::memory_order_relaxed)) {
        guard->job->refusal = Refusal::Cancelled;
        onError(cinfo);
    }
}

// The size a photo is shown at in the box: scaled down proportionally to fit, never enlarged.
QSize shownSize(QSize photo, QSize box) {
    if (photo.width() > box.width() || photo.height() > box.height())
        photo.scale(box, Qt::KeepAspectRatio);
    return photo;
}

// The same counted as the text counts on a screen of `ratio` device pixels to a pixel: the
// photo's pixels against the box in the text's pixels, then made for the device; without a box,
// the photo's own size.
QSize shownSize(QSize photo, QSize box, qreal ratio) {
    QSizeF size(photo);
    const QSizeF area = QSizeF(box) / ratio;
    if (!box.isEmpty() && (size.width() > area.width() || size.height() > area.height()))
        size.scale(area, Qt::KeepAspectRatio);
    return (QSizeF(size.toSize()) * ratio).toSize();
}

// Scaled smoothly as a painter draws it scaled: as the picture was once scaled at every paint.
QImage scaledTo(const QImage& image, QSize size) {
    if (size.isEmpty())
        return QImage();
    QImage result(size, QImage::Format_RGB32);
    QPainter p(&result);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(QPoint(), size), image);
    return result;
}

// A picture that serves a request: the photo itself, or with `ratio` set, scaled to the exact
// size it is shown at in `box`.
QImage served(const QImage& image, QSize full, QSize box, qreal ratio) {
    if (ratio <= 0)
        return image;
    QImage result = image;
    if (const QSize size = shownSize(full, box, ratio); image.size() != size)
        result = scaledTo(image, size);
    result.setDevicePixelRatio(ratio);
    return result;
}

// The smallest of the scales 1/8, 2/8, 4/8, 8/8 whose output still covers the size the photo is
// shown at. libjpeg-turbo's fast inverse DCTs serve only these; 3/8 or 5/8 decode slower than
// the full size.
void chooseScale(jpeg_decompress_struct& cinfo, QSize box) {
    cinfo.scale_denom = 8;
    cinfo.scale_num = 8;
    if (box.isEmpty())
        return;
    const QSize shown = shownSize(QSize(int(cinfo.image_width), int(cinfo.image_height)), box);
    for (unsigned m : {1u, 2u, 4u, 8u}) {
        cinfo.scale_num = m;
        jpeg_calc_output_dimensions(&cinfo);
        if (cinfo.output_width >= unsigned(shown.width()) &&
            cinfo.output_height >= unsigned(shown.height()))
            return;
    }
}

// Adobe writes CMYK inverted (0 = full ink); other writers store it plainly.
void cmykRowToRgb(const JSAMPLE* in, QRgb* out, unsigned width, bool inverted) {
    for (unsigned x = 0; x < width; ++x, in += 4) {
        int c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[x] = qRgb(c * k / 255, m * k / 255, y * k / 255);
    }
}

bool runDecode(DecodeJob& job) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    ProgressGuard progress;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.output_message = onMessage;
    if (setjmp(err.jump)) {
        job.messageCode = err.pub.msg_code;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    progress.pub.progress_monitor = onProgress;
    progress.job = &job;
    cinfo.progress = &progress.pub;
    jpeg_mem_src(&cinfo, job.data, job.size);
    jpeg_read_header(&cinfo, TRUE);

    job.declaredWidth = int(cinfo.image_width);
    job.declaredHeight = int(cinfo.image_height);
    if (cinfo.image_width > unsigned(MaxPhotoSide) || cinfo.image_height > unsigned(MaxPhotoSide) ||
        qint64(cinfo.image_width) * cinfo.image_height > MaxPhotoPixels) {
        job.refusal = Refusal::TooLarge;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Every scan passes over every sample, whatever the scale of the output.
    job.components = cinfo.num_components;
    job.scans = std::max(countScans(job.data, qsizetype(job.size)), 1);
    const qint64 samples = qint64(cinfo.image_width) * cinfo.image_height * cinfo.num_components;
    if (samples * job.scans > MaxDecodeWork ||
        (cinfo.progressive_mode && samples > MaxProgressiveSamples)) {
        job.refusal = Refusal::TooCostly;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }

    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (cmyk)
        cinfo.out_color_space = JCS_CMYK;
    else
        cinfo.out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    chooseScale(cinfo, job.box);
    jpeg_start_decompress(&cinfo);

    const unsigned width = cinfo.output_width;
    const unsigned height = cinfo.output_height;
    *job.image = QImage(int(width), int(height), QImage::Format_RGB32);
    if (job.image->isNull()) {
        job.refusal = Refusal::OutOfMemory;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    JSAMPARRAY cmykRow = nullptr;
    if (cmyk)
        cmykRow = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                             width * 4, 1);
    while (cinfo.output_scanline < height) {
        const unsigned y = cinfo.output_scanline;
        if (cmyk) {
            if (jpeg_read_scanlines(&cinfo, cmykRow, 1) != 1)
                break;
            cmykRowToRgb(cmykRow[0], reinterpret_cast<QRgb*>(job.image->scanLine(int(y))), width,
                         cinfo.saw_Adobe_marker);
        } else {
            JSAMPROW row = job.image->scanLine(int(y));
            if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
                break;
        }
    }
    // The pixels are complete; whatever follows the image in the file is not read.
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

QImage decodeJpeg(const QByteArray& data, QSize box, QSize* imageSize,
                  const std::atomic<bool>* cancelled) {
    QImage image;
    DecodeJob job;
    job.cancelled = cancelled;
    job.data = reinterpret_cast<const JOCTET*>(data.constData());
    job.size = static_cast<unsigned long>(data.size());
    job.box = box;
    job.image = &image;
    const bool ok = runDecode(job);
    if (imageSize)
        *imageSize = QSize(job.declaredWidth, job.declaredHeight);
    if (ok)
        return image;
    switch (job.refusal) {
    case Refusal::TooLarge:
        throw AppError(QStringLiteral("JPEG image too large: %1 x %2 pixels")
                           .arg(job.declaredWidth)
                           .arg(job.declaredHeight));
    case Refusal::TooCostly:
        throw AppError(QStringLiteral("JPEG image too costly to decode: %1 x %2 pixels, "
                                      "%3 components, %4 scans")
                           .arg(job.declaredWidth)
                           .arg(job.declaredHeight)
                           .arg(job.components)
                           .arg(job.scans));
    case Refusal::TooManyScans:
        throw AppError(QStringLiteral("JPEG image has more than %1 scans").arg(MaxScans));
    case Refusal::OutOfMemory:
        job.messageCode = JERR_OUT_OF_MEMORY;
        break;
    case Refusal::Cancelled:
        return QImage();
    case Refusal::None:
        break;
    }
    throw AppError(QStringLiteral("JPEG error #%1").arg(classicJpegMessageNumber(job.messageCode)));
}

namespace {

[[noreturn]] void cannotOpen(const QString& path, const QString& reason) {
    throw AppError(
        QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason));
}

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity PathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity PathCase = Qt::CaseSensitive;
#endif

bool isWithin(const QString& path, const QString& folder) {
    if (folder.isEmpty())
        return false;
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return path.startsWith(prefix, PathCase);
}

QString noSuchFile() {
    return qt_error_string(ENOENT);
}

// The file's bytes; `opened` is the name to open, `path` the one errors give.
QByteArray readPhoto(const QString& path, const QString& opened, bool checked, qint64 maxFileSize) {
    const QString tooLarge = QStringLiteral("It is larger than %1 bytes").arg(maxFileSize);
    const QString notRegular = QStringLiteral("It is not a regular file");
#ifdef Q_OS_UNIX
    // The type is known before the file is opened, and opening never waits: a FIFO, a
    // terminal or a device is refused without a read.
    const QByteArray name = QFile::encodeName(opened);
    auto refusal = [&](const struct stat& st) -> QString {
        if (S_ISDIR(st.st_mode))
            return QStringLiteral("It is a folder, not a file");
        if (!S_ISREG(st.st_mode))
            return notRegular;
        if (st.st_size > maxFileSize)
            return tooLarge;
        return QString();
    };
    struct stat st;
    if (::stat(name.constData(), &st) != 0)
        cannotOpen(path, qt_error_string(errno));
    if (const QString reason = refusal(st); !reason.isEmpty())
        cannotOpen(path, reason);
    // The checked name has no links left; one put there since is not followed.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                                (checked ? O_NOFOLLOW : 0));
    if (fd < 0)
        cannotOpen(path, qt_error_string(errno));
    QString reason;
    QByteArray bytes;
    if (::fstat(fd, &st) != 0) {
        reason = qt_error_string(errno);
    } else if (reason = refusal(st); reason.isEmpty()) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        while (true) {
            if (got == bytes.size()) {
                if (bytes.size() > maxFileSize) {
                    reason = tooLarge; // it grew while being read
                    break;
                }
                bytes.resize(std::min<qint64>(bytes.size() + 65536, maxFileSize + 1));
            }
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                reason = qt_error_string(errno);
                break;
            }
            if (n == 0)
                break;
            got += n;
        }
        bytes.truncate(got);
    }
    ::close(fd);
    if (!reason.isEmpty())
        cannotOpen(path, reason);
    return bytes;
#else
    Q_UNUSED(checked);
    const QFileInfo info(opened);
    if (info.isDir())
        cannotOpen(path, QStringLiteral("It is a folder, not a file"));
    if (!info.isFile())
        cannotOpen(path, info.exists() ? notRegular : noSuchFile());
    if (info.size() > maxFileSize)
        cannotOpen(path, tooLarge);
    QFile file(opened);
    if (!file.open(QIODevice::ReadOnly))
        cannotOpen(path, file.errorString());
    if (file.isSequential())
        cannotOpen(path, notRegular);
    QByteArray bytes = file.read(maxFileSize + 1);
    if (bytes.size() > maxFileSize)
        cannotOpen(path, tooLarge);
    return bytes;
#endif
}

} // namespace

qint64 maxPhotoFileSizeSetting(const QString& iniPath) {
    const QSettings ini(iniPath, QSettings::IniFormat);
    bool ok = false;
    const qint64 mb =
        ini.value(QStringLiteral("Photo/MaxFileSizeMB")).toString().trimmed().toLongLong(&ok);
    return ok && mb > 0 && mb <= 4096 ? mb * 1024 * 1024 : DefaultMaxPhotoFileSize;
}

PhotoLoader::PhotoLoader(int cacheEntries) : capacity_(std::max(cacheEntries, 0)) {}

namespace {

QString folderRoot(const QString& folder) {
    return QDir::cleanPath(QDir(folder).absolutePath());
}

} // namespace

PhotoLoader::FileLook PhotoLoader::lookAt(const QString& path, const QString& folder) {
    const QFileInfo info(path);
    FileLook look;
    look.exists = info.exists();
    if (!look.exists)
        return look;
    look.isFile = info.isFile();
    look.isDir = info.isDir();
    look.modified = info.lastModified();
    look.size = info.size();
    if (!folder.isEmpty()) {
        look.canonical = info.canonicalFilePath();
        look.folderCanonical = QFileInfo(folderRoot(folder)).canonicalFilePath();
    }
    return look;
}

PhotoLoader::Identity PhotoLoader::identity(const QString& path, const FileLook& look) {
    return {QFileInfo(path).absoluteFilePath(), look.modified, look.size};
}

void PhotoLoader::clear() {
    entries_.clear();
}

QImage PhotoLoader::load(const QString& path, QSize box, const QString& folder) {
    return fetch(path, {box, 0}, folder);
}

QImage PhotoLoader::loadShown(const QString& path, QSize box, qreal ratio, const QString& folder) {
    return fetch(path, {box, ratio > 0 ? ratio : 1}, folder);
}

QImage PhotoLoader::fetch(const QString& path, Request request, const QString& folder) {
    Job job;
    if (std::optional<QImage> held = lookUp(path, lookAt(path, folder), request, folder, job))
        return *held;
    return store(decode(job));
}

std::optional<QImage> PhotoLoader::cached(const QString& path, const FileLook& look, QSize box,
                                          const QString& folder, Job& job) {
    return lookUp(path, look, {box, 0}, folder, job);
}

std::optional<QImage> PhotoLoader::cachedShown(const QString& path, const FileLook& look, QSize box,
                                               qreal ratio, const QString& folder, Job& job) {
    return lookUp(path, look, {box, ratio > 0 ? ratio : 1}, folder, job);
}

std::optional<QImage> PhotoLoader::lookUp(const QString& path, const FileLook& look,
                                          Request request, const QString& folder, Job& job) {
    const QFileInfo info(path);
    QString opened = path; // what is opened: with a folder, the file that was checked
    if (!folder.isEmpty()) {
        // Inside by name, ".." taken as written, and inside once every link is followed.
        if (!isWithin(QDir::cleanPath(info.absoluteFilePath()), folderRoot(folder)))
            cannotOpen(path, QStringLiteral("It is outside the photo folder"));
        opened = look.canonical;
        if (opened.isEmpty())
            cannotOpen(path, noSuchFile());
        if (!isWithin(opened, look.folderCanonical))
            cannotOpen(path, QStringLiteral("It is outside the photo folder"));
    }
    const Identity id = identity(path, look);
    QSize box = request.box;
    const bool exact = request.ratio > 0;
    const bool wantFull = box.isEmpty() && !exact;

    auto entry = std::find_if(entries_.begin(), entries_.end(),
                              [&](const Entry& e) { return e.id.path == id.path; });
    if (entry != entries_.end()) {
        const bool current = look.isFile && entry->id == id;
        const QSize wanted = wantFull ? entry->fullSize
                             : exact  ? shownSize(entry->fullSize, box, request.ratio)
                                      : shownSize(entry->fullSize, box);
        const bool covers =
            entry->fullScale || (!wantFull && entry->image.width() >= wanted.width() &&
                                 entry->image.height() >= wanted.height());
        // A picture once scaled serves its own size; another one is made from a decode, so it
        // comes out as a decode would give it.
        const bool serves =
            exact ? entry->image.size() == wanted || (covers && !entry->scaled) : covers;
        if (current && !entry->error.isEmpty()) {
            ++hits_;
            entries_.splice(entries_.begin(), entries_, entry);
            throw AppError(entry->error);
        }
        if (current && serves) {
            ++hits_;
            entries_.splice(entries_.begin(), entries_, entry);
            if (exact && entry->image.size() != wanted) {
                // Kept at the size it is shown at now, not at the larger one on hand.
                entry->image = served(entry->image, entry->fullSize, box, request.ratio);
                entry->decodedFor = box;
                entry->fullScale = false;
                entry->scaled = true;
            }
            return served(entry->image, entry->fullSize, box, request.ratio);
        }
        // Same file asked for at another size: decode once for both sizes.
        if (current && !wantFull && !exact && !entry->decodedFor.isEmpty())
            box = box.expandedTo(entry->decodedFor);
        entries_.erase(entry);
    }
    job = Job{path, opened, !folder.isEmpty(), id, box, request.ratio, maxFileSize_};
    return std::nullopt;
}

PhotoLoader::Result PhotoLoader::decode(const Job& job, const std::atomic<bool>* cancelled) {
    Result result;
    QByteArray bytes;
    if (read(job, result, bytes))
        decodeRead(bytes, result, cancelled);
    return result;
}

bool PhotoLoader::read(const Job& job, Result& result, QByteArray& bytes) {
    result.job = job;
    try {
        bytes = readPhoto(job.path, job.opened, job.checked, job.maxFileSize);
    } catch (const AppError& e) {
        result.error = e.text();
        result.unread = true;
        return false;
    }
    return true;
}

void PhotoLoader::decodeRead(const QByteArray& bytes, Result& result,
                             const std::atomic<bool>* cancelled) {
    const Job& job = result.job;
    try {
        const QImage image = decodeJpeg(bytes, job.box, &result.fullSize, cancelled);
        if (image.isNull()) {
            result.cancelled = true;
            return;
        }
        result.image = served(image, result.fullSize, job.box, job.ratio);
        result.scaled = result.image.size() != image.size();
    } catch (const AppError& e) {
        result.error = e.text();
    }
}

QImage PhotoLoader::store(const Result& result) {
    // A file that could not be read is tried again next time: it may be there by then.
    if (result.unread)
        throw AppError(result.error);
    if (result.cancelled)
        return QImage();
    ++decodes_;
    if (capacity_ > 0) {
        const Job& job = result.job;
        entries_.remove_if([&](const Entry& e) { return e.id.path == job.id.path; });
        entries_.push_front(Entry{job.id, job.box, result.fullSize,
                                  !result.scaled && result.image.size() == result.fullSize,
                                  result.scaled, result.image, result.error});
        while (int(entries_.size()) > capacity_)
            entries_.pop_back();
    }
    if (!result.error.isEmpty())
        throw AppError(result.error);
    return result.image;
}
