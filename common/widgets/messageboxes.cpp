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
            // Under a window manager the box's frame comes only after it is shown, and until
            // then a move places its inside: the window's own frame stands in for it, so the
            // box's title bar does not land on the window's status bar.
            QMargins frame;
            const QWidget* owner = box->parentWidget() ? box->parentWidget()->window() : nullptr;
            if (owner && box->frameGeometry() == box->geometry()) {
                const QRect outer = owner->frameGeometry(), inner = owner->geometry();
                frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                                 outer.right() - inner.right(), outer.bottom() - inner.bottom());
            }
            const QSize size = box->frameGeometry().size().grownBy(frame);
            if (const auto at = placer()(size))
                box->move(*at + QPoint(frame.left(), frame.top()));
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
