#include "guardpost/strip/recentevents.h"

#include "common/apperror.h"
#include "common/cp1251.h"
#include "guardpost/db/views.h"
#include "guardpost/panel/panellook.h"
#include "guardpost/panel/verdict.h"
#include "guardpost/photo/pathprobe.h"
#include "guardpost/photo/photoloader.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <algorithm>

using namespace colours;

namespace {
// Logical pixels: they scale with the text on a scaled screen.
constexpr int Margin = 4;
constexpr int PhotoHeight = 68;
constexpr int LeastPhotoHeight = 20;
constexpr int LineHeight = 14;
constexpr int LineCount = 4;    // name, time, and the event's name in up to two lines
constexpr int CountWidth = 100; // "Отказов без решения: N", before the entries
// An entry's height beside its photo's.
constexpr int entryHeight(int photo, int lines) {
    return 2 * Margin + photo + 2 + lines * LineHeight + 2;
}
const QColor Dim(0, 110, 0);

QFont stripFont(bool bold) {
    return courier(12, bold);
}

// An entry as screen readers and automation see it: a list item named by its person, time and
// event; pressing it brings the event back to the panel.
class EntryItem : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    EntryItem(RecentEvents* strip, int index) : strip_(strip), index_(index) {}
    bool isValid() const override { return strip_ && index_ < int(strip_->entries().size()); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return strip_ ? strip_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(strip_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && isValid() ? strip_->entryText(index_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect r = strip_->entryRect(index_);
        return {strip_->mapToGlobal(r.topLeft()), r.size()};
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State st;
        st.focusable = true;
        st.selectable = true;
        if (isValid()) {
            st.focused = strip_->hasFocus() && strip_->focusEntry() == index_;
            st.selected = strip_->current() == index_;
            st.invisible = !strip_->isVisible();
        }
        return st;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                 : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid())
            emit strip_->entryClicked(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<RecentEvents> strip_;
    int index_;
};

// The strip as a list: the count of undecided refusals while there is one, then the entries.
class StripAccessible : public QAccessibleWidget {
public:
    explicit StripAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::List) {}
    ~StripAccessible() override {
        for (const QAccessible::Id id : std::as_const(items_))
            QAccessible::deleteAccessibleInterface(id);
    }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? QStringLiteral("Последние события")
                                      : QAccessibleWidget::text(t);
    }
    int childCount() const override { return offset() + int(strip()->entries().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < offset())
            return index < 0 ? nullptr
                             : QAccessible::queryAccessibleInterface(strip()->countLabel());
        index -= offset();
        if (index >= int(strip()->entries().size()))
            return nullptr;
        QAccessible::Id& id = items_[index];
        if (!id)
            id = QAccessible::registerAccessibleInterface(new EntryItem(strip(), index));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        for (int i = 0; i < childCount(); ++i) {
            if (child(i) == c)
                return i;
        }
        return -1;
    }
    QAccessibleInterface* focusChild() const override {
        const int at = strip()->focusEntry();
        return strip()->hasFocus() && at >= 0 ? child(offset() + at) : nullptr;
    }

private:
    RecentEvents* strip() const { return static_cast<RecentEvents*>(widget()); }
    int offset() const { return strip()->countLabel()->isHidden() ? 0 : 1; }
    mutable QHash<int, QAccessible::Id> items_;
};

QAccessibleInterface* stripAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("RecentEvents") && object && object->isWidgetType())
        return new StripAccessible(static_cast<QWidget*>(object));
    return nullptr;
}
} // namespace

QString cardText(const proto::EventRecord& record) {
    return cp1251::decode(proto::cardNumber(record));
}

RecentEvents::RecentEvents(PhotoLoader& loader, QWidget* parent)
    : QWidget(parent), loader_(loader), photoHeight_(PhotoHeight), lines_(LineCount) {
    setObjectName(QStringLiteral("RecentStrip"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedHeight(entryHeight(photoHeight_, lines_) + 4);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus); // Tab reaches it, the arrow keys go along it
    static const bool accessible = (QAccessible::installFactory(stripAccessible), true);
    (void)accessible;
    count_ = label(this, stripFont(true), Red);
    count_->setObjectName(QStringLiteral("UndecidedCount"));
    count_->setWordWrap(true);
    count_->setAlignment(Qt::AlignCenter);
    count_->hide();
    blink_ = new QTimer(this);
    blink_->setInterval(400);
    connect(blink_, &QTimer::timeout, this, [this] {
        blinkOn_ = !blinkOn_;
        update();
    });
    settled_ = new QTimer(this);
    settled_->setSingleShot(true);
    connect(settled_, &QTimer::timeout, this, &RecentEvents::settle);
}

void RecentEvents::scheduleSettle() {
    settled_->start(0); // a decode that must wait sets the timer again
}

void RecentEvents::settle() {
    if (held_ || !isVisible())
        return;
    for (int i = 0; i < int(entries_.size()); ++i) {
        Entry& entry = entries_[size_t(i)];
        lookUpPerson(entry);
        const QRect photo = photoRect(entryRect(i));
        decodeThumbnail(entry, (QSizeF(photo.size()) * devicePixelRatioF()).toSize());
    }
    update();
}

void RecentEvents::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    scheduleSettle();
}

void RecentEvents::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    count_->setGeometry(2, 2, CountWidth - 4, height() - 4);
    scheduleSettle();
}

int RecentEvents::entriesLeft() const {
    return count_->isHidden() ? 0 : CountWidth;
}

int RecentEvents::undecidedCount() const {
    return int(std::count_if(entries_.begin(), entries_.end(),
                             [](const Entry& e) { return e.undecided(); }));
}

void RecentEvents::entriesChanged() {
    const int n = undecidedCount();
    count_->setText(QStringLiteral("Отказов без решения: %1").arg(n));
    if (count_->isHidden() == (n > 0)) {
        count_->setVisible(n > 0);
        count_->setGeometry(2, 2, CountWidth - 4, height() - 4);
    }
    const bool blinking =
        std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.blinking; });
    if (blinking && !blink_->isActive())
        blink_->start();
    else if (!blinking)
        blink_->stop();
    if (focus_ >= int(entries_.size()))
        focus_ = int(entries_.size()) - 1;
    QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
    if (n != shownCount_) {
        shownCount_ = n;
        emit undecidedChanged(n);
    }
    update();
}

void RecentEvents::markDismissed(int index) {
    if (index < 0 || index >= int(entries_.size()))
        return;
    entries_[size_t(index)].dismissed = true;
    entries_[size_t(index)].blinking = false;
    entriesChanged();
}

void RecentEvents::stopBlinking() {
    for (Entry& e : entries_)
        e.blinking = false;
    entriesChanged();
}

QString RecentEvents::entryText(int index) const {
    const Entry& e = entries_.at(size_t(index));
    return (e.name.isEmpty() ? cardText(e.record) : e.name) + QStringLiteral(", ") + e.time +
           QStringLiteral(", ") + e.eventName;
}

void RecentEvents::setFocusEntry(int index) {
    index = std::clamp(index, 0, int(entries_.size()) - 1);
    if (index == focus_)
        return;
    focus_ = index;
    update();
    if (hasFocus() && focus_ >= 0) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild((count_->isHidden() ? 0 : 1) + focus_);
        QAccessible::updateAccessibility(&focus);
    }
}

int RecentEvents::entryAt(const QPoint& at) const {
    for (int i = 0; i < int(entries_.size()); ++i) {
        if (entryRect(i).contains(at))
            return i;
    }
    return -1;
}

void RecentEvents::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        setFocusEntry(focus_ - 1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        setFocusEntry(focus_ + 1);
        break;
    case Qt::Key_Home:
        setFocusEntry(0);
        break;
    case Qt::Key_End:
        setFocusEntry(int(entries_.size()) - 1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (focus_ >= 0)
            emit entryClicked(focus_);
        break;
    default:
        QWidget::keyPressEvent(event); // Esc goes on to the window
    }
}

void RecentEvents::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The keyboard starts on the event on the panel.
    const int at = current_ >= 0 ? current_ : std::max(focus_, 0);
    focus_ = -1;
    setFocusEntry(at);
}

void RecentEvents::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void RecentEvents::contextMenuEvent(QContextMenuEvent* event) {
    const int index =
        event->reason() == QContextMenuEvent::Keyboard ? focus_ : entryAt(event->pos());
    if (index < 0 || !entries_[size_t(index)].undecided()) {
        event->ignore(); // the window's own menu
        return;
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The entry may have moved along by the time the guard chooses.
    const proto::EventRecord record = entries_[size_t(index)].record;
    connect(menu->addAction(QStringLiteral("Не пускать")), &QAction::triggered, this,
            [this, record] {
                const auto found = std::find_if(entries_.begin(), entries_.end(),
                                                [&](const Entry& e) { return e.record == record; });
                if (found != entries_.end())
                    emit dismissRequested(int(found - entries_.begin()));
            });
    menu->popup(event->reason() == QContextMenuEvent::Keyboard
                    ? mapToGlobal(entryRect(index).center())
                    : event->globalPos());
}

void RecentEvents::setSettleMs(int ms) {
    settleMs_ = std::max(ms, 0);
    settled_->stop();
    scheduleSettle();
}

void RecentEvents::setCapacity(int capacity) {
    capacity_ = std::clamp(capacity, 1, MaxCapacity);
    while (int(entries_.size()) > capacity_)
        entries_.pop_back();
    if (current_ >= int(entries_.size()))
        current_ = -1;
    entriesChanged();
    scheduleSettle();
}

void RecentEvents::fitHeight(int most) {
    // The time goes before the photo becomes too small to tell a face.
    int lines = LineCount;
    int photo = most - 4 - entryHeight(0, lines);
    while (photo < LeastPhotoHeight && lines > 2) {
        --lines;
        photo = most - 4 - entryHeight(0, lines);
    }
    photo = std::clamp(photo, LeastPhotoHeight, PhotoHeight);
    if (photo == photoHeight_ && lines == lines_)
        return;
    photoHeight_ = photo;
    lines_ = lines;
    setFixedHeight(entryHeight(photo, lines) + 4);
    scheduleSettle();
    update();
}

void RecentEvents::add(Entry entry, bool current) {
    sinceAdded_.start();
    entries_.push_front(std::move(entry));
    current_ = current ? 0 : current_ >= 0 ? current_ + 1 : -1;
    if (focus_ >= 0)
        ++focus_; // the keyboard stays on its entry
    while (int(entries_.size()) > capacity_) {
        // The oldest decided entry goes; undecided refusals only when nothing else can, and
        // never the panel's.
        int drop = -1;
        for (int pass = 0; pass < 2 && drop < 0; ++pass) {
            for (int i = int(entries_.size()) - 1; i >= 0 && drop < 0; --i) {
                if (i != current_ && (pass == 1 || !entries_[size_t(i)].undecided()))
                    drop = i;
            }
        }
        entries_.erase(entries_.begin() + drop);
        if (current_ > drop)
            --current_;
        if (focus_ > drop)
            --focus_;
    }
    entriesChanged();
    scheduleSettle();
}

void RecentEvents::setCurrent(int index) {
    current_ = index >= 0 && index < int(entries_.size()) ? index : -1;
    if (current_ >= 0 && entries_[size_t(current_)].blinking) {
        entries_[size_t(current_)].blinking = false; // the guard has it before him now
        entriesChanged();
    }
    update();
}

void RecentEvents::setCurrentRecord(const proto::EventRecord& record) {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& e) { return e.record == record; });
    setCurrent(found == entries_.end() ? -1 : int(found - entries_.begin()));
}

void RecentEvents::markPassed(const proto::EventRecord& record) {
    if (current_ < 0 || entries_[size_t(current_)].record != record)
        return;
    entries_[size_t(current_)].passed = true;
    entries_[size_t(current_)].blinking = false;
    entriesChanged();
}

void RecentEvents::holdPhotos(bool hold) {
    if (held_ && !hold)
        scheduleSettle();
    held_ = hold;
}

void RecentEvents::lookUpPerson(Entry& entry) {
    if (!entry.lookupDue || !lookup_)
        return;
    entry.lookupDue = false;
    try {
        lookup_(entry);
    } catch (const AppError&) {
        // The panel tells the error for the record on screen; here the card stands for the
        // person, once: a failing database is not asked again at every repaint.
        entry.name = cardText(entry.record);
        entry.photoFile.clear();
    }
}

QRect RecentEvents::entryRect(int index) const {
    const int left = entriesLeft();
    const int w = (width() - left) / capacity_;
    return QRect(left + index * w + 2, 2, w - 4, entryHeight(photoHeight_, lines_));
}

QRect RecentEvents::photoRect(const QRect& entry) const {
    const int width = photoHeight_ * 3 / 4;
    return QRect(entry.center().x() - width / 2, entry.top() + Margin, width, photoHeight_);
}

void RecentEvents::decodeThumbnail(Entry& entry, QSize device) {
    if (held_ || entry.photoFile.isEmpty() || entry.photoFailed || entry.thumbnailFor == device)
        return;
    if (photoAwaited_ && photoAwaited_(entry.photoFile))
        return;
    const int before = loader_.decodeCount();
    try {
        std::optional<PhotoLoader::FileLook> look =
            probe_ ? probe_->look(entry.photoFile, entry.photoFolder)
                   : PhotoLoader::lookAt(entry.photoFile, entry.photoFolder);
        if (!look)
            return;
        PhotoLoader::Job job;
        std::optional<QImage> held =
            loader_.cached(entry.photoFile, *look, device, entry.photoFolder, job);
        if (!held && sinceAdded_.isValid() && !sinceAdded_.hasExpired(settleMs_)) {
            const int rest = int(settleMs_ - sinceAdded_.elapsed()) + 1;
            if (!settled_->isActive() || settled_->remainingTime() > rest)
                settled_->start(rest);
            return;
        }
        const QImage image = held ? *held : loader_.store(PhotoLoader::decode(job));
        decodes_ += loader_.decodeCount() - before;
        // The loader's result may be larger than asked; the strip keeps only what it shows.
        entry.thumbnail = image.width() > device.width() || image.height() > device.height()
                              ? image.scaled(device, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : image;
        entry.thumbnailFor = device;
    } catch (const AppError&) {
        decodes_ += loader_.decodeCount() - before;
        // The panel tells the error for the record on screen; here the entry shows no photo.
        entry.thumbnail = QImage();
        entry.photoFailed = true;
    }
}

void RecentEvents::setPathProbe(PathProbe* probe) {
    probe_ = probe;
    if (probe_)
        connect(probe_, &PathProbe::answered, this, &RecentEvents::scheduleSettle);
}

void RecentEvents::photoStored(const QString& file) {
    // Only thumbnails that waited for it take it.
    for (const Entry& e : entries_) {
        if (e.photoFile == file && e.thumbnail.isNull() && !e.photoFailed)
            scheduleSettle();
    }
}

void RecentEvents::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), Background);
    p.setPen(Dim);
    p.drawLine(0, 0, width(), 0);
    for (int i = 0; i < int(entries_.size()); ++i) {
        const QRect r = entryRect(i);
        if (event->rect().intersects(r))
            paintEntry(p, entries_[size_t(i)], r, i == current_);
    }
    if (hasFocus() && focus_ >= 0) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Silver, 1, Qt::DotLine));
        p.drawRect(entryRect(focus_).adjusted(4, 4, -5, -5));
    }
}

void RecentEvents::paintEntry(QPainter& p, const Entry& entry, const QRect& r, bool current) {
    if (current)
        p.fillRect(r, EditBackground);
    const QRect photo = photoRect(r);
    if (!entry.thumbnail.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSize shown = entry.thumbnail.size().scaled(photo.size(), Qt::KeepAspectRatio);
        p.drawImage(QRect(photo.center() - QPoint(shown.width() / 2, shown.height() / 2), shown),
                    entry.thumbnail);
    } else {
        p.fillRect(photo, EditBackground);
        if (entry.photoFile.isEmpty() || entry.photoFailed) {
            p.setFont(stripFont(false));
            p.setPen(Dim);
            p.drawText(photo, Qt::AlignCenter, QStringLiteral("нет\nфото"));
        }
    }

    const QRect text(r.left() + 1, photo.bottom() + 3, r.width() - 2, LineHeight);
    auto line = [&](int n, const QString& s, const QColor& colour, bool bold) {
        p.setFont(stripFont(bold));
        p.setPen(colour);
        const QRect at = text.translated(0, n * LineHeight);
        p.drawText(at, Qt::AlignHCenter | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(s, Qt::ElideRight, at.width()));
    };
    line(0, entry.name, Lime, true);
    if (lines_ > 2)
        line(1,
             entry.passed      ? QStringLiteral("✓ ") + entry.time
             : entry.dismissed ? QStringLiteral("✗ ") + entry.time
                               : entry.time,
             entry.passed ? Lime : Silver, false);
    // Event names are long; they take two lines rather than lose their end, where there is room.
    // Green for a grant only, as the panel's frame.
    // A grant of a card nobody holds is amber, as on the panel.
    const EventDisplay::State state = eventState(entry.record);
    const QColor eventColour =
        state == EventDisplay::State::Granted && entry.noPerson ? Amber : stateColour(state);
    if (lines_ < LineCount) {
        line(lines_ - 1, entry.eventName, eventColour, true);
    } else {
        // A word wider than the entry ("заблокирована") is set smaller rather than cut.
        QFont font = stripFont(true);
        auto widestWord = [&] {
            const QFontMetrics m(font);
            int widest = 0;
            for (const QString& word : entry.eventName.split(u' ', Qt::SkipEmptyParts))
                widest = std::max(widest, m.horizontalAdvance(word));
            return widest;
        };
        while (widestWord() > text.width() && font.pixelSize() > 8)
            font.setPixelSize(font.pixelSize() - 1);
        p.setFont(font);
        p.setPen(eventColour);
        p.drawText(text.translated(0, 2 * LineHeight).adjusted(0, 0, 0, LineHeight),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, entry.eventName);
    }

    // Plainly marked until the guard has decided; one that came while he was deciding on
    // another blinks.
    const bool marked = entry.undecided();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(marked    ? (entry.blinking && blinkOn_ ? Yellow : Red)
                  : current ? Lime
                            : Dim,
                  marked ? 3 : 1));
    p.drawRect(marked ? r.adjusted(1, 1, -2, -2) : r.adjusted(0, 0, -1, -1));
}

void RecentEvents::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int index = entryAt(event->position().toPoint());
    if (index >= 0) {
        setFocusEntry(index);
        emit entryClicked(index);
    }
}

RecentEvents::Entry recentEntry(const proto::EventRecord& record, const View& eventName) {
    RecentEvents::Entry e;
    e.record = record;
    // The date is the same for the few events in the strip; the time tells them apart.
    const QString when = cp1251::decode(proto::eventTimeText(record));
    e.time = when.contains(u' ') ? when.section(u' ', 1) : when;
    e.eventName = eventName.asText(QStringLiteral("Name"));
    e.refused = proto::passAllowed(record);
    return e;
}

int recentEventsSetting(const QString& iniPath) {
    const QSettings ini(iniPath, QSettings::IniFormat);
    bool ok = false;
    const int n = ini.value(QStringLiteral("Display/RecentEvents")).toString().trimmed().toInt(&ok);
    return ok && n >= 1 && n <= RecentEvents::MaxCapacity ? n : RecentEvents::DefaultCapacity;
}
