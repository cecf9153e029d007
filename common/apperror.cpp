#include "apperror.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace {

QString& title() {
    static QString t;
    return t;
}

ErrorPresenter& errorPresenter() {
    static ErrorPresenter p;
    return p;
}

MessagePresenter& messagePresenter() {
    static MessagePresenter p;
    return p;
}

QuestionPresenter& questionPresenter() {
    static QuestionPresenter p;
    return p;
}

QWidget* boxParent() {
    return QApplication::activeWindow();
}

} // namespace

QString applicationTitle() {
    return title();
}
void setApplicationTitle(const QString& t) {
    title() = t;
}

QString errorBoxText(const QString& text) {
    return text.endsWith(u'.') ? text : text + u'.';
}

void reportError(const QString& text) {
    const QString shown = errorBoxText(text);
    if (errorPresenter()) {
        errorPresenter()(applicationTitle(), shown);
        return;
    }
    QMessageBox::critical(boxParent(), applicationTitle(), shown, QMessageBox::Ok);
}

void reportErrorLater(const QString& text) {
    static bool waitingOrOpen = false;
    if (waitingOrOpen)
        return;
    waitingOrOpen = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [text] {
        reportError(text);
        waitingOrOpen = false;
    });
}

ErrorPresenter setErrorPresenter(ErrorPresenter presenter) {
    return std::exchange(errorPresenter(), std::move(presenter));
}

bool guarded(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const AppError& e) {
        reportError(e.text());
    } catch (const std::exception& e) {
        reportError(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

void showMessage(const QString& text) {
    if (messagePresenter()) {
        messagePresenter()(applicationTitle(), text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, boxParent());
    box.exec();
}

MessagePresenter setMessagePresenter(MessagePresenter presenter) {
    return std::exchange(messagePresenter(), std::move(presenter));
}

bool askYesNo(const QString& text) {
    if (questionPresenter())
        return questionPresenter()(applicationTitle(), text);
    QMessageBox box(QMessageBox::Question, applicationTitle(), text,
                    QMessageBox::Yes | QMessageBox::No, boxParent());
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QuestionPresenter setQuestionPresenter(QuestionPresenter presenter) {
    return std::exchange(questionPresenter(), std::move(presenter));
}
