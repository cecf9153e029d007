// What the guard looks at: the photo area on the left and, in full mode, the column of
// personal data on the right. The contents follow the cardholder, event-name and checkpoint
// views and the event state the main window sets. The photo is PanelPhoto's, the heights of
// the column's lines LineMeasure's.
#pragma once

#include "guardpost/panel/cardholderrow.h"
#include "guardpost/panel/eventdisplay.h"
#include "guardpost/panel/foldereditor.h"
#include "guardpost/panel/panelphoto.h"
#include "guardpost/panel/photopicture.h"

#include <QHash>
#include <QSet>
#include <QWidget>
#include <memory>

class DeferredRefresh;
class LineMeasure;
class PhotoSignals;
class QLabel;
class QPushButton;
class QTextEdit;
class View;

class CardholderPanel : public QWidget {
    Q_OBJECT
public:
    CardholderPanel(View& cardholder, View& eventName, View& checkpoint, QWidget* parent = nullptr);
    ~CardholderPanel() override;

    // Runs after the cardholder view opens and after its cursor moves.
    void refreshCardholder();
    void showFolderEditor();
    void setEventDisplay(const EventDisplay& display);
    void setCompact(bool compact);
    // The guard's choice of safety signals: the frame, the link band, the verdict band.
    void setSafetySignals(bool frame, bool linkBand, bool verdictBand);
    // Empty: the link is up. Otherwise the time it went down: the link band says so and the
    // data column is greyed, as what it shows may be stale.
    void setLinkDownSince(const QString& time);
    bool dataStale() const { return !linkDownSince_.isEmpty(); }
    // The window's deferral: while it is deferred, what the views and the window hand over
    // is put off until `catchUp`, which the window runs after the person's lookup.
    void setDeferral(DeferredRefresh* deferral) { deferral_ = deferral; }
    // Shows what stands now of all that was put off.
    void catchUp();

    QString photoFolder() const { return folderEditor_->text(); }
    void setPhotoFolder(const QString& text) { folderEditor_->setText(text); }
    // The file a Foto value names: the folder text followed directly by the value.
    QString photoFile(const QString& foto) const;

    PhotoLoader& photoLoader() { return photo_->loader(); }
    PhotoWorker& photoWorker() { return photo_->worker(); }
    PathProbe& pathProbe() { return photo_->probe(); }
    // A photo is being made for the person on screen (for `file`, when given); until it comes
    // the picture shows nothing.
    bool awaitsPhoto(const QString& file = QString()) const;

    // The parts the window and the benchmarks look at.
    PhotoPicture* picture() const { return picture_; }
    QLabel* field(const QString& name) const; // "Name1", "Otdel", "PasportS", ...
    PhotoSignals& photoSignals() const { return *signals_; }
    QWidget* photoArea() const { return photoArea_; }
    QWidget* dataColumn() const { return dataColumn_; }
    QWidget* passButton() const;

signals:
    void passClicked();
    void dismissClicked(); // "Не пускать"
    // A decode of `file` has finished and is in the loader's cache.
    void photoStored(const QString& file);
    void photoAreaClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildPhotoArea();
    void buildDataColumn();
    CardholderRow currentRow() const;
    void showCardholderFields(const CardholderRow& row);
    void showEventName();
    void showCheckpoint();
    void showPhoto(const CardholderRow& row);
    void showCaptions(const CardholderRow& row);
    void onEventNameMoved();
    void onCheckpointMoved();
    void showEventDisplay();
    void showVerdict();
    void showLine(QLabel* line, const QString& text, const QColor& colour);
    int lineWidth() const;
    void fitLine(QWidget* line);
    void fitLines();
    void keepLeastHeight();
    void setLineText(QLabel* line, const QString& text);
    // A line above the pass button: its height is fixed, its text shrunk or cut to fit it.
    struct FixedLine {
        int lines = 1;
        QFont font;   // as designed; the text may be shown smaller
        QString full; // the whole text; the tool tip when what is shown is less
    };
    void fixLine(QLabel* line, int lines);
    int fixedHeight(const FixedLine& fixed) const;
    void showFixedText(QLabel* line, FixedLine& fixed);
    QWidget* lineOf(QLabel* label) const;
    void showCardholder(const CardholderRow& row);
    // Whether a change must wait for the catch-up.
    bool putOff() const;
    void layoutPhotoArea();
    void fitNotes();

    View& cardholder_;
    View& eventNameView_;
    View& checkpointView_;
    std::unique_ptr<PanelPhoto> photo_;

    QWidget* photoArea_ = nullptr;
    PhotoPicture* picture_ = nullptr;
    QLabel* guest_ = nullptr;
    QLabel* nameLine_ = nullptr;
    FolderEditor* folderEditor_ = nullptr;
    PhotoSignals* signals_ = nullptr;
    bool guestShown_ = false;
    bool frameShown_ = true;
    QString linkDownSince_;

    QWidget* dataColumn_ = nullptr;
    QLabel* columnCaption_ = nullptr;
    QList<QPair<QString, QLabel*>> fields_;
    QLabel* checkpointName_ = nullptr;
    QLabel* eventTime_ = nullptr;
    QLabel* eventName_ = nullptr;
    QLabel* unknownCard_ = nullptr;
    QPushButton* passButton_ = nullptr;
    QPushButton* dismissButton_ = nullptr;
    QWidget* passRow_ = nullptr; // the two buttons
    QLabel* passFeedback_ = nullptr;
    QLabel* docCaption_ = nullptr;
    QLabel* numberCaption_ = nullptr;
    QLabel* vehicleCaption_ = nullptr;
    QTextEdit* notes_ = nullptr;
    // The column's lines of fixed size: labels, and the rows of captions and values.
    QList<QWidget*> lines_;
    std::unique_ptr<LineMeasure> measure_;
    // Lines that have had a text; before that a label keeps the size of its first fit.
    QSet<const QLabel*> texted_;
    QHash<const QWidget*, int> least_; // the height each line would shrink to, were it free
    QHash<const QLabel*, FixedLine> fixed_;

    EventDisplay eventDisplay_;
    DeferredRefresh* deferral_ = nullptr;
    // The cardholder row put off, kept as it was: a later record's failed open empties the
    // view, and then the screen must keep this record's person.
    CardholderRow heldRow_;
    bool cardholderHeld_ = false;
    QString shownNotes_;
    bool notesShown_ = false;
};
