#include "guardpost/panel/panelphoto.h"

#include "common/apperror.h"
#include "guardpost/panel/foldereditor.h"
#include "guardpost/panel/panellook.h"
#include "guardpost/panel/photopicture.h"

#include <QDir>
#include <QTimer>

PanelPhoto::PanelPhoto(PhotoPicture& picture, FolderEditor& editor)
    : picture_(picture), editor_(editor) {
    // A larger picture may need a finer decode; wait for the resize to settle.
    regrow_ = new QTimer(this);
    regrow_->setSingleShot(true);
    regrow_->setInterval(150);
    connect(&picture_, &PhotoPicture::grown, regrow_, qOverload<>(&QTimer::start));
    connect(regrow_, &QTimer::timeout, this, [this] {
        if (shownFile_.isEmpty() || !picture_.hasImage())
            return;
        // The folder not answering now: the picture on screen stays, at its size.
        if (const auto look = probe_.look(shownFile_, folder()))
            load(shownFile_, *look);
    });
    // The folder answers again: the person on screen gets the photo that could not be read.
    connect(&probe_, &PathProbe::answered, this, [this] {
        if (!unanswered_)
            return;
        unanswered_ = false;
        if (unansweredRecord_ == recordSerial_ && failedRecord_ == recordSerial_ && showAgain_)
            showAgain_(unansweredRow_);
    });
}

QString PanelPhoto::folder() const {
    return nativeFile(editor_.text());
}

QString PanelPhoto::file(const QString& foto) const {
    return nativeFile(editor_.text() + foto);
}

void PanelPhoto::show(const CardholderRow& row) {
    const QString foto = row.text.value(QStringLiteral("Foto"));
    const QString file = foto.isEmpty() ? QString() : this->file(foto);
    std::optional<PhotoLoader::FileLook> look;
    if (!file.isEmpty()) {
        look = probe_.look(file, folder());
        if (!look) {
            unanswered(row, file);
            return;
        }
        unanswered_ = false;
    }
    if (look && look->exists && !look->isDir) {
        editor_.hide();
        load(file, *look);
    } else {
        awaited_ = 0;
        picture_.showNoPhoto();
        shownFile_.clear();
    }
}

bool PanelPhoto::awaits(const QString& file) const {
    return awaited_ != 0 && (file.isNull() || file == shownFile_);
}

void PanelPhoto::unanswered(const CardholderRow& row, const QString& file) {
    // One fault for everyone's photo: told once, and the sign says it on every person.
    awaited_ = 0;
    unansweredRow_ = row;
    unansweredRecord_ = recordSerial_;
    shownFile_ = file;
    shown_ = {};
    failed(QStringLiteral("Cannot open file \"%1\". The photo folder does not answer")
               .arg(QDir::toNativeSeparators(file)),
           !unanswered_);
    unanswered_ = true;
}

void PanelPhoto::load(const QString& file, const PhotoLoader::FileLook& look) {
    const PhotoLoader::Identity identity = PhotoLoader::identity(file, look);
    const qreal ratio = picture_.devicePixelRatioF();
    const QSize box = picture_.size() * ratio;
    const bool same = file == shownFile_ && identity == shown_;
    // A failure is reported once per record: the next record with the same file is told again.
    if (same && shownFailed_ && failedRecord_ == recordSerial_)
        return;
    if (same && !shownFailed_) {
        // On screen or on its way: only a picture of another size needs another one, and
        // until it comes the one on screen is still the right person's.
        if (box != (awaited_ ? awaitedBox_ : shownBox_))
            request(file, look, box, ratio, picture_.hasImage());
        return;
    }
    shownFile_ = file;
    shown_ = identity;
    shownFailed_ = false;
    shownBox_ = QSize();
    request(file, look, box, ratio, false);
}

void PanelPhoto::request(const QString& file, const PhotoLoader::FileLook& look, QSize box,
                         qreal ratio, bool resize) {
    awaited_ = 0;
    PhotoLoader::Job job;
    std::optional<QImage> held;
    try {
        held = loader_.cachedShown(file, look, box, ratio, folder(), job);
    } catch (const AppError& e) {
        if (!resize)
            failed(e.text());
        return;
    }
    if (held) {
        picture_.setImage(*held);
        shownBox_ = box;
        return;
    }
    // Never the previous person's photo beside this person's data while this one is made.
    if (!resize)
        picture_.clear();
    awaited_ = ++requests_;
    awaitedBox_ = box;
    awaitedResize_ = resize;
    worker_.start(job, [this, ticket = awaited_](const PhotoLoader::Result& result) {
        decoded(ticket, result);
    });
}

void PanelPhoto::decoded(int ticket, const PhotoLoader::Result& result) {
    QImage image;
    QString error;
    try {
        image = loader_.store(result);
    } catch (const AppError& e) {
        error = e.text();
    }
    // Made for a person no longer shown, or for a size no longer wanted: kept, not shown.
    if (ticket == awaited_) {
        awaited_ = 0;
        if (error.isEmpty()) {
            picture_.setImage(image);
            shownBox_ = awaitedBox_;
            // The picture changed size while this was made.
            if (picture_.size() * picture_.devicePixelRatioF() != shownBox_)
                regrow_->start();
        } else if (!awaitedResize_) {
            failed(error);
        }
    }
    emit stored(result.job.path);
}

void PanelPhoto::failed(const QString& error, bool tell) {
    // Never leave the previous person's photo beside this person's data.
    picture_.showNoPhoto(error);
    shownFailed_ = true;
    failedRecord_ = recordSerial_;
    if (tell)
        reportErrorLater(error);
}
