#include "common/widgets/messageboxes.h"

#include "common/apperror.h"

#include <QApplication>
#include <QMessageBox>

namespace {
ErrorBoxPlacer& placer() {
    static ErrorBoxPlacer p;
    return p;
}
} // namespace

ErrorBoxPlacer setErrorBoxPlacer(ErrorBoxPlacer p) {
    return std::exchange(placer(), std::move(p));
}

void installMessageBoxes() {
    DefaultPresenters boxes;
    boxes.error = [](const QString& caption, const QString& text) {
        QMessageBox::critical(QApplication::activeWindow(), caption, text, QMessageBox::Ok);
    };
    boxes.laterError = [](const QString& caption, const QString& text,
                          const std::function<void()>& closed) {
        // Not modal: the window behind it goes on showing records and sending passes.
        auto* box = new QMessageBox(QMessageBox::Critical, caption, text, QMessageBox::Ok,
                                    QApplication::activeWindow());
        box->setWindowModality(Qt::NonModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QObject::destroyed, closed);
        box->show(); // its size is settled as it is shown
        if (placer()) {
            if (const auto at = placer()(box->frameGeometry().size()))
                box->move(*at);
        }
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
