#include "guardpost/panel/folderlineedit.h"

#include <QKeyEvent>

void FolderLineEdit::keyPressEvent(QKeyEvent* event) {
    typing_ = !event->matches(QKeySequence::Paste);
    QLineEdit::keyPressEvent(event);
    typing_ = false;
}

void FolderLineEdit::inputMethodEvent(QInputMethodEvent* event) {
    typing_ = true;
    QLineEdit::inputMethodEvent(event);
    typing_ = false;
}
