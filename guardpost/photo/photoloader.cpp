// The photo cache: decoded pictures kept by file, time and size, so a returning person costs no
// decode; what it cannot serve it hands out as a job that any thread may read and decode.
#include "guardpost/photo/photoloader.h"

#include "common/apperror.h"
#include "guardpost/photo/photosize.h"

#include <QFileInfo>
#include <QPainter>
#include <algorithm>

namespace {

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
    if (const QSize size = photo::shownSize(full, box, ratio); image.size() != size)
        result = scaledTo(image, size);
    result.setDevicePixelRatio(ratio);
    return result;
}

} // namespace

PhotoLoader::PhotoLoader(int cacheEntries) : capacity_(std::max(cacheEntries, 0)) {}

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
        look.folderCanonical = QFileInfo(photoFolderRoot(folder)).canonicalFilePath();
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
    // What is opened: with a folder, the file that was checked.
    const QString opened =
        folder.isEmpty() ? path : photoInside(path, folder, look.canonical, look.folderCanonical);
    const Identity id = identity(path, look);
    QSize box = request.box;
    const bool exact = request.ratio > 0;
    const bool wantFull = box.isEmpty() && !exact;

    auto entry = std::find_if(entries_.begin(), entries_.end(),
                              [&](const Entry& e) { return e.id.path == id.path; });
    if (entry != entries_.end()) {
        const bool current = look.isFile && entry->id == id;
        const QSize wanted = wantFull ? entry->fullSize
                             : exact  ? photo::shownSize(entry->fullSize, box, request.ratio)
                                      : photo::shownSize(entry->fullSize, box);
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
        bytes = readPhotoFile(job.path, job.opened, job.checked, job.maxFileSize);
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
