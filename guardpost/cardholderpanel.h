// What the guard looks at: the photo area on the left and, in full mode, the column of
// personal data on the right. The contents follow the cardholder, event-name and checkpoint
// views and the event state the main window sets.
#pragma once

#include "photoloader.h"

#include <QFrame>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QTextEdit;
class QToolButton;
class View;

// The cardholder's photo, centred and scaled down proportionally to fit; never enlarged.
class PhotoPicture : public QWidget {
    Q_OBJECT
public:
    explicit PhotoPicture(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    void clear() { setImage(QImage()); }
    const QImage& image() const { return image_; }
    bool hasImage() const { return !image_.isNull(); }
    QRect imageRect() const; // where the picture stands inside the widget

signals:
    void clicked();
    void grown(); // resized beyond what the current image was decoded for

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QImage image_;
};

// The folder text as typed: keys are held until Enter or until the editor is left; any other
// change (pasting, dropping, a text set by the program) is taken at once.
class FolderLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    bool typing() const { return typing_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    bool typing_ = false;
};

// The photo folder's editor: the folder text and a button for a folder chooser. A change of
// the text ends the editing (typed text on Enter or when the editor is left): a missing "\"
// is appended, the text becomes the folder and the editor hides.
class FolderEditor : public QFrame {
    Q_OBJECT
public:
    explicit FolderEditor(QWidget* parent = nullptr);
    // The folder as last taken, not what is being typed.
    QString text() const { return folder_; }
    // Counts as a change even when the text is the same.
    void setText(const QString& text);
    QLineEdit* edit() { return edit_; }
    QToolButton* chooseButton() { return button_; }
    // Where the chooser starts: the folder in the text, or the root of the current drive.
    QString chooserStart() const;
    // Replaces the dialog in tests; returns the chosen folder or an empty text.
    std::function<QString(const QString& start)> chooseFolder;

private:
    void onTextChanged();
    void commit();
    void onChoose();
    FolderLineEdit* edit_;
    QToolButton* button_;
    QString folder_;
};

struct EventDisplay {
    QString eventTime;
    bool passVisible = false;
};

class CardholderPanel : public QWidget {
    Q_OBJECT
public:
    CardholderPanel(View& cardholder, View& eventName, View& checkpoint, QWidget* parent = nullptr);

    // Runs after the cardholder view opens and after its cursor moves.
    void refreshCardholder();
    void showFolderEditor();
    void setEventDisplay(const EventDisplay& display);
    void setCompact(bool compact);
    // While set, what the views and the window hand over reaches the screen once the running
    // handler is done, and only as it stands then: for records that others already wait behind,
    // whose display would be replaced before anything is painted.
    void setDisplayDeferred(bool deferred) { displayDeferred_ = deferred; }

    QString photoFolder() const { return folderEditor_->text(); }
    void setPhotoFolder(const QString& text) { folderEditor_->setText(text); }
    // The file a Foto value names: the folder text followed directly by the value.
    QString photoFile(const QString& foto) const;

    PhotoLoader& photoLoader() { return loader_; }

    // The parts the window and the tests look at.
    QWidget* photoArea() const { return photoArea_; }
    QWidget* dataColumn() const { return dataColumn_; }
    PhotoPicture* picture() const { return picture_; }
    QLabel* guestCaption() const { return guest_; }
    QLabel* nameLine() const { return nameLine_; }
    FolderEditor* folderEditor() const { return folderEditor_; }
    QPushButton* passButton() const { return passButton_; }
    QLabel* eventNameLabel() const { return eventName_; }
    QLabel* eventTimeLabel() const { return eventTime_; }
    QLabel* checkpointLabel() const { return checkpointName_; }
    QLabel* field(const QString& name) const; // "Name1", "Otdel", "PasportS", ...
    QLabel* documentCaption() const { return docCaption_; }
    QLabel* numberCaption() const { return numberCaption_; }
    QLabel* vehicleCaption() const { return vehicleCaption_; }
    QTextEdit* notes() const { return notes_; }

signals:
    void passClicked();
    void photoAreaClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildPhotoArea();
    void buildDataColumn();
    // What the panel shows of the cardholder view's current row.
    struct CardholderRow {
        QHash<QString, QString> text;
        bool guest = false;
    };
    CardholderRow currentRow() const;
    void showCardholderFields(const CardholderRow& row);
    void refreshCardholder(const CardholderRow& row);
    void showEventName();
    void showCheckpoint();
    void loadPhoto(const QString& file);
    void onCardholderMoved();
    void onEventNameMoved();
    void onCheckpointMoved();
    void showEventDisplay();
    void queueCatchUp();
    void catchUp();
    void layoutPhotoArea();
    void fitNotes();

    View& cardholder_;
    View& eventNameView_;
    View& checkpointView_;
    PhotoLoader loader_;

    QWidget* photoArea_ = nullptr;
    PhotoPicture* picture_ = nullptr;
    QLabel* guest_ = nullptr;
    QLabel* nameLine_ = nullptr;
    FolderEditor* folderEditor_ = nullptr;

    QWidget* dataColumn_ = nullptr;
    QLabel* columnCaption_ = nullptr;
    QList<QPair<QString, QLabel*>> fields_;
    QLabel* checkpointName_ = nullptr;
    QLabel* eventTime_ = nullptr;
    QLabel* eventName_ = nullptr;
    QPushButton* passButton_ = nullptr;
    QLabel* docCaption_ = nullptr;
    QLabel* numberCaption_ = nullptr;
    QLabel* vehicleCaption_ = nullptr;
    QTextEdit* notes_ = nullptr;

    // The photo on screen and what it was loaded from, so the second refresh of a record
    // neither decodes nor reports the same failure again.
    QString shownPhotoFile_;
    QDateTime shownPhotoModified_;
    qint64 shownPhotoSize_ = -1;
    bool shownPhotoFailed_ = false;
    int recordSerial_ = 0; // counts the cardholder view's opens, one per record
    int failedRecord_ = -1;
    EventDisplay eventDisplay_;
    CardholderRow deferredRow_;
    bool displayDeferred_ = false;
    bool catchUpQueued_ = false;
    bool cardholderStale_ = false;
    QString shownNotes_;
    bool notesShown_ = false;
};
