// Loads cardholders' JPEG photos through libjpeg, decoding straight to the size they are
// shown at and keeping recent results, so a returning person costs no decode.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>
#include <list>

// Limits of a plausible photo; a header claiming more is refused before anything is allocated.
constexpr qint64 maxPhotoPixels = 100'000'000;
constexpr int maxPhotoSide = 30'000;

// Decodes JPEG bytes at the smallest DCT scale (1/8, 2/8, 4/8, 8/8) whose result still covers the
// size the photo is shown at in `box` (scaled down proportionally to fit), or at full size when
// `box` is empty; never larger than full size.
// The result is Format_RGB32. Throws AppError("JPEG error #<n>") with the classic IJG
// message number (52: not a JPEG file, 42: empty input), and refuses headers that claim an
// implausible number of pixels instead of allocating them. A file cut short decodes with the
// missing part grey, as the decoder fills it. `imageSize`, when given, receives the photo's
// full size from its header.
QImage decodeJpeg(const QByteArray& data, QSize box = QSize(), QSize* imageSize = nullptr);

// The classic IJG (6b) message number for one of this libjpeg's message codes.
int classicJpegMessageNumber(int code);

class PhotoLoader {
public:
    explicit PhotoLoader(int cacheEntries = 32);

    // The photo at `path`, decoded to cover `box` (possibly larger: the picture scales it
    // down). Throws AppError: "Cannot open file "<path>". <reason>" when it cannot be read,
    // or the decoder's error.
    QImage load(const QString& path, QSize box);
    void clear();

    int decodeCount() const { return decodes_; }
    int cacheHits() const { return hits_; }

private:
    struct Entry {
        QString path; // absolute
        QDateTime modified;
        qint64 size = 0;
        QSize decodedFor; // empty: decoded at full size
        QSize fullSize;   // the photo's own size
        bool fullScale = false;
        QImage image;
    };
    int capacity_;
    std::list<Entry> entries_; // most recent first
    int decodes_ = 0;
    int hits_ = 0;
};
