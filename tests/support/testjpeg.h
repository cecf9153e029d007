// Small JPEG files made in the test: baseline, grey, CMYK, progressive, and valid files whose
// progression or declared size makes their decode absurdly costly.
#pragma once

#include <QByteArray>
#include <QRgb>
#include <cstdio>
#include <cstdlib>
#include <vector>
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace testjpeg {

enum class Kind { Rgb, Gray, CmykAdobe, Progressive, EveryBitAScan, CmykEveryBitAScan };

// A photo encoded in the test: the top half in `top`, the bottom half in `bottom`.
inline QByteArray makeJpeg(int width, int height, Kind kind = Kind::Rgb,
                           QRgb top = qRgb(200, 40, 30), QRgb bottom = qRgb(30, 60, 200)) {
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
    } else if (kind == Kind::CmykAdobe || kind == Kind::CmykEveryBitAScan) {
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
    // A valid but absurd progression: every coefficient of every block, one bit per scan
    // (ten bits of one component; two of each of four).
    std::vector<jpeg_scan_info> scans;
    if (kind == Kind::EveryBitAScan || kind == Kind::CmykEveryBitAScan) {
        const int bits = kind == Kind::EveryBitAScan ? 10 : 1;
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < 64; ++k)
                for (int al = bits; al >= 0; --al)
                    scans.push_back({1, {c, 0, 0, 0}, k, k, al == bits ? 0 : al + 1, al});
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
            } else if (channels == 4) {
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

// The same photo with the frame header (baseline or progressive) claiming other dimensions.
inline QByteArray withDeclaredSize(QByteArray jpeg, int width, int height) {
    int sof = int(jpeg.indexOf("\xFF\xC0"));
    if (sof < 0)
        sof = int(jpeg.indexOf("\xFF\xC2"));
    Q_ASSERT(sof > 0);
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

} // namespace testjpeg
