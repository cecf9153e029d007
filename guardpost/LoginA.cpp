#include "guardpost/LoginA.h"

#include "common/widgets/colours.h"

#include "common/apperror.h"
#include "common/formstorage.h"
#include "common/settingsstore.h"
#include "common/userfiles.h"
#include "guardpost/db/views.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

// The position is kept in the user's settings store, while the captions are read from the file
// named by captionsFile.
const QString PlacementSection = QStringLiteral("MIRTAL\\UserLogin");
const QString CaptionsSection = QStringLiteral("Login");
const QString CancelCaption = QStringLiteral("BitBtn4_Caption");
const QString OkCaption = QStringLiteral("BitBtn5_Caption");
const QString HeadingCaption = QStringLiteral("Label1_Caption");

} // namespace

SettingsFile TPasswordDlg::captionsFile() {
    return writableSettingsFile(QStringLiteral("."), QStringLiteral("mirtal.ini"));
}

TPasswordDlg::TPasswordDlg(View& userView, SettingsStore& userStore, QWidget* parent)
    : QDialog(parent), userView_(userView), userStore_(userStore) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("Уровень доступа"));
    setFixedSize(243, 111);

    QPalette look = palette();
    look.setColor(QPalette::Window, colours::Background);
    look.setColor(QPalette::WindowText, colours::Lime);
    setPalette(look);

    Label1 = new QLabel(QStringLiteral("Введите пароль:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont heading = Label1->font();
    heading.setPixelSize(16);
    heading.setBold(true);
    Label1->setFont(heading);
    Label1->setGeometry(8, 8, 227, 22);
    Reading = new QLabel(QStringLiteral("Чтение базы…"), this);
    Reading->setObjectName(QStringLiteral("Reading"));
    Reading->setFont(heading);
    Reading->setGeometry(Label1->geometry());
    Reading->hide();

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setEchoMode(QLineEdit::Password);
    Edit1->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    QPalette editLook = Edit1->palette();
    editLook.setColor(QPalette::Base, colours::EditBackground);
    editLook.setColor(QPalette::Text, colours::Lime);
    Edit1->setPalette(editLook);
    Edit1->setGeometry(8, 38, 227, 24);

    const QPalette standard = QGuiApplication::palette();
    auto button = [&](const QString& name, const QString& caption, int x) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        QPalette p = b->palette();
        p.setColor(QPalette::Button, standard.color(QPalette::Button));
        p.setColor(QPalette::ButtonText, Qt::black);
        // OK waits greyed while the users are read.
        p.setColor(QPalette::Disabled, QPalette::ButtonText, Qt::darkGray);
        b->setPalette(p);
        b->setGeometry(x, 76, 75, 25);
        return b;
    };
    BitBtn5 = button(QStringLiteral("BitBtn5"), QStringLiteral("OK"), 40);
    BitBtn4 = button(QStringLiteral("BitBtn4"), QStringLiteral("Отмена"), 128);
    BitBtn5->setDefault(true);
    setTabOrder(Edit1, BitBtn5);
    setTabOrder(BitBtn5, BitBtn4);
    Edit1->setFocus();

    connect(BitBtn5, &QPushButton::clicked, this, [this] { guarded([this] { checkPassword(); }); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { guarded([this] { cancel(); }); });
}

TPasswordDlg::~TPasswordDlg() = default;

void TPasswordDlg::setPassword(const QString& text) {
    Edit1->setText(text);
}

QString TPasswordDlg::password() const {
    return Edit1->text();
}

void TPasswordDlg::checkPassword() {
    if (waiting_)
        return;
    const QString typed = Edit1->text();
    // No user has an empty password: nothing to read for it.
    if (typed.isEmpty()) {
        done(Rejected);
        return;
    }
    if (!readyFor(typed)) {
        // The cardholders are still being read: the window goes on, the check follows.
        showWaiting(true);
        whenReadyFor(this, typed, [this] {
            if (!waiting_)
                return; // cancelled meanwhile
            showWaiting(false);
            guarded([this] { checkPassword(); });
        });
        return;
    }
    // The users' view is open only while a password is being checked.
    struct Closer {
        View& view;
        ~Closer() { view.close(); }
    } closer{userView_};
    // Only the rows holding the typed password are read: a site may have a million users.
    userView_.openMatching(QStringLiteral("UserPass"), typed);
    if (userView_.isEmpty()) {
        done(Rejected);
        return;
    }
    // A user without an access level is refused: an empty level would read as 0, the highest.
    if (userView_.isNull(QStringLiteral("Dostup"))) {
        done(Rejected);
        return;
    }
    accessLevel = int(userView_.asInteger(QStringLiteral("Dostup")));
    guardCard = userView_.asText(QStringLiteral("Card"));
    guardName = userView_.asText(QStringLiteral("Name1")) + u' ' +
                userView_.asText(QStringLiteral("Name2")) + u' ' +
                userView_.asText(QStringLiteral("Name3"));
    done(Accepted);
}

bool TPasswordDlg::readyFor(const QString& password) const {
    return password.isEmpty() || userView_.readyToMatch(QStringLiteral("UserPass"), password);
}

void TPasswordDlg::whenReadyFor(QObject* context, const QString& password,
                                std::function<void()> then) {
    userView_.whenReadyToMatch(context, QStringLiteral("UserPass"), password, std::move(then));
}

void TPasswordDlg::cancel() {
    done(Rejected);
}

void TPasswordDlg::showWaiting(bool on) {
    waiting_ = on;
    // Label1's own caption stays: it is what the captions file keeps.
    Label1->setVisible(!on);
    Reading->setVisible(on);
    Edit1->setReadOnly(on);
    BitBtn5->setEnabled(!on);
    if (!on && isVisible())
        Edit1->setFocus();
}

// Both show() and exec() come through here. Hiding, or showing a dialog that is already visible,
// must not move it or reload its captions.
void TPasswordDlg::setVisible(bool visible) {
    if (!visible || isVisible()) {
        QDialog::setVisible(visible);
        return;
    }
    const QSize assumedFrame = frameGeometry().size();
    // Centred first as the fallback; a stored position then replaces it.
    centreOnScreen();
    const bool restored = restoreStored();
    QDialog::setVisible(true);
    // The frame's size may be known only now that the window has one.
    if (!restored && frameGeometry().size() != assumedFrame)
        centreOnScreen();
}

void TPasswordDlg::centreOnScreen() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        const QSize frame = frameGeometry().size();
        // The frame is centred, not the client area: on a screen 1920 wide, a 249 px frame goes to
        // x = 835.
        move(area.x() + (area.width() - frame.width()) / 2,
             area.y() + (area.height() - frame.height()) / 2);
    }
}

void TPasswordDlg::done(int result) {
    if (waiting_)
        showWaiting(false);
    // A dialog that was never shown (password on the command line) stores nothing.
    if (isVisible())
        saveStored();
    QDialog::done(result);
}

void TPasswordDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Goes through the button, so Escape takes the same guarded path as a click on it.
        BitBtn4->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

// A store that cannot be read is reported and the dialog shows all the same, as built.
// True when a stored position was applied.
bool TPasswordDlg::restoreStored() {
    bool moved = false;
    guarded([&] {
        FormStorage placement(userStore_, PlacementSection, 0);
        if (!placement.mayRestore())
            return;
        if (const auto p = placement.readPlacement(ScreenInfo::primary())) {
            FormStorage::applyPlacement(*this, *p, PlacementApply::MoveOnly, false);
            moved = true;
        }
    });
    guarded([this] {
        const auto file = openSettingsFile(captionsFile());
        FormStorage captions(*file, CaptionsSection, 0);
        if (!captions.mayRestore())
            return;
        if (const auto text = captions.readText(CancelCaption))
            BitBtn4->setText(*text);
        if (const auto text = captions.readText(OkCaption))
            BitBtn5->setText(*text);
        if (const auto text = captions.readText(HeadingCaption))
            Label1->setText(*text);
    });
    return moved;
}

void TPasswordDlg::saveStored() {
    guarded([this] {
        FormStorage placement(userStore_, PlacementSection, 0);
        placement.writeVersion();
        placement.writePlacement(FormStorage::placementOf(*this), ScreenInfo::primary());
        placement.flush();
    });
    guarded([this] {
        // The captions are the installation's: a user's copy would only freeze them.
        const SettingsFile where = captionsFile();
        if (where.isUsersCopy())
            return;
        const auto file = openSettingsFile(where);
        FormStorage captions(*file, CaptionsSection, 0);
        captions.writeVersion();
        captions.writeText(CancelCaption, BitBtn4->text());
        captions.writeText(OkCaption, BitBtn5->text());
        captions.writeText(HeadingCaption, Label1->text());
        captions.flush();
    });
}
