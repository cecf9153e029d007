// The time clock's window: an employee picks arrival or departure, types a password and
// presses OK; one connection per OK carries the registration to the server.
#pragma once

#include "common/link/peerreset.h"
#include "common/protocol.h"
#include "common/userfiles.h"
#include "timeclock/wholenumberedit.h"

#include <QAbstractSocket>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTcpSocket;
class QTimer;

class TFormOtm : public QWidget {
    Q_OBJECT
public:
    static constexpr int NarrowWidth = 177;
    static constexpr int WideWidth = 430;
    static constexpr int ClientHeight = 166;
    static constexpr int DefaultReplyTimeoutSeconds = 15;

    // `arguments` are the command-line arguments after the program's own path;
    // `settings` names client.ini (a relative path is taken against the current directory
    // whenever the file is opened).
    TFormOtm(const QStringList& arguments, const SettingsFile& settings, QWidget* parent = nullptr);
    ~TFormOtm() override;

    // The settings word compared as the first argument is: ASCII letters upper-cased only.
    static bool isSettingsWord(const QString& argument);

    // The controls. RxSpinEdit1, RxSpinEdit2 and ComboEdit1 name the stored settings.
    QLabel* Label1 = nullptr;               // "Событие"
    QComboBox* ComboBox1 = nullptr;         // the event: "Приход", "Уход"
    QLabel* Label2 = nullptr;               // "Введите пароль:"
    QLineEdit* Edit1 = nullptr;             // the password
    QPushButton* Button1 = nullptr;         // OK
    QGroupBox* GroupBox1 = nullptr;         // the settings panel
    QLabel* Label3 = nullptr;               // "Адрес сервера"
    QComboBox* ComboEdit1 = nullptr;        // server address
    QLabel* Label4 = nullptr;               // "Порт"
    WholeNumberEdit* RxSpinEdit2 = nullptr; // port
    QLabel* Label5 = nullptr;               // "Код КПП"
    WholeNumberEdit* RxSpinEdit1 = nullptr; // checkpoint code
    QPushButton* BitBtn1 = nullptr;         // closes the window

    // The OK button's click.
    void registerEvent();
    // Bytes of a reply that has come in part, waiting for its end.
    qsizetype pendingReplyBytes() const { return framer_.pendingBytes(); }
    // The state of the registration's connection; unconnected when there is none.
    QAbstractSocket::SocketState connectionState() const;
    // How long a registration waits for its reply (client.ini's ReplyTimeout, in seconds).
    int replyTimeoutSeconds() const { return replyTimeoutSeconds_; }

signals:
    // The window has closed; the program ends.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void onShow();
    void onCloseQuery();
    void readSettings();
    void writeSettings();

    void onConnected();
    void onReadable();
    void onError(QAbstractSocket::SocketError error);
    void onReplyTimeout();
    // The request for what the window holds now; nothing when it cannot travel.
    std::optional<QByteArray> request() const;
    void refusePassword();
    // Ends the current connection so that none of its events reaches the window again.
    void dropConnection();
    void failConnection();

    SettingsFile settings_;
    // The panel's values as the first show left them: a user's copy of the file takes only
    // those the user changed, so the installation's values reach the others.
    struct PanelValues {
        int code = 0, port = 0;
        QString address;
    };
    PanelValues panelValues() const;
    std::optional<PanelValues> shownValues_;
    QPointer<QTcpSocket> socket_;
    proto::Framer framer_;
    PeerResetProbe resetProbe_;
    QTimer* replyTimer_ = nullptr;
    int replyTimeoutSeconds_ = DefaultReplyTimeoutSeconds;
    bool shown_ = false;
    bool closing_ = false;
};

// Makes the program's own folder the current directory; a failure is ignored.
void enterProgramFolder(const QString& programPath);
