// The panel's photo of the person on screen: looked at through the path probe, taken from the
// cache or asked of the worker, and shown only when it is still the one waited for. A failure
// is told once per record; a folder that does not answer, once until it answers again.
#pragma once

#include "guardpost/panel/cardholderrow.h"
#include "guardpost/photo/pathprobe.h"
#include "guardpost/photo/photoloader.h"
#include "guardpost/photo/photoworker.h"

#include <QObject>
#include <QSize>
#include <functional>

class FolderEditor;
class PhotoPicture;
class QTimer;

class PanelPhoto : public QObject {
    Q_OBJECT
public:
    PanelPhoto(PhotoPicture& picture, FolderEditor& editor);

    // The cardholder view has opened for the next record.
    void nextRecord() { ++recordSerial_; }
    // Shows the photo `row` names; a photo found puts the folder editor away.
    void show(const CardholderRow& row);
    // The file a Foto value names: the folder text followed directly by the value.
    QString file(const QString& foto) const;
    // A photo is being made for the person on screen (for `file`, when given); until it comes
    // the picture shows nothing.
    bool awaits(const QString& file = QString()) const;
    // Runs when the folder answers again while the person it gave no photo is on screen.
    void setShowAgain(std::function<void(const CardholderRow&)> showAgain) {
        showAgain_ = std::move(showAgain);
    }

    PhotoLoader& loader() { return loader_; }
    PhotoWorker& worker() { return worker_; }
    PathProbe& probe() { return probe_; }

signals:
    // A decode of `file` has finished and is in the loader's cache.
    void stored(const QString& file);

private:
    QString folder() const;
    // `look` is the file's, as just looked at.
    void load(const QString& file, const PhotoLoader::FileLook& look);
    void request(const QString& file, const PhotoLoader::FileLook& look, QSize box, qreal ratio,
                 bool resize);
    void unanswered(const CardholderRow& row, const QString& file);
    void decoded(int ticket, const PhotoLoader::Result& result);
    // Shows the "no photo" sign with `error` for this record, and tells it when `tell`.
    void failed(const QString& error, bool tell = true);

    PhotoPicture& picture_;
    FolderEditor& editor_;
    std::function<void(const CardholderRow&)> showAgain_;
    PhotoLoader loader_;
    PhotoWorker worker_;
    PathProbe probe_;
    QTimer* regrow_ = nullptr;
    int recordSerial_ = 0; // counts the cardholder view's opens, one per record

    // The photo on screen and what it was loaded from, so the second refresh of a record
    // neither decodes nor reports the same failure again.
    QString shownFile_;
    PhotoLoader::Identity shown_;
    bool shownFailed_ = false;
    bool unanswered_ = false;     // the photo folder did not answer; told once until it does
    CardholderRow unansweredRow_; // the person whose photo it did not give, while on screen
    int unansweredRecord_ = -1;
    QSize shownBox_;   // the picture's size in device pixels its photo was made for
    int requests_ = 0; // photos asked of the worker
    int awaited_ = 0;  // the one the panel waits for; 0: none
    QSize awaitedBox_;
    bool awaitedResize_ = false; // only another size of the photo on screen
    int failedRecord_ = -1;
};
