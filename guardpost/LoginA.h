// The guard's login: one password check against the users of the shared database.
#pragma once

#include "common/userfiles.h"

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class SettingsStore;
class View;

class TPasswordDlg : public QDialog {
    Q_OBJECT
public:
    // `userView` is the users' view (UserView); `userStore` keeps the dialog's position.
    TPasswordDlg(View& userView, SettingsStore& userStore, QWidget* parent = nullptr);
    ~TPasswordDlg() override;

    // The login result, read by the main window for the life of the program.
    int accessLevel = 10; // the main window sets 8 just before the check
    QString guardCard;
    QString guardName;

    // The OK button's click and Enter in the password edit; also run directly, without showing
    // the dialog, for a password given on the command line. One attempt: a wrong or empty
    // password ends the dialog with Rejected. Database errors propagate as AppError. While the
    // users are still being read, the dialog says so and the check runs once they are; the
    // dialog stays live meanwhile, and a second click changes nothing.
    void checkPassword();
    // The check waits for the users' first reading.
    bool waiting() const { return waiting_; }
    // Whether `password` can be checked at once, its rows read; and the wait for that, which
    // runs `then` once it can be (not when `context` has gone).
    bool readyFor(const QString& password) const;
    void whenReadyFor(QObject* context, const QString& password, std::function<void()> then);
    // The "Отмена" button's click: Rejected, accessLevel unchanged.
    void cancel();

    void setPassword(const QString& text);
    QString password() const;

    // The captions file in the current directory, or the user's own copy over it where that
    // folder must not be written.
    static SettingsFile captionsFile();

    void setVisible(bool visible) override;
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showWaiting(bool on);
    void centreOnScreen();
    bool restoreStored();
    void saveStored();

    View& userView_;
    SettingsStore& userStore_;
    bool waiting_ = false;

public:
    // Control names are those of the stored captions.
    QLabel* Label1 = nullptr;
    QLabel* Reading = nullptr; // in Label1's place while the check waits
    QLineEdit* Edit1 = nullptr;
    QPushButton* BitBtn5 = nullptr; // "OK"
    QPushButton* BitBtn4 = nullptr; // "Отмена"
};
