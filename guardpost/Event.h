// The guard post's main window: live card events of the post's checkpoints, the manual
// pass, the two display modes, and the start-up and closing of the program.
#pragma once

#include "cardholderpanel.h"
#include "displaymodes.h"
#include "formstorage.h"
#include "protocol.h"

#include <QLabel>
#include <QMainWindow>
#include <QStringList>
#include <memory>

class ServerLink;
class TPasswordDlg;
struct Views;

class TFormEvent : public QMainWindow {
    Q_OBJECT
public:
    // `arguments` are the command-line arguments after the program's name: the post's word
    // and a guard's password. Runs onCreate.
    TFormEvent(Views& views, SettingsStore& userStore, QStringList arguments,
               QWidget* parent = nullptr);
    ~TFormEvent() override;

    // The login dialog is created after the main window.
    void setLoginDialog(TPasswordDlg* login) { login_ = login; }

    void handleEventRecord(const proto::EventRecord& record);
    void grantPass();

    void toggleMode();
    bool isCompact() const { return compact_; }
    void recordAccepted(bool allowed);
    void passSent();
    void saveSettings();
    void restoreSettings();
    void restoreFullPlacement();
    void appendSubKey(const QString& word);

    // The start-up steps after the first activation; run once.
    void onFirstActivate();

    ServerLink& link() { return *link_; }
    CardholderPanel& panel() { return *panel_; }
    ModeMenus& menus() { return *menus_; }
    QString statusText(int panel) const;
    const proto::EventRecord& currentRecord() const { return currentRecord_; }
    bool stayOnTop() const { return stayOnTop_; }
    bool translucent() const { return translucent_; }
    int blendValue() const { return blend_; }
    bool expandedByEvent() const { return expandedByEvent_; }
    int activationMark() const { return activationMark_; }
    const QString& serverHost() const { return host_; }
    quint16 serverPort() const { return port_; }
    FormStorage& settingsStorage() { return settings_; }
    FormStorage& fullPlacementStorage() { return fullPlacement_; }
    FormStorage& compactPlacementStorage() { return compactPlacement_; }
    // The screen placements are written for; tests fix it.
    void setScreenInfo(const ScreenInfo& screen) { screen_ = screen; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void onCreate();
    void setStayOnTop(bool on);
    void setTranslucent(bool on);
    void bringToFront();
    void savePlacement(FormStorage& storage);
    void restorePlacement(FormStorage& storage);
    void onBlendChosen(int blend);

    Views& views_;
    QStringList arguments_;
    QString password_; // the second argument, until it has been checked
    TPasswordDlg* login_ = nullptr;

    FormStorage settings_;
    FormStorage fullPlacement_;
    FormStorage compactPlacement_;
    ScreenInfo screen_;

    CardholderPanel* panel_ = nullptr;
    ModeMenus* menus_ = nullptr;
    QLabel* statusPanel0_ = nullptr; // connection state, 150 px
    QLabel* statusPanel1_ = nullptr; // the guard's full name
    std::unique_ptr<ServerLink> link_;

    QString host_ = QStringLiteral("localhost");
    quint16 port_ = 3399;
    proto::EventRecord currentRecord_;
    EventDisplay display_;
    bool compact_ = false;
    bool expandedByEvent_ = false;
    bool stayOnTop_ = false;
    bool translucent_ = false;
    int blend_ = 200;
    int activationMark_ = 0; // 0 not yet activated, 1 activated, 100 access refused
    bool activationQueued_ = false;
};
