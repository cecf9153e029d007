// The JPEG decoder: libjpeg straight to the size a photo is shown at, refusing implausible or
// too costly files before the work, and giving up when cancelled.
#include "guardpost/photo/jpegdecoder.h"

#include "common/apperror.h"
#include "guardpost/photo/photosize.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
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

// The smallest of the scales 1/8, 2/8, 4/8, 8/8 whose output still covers the size the photo is
// shown at. libjpeg-turbo's fast inverse DCTs serve only these; 3/8 or 5/8 decode slower than
// the full size.
void chooseScale(jpeg_decompress_struct& cinfo, QSize box) {
    cinfo.scale_denom = 8;
    cinfo.scale_num = 8;
    if (box.isEmpty())
        return;
    const QSize shown =
        photo::shownSize(QSize(int(cinfo.image_width), int(cinfo.image_height)), box);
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
