/*
 * Routes errors, messages and questions to whatever is to show them. Each kind looks first for a
 * presenter set on its own, then for the default one, and at last writes to the log or answers No.
 * The presenters and the title are shared by the whole process and can be replaced at any time.
 * guarded turns a handler's exceptions into reportError calls.
 */
#include "common/apperror.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// A static inside a function is made on first use, so the title and the presenters below can be
// used even while other files' globals are being set up.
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

DefaultPresenters& defaults() {
    static DefaultPresenters d;
    return d;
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
    if (const ErrorPresenter& p = errorPresenter() ? errorPresenter() : defaults().error)
        p(applicationTitle(), shown);
    else
        qCritical("%s", qUtf8Printable(shown));
}

void reportErrorLater(const QString& text) {
    static bool waitingOrOpen = false;
    if (waitingOrOpen)
        return;
    // Set before the timer is queued, so a second failure in the same handler is dropped too.
    waitingOrOpen = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [text] {
        // A presenter set on its own goes before the default box and is looked up when the timer
        // fires, not when the error was reported.
        if (!errorPresenter() && defaults().laterError) {
            defaults().laterError(applicationTitle(), errorBoxText(text),
                                  [] { waitingOrOpen = false; });
            return;
        }
        reportError(text);
        waitingOrOpen = false;
    });
}

ErrorPresenter setErrorPresenter(ErrorPresenter presenter) {
    // Hands back the previous presenter so that the caller can restore it; setting an empty one
    // brings the defaults back.
    return std::exchange(errorPresenter(), std::move(presenter));
}

bool guarded(const std::function<void()>& handler) {
    try {
        handler();
        // AppError is caught first because it is a std::exception as well. Its own text is
        // Unicode, whereas what() holds UTF-8 bytes that the local 8-bit decoding below could
        // garble.
        return true;
    } catch (const AppError& e) {
        reportError(e.text());
    } catch (const std::exception& e) {
        reportError(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

void showMessage(const QString& text) {
    if (const MessagePresenter& p = messagePresenter() ? messagePresenter() : defaults().message)
        p(applicationTitle(), text);
    else
        qInfo("%s", qUtf8Printable(text));
}

MessagePresenter setMessagePresenter(MessagePresenter presenter) {
    return std::exchange(messagePresenter(), std::move(presenter));
}

bool askYesNo(const QString& text) {
    if (const QuestionPresenter& p =
            questionPresenter() ? questionPresenter() : defaults().question)
        return p(applicationTitle(), text);
    return false;
}

QuestionPresenter setQuestionPresenter(QuestionPresenter presenter) {
    return std::exchange(questionPresenter(), std::move(presenter));
}

void setDefaultPresenters(DefaultPresenters presenters) {
    defaults() = std::move(presenters);
}
