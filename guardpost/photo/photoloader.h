// Loads cardholders' JPEG photos through libjpeg, decoding straight to the size they are
// shown at and keeping recent results, so a returning person costs no decode.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QSize>
#include <list>

// Decodes JPEG bytes at the smallest DCT scale whose result still covers `box` (or the
// full size when `box` is empty). Throws AppError("JPEG error #<n>") with the classic IJG
// message number (52: not a JPEG file), and refuses headers that claim an implausible
// number of pixels instead of allocating them.
QImage decodeJpeg(const QByteArray& data, QSize box = QSize());

class PhotoLoader {
public:
    explicit PhotoLoader(int cacheEntries = 32);

    // The photo at `path`, decoded to cover `box`. Throws AppError: "Cannot open file ..."
    // with the file's name when it cannot be read, or the decoder's error.
    QImage load(const QString& path, QSize box);
    void clear();

    int decodeCount() const { return decodes_; }
    int cacheHits() const { return hits_; }

private:
    struct Entry {
        QString path;
        QDateTime modified;
        qint64 size = 0;
        QSize decodedFor;
        QImage image;
    };
    int capacity_;
    std::list<Entry> entries_; // most recent first
    int decodes_ = 0;
    int hits_ = 0;
};
