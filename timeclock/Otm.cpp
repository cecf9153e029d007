#include "timeclock/Otm.h"

#include "common/widgets/colours.h"

#include "common/MyLib.h"
#include "common/apperror.h"
#include "common/cp1251.h"
#include "common/formstorage.h"
#include "common/settingsstore.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString SettingsSection = QStringLiteral("MIRTAL");
const QString CodeKey = QStringLiteral("RxSpinEdit1_Value");
const QString PortKey = QStringLiteral("RxSpinEdit2_Value");
const QString AddressKey = QStringLiteral("ComboEdit1_Text");
const QString TimeoutKey = QStringLiteral("ReplyTimeout");
// One day is 86400 seconds, or 86,400,000 milliseconds, which still fits the int that the timer is
// started with.
constexpr int LongestReplyTimeoutSeconds = 24 * 3600;

// The password edit shows "*" per character whatever the platform's style prefers.
class StarPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter)
            return u'*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The font is set before adjustSize(), because bold text is wider and the label would otherwise be
// cut off; no layout corrects it later.
QLabel* label(const QString& text, int x, int y, bool bold, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    l->move(x, y);
    l->adjustSize();
    return l;
}

// A stored number as the box's value: outside the box's limits it comes to the nearest one;
// one that no int holds is unreadable.
std::optional<int> storedValue(const WholeNumberEdit& box, double stored) {
    if (!std::isfinite(stored))
        return std::nullopt;
    // Clamping happens before rounding, so a huge number never reaches lround. With limits 5 and
    // 100, a stored 250 gives 100, 2 gives 5 and 7.5 gives 8.
    if (box.hasLimits())
        return box.bounded(
            int(std::lround(std::clamp(stored, double(box.minimum()), double(box.maximum())))));
    // Rounding comes before the range check, so the value tested is the one converted:
    // 2147483647.4 is taken as 2147483647, while 2147483647.6 rounds past the largest int and is
    // refused.
    const double rounded = std::round(stored);
    if (rounded < double(std::numeric_limits<int>::min()) ||
        rounded > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(rounded);
}

} // namespace

TFormOtm::TFormOtm(const QStringList& arguments, const SettingsFile& settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
    setWindowTitle(QStringLiteral(" Учет рабочего времени "));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    QPalette look = palette();
    look.setColor(QPalette::Window, colours::Background);
    look.setColor(QPalette::WindowText, colours::Lime);
    setPalette(look);
    setAutoFillBackground(true);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);

    createControls();
    replyTimer_ = new QTimer(this);
    replyTimer_->setObjectName(QStringLiteral("ReplyTimer")); // tests end the wait early
    replyTimer_->setSingleShot(true);
    connect(replyTimer_, &QTimer::timeout, this, &TFormOtm::onReplyTimeout);

    const bool settingsWord = !arguments.isEmpty() && isSettingsWord(arguments.first());
    setFixedSize(settingsWord ? WideWidth : NarrowWidth, ClientHeight);
    move(229, 123);
    ComboBox1->setFocus();
}

// The socket is a child object, which the base class would destroy after this class's members are
// gone. Dropping it here keeps its signals from reaching a half-destroyed window.
TFormOtm::~TFormOtm() {
    dropConnection();
}

// Shifting only a to z keeps the comparison free of Unicode case rules: "quilt" matches, but a
// word with a dotless i does not, although QString::toUpper() would turn that letter into I.
bool TFormOtm::isSettingsWord(const QString& argument) {
    QString word = argument;
    for (QChar& c : word) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    }
    return word == QLatin1String("QUILT");
}

void TFormOtm::createControls() {
    Label1 = label(QStringLiteral("Событие"), 16, 8, true, this);
    ComboBox1 = new QComboBox(this);
    // The order matters: the index itself goes into the request, 0 for arrival and 1 for
    // departure.
    ComboBox1->addItems({QStringLiteral("Приход"), QStringLiteral("Уход")});
    ComboBox1->setCurrentIndex(0);
    ComboBox1->setGeometry(16, 24, 145, 21);

    Label2 = label(QStringLiteral("Введите пароль:"), 16, 64, true, this);
    Edit1 = new QLineEdit(this);
    auto* stars = new StarPasswordStyle;
    // setStyle() does not take ownership, so the style is given a parent that deletes it.
    stars->setParent(this);
    Edit1->setStyle(stars);
    Edit1->setEchoMode(QLineEdit::Password);
    Edit1->setGeometry(16, 80, 145, 21);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setDefault(true);
    Button1->setGeometry(48, 128, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &TFormOtm::registerEvent);

    GroupBox1 = new QGroupBox(QStringLiteral("Настройка "), this);
    GroupBox1->setGeometry(184, 0, 233, 161);
    // The caption sits on the frame's top line, so the panel's controls keep their places
    // below it.
    GroupBox1->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid rgb(128, 128, 128); margin-top: 6px; }"
        "QGroupBox, QLabel { color: rgb(0, 255, 0); }"
        "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0px 1px; }"));

    Label3 = label(QStringLiteral("Адрес сервера"), 79, 16, false, GroupBox1);
    ComboEdit1 = new QComboBox(GroupBox1);
    ComboEdit1->setEditable(true);
    ComboEdit1->setInsertPolicy(QComboBox::NoInsert);
    // The address is used exactly as typed: no completion behind the employee's back.
    ComboEdit1->setCompleter(nullptr);
    ComboEdit1->addItem(QStringLiteral("localhost"));
    // Set after addItem(), because the first item added to an empty box becomes its current text
    // and would overwrite this default.
    ComboEdit1->setEditText(QLatin1String(proto::DefaultHost));
    ComboEdit1->setGeometry(9, 31, 216, 21);

    Label4 = label(QStringLiteral("Порт"), 52, 57, false, GroupBox1);
    // No limits: every whole number is taken, the empty box counts as 0.
    RxSpinEdit2 = new WholeNumberEdit(0, 0, proto::DefaultPort, GroupBox1);
    RxSpinEdit2->setGeometry(88, 55, 57, 21);

    Label5 = label(QStringLiteral("Код КПП"), 8, 88, false, GroupBox1);
    RxSpinEdit1 = new WholeNumberEdit(5, 100, 5, GroupBox1);
    RxSpinEdit1->setGeometry(8, 104, 57, 21);

    BitBtn1 = new QPushButton(QStringLiteral(" "), GroupBox1);
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    BitBtn1->setAutoDefault(true);
    BitBtn1->setGeometry(184, 128, 35, 25);
    connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);

    setTabOrder(ComboBox1, Edit1);
    setTabOrder(Edit1, Button1);
    setTabOrder(Button1, RxSpinEdit1);
    setTabOrder(RxSpinEdit1, ComboEdit1);
    setTabOrder(ComboEdit1, RxSpinEdit2);
    setTabOrder(RxSpinEdit2, BitBtn1);

    // Enter in any field presses OK (the window's default button).
    for (QWidget* field :
         {static_cast<QWidget*>(ComboBox1), static_cast<QWidget*>(Edit1),
          static_cast<QWidget*>(ComboEdit1), static_cast<QWidget*>(ComboEdit1->lineEdit()),
          static_cast<QWidget*>(RxSpinEdit1), static_cast<QWidget*>(RxSpinEdit2)})
        field->installEventFilter(this);
}

// Qt lets a default button answer Enter only inside a dialog, and this window is a plain widget,
// so the click is made here. The key is swallowed even while OK is disabled, so it does nothing
// else in the field during a registration.
bool TFormOtm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (Button1->isEnabled())
                Button1->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFormOtm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window can be shown more than once. Reading the settings again would undo what the user
    // has moved or typed since.
    if (!shown_) {
        shown_ = true;
        onShow();
    }
}

void TFormOtm::onShow() {
    guarded([this] { readSettings(); });
    shownValues_ = panelValues();
}

TFormOtm::PanelValues TFormOtm::panelValues() const {
    return {RxSpinEdit1->value(), RxSpinEdit2->value(), ComboEdit1->currentText()};
}

void TFormOtm::readSettings() {
    const auto store = openSettingsFile(settings_);
    FormStorage storage(*store, SettingsSection, 0);
    if (!storage.mayRestore())
        return;
    // Only the position: the width chosen at start stays.
    if (const auto placement = storage.readPlacement(ScreenInfo::primary()))
        FormStorage::applyPlacement(*this, *placement, PlacementApply::MoveOnly, false);
    for (WholeNumberEdit* box : {RxSpinEdit1, RxSpinEdit2}) {
        const auto stored = storage.readNumber(box == RxSpinEdit1 ? CodeKey : PortKey);
        if (!stored)
            continue;
        if (const auto value = storedValue(*box, *stored))
            box->setValue(*value);
    }
    if (const auto address = storage.readText(AddressKey))
        ComboEdit1->setEditText(*address);
    if (const auto seconds = storage.readNumber(TimeoutKey);
        seconds && *seconds >= 1 && *seconds <= LongestReplyTimeoutSeconds)
        replyTimeoutSeconds_ = int(std::lround(*seconds));
}

void TFormOtm::closeEvent(QCloseEvent* event) {
    // The flag is set before any work, so a repeated close neither saves the settings again nor
    // emits closed() twice. registerEvent() reads it too and starts nothing on a closing window.
    if (!closing_) {
        closing_ = true;
        onCloseQuery();
        emit closed();
    }
    event->accept();
}

void TFormOtm::onCloseQuery() {
    // Nothing of a connection still under way may reach a window that is going.
    dropConnection();
    guarded([this] { writeSettings(); });
}

void TFormOtm::writeSettings() {
    const auto store = openSettingsFile(settings_);
    FormStorage storage(*store, SettingsSection, 0);
    storage.writeVersion();
    storage.writePlacement(FormStorage::placementOf(*this), ScreenInfo::primary());
    const PanelValues now = panelValues();
    // The installation's own file takes every key; a user's copy only what the user changed.
    const bool all = !settings_.isUsersCopy();
    const PanelValues shown = shownValues_.value_or(now);
    if (all || now.code != shown.code)
        storage.writeNumber(CodeKey, now.code);
    if (all || now.port != shown.port)
        storage.writeNumber(PortKey, now.port);
    if (all || now.address != shown.address)
        storage.writeText(AddressKey, now.address);
    if (!settings_.isUsersCopy())
        storage.writeNumber(TimeoutKey, replyTimeoutSeconds_);
    storage.flush();
}

void TFormOtm::registerEvent() {
    // Enter and a click on a disabled OK do nothing; one registration at a time.
    if (!Button1->isEnabled() || closing_)
        return;
    // Checked before anything is touched, so a password that cannot be sent never causes a
    // connection.
    if (!request()) {
        refusePassword();
        return;
    }
    Button1->setEnabled(false);
    dropConnection();
    // Part of a reply left from an earlier connection would otherwise be joined to the first bytes
    // of this one.
    framer_.reset();

    const int port = RxSpinEdit2->value();
    // The port box has no limits, and the cast below would wrap silently: 65616 would become port
    // 80.
    if (port < 1 || port > 65535) {
        // Not a port anyone listens on: the same as a server that cannot be reached.
        failConnection();
        return;
    }
    socket_ = new QTcpSocket(this);
    connect(socket_, &QTcpSocket::connected, this, &TFormOtm::onConnected);
    connect(socket_, &QTcpSocket::readyRead, this, &TFormOtm::onReadable);
    connect(socket_, &QTcpSocket::errorOccurred, this, &TFormOtm::onError);
    // Started before connecting, so a single time limit covers both reaching the server and
    // waiting for its reply.
    replyTimer_->start(replyTimeoutSeconds_ * 1000);
    socket_->connectToHost(ComboEdit1->currentText(), quint16(port));
}

QAbstractSocket::SocketState TFormOtm::connectionState() const {
    return socket_ ? socket_->state() : QAbstractSocket::UnconnectedState;
}

std::optional<QByteArray> TFormOtm::request() const {
    // A character the code page cannot hold would go out as another one.
    const std::optional<QByteArray> password = cp1251::encodeExactly(Edit1->text());
    if (!password)
        return std::nullopt;
    return proto::buildClockRequest(RxSpinEdit1->value(), ComboBox1->currentIndex(), *password);
}

void TFormOtm::onConnected() {
    if (!socket_)
        return;
    // The probe needs the system's socket descriptor, which is available now that the connection
    // stands.
    resetProbe_.watch(socket_->socketDescriptor());
    // The password may have been edited since OK was pressed.
    if (const auto bytes = request())
        socket_->write(*bytes);
    else
        refusePassword();
}

// Reached from OK or from onConnected(). In the second case OK is already disabled and a socket is
// open, hence the drop and the enabling here.
void TFormOtm::refusePassword() {
    // A "#" would end the message early and let the server read a second one; a character
    // outside the code page would send a password nobody typed.
    dropConnection();
    Edit1->clear();
    Button1->setEnabled(true);
    showMessage(QStringLiteral("Ошибка при вводе пароля!"));
}

void TFormOtm::onReadable() {
    if (!socket_)
        return;
    // The framer returns only finished pieces and keeps an incomplete tail for the next call, so a
    // reply split across reads is still recognised.
    const QList<QByteArray> pieces = framer_.feed(socket_->readAll());
    // Taken before the edit is cleared below. A reply is matched against the password as it stands
    // now, so editing it while waiting can keep a reply from matching.
    const QByteArray typed = cp1251::encode(Edit1->text());
    for (const QByteArray& piece : pieces) {
        const proto::ClockMatch match = proto::matchClockReply(piece, typed);
        // Pieces that do not answer this password are passed over, and the timer keeps running.
        if (match == proto::ClockMatch::None)
            continue;
        Edit1->clear();
        Button1->setEnabled(true);
        // Closed before the box opens, so nothing more of this connection can arrive while
        // the box waits.
        dropConnection();
        if (match == proto::ClockMatch::Accepted) {
            showMessage(QStringLiteral("Пароль принят. ") + ComboBox1->currentText() +
                        QStringLiteral(" зарегистрирован!"));
            close();
        } else {
            showMessage(QStringLiteral("Ошибка при вводе пароля!"));
        }
        // The first answer settles the registration; further pieces from the same read are
        // ignored.
        return;
    }
}

void TFormOtm::onError(QAbstractSocket::SocketError error) {
    // Qt reports a reset like an orderly close. A reset is a broken connection; a close without
    // a reply is told by the reply timeout.
    if (error == QAbstractSocket::RemoteHostClosedError && !resetProbe_.peerReset()) {
        // The socket is kept and the timer still runs, so the user gets the connection error from
        // onReplyTimeout() when the time is up.
        resetProbe_.release();
        return;
    }
    failConnection();
}

void TFormOtm::onReplyTimeout() {
    Edit1->clear();
    failConnection();
}

// OK is not enabled again, because the window closes as soon as the message is dismissed.
void TFormOtm::failConnection() {
    dropConnection();
    showMessage(QStringLiteral("Ошибка связи с сервером!"));
    close();
}

// May be called at any time: with no connection it only stops the timer and releases the probe. A
// timer left running would later report an error for a registration already finished.
void TFormOtm::dropConnection() {
    replyTimer_->stop();
    resetProbe_.release();
    if (!socket_)
        return;
    QTcpSocket* socket = socket_;
    // Forgotten and disconnected before abort(), whose own signals would otherwise call back into
    // this window. Deletion is deferred because the call may come from a slot that this very
    // socket is running, as in onReadable().
    socket_ = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void enterProgramFolder(const QString& programPath) {
    // The folder routine knows "\" and ":"; "/" paths go through it in that form.
    QString path = programPath;
    // For example "/opt/clock/run" is passed on as "\opt\clock\run". Outside Windows the result is
    // turned back below, since a backslash there is an ordinary character in a name.
    path.replace(u'/', u'\\');
    QString folder = folderOf(path);
    // A path without a folder part leaves the current directory as it is. A relative settings path
    // depends on that directory, so this call decides which file is opened.
    if (folder.isEmpty())
        return;
#ifndef Q_OS_WIN
    folder = forwardSlashes(folder);
#endif
    QDir::setCurrent(folder);
}
