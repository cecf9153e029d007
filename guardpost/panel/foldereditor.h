#pragma once

#include "guardpost/panel/folderlineedit.h"

#include <QFrame>
#include <QString>
#include <functional>

class QToolButton;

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
