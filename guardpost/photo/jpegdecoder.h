// The JPEG decoder: libjpeg straight to the size a photo is shown at, its errors numbered as the
// classic IJG decoder numbered them. Touches no file and keeps nothing: any thread may run it.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <atomic>

// Limits of a plausible photo; a header claiming more is refused before anything is allocated.
constexpr qint64 MaxPhotoPixels = 100'000'000;
constexpr int MaxPhotoSide = 30'000;
// What a decode may cost, counted before it starts: declared width x height x components x
// scans. A 24-megapixel progressive photo of ten scans is about 720 million.
constexpr qint64 MaxDecodeWork = 1'000'000'000;
// A progressive photo is held whole as coefficients, two bytes for each sample.
constexpr qint64 MaxProgressiveSamples = 128'000'000;

// Decodes JPEG bytes at the smallest DCT scale (1/8, 2/8, 4/8, 8/8) whose result still covers the
// size the photo is shown at in `box` (scaled down proportionally to fit), or at full size when
// `box` is empty; never larger than full size.
// The result is Format_RGB32. Throws AppError("JPEG error #<n>") with the classic IJG
// message number (52: not a JPEG file, 42: empty input), and refuses headers that claim an
// implausible number of pixels, or a decode costing more than the limits above, before the
// work. A file cut short decodes with the
// missing part grey, as the decoder fills it. `imageSize`, when given, receives the photo's
// full size from its header. Once `cancelled` is set the decode stops and gives a null image.
QImage decodeJpeg(const QByteArray& data, QSize box = QSize(), QSize* imageSize = nullptr,
                  const std::atomic<bool>* cancelled = nullptr);

// The classic IJG (6b) message number for one of this libjpeg's message codes.
int classicJpegMessageNumber(int code);
