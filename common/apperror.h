// Errors a handler does not expect (database, decoder, file) travel as AppError up to the
// handler's boundary, where reportError shows them and the rest of the handler is dropped.
#pragma once

#include <QString>
#include <functional>
#include <stdexcept>

class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// The title that captions message boxes; kept apart from Qt's application display name,
// which some platforms append to every window caption.
QString applicationTitle();
void setApplicationTitle(const QString& title);

// The error text as the box shows it: a "." is appended when it does not end in one.
QString errorBoxText(const QString& text);

// Shows the error box. Tests replace the presenter so no modal box blocks them.
void reportError(const QString& text);
// Shows the error box once the running handler has finished, without blocking the window, so
// the display and the pass button go on behind it.
// While one such box is waiting or open, further ones are dropped: a run of failures must not
// bury the guard under boxes.
void reportErrorLater(const QString& text);
using ErrorPresenter = std::function<void(const QString& caption, const QString& text)>;
ErrorPresenter setErrorPresenter(ErrorPresenter presenter);

// Runs one handler; an exception ends it and is reported. Returns false when it failed.
// Exceptions never leave this function, so they never cross the Qt event loop.
bool guarded(const std::function<void()>& handler);

// A message box with one OK button, captioned with the application title. Tests replace it.
void showMessage(const QString& text);
using MessagePresenter = std::function<void(const QString& caption, const QString& text)>;
MessagePresenter setMessagePresenter(MessagePresenter presenter);

// A Yes/No question captioned with the application title; Esc answers No.
bool askYesNo(const QString& text);
using QuestionPresenter = std::function<bool(const QString& caption, const QString& text)>;
QuestionPresenter setQuestionPresenter(QuestionPresenter presenter);

// What shows the texts while no presenter above is set: the widgets library's message boxes
// once installMessageBoxes() has run; until then errors and messages go to the log and a
// question is answered No.
// The box of reportErrorLater, shown without blocking; `closed` runs once it has gone.
using LaterErrorPresenter = std::function<void(const QString& caption, const QString& text,
                                               const std::function<void()>& closed)>;
struct DefaultPresenters {
    ErrorPresenter error;
    LaterErrorPresenter laterError;
    MessagePresenter message;
    QuestionPresenter question;
};
void setDefaultPresenters(DefaultPresenters presenters);
