#pragma once

#include <QLineEdit>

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
