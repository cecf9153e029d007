// The photo cache: cardholders' photos, read safely (photofile.h) and decoded at the size they
// are shown at (jpegdecoder.h), kept by file, time and size, so a returning person costs no
// decode.
#pragma once

#include "guardpost/photo/jpegdecoder.h"
#include "guardpost/photo/photofile.h"

#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>
#include <atomic>
#include <list>
#include <optional>

class PhotoLoader {
public:
    explicit PhotoLoader(int cacheEntries = 32);

    // What tells one photo file from another: a file copied over with its old time kept still
    // differs in size.
    struct Identity {
        QString path; // absolute
        QDateTime modified;
        qint64 size = 0;
        bool operator==(const Identity&) const = default;
    };

    // What the file system says of a photo file and its folder: all a look-up in the cache
    // asks of it, taken at once so that another thread may take it.
    struct FileLook {
        bool exists = false;
        bool isFile = false;
        bool isDir = false;
        QDateTime modified;
        qint64 size = 0;
        QString canonical;       // with a folder: the file, links followed; empty when none
        QString folderCanonical; // with a folder: the folder, links followed
    };
    static FileLook lookAt(const QString& path, const QString& folder = QString());
    static Identity identity(const QString& path, const FileLook& look);

    // The photo at `path`, decoded to cover `box` (possibly larger: the picture scales it
    // down). With a `folder`, the file must lie inside it, symbolic links resolved. Only a
    // regular file no larger than maxFileSize() is read, and opening never waits.
    // Throws AppError: "Cannot open file "<path>". <reason>" when it cannot be read, or the
    // decoder's error. A failed decode is remembered like a success: the same file, unchanged,
    // fails again at once.
    QImage load(const QString& path, QSize box, const QString& folder = QString());
    // The same photo at exactly the size it is shown at in `box` (device pixels): scaled down
    // proportionally to fit, and never past its own size counted at `ratio` device pixels to
    // a photo pixel. It is decoded at the smallest scale that covers that size and scaled once,
    // or scaled from a larger picture of it on hand; it carries `ratio` as its device pixel
    // ratio, and is kept at that size.
    QImage loadShown(const QString& path, QSize box, qreal ratio,
                     const QString& folder = QString());
    void clear();

    // A decode the cache cannot serve: all that reading and decoding the file needs, copied,
    // so that another thread may do it.
    struct Job {
        QString path;   // as asked; errors name it
        QString opened; // what is opened: with a folder, the file that was checked
        bool checked = false;
        Identity id;
        QSize box;       // what the decode must cover
        qreal ratio = 0; // above 0: made at exactly the size shown in `box`, as loadShown
        qint64 maxFileSize = DefaultMaxPhotoFileSize;
    };
    struct Result {
        Job job;
        QImage image;
        QSize fullSize;
        bool scaled = false;    // scaled after the decode
        QString error;          // the read or the decode failed with this text
        bool unread = false;    // the file could not be read: nothing to remember
        bool cancelled = false; // given up before the end: nothing to remember
    };
    // What load() or loadShown() would give, when the cache holds it; otherwise nothing, and
    // `job` says what to decode. `look` is lookAt(path, folder), taken before, perhaps on
    // another thread: the file system is not asked again. Throws as they do for a file
    // outside the folder or a remembered failure.
    std::optional<QImage> cachedShown(const QString& path, const FileLook& look, QSize box,
                                      qreal ratio, const QString& folder, Job& job);
    std::optional<QImage> cached(const QString& path, const FileLook& look, QSize box,
                                 const QString& folder, Job& job);
    // Reads and decodes; touches nothing of the loader, so any thread may run it. Setting
    // `cancelled` gives the decode up.
    static Result decode(const Job& job, const std::atomic<bool>* cancelled = nullptr);
    // decode() in its two steps: the read, which may block on a share, and the decode, which
    // `cancelled` gives up. read() is false when `result` already holds the failure.
    static bool read(const Job& job, Result& result, QByteArray& bytes);
    static void decodeRead(const QByteArray& bytes, Result& result,
                           const std::atomic<bool>* cancelled = nullptr);
    // Keeps a finished decode and gives its picture, or throws its error; a cancelled one is
    // not kept and gives a null picture.
    QImage store(const Result& result);

    qint64 maxFileSize() const { return maxFileSize_; }
    void setMaxFileSize(qint64 bytes) {
        maxFileSize_ = bytes > 0 ? bytes : DefaultMaxPhotoFileSize;
    }

    int decodeCount() const { return decodes_; }
    int cacheHits() const { return hits_; }

private:
    struct Entry {
        Identity id;
        QSize decodedFor; // empty: decoded at full size
        QSize fullSize;   // the photo's own size
        bool fullScale = false;
        bool scaled = false; // scaled after the decode to the size it is shown at
        QImage image;
        QString error; // the decode failed with this text
    };
    // What a caller asks for: a picture covering `box` (may be larger), or with `ratio` set,
    // exactly the size the photo is shown at there.
    struct Request {
        QSize box;
        qreal ratio = 0;
    };
    QImage fetch(const QString& path, Request request, const QString& folder);
    std::optional<QImage> lookUp(const QString& path, const FileLook& look, Request request,
                                 const QString& folder, Job& job);

    int capacity_;
    qint64 maxFileSize_ = DefaultMaxPhotoFileSize;
    std::list<Entry> entries_; // most recent first
    int decodes_ = 0;
    int hits_ = 0;
};
