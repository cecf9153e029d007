// The guard post's main window: live card events of the post's checkpoints, the manual
// pass, the two display modes, and the start-up and closing of the program.
#pragma once

#include "common/formstorage.h"
#include "common/protocol.h"
#include "guardpost/modes/displaymodes.h"
#include "guardpost/panel/cardholderpanel.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class DeferredRefresh;
class QTimer;
class RecentEvents;
class ServerLink;
class TPasswordDlg;
struct Views;

class TFormEvent : public QMainWindow, private DisplayModes::Window {
    Q_OBJECT
public:
    // What activationMark() tells.
    static constexpr int NotActivated = 0;
    static constexpr int Activated = 1;
    static constexpr int AccessRefused = 100;

    // `arguments` are the command-line arguments after the program's name: the post's word
    // and a guard's password. Runs onCreate.
    TFormEvent(Views& views, SettingsStore& userStore, QStringList arguments,
               QWidget* parent = nullptr);
    ~TFormEvent() override;

    // The login dialog is created after the main window.
    // With a password given at the start, its rows are looked for from here on, while the
    // window is being shown.
    void setLoginDialog(TPasswordDlg* login);

    void handleEventRecord(const proto::EventRecord& record);
    void grantPass();

    // A press this soon after the panel changed to another record was aimed at the one before.
    static constexpr qint64 LookMs = 500;
    // Monotonic milliseconds, for the press rule and the guard's decisions; tests drive it.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock) { clock_ = std::move(clock); }

    // A recalled refusal stays on the panel until the guard decides or leaves it this long.
    static constexpr qint64 HoldMs = 20000;
    // The refusal tone comes again this often while refusals wait for a decision.
    static constexpr qint64 ToneRepeatMs = 10000;
    bool holdsRecall() const { return held_; }
    // "Не пускать" for the strip's entry: it is decided, and a recall of it ends.
    void dismissEntry(int index);
    // "Не пускать" for the refusal on the panel (its button, Esc); false when it has none.
    bool dismissShown();
    // What the clock has brought: the end of a recall left alone, the tone's repeat. A timer
    // runs it while either can come.
    void decisionTick();

    void toggleMode();
    bool isCompact() const { return modes_->isCompact(); }
    void recordAccepted(bool refused);
    void passSent();
    void saveSettings();
    void restoreSettings();
    void restoreFullPlacement();
    void appendSubKey(const QString& word);

    // The start-up steps after the first activation; run once. With the password given at the
    // start, the check waits for the cardholders' first reading without holding the window.
    void onFirstActivate();

    ServerLink& link() { return *link_; }
    CardholderPanel& panel() { return *panel_; }
    RecentEvents& recentEvents() { return *recent_; }
    const DisplayModes& modes() const { return *modes_; }
    const proto::EventRecord& currentRecord() const { return currentRecord_; }
    int activationMark() const { return activationMark_; }
    FormStorage& settingsStorage() { return settings_; }
    FormStorage& fullPlacementStorage() { return fullPlacement_; }
    FormStorage& compactPlacementStorage() { return compactPlacement_; }
    // The screen placements are written for; tests fix it.
    void setScreenInfo(const ScreenInfo& screen) { screen_ = screen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The constructor's steps, in order.
    void applyDesignPlacement();
    void applyPalette();
    void takePassword();
    void buildPanel();
    void buildMenus();
    void buildStatusBar();
    void buildLink();
    void onCreate();
    // The rest of the first activation: the password given at the start checked, then the
    // guard admitted or refused.
    void checkGivenPassword();
    void admit();

    // Whether records wait behind the one being handled: then what it shows waits until the
    // handler is done, and is shown only if no later record has replaced it.
    void setBacklog(bool behind);
    // Shows a record of this post's checkpoints in the panel as the current one; false for
    // another post's record, which changes nothing.
    bool showRecord(const proto::EventRecord& record);
    // Opens the cardholder view for the record's card. When that fails, the last record whose
    // person was shown is the current one again, and the error is thrown.
    void lookUpPerson(const proto::EventRecord& record);
    // The lookup for the current record, when it was left for the end of the handler.
    void lookUpDuePerson();
    void showPerson();
    // Whether the only rows that hold the record's card are withdrawn ones.
    bool cardWithdrawn(const proto::EventRecord& record);
    void onConnectionChanged(bool up);
    void applySafetySignals();
    // Where the error box stands: off the data column and the pass button.
    std::optional<QPoint> errorBoxPlace(const QSize& box) const;
    void showLastPerson();
    void showRecentEvent(int index);
    // The record goes into the strip only: the panel keeps the recalled refusal.
    void takeWhileHeld(const proto::EventRecord& record);
    // Ends a recall; unless the guard let the person through, the panel then shows the newest
    // event.
    void endHold(bool showNewest);
    // Undecided refusals wait, with the strip and the refusal tone on.
    bool toneRepeats() const;
    void watchDecisions();
    void showRecentEventsStrip();
    // The strip takes what the screen leaves of the window's height, up to its own.
    void fitRecentEventsStrip();
    // The height the screen leaves the strip beside the panel's least and the bars.
    int stripRoom() const;

    void applyStayOnTop(bool on) override;
    void applyOpacity(double opacity) override;
    void applyCompact(bool compact) override;
    void bringToFront() override;
    void savePlacement(FormStorage& storage);
    void restorePlacement(FormStorage& storage);

    Views& views_;
    QStringList arguments_;
    QString password_; // the second argument, until it has been checked
    TPasswordDlg* login_ = nullptr;

    FormStorage settings_;
    FormStorage fullPlacement_;
    FormStorage compactPlacement_;
    ScreenInfo screen_;

    CardholderPanel* panel_ = nullptr;
    RecentEvents* recent_ = nullptr;
    DisplayModes* modes_ = nullptr;
    QLabel* statusPanel0_ = nullptr; // connection state, 150 px
    QLabel* statusPanel1_ = nullptr; // the guard's full name
    QLabel* readingLabel_ = nullptr; // "Чтение базы…" while the login waits for the reading
    std::unique_ptr<ServerLink> link_;

    QString host_ = QStringLiteral("localhost");
    quint16 port_ = 3399;
    proto::EventRecord currentRecord_;
    QElapsedTimer uptime_;
    Clock clock_;
    qint64 changedAt_ = 0; // when the panel last changed to another record
    EventDisplay display_;
    int passesSent_ = 0;        // for the record on screen
    bool lookupDue_ = false;    // the current record's person is still to be looked up
    bool personUnread_ = false; // its lookup found the database locked
    bool busyTold_ = false;     // that was told, and no lookup has succeeded since
    bool lookupWaits_ = false;  // for the cardholders' first reading
    // The one deferral of a flood: the person's lookup, then the panel, once the handler is done.
    DeferredRefresh* deferral_ = nullptr;
    struct ShownPerson {
        proto::EventRecord record;
        EventDisplay display;
        int passes = 0;
    } lastPerson_;         // the last record whose person reached the panel
    bool held_ = false;    // a recalled refusal stays on the panel
    qint64 touchedAt_ = 0; // the guard's last touch of the window while it does
    qint64 toneAt_ = 0;    // the refusal tone's last sounding
    QTimer* decisionTimer_ = nullptr;
    int activationMark_ = NotActivated;
    bool activationQueued_ = false;
};
