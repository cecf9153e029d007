#include "guardpost/Event.h"

#include "common/MyLib.h"
#include "common/apperror.h"
#include "common/cp1251.h"
#include "common/link/serverlink.h"
#include "common/widgets/colours.h"
#include "common/widgets/messageboxes.h"
#include "guardpost/LoginA.h"
#include "guardpost/db/views.h"
#include "guardpost/entryperson.h"
#include "guardpost/errorboxplace.h"
#include "guardpost/panel/deferredrefresh.h"
#include "guardpost/panel/verdict.h"
#include "guardpost/refusalsound.h"
#include "guardpost/strip/recentevents.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {
const QString SettingsKey = QStringLiteral("MIRTAL\\Kelmar");
const QString FullKey = QStringLiteral("MIRTAL\\Kelmar\\1");
const QString CompactKey = QStringLiteral("MIRTAL\\Kelmar\\2");
const QString FolderProperty = QStringLiteral("FOTOPath_Text");
const QString NotSentText = QStringLiteral("Нет связи с сервером: команда не отправлена");
} // namespace

TFormEvent::TFormEvent(Views& views, SettingsStore& userStore, QStringList arguments,
                       QWidget* parent)
    : QMainWindow(parent), views_(views), arguments_(std::move(arguments)),
      settings_(userStore, SettingsKey, 1), fullPlacement_(userStore, FullKey, 1),
      compactPlacement_(userStore, CompactKey, 1), screen_(ScreenInfo::primary()) {
    setObjectName(QStringLiteral("FormEvent"));
    uptime_.start();
    clock_ = [this] { return uptime_.elapsed(); };
    applyDesignPlacement();
    applyPalette();
    takePassword();
    buildPanel();
    buildMenus();
    buildStatusBar();
    buildLink();
    // An error in a step is shown and the remaining steps are skipped; the window goes on,
    // and the reconnect timer opens the link with whatever host and port were set.
    guarded([this] { onCreate(); });
    setErrorBoxPlacer([this](const QSize& box) { return errorBoxPlace(box); });
}

std::optional<QPoint> TFormEvent::errorBoxPlace(const QSize& box) const {
    if (!isVisible() || isMinimized() || !screen())
        return std::nullopt;
    auto onScreen = [](const QWidget* w) { return QRect(w->mapToGlobal(QPoint()), w->size()); };
    ErrorBoxRoom room;
    room.screen = screen()->availableGeometry();
    room.window = frameGeometry();
    room.photo = onScreen(panel_->photoArea());
    if (panel_->dataColumn()->isVisible())
        room.keepClear = onScreen(panel_->dataColumn());
    return ::errorBoxPlace(room, box);
}

void TFormEvent::applyDesignPlacement() {
    // The design rectangle is the frame's, as the platform counts a window's size.
    WindowPlacement design;
    design.left = 209;
    design.top = 121;
    design.right = 209 + 622;
    design.bottom = 121 + 612;
    // On a small or scaled screen the first window is made to fit and moved onto it; one
    // that fits but whose foot is below the screen (a wide screen scaled by 2) moves up, so
    // the status bar is on it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect free = screen->availableGeometry();
        QRect r = design.normalRect();
        const bool larger = r.width() > free.width() || r.height() > free.height();
        if (larger || r.bottom() > free.bottom()) {
            r.setSize(r.size().boundedTo(free.size()));
            r.moveTo(larger ? std::clamp(r.left(), free.left(), free.right() + 1 - r.width())
                            : r.left(),
                     std::clamp(r.top(), free.top(), free.bottom() + 1 - r.height()));
            design.left = r.left();
            design.top = r.top();
            design.right = r.right() + 1;
            design.bottom = r.bottom() + 1;
        }
    }
    FormStorage::applyPlacement(*this, design, PlacementApply::MoveAndResize, false);
}

void TFormEvent::applyPalette() {
    QPalette p = palette();
    p.setColor(QPalette::Window, colours::Background);
    p.setColor(QPalette::WindowText, colours::Lime);
    setPalette(p);
}

// The emptied argument stays in the list, so onFirstActivate can still tell from the list's size
// that a password was given.
void TFormEvent::takePassword() {
    if (arguments_.size() >= 2) {
        password_ = arguments_[1];
        arguments_[1].fill(u'\0');
        arguments_[1].clear();
    }
}

void TFormEvent::buildPanel() {
    auto* centre = new QWidget(this);
    auto* column = new QVBoxLayout(centre);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    panel_ = new CardholderPanel(views_.cardholder, views_.eventName, views_.checkpoint, centre);
    recent_ = new RecentEvents(panel_->photoLoader(), centre);
    recent_->hide();
    recent_->setPhotoAwaited([this](const QString& file) { return panel_->awaitsPhoto(file); });
    recent_->setPathProbe(&panel_->pathProbe());
    connect(panel_, &CardholderPanel::photoStored, recent_, &RecentEvents::photoStored);
    recent_->setPersonLookup([this](RecentEvents::Entry& entry) {
        // The panel's view stands on the person on screen already.
        const View* view = &views_.cardholder;
        const QString card = cardText(entry.record);
        if (!view->isOpen() || view->card() != card) {
            View& own = views_.recentCardholder;
            own.close();
            own.setCard(card);
            own.open();
            view = &own;
        }
        setEntryPerson(entry, *view, *panel_);
    });
    deferral_ = new DeferredRefresh(
        [this] {
            // The lookup first: the views it moves reach the panel at once, and the panel's
            // catch-up then shows what stands.
            try {
                lookUpDuePerson();
            } catch (const AppError& e) {
                reportErrorLater(e.text());
            }
            panel_->catchUp();
        },
        this);
    panel_->setDeferral(deferral_);
    // Where the guard waits while the cardholders are read, the password given at the start.
    readingLabel_ = new QLabel(QStringLiteral("Чтение базы…"), centre);
    readingLabel_->setObjectName(QStringLiteral("Reading"));
    readingLabel_->setAlignment(Qt::AlignCenter);
    QFont big = readingLabel_->font();
    big.setPixelSize(20);
    big.setBold(true);
    readingLabel_->setFont(big);
    readingLabel_->hide();
    column->addWidget(readingLabel_, 1);
    column->addWidget(panel_, 1);
    column->addWidget(recent_);
    setCentralWidget(centre);
    centre->installEventFilter(this);
    connect(recent_, &RecentEvents::entryClicked, this,
            [this](int index) { guarded([this, index] { showRecentEvent(index); }); });
    connect(recent_, &RecentEvents::dismissRequested, this,
            [this](int index) { guarded([this, index] { dismissEntry(index); }); });
    connect(recent_, &RecentEvents::undecidedChanged, this, &TFormEvent::watchDecisions);
    decisionTimer_ = new QTimer(this);
    decisionTimer_->setInterval(250);
    connect(decisionTimer_, &QTimer::timeout, this,
            [this] { guarded([this] { decisionTick(); }); });
    connect(panel_, &CardholderPanel::passClicked, this,
            [this] { guarded([this] { grantPass(); }); });
    connect(panel_, &CardholderPanel::dismissClicked, this,
            [this] { guarded([this] { dismissShown(); }); });
    connect(panel_, &CardholderPanel::photoAreaClicked, this,
            [this] { guarded([this] { toggleMode(); }); });
}

void TFormEvent::buildMenus() {
    // The menu keeps the desktop's own colours, as menus do everywhere else.
    const QPalette desktop = QApplication::style()->standardPalette();
    QPalette menu = menuBar()->palette();
    for (const auto role :
         {QPalette::Window, QPalette::WindowText, QPalette::Button, QPalette::ButtonText,
          QPalette::Base, QPalette::Text, QPalette::Highlight, QPalette::HighlightedText})
        menu.setColor(role, desktop.color(role));
    menuBar()->setPalette(menu);
    menuBar()->setAutoFillBackground(true);

    modes_ = new DisplayModes(menuBar(), this, *this);
    connect(&modes_->menus(), &ModeMenus::folderEditorRequested, panel_,
            &CardholderPanel::showFolderEditor);
    connect(modes_->menus().recentEvents(), &QAction::toggled, this,
            &TFormEvent::showRecentEventsStrip);
    for (QAction* a : {modes_->menus().verdictFrame(), modes_->menus().linkBand(),
                       modes_->menus().verdictBand()})
        connect(a, &QAction::toggled, this, &TFormEvent::applySafetySignals);
    connect(modes_->menus().refusalSound(), &QAction::toggled, this, &TFormEvent::watchDecisions);
}

void TFormEvent::buildStatusBar() {
    statusPanel0_ = new QLabel(this);
    statusPanel0_->setObjectName(QStringLiteral("StatusPanel0"));
    statusPanel0_->setFixedWidth(150);
    statusPanel1_ = new QLabel(this);
    statusPanel1_->setObjectName(QStringLiteral("StatusPanel1"));
    statusPanel1_->setMinimumWidth(50);
    statusBar()->addWidget(statusPanel0_);
    statusBar()->addWidget(statusPanel1_, 1);
    statusBar()->setSizeGripEnabled(true);
}

void TFormEvent::buildLink() {
    link_ = std::make_unique<ServerLink>([this] { return isEnabled(); });
    connect(link_.get(), &ServerLink::statusChanged, statusPanel0_, &QLabel::setText);
    connect(link_.get(), &ServerLink::connectionChanged, this, &TFormEvent::onConnectionChanged);
}

TFormEvent::~TFormEvent() {
    setErrorBoxPlacer({});
}

void TFormEvent::onCreate() {
    views_.eventName.open();
    views_.checkpoint.open();

    views_.options.open();
    host_ = views_.options.asText(QStringLiteral("ServerIPAddr"));
    const qint64 port = views_.options.asInteger(QStringLiteral("ServerIPPort"));
    // A port outside 1 to 65535 becomes 0. Without the check the cast would wrap: 70000 would turn
    // into 4464.
    port_ = port > 0 && port <= 65535 ? quint16(port) : 0;
    views_.options.close();
    // Should a later step fail, the reconnect timer still dials this server.
    link_->setAddress(host_, port_);

    View& post = views_.post;
    post.open();
    // The first argument names the post. Without one, the row for "all" is taken, or the first row
    // if there is none.
    if (!arguments_.isEmpty()) {
        post.locate(QStringLiteral("LoginParam"), arguments_[0]);
    } else if (!post.locate(QStringLiteral("LoginParam"), QStringLiteral("all"))) {
        post.first();
    }
    // The code goes into the query text, so it must be a number and nothing else.
    const QString code = post.asText(QStringLiteral("Code"));
    bool whole = false;
    // Empty text is not a number either, so an empty table also ends in the error below, with its
    // own message.
    const qint64 number = code.toLongLong(&whole);
    if (!whole)
        throw AppError(post.isEmpty()
                           ? QStringLiteral("В таблице ListPost нет ни одного поста")
                           : QStringLiteral("Код поста \"%1\" в таблице ListPost не является "
                                            "целым числом")
                                 .arg(code));
    // Set before the view is opened, so that it holds just this post's devices; showRecord relies
    // on that to tell foreign records. Code 12 gives "WHERE (KPP4Post.Post=12)".
    views_.postCheckpoint.setWhereLine(QStringLiteral("WHERE (KPP4Post.Post=") +
                                       QString::number(number) + u')');
    setWindowTitle(post.asText(QStringLiteral("Name")));
    setApplicationTitle(QStringLiteral("Охрана: ") + windowTitle());
    post.close();
    views_.postCheckpoint.open();

    // The handler is in place before the link starts, and the views it reads are open by now.
    link_->setRecordHandler([this](const proto::EventRecord& r) { handleEventRecord(r); });
    link_->start(host_, port_);
}

// ---- card events ---------------------------------------------------------------------------

void TFormEvent::handleEventRecord(const proto::EventRecord& record) {
    setBacklog(link_->backlog() > 0);
    if (held_) {
        takeWhileHeld(record);
        return;
    }
    if (!showRecord(record))
        return;
    recent_->add(recentEntry(record, views_.eventName));
    const bool refused = proto::passAllowed(record);
    if (refused && modes_->menus().refusalSound()->isChecked()) {
        playRefusalSound();
        toneAt_ = clock_();
    }
    recordAccepted(refused);
}

void TFormEvent::takeWhileHeld(const proto::EventRecord& record) {
    const int device = proto::deviceNumber(record);
    if (!views_.postCheckpoint.locate(QStringLiteral("NumDevice"), device))
        return;
    // The entry takes its event's name; the panel's goes back to the recalled one's.
    views_.eventName.locate(QStringLiteral("Code"), proto::eventCode(record));
    RecentEvents::Entry entry = recentEntry(record, views_.eventName);
    views_.eventName.locate(QStringLiteral("Code"), proto::eventCode(currentRecord_));
    entry.blinking = entry.refused;
    recent_->add(std::move(entry), false);
    const bool refused = proto::passAllowed(record);
    if (refused && modes_->menus().refusalSound()->isChecked()) {
        playRefusalSound();
        toneAt_ = clock_();
    }
    recordAccepted(refused);
}

void TFormEvent::endHold(bool showNewest) {
    if (!held_)
        return;
    held_ = false;
    qApp->removeEventFilter(this);
    recent_->stopBlinking();
    watchDecisions();
    if (showNewest && !recent_->entries().empty() && recent_->record(0) != currentRecord_) {
        const proto::EventRecord newest = recent_->record(0);
        setBacklog(false);
        if (showRecord(newest))
            recent_->setCurrent(0);
    }
}

void TFormEvent::dismissEntry(int index) {
    if (index < 0 || index >= int(recent_->entries().size()))
        return;
    const proto::EventRecord record = recent_->record(index);
    recent_->markDismissed(index);
    if (record != currentRecord_)
        return;
    display_.passFeedback = QStringLiteral("Решение: не пускать ") +
                            QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
    display_.passFailed = true;
    display_.dismissVisible = false;
    panel_->setEventDisplay(display_);
    if (!lookupDue_)
        lastPerson_ = {currentRecord_, display_, passesSent_};
    endHold(true);
}

bool TFormEvent::toneRepeats() const {
    return modes_->menus().refusalSound()->isChecked() &&
           modes_->menus().recentEvents()->isChecked() && recent_->undecidedCount() > 0;
}

void TFormEvent::watchDecisions() {
    if (held_ || toneRepeats()) {
        if (!decisionTimer_->isActive())
            decisionTimer_->start();
    } else {
        decisionTimer_->stop();
    }
}

void TFormEvent::decisionTick() {
    const qint64 now = clock_();
    if (held_ && now - touchedAt_ >= HoldMs)
        endHold(true);
    if (toneRepeats() && now - toneAt_ >= ToneRepeatMs) {
        playRefusalSound();
        toneAt_ = now;
    }
    watchDecisions();
}

bool TFormEvent::dismissShown() {
    const int current = recent_->current();
    if (current < 0 || recent_->record(current) != currentRecord_ ||
        !recent_->entries()[size_t(current)].undecided())
        return false;
    dismissEntry(current);
    return true;
}

void TFormEvent::keyPressEvent(QKeyEvent* event) {
    // Esc says "Не пускать" for the refusal on the panel.
    if (event->key() == Qt::Key_Escape) {
        bool done = false;
        guarded([this, &done] { done = dismissShown(); });
        if (done)
            return;
    }
    QMainWindow::keyPressEvent(event);
}

void TFormEvent::setBacklog(bool behind) {
    // The records behind replace this one on screen before anything is painted: the panel
    // shows only where they leave it, and the person is looked up only for that record.
    deferral_->setDeferred(behind);
    recent_->holdPhotos(behind);
}

bool TFormEvent::showRecord(const proto::EventRecord& record) {
    const int device = proto::deviceNumber(record);
    if (!views_.postCheckpoint.locate(QStringLiteral("NumDevice"), device))
        return false;
    lookupDue_ = true;
    if (!deferral_->putOff())
        lookUpPerson(record);

    if (record != currentRecord_)
        changedAt_ = clock_();
    currentRecord_ = record;
    display_.eventTime = cp1251::decode(proto::eventTimeText(record));
    views_.eventName.locate(QStringLiteral("Code"), proto::eventCode(record));
    views_.checkpoint.locate(QStringLiteral("NumDevice"), device);
    const bool refused = proto::passAllowed(record);
    display_.passVisible = refused;
    // Decided on the strip, where undecided refusals are kept.
    display_.dismissVisible = refused && modes_->menus().recentEvents()->isChecked();
    display_.state = eventState(record);
    display_.unknownCard.clear();
    display_.cardWithdrawn = false;
    display_.passFeedback.clear();
    passesSent_ = 0;
    if (!lookupDue_)
        showPerson();
    else
        panel_->setEventDisplay(display_);
    return true;
}

void TFormEvent::lookUpPerson(const proto::EventRecord& record) {
    View& cardholder = views_.cardholder;
    // The cardholders' first reading is not waited for here, which would hold the window:
    // the person follows once they are read.
    if (!cardholder.ready()) {
        if (!lookupWaits_) {
            lookupWaits_ = true;
            cardholder.whenReady(this, [this] {
                lookupWaits_ = false;
                try {
                    lookUpDuePerson();
                } catch (const AppError& e) {
                    reportErrorLater(e.text());
                }
            });
        }
        return;
    }
    lookupDue_ = false;
    personUnread_ = false;
    try {
        cardholder.close();
        cardholder.setCard(cardText(record));
        // `open()` and `first()` each refresh the panel through the view's signals
        // (CardholderPanel's constructor), or put it off while records wait behind this one.
        cardholder.open();
        cardholder.first();
        busyTold_ = false;
    } catch (const DatabaseBusy& e) {
        // The card is shown without its person rather than dropped: a guard must tell "the
        // database is locked" from "nobody came". Told once until a lookup succeeds again.
        personUnread_ = true;
        panel_->refreshCardholder();
        if (!busyTold_) {
            busyTold_ = true;
            reportErrorLater(e.text());
        }
    } catch (const AppError&) {
        showLastPerson();
        throw;
    }
}

void TFormEvent::lookUpDuePerson() {
    if (!lookupDue_)
        return;
    lookUpPerson(currentRecord_);
    if (!lookupDue_)
        showPerson();
}

void TFormEvent::showPerson() {
    display_.unknownCard = views_.cardholder.isEmpty() ? cardText(currentRecord_) : QString();
    display_.personUnread = personUnread_;
    display_.cardWithdrawn =
        !personUnread_ && !display_.unknownCard.isEmpty() && cardWithdrawn(currentRecord_);
    panel_->setEventDisplay(display_);
    lastPerson_ = {currentRecord_, display_, passesSent_};
}

bool TFormEvent::cardWithdrawn(const proto::EventRecord& record) {
    View& withdrawn = views_.withdrawnCard;
    try {
        withdrawn.close();
        withdrawn.setCard(cardText(record));
        withdrawn.open();
        const bool found = !withdrawn.isEmpty();
        withdrawn.close();
        return found;
    } catch (const AppError& e) {
        // The card is still shown as not found; the rest of the record goes on.
        reportErrorLater(e.text());
        return false;
    }
}

void TFormEvent::onConnectionChanged(bool up) {
    if (!up) {
        panel_->setLinkDownSince(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
        return;
    }
    panel_->setLinkDownSince(QString());
    // The pass that could not go out can go now; the guard decides again.
    if (display_.passFailed && display_.passFeedback == NotSentText) {
        display_.passFeedback = QStringLiteral("Связь восстановлена: нажмите ещё раз");
        panel_->setEventDisplay(display_);
        if (!lookupDue_)
            lastPerson_ = {currentRecord_, display_, passesSent_};
    }
}

void TFormEvent::applySafetySignals() {
    const ModeMenus& m = modes_->menus();
    panel_->setSafetySignals(m.verdictFrame()->isChecked(), m.linkBand()->isChecked(),
                             m.verdictBand()->isChecked());
}

void TFormEvent::showLastPerson() {
    // The records taken since never had their person on screen: the one before them stays.
    if (lastPerson_.record != currentRecord_)
        changedAt_ = clock_();
    currentRecord_ = lastPerson_.record;
    display_ = lastPerson_.display;
    passesSent_ = lastPerson_.passes;
    if (!currentRecord_.isEmpty()) {
        views_.eventName.locate(QStringLiteral("Code"), proto::eventCode(currentRecord_));
        views_.checkpoint.locate(QStringLiteral("NumDevice"), proto::deviceNumber(currentRecord_));
    }
    panel_->setEventDisplay(display_);
    recent_->setCurrentRecord(currentRecord_);
}

void TFormEvent::showRecentEvent(int index) {
    // A copy: the strip may change while the record is shown.
    const proto::EventRecord record = recent_->record(index);
    const bool refusal = recent_->entries()[size_t(index)].undecided();
    setBacklog(false);
    if (!showRecord(record))
        return;
    recent_->setCurrent(index);
    if (!refusal) {
        endHold(false);
        return;
    }
    // Held until the guard decides: the records that come meanwhile go into the strip only.
    if (!held_)
        qApp->installEventFilter(this);
    held_ = true;
    touchedAt_ = clock_();
    watchDecisions();
}

void TFormEvent::showRecentEventsStrip() {
    if (!modes_->menus().recentEvents()->isChecked())
        endHold(true);
    watchDecisions();
    const bool wanted = modes_->menus().recentEvents()->isChecked() && !modes_->isCompact();
    // The strip gives way first: where the screen has no room for its least height beside the
    // panel and the status bar, it stays hidden.
    if (wanted) {
        const int room = stripRoom();
        recent_->fitHeight(room);
        recent_->setVisible(recent_->minimumHeight() <= room);
    } else {
        recent_->setVisible(false);
    }
    fitRecentEventsStrip();
}

int TFormEvent::stripRoom() const {
    const QScreen* screen = this->screen();
    if (!screen)
        return QWIDGETSIZE_MAX;
    const int frame = frameGeometry().height() - geometry().height();
    int rest = menuBar()->sizeHint().height() + statusBar()->sizeHint().height() +
               panel_->minimumSizeHint().height();
    // With the strip in the layout, the layout's own spacing counts too.
    if (recent_->isVisibleTo(this))
        rest = std::max(rest, minimumSizeHint().height() - recent_->minimumHeight());
    return screen->availableGeometry().height() - frame - rest;
}

void TFormEvent::fitRecentEventsStrip() {
    const QScreen* screen = this->screen();
    if (!screen || !recent_->isVisibleTo(this))
        return;
    const int frame = frameGeometry().height() - geometry().height();
    const int free = screen->availableGeometry().height() - frame;
    recent_->fitHeight(stripRoom());
    if (recent_->minimumHeight() > stripRoom()) {
        recent_->hide();
        // The window's least height goes down with it at once, so the window can follow.
        centralWidget()->layout()->activate();
        layout()->activate();
    }
    // A window the layout grew past the screen before the strip gave way comes back onto it.
    if (height() > free && !isMaximized()) {
        // The least height the layout set may still be the one before the panel shrank.
        centralWidget()->layout()->activate();
        layout()->activate();
        resize(width(), std::max(free, minimumSizeHint().height()));
    }
}

bool TFormEvent::eventFilter(QObject* watched, QEvent* event) {
    // Any touch of the window keeps a recalled refusal on the panel.
    if (held_ && watched->isWidgetType() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress ||
         event->type() == QEvent::Wheel) &&
        static_cast<QWidget*>(watched)->window() == this)
        touchedAt_ = clock_();
    // The panel's least height has changed; the window's follows after this.
    if (watched == centralWidget() && event->type() == QEvent::LayoutRequest)
        fitRecentEventsStrip();
    return QMainWindow::eventFilter(watched, event);
}

void TFormEvent::grantPass() {
    if (!isEnabled() || currentRecord_.isEmpty())
        return;
    if (clock_() - changedAt_ < LookMs) {
        // Aimed at the person before: nobody has looked at this one yet.
        display_.passFeedback = QStringLiteral("Карточка сменилась: проверьте и нажмите ещё раз");
        display_.passFailed = true;
        panel_->setEventDisplay(display_);
        if (!lookupDue_)
            lastPerson_ = {currentRecord_, display_, passesSent_};
        return;
    }
    const QByteArray guardCard = login_ ? cp1251::encode(login_->guardCard) : QByteArray();
    auto now = [] { return cp1251::encode(dateTimeText(QDateTime::currentDateTime())); };
    const auto guard = proto::buildGuardMessage(currentRecord_, guardCard, now());
    const auto pass = proto::buildPassMessage(currentRecord_, now());
    if (!guard || !pass) {
        // Sent as it is, the card would cut the command into messages nobody meant.
        reportErrorLater(QStringLiteral("Проход не отправлен: номер карты охранника в базе данных "
                                        "содержит \"#\" или длиннее 12 знаков"));
        return;
    }
    if (!link_->isConnected()) {
        // Dropped, not queued: a door opening minutes later is worse. The window stays as it is.
        display_.passFeedback = NotSentText;
        display_.passFailed = true;
        panel_->setEventDisplay(display_);
        return;
    }
    link_->send(*guard);
    link_->send(*pass);
    recent_->markPassed(currentRecord_);
    endHold(false);
    ++passesSent_;
    display_.passFeedback = QStringLiteral("Команда на проход отправлена ") +
                            QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
    if (passesSent_ > 1)
        display_.passFeedback += QStringLiteral(" (%1-й раз)").arg(passesSent_);
    display_.passFailed = false;
    display_.dismissVisible = false;
    panel_->setEventDisplay(display_);
    if (!lookupDue_)
        lastPerson_ = {currentRecord_, display_, passesSent_};
    passSent();
}

// ---- display modes -------------------------------------------------------------------------

void TFormEvent::applyStayOnTop(bool on) {
    const Qt::WindowFlags flags =
        on ? windowFlags() | Qt::WindowStaysOnTopHint : windowFlags() & ~Qt::WindowStaysOnTopHint;
    if (QWindow* handle = windowHandle()) {
        // Told to the platform window as it stands: setting the widget's flag would make a new
        // one, which the window manager frames again, and a placement taken or given before
        // that frame is known mixes the frame with the client area (the window crept).
        overrideWindowFlags(flags);
        handle->setFlags(flags);
        return;
    }
    setWindowFlags(flags);
}

void TFormEvent::applyOpacity(double opacity) {
    setWindowOpacity(opacity);
}

void TFormEvent::applyCompact(bool compact) {
    if (compact) {
        savePlacement(fullPlacement_);
        // The data column goes first: its lines keep their heights and would hold the window
        // taller than the compact placement.
        menuBar()->hide();
        panel_->setCompact(true);
        for (QWidget* w :
             {static_cast<QWidget*>(panel_), centralWidget(), static_cast<QWidget*>(this)})
            w->layout()->activate();
        restorePlacement(compactPlacement_);
        saveSettings();
    } else {
        savePlacement(compactPlacement_); // before the column's lines can stretch it
        panel_->setCompact(false);
        menuBar()->show();
        restorePlacement(fullPlacement_);
        restoreSettings();
    }
    showRecentEventsStrip();
}

void TFormEvent::bringToFront() {
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void TFormEvent::savePlacement(FormStorage& storage) {
    storage.writeVersion();
    storage.writePlacement(FormStorage::placementOf(*this), screen_);
    storage.flush();
}

void TFormEvent::restorePlacement(FormStorage& storage) {
    // Without a usable stored placement the window keeps the one it has.
    if (!storage.mayRestore())
        return;
    if (const auto placement = storage.readPlacement(screen_))
        FormStorage::applyPlacement(*this, *placement, PlacementApply::MoveAndResize, true);
}

void TFormEvent::toggleMode() {
    modes_->toggle();
}

void TFormEvent::recordAccepted(bool refused) {
    modes_->recordAccepted(refused);
}

void TFormEvent::passSent() {
    modes_->passSent();
}

void TFormEvent::saveSettings() {
    settings_.writeVersion();
    for (const auto& [name, action] : modes_->menus().storedItems())
        settings_.writeBool(name + QStringLiteral("_Checked"), action->isChecked());
    settings_.writeText(FolderProperty, panel_->photoFolder());
    for (const auto& [name, action] : modes_->menus().extraItems())
        settings_.writeBool(name + QStringLiteral("_Checked"), action->isChecked());
    settings_.flush();
}

void TFormEvent::restoreSettings() {
    if (!settings_.mayRestore())
        return;
    for (const auto& [name, action] : modes_->menus().storedItems()) {
        if (settings_.readBool(name + QStringLiteral("_Checked")).value_or(false))
            modes_->menus().markItem(name);
    }
    if (const auto folder = settings_.readText(FolderProperty))
        panel_->setPhotoFolder(*folder);
    // A key written before its item existed leaves the item as it is.
    for (const auto& [name, action] : modes_->menus().extraItems())
        action->setChecked(
            settings_.readBool(name + QStringLiteral("_Checked")).value_or(action->isChecked()));
}

void TFormEvent::restoreFullPlacement() {
    restorePlacement(fullPlacement_);
}

void TFormEvent::appendSubKey(const QString& word) {
    // All three stores move together, so that the settings and both placements belong to the same
    // post.
    settings_.appendSubKey(word);
    fullPlacement_.appendSubKey(word);
    compactPlacement_.appendSubKey(word);
}

// ---- start-up and closing ------------------------------------------------------------------

void TFormEvent::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Later show events, such as the one from applyStayOnTop, must not queue the start-up again.
    // The zero timer lets this event finish before the modal login begins.
    if (activationMark_ == NotActivated && !activationQueued_) {
        activationQueued_ = true;
        QTimer::singleShot(0, this, [this] { onFirstActivate(); });
    }
}

void TFormEvent::onFirstActivate() {
    if (activationMark_ != NotActivated || !login_)
        return;
    panel_->hide();
    centralWidget()->hide();
    login_->accessLevel = 8;
    if (arguments_.size() < 2) {
        login_->exec();
    } else if (!login_->readyFor(password_)) {
        // The cardholders are still being read: the window says so and stays live, and the
        // check runs once the password's rows are.
        readingLabel_->show();
        centralWidget()->show();
        login_->whenReadyFor(this, password_, [this] {
            readingLabel_->hide();
            centralWidget()->hide();
            if (!isEnabled())
                return; // closed meanwhile
            checkGivenPassword();
            admit();
        });
        return;
    } else {
        checkGivenPassword();
    }
    admit();
}

void TFormEvent::setLoginDialog(TPasswordDlg* login) {
    login_ = login;
    if (login_ && !password_.isEmpty() && !login_->readyFor(password_))
        login_->whenReadyFor(this, password_, [] {});
}

void TFormEvent::checkGivenPassword() {
    login_->setPassword(password_);
    guarded([this] { login_->checkPassword(); });
    login_->setPassword(QString());
    password_.fill(u'\0');
    password_.clear();
}

void TFormEvent::admit() {
    if (login_->accessLevel > 1) {
        showMessage(QStringLiteral("Доступ запрещен!"));
        activationMark_ = AccessRefused;
        close();
        return;
    }
    if (!arguments_.isEmpty())
        appendSubKey(arguments_[0]);
    guarded([this] { restoreSettings(); });
    statusPanel1_->setText(login_->guardName);
    centralWidget()->show();
    panel_->show();
    guarded([this] { restoreFullPlacement(); });
    activationMark_ = Activated;
}

void TFormEvent::closeEvent(QCloseEvent* event) {
    if (activationMark_ != AccessRefused &&
        !askYesNo(QStringLiteral("Вы уверены, что хотите закончить работу?"))) {
        event->ignore();
        return;
    }
    // From here on grantPass returns at once, and the check given to the link in buildLink answers
    // false.
    setEnabled(false);
    // Only an admitted guard's settings are written: before that, nothing has been restored
    // and the post's sub-keys are not chosen, so saving would overwrite what the guard had.
    if (activationMark_ == Activated) {
        guarded([this] {
            // Switching the mode stores the placement of the mode being left. Entering compact
            // mode saves the settings too; leaving it restores them, so they are saved explicitly
            // below.
            toggleMode();
            if (!modes_->isCompact())
                saveSettings();
        });
    }
    // The link stops before the views close, because handling a record reads them.
    link_->stop();
    views_.eventName.close();
    views_.checkpoint.close();
    event->accept();
}

void TFormEvent::contextMenuEvent(QContextMenuEvent* event) {
    // popup returns at once, so the link's records are not held up by an open menu.
    modes_->menus().popupMenu()->popup(event->globalPos());
}
