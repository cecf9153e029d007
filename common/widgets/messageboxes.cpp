#include "messageboxes.h"

#include "apperror.h"

#include <QApplication>
#include <QMessageBox>

void installMessageBoxes() {
    DefaultPresenters boxes;
    boxes.error = [](const QString& caption, const QString& text) {
        QMessageBox::critical(QApplication::activeWindow(), caption, text, QMessageBox::Ok);
    };
    boxes.message = [](const QString& caption, const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok,
                        QApplication::activeWindow());
        box.exec();
    };
    boxes.question = [](const QString& caption, const QString& text) {
        QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                        QApplication::activeWindow());
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    setDefaultPresenters(std::move(boxes));
}
