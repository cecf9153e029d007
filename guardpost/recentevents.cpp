#include "guardpost/recentevents.h"

#include "common/apperror.h"
#include "common/cp1251.h"
#include "guardpost/cardholderpanel.h"
#include "guardpost/db/views.h"
#include "guardpost/panellook.h"
#include "guardpost/photo/pathprobe.h"
#include "guardpost/photo/photoloader.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSettings>
#include <QTimer>

using namespace colours;

namespace {
// Logical pixels: they scale with the text on a scaled screen.
constexpr int Margin = 4;
constexpr int PhotoHeight = 68;
constexpr int LeastPhotoHeight = 20;
constexpr int LineHeight = 14;
constexpr int LineCount = 4; // name, time, and the event's name in up to two lines
// An entry's height beside its photo's.
constexpr int entryHeight(int photo, int lines) {
    // Margin above and below, 2 pixels between photo and text, 2 more under the text. At full
    // size: 8 + 68 + 2 + 4 * 14 + 2 = 136. The widget is 4 pixels higher, 140, because entryRect
    // leaves 2 free above and below. paintEntry places the text by the same sums, so change them
    // together.
    return 2 * Margin + photo + 2 + lines * LineHeight + 2;
}
const QColor Dim(0, 110, 0);

QFont stripFont(bool bold) {
    return courier(12, bold);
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
    scheduleSettle();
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
    scheduleSettle();
    update();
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

void RecentEvents::add(Entry entry) {
    sinceAdded_.start();
    entries_.push_front(std::move(entry));
    while (int(entries_.size()) > capacity_)
        entries_.pop_back();
    current_ = 0;
    scheduleSettle();
    update();
}

void RecentEvents::setCurrent(int index) {
    // Any index outside the entries means that none is current, stored as -1.
    current_ = index >= 0 && index < int(entries_.size()) ? index : -1;
    update();
}

void RecentEvents::setCurrentRecord(const proto::EventRecord& record) {
    // The newest entry is at the front, so when a record occurs twice the first match is the newer
    // one.
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& e) { return e.record == record; });
    setCurrent(found == entries_.end() ? -1 : int(found - entries_.begin()));
}

void RecentEvents::markPassed(const proto::EventRecord& record) {
    if (current_ < 0 || entries_[size_t(current_)].record != record)
        return;
    entries_[size_t(current_)].passed = true;
    update();
}

void RecentEvents::holdPhotos(bool hold) {
    if (held_ && !hold)
        scheduleSettle();
    held_ = hold;
}

void RecentEvents::lookUpPerson(Entry& entry) {
    if (!entry.personPending || !lookup_)
        return;
    // Cleared before the call, so a lookup that throws is not repeated. Without a lookup function
    // the entry stays pending and can still be filled later.
    entry.personPending = false;
    try {
        lookup_(entry);
    } catch (const AppError&) {
        // The panel tells the error for the record on screen; here the card stands for the
        // person, once: a failing database is not asked again at every repaint.
        entry.name = cardText(entry.record);
        // The lookup may have set the file before it threw; a card shown by its number alone gets
        // no photo.
        entry.photoFile.clear();
    }
}

QRect RecentEvents::entryRect(int index) const {
    // Places are sized by capacity, not by the entries present, so they keep their width as the
    // strip fills. With 600 pixels and 6 places each is 100 wide, and entry 1 covers 96 pixels
    // from x = 102. A remainder of the division stays free at the right.
    const int w = width() / capacity_;
    return QRect(index * w + 2, 2, w - 4, entryHeight(photoHeight_, lines_));
}

QRect RecentEvents::photoRect(const QRect& entry) const {
    const int width = photoHeight_ * 3 / 4;
    return QRect(entry.center().x() - width / 2, entry.top() + Margin, width, photoHeight_);
}

void RecentEvents::decodeThumbnail(Entry& entry, QSize device) {
    if (held_ || entry.photoFile.isEmpty() || entry.photoFailed || entry.thumbnailFor == device)
        return;
    if (photoPending_ && photoPending_(entry.photoFile))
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
        line(1, entry.passed ? QStringLiteral("✓ ") + entry.time : entry.time,
             entry.passed ? Lime : Silver, false);
    // Event names are long; they take two lines rather than lose their end, where there is room.
    const QColor eventColour = entry.refused ? Red : Yellow;
    if (lines_ < LineCount) {
        line(lines_ - 1, entry.eventName, eventColour, true);
    } else {
        p.setFont(stripFont(true));
        p.setPen(eventColour);
        p.drawText(text.translated(0, 2 * LineHeight).adjusted(0, 0, 0, LineHeight),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, entry.eventName);
    }

    // Plainly marked until the guard has let the card through.
    const bool marked = entry.refused && !entry.passed;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(marked ? Red : current ? Lime : Dim, marked ? 3 : 1));
    p.drawRect(marked ? r.adjusted(1, 1, -2, -2) : r.adjusted(0, 0, -1, -1));
}

void RecentEvents::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    for (int i = 0; i < int(entries_.size()); ++i) {
        if (entryRect(i).contains(event->position().toPoint())) {
            // Only reports the click; the current entry changes when setCurrent is called. The
            // index holds only until the next add shifts the entries.
            emit entryClicked(i);
            return;
        }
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

void setEntryPerson(RecentEvents::Entry& e, const View& cardholder, const CardholderPanel& panel) {
    e.personPending = false;
    if (cardholder.isEmpty()) {
        e.name = cardText(e.record);
        return;
    }
    e.name = cardholder.asText(QStringLiteral("Name1"));
    // Each part that is not blank gives one initial, and a space is added only when the text does
    // not already end in a dot: "Smith", "Anna", "Beth" become "Smith A.B.".
    for (const char* field : {"Name2", "Name3"}) {
        const QString part = cardholder.asText(QLatin1String(field)).trimmed();
        if (!part.isEmpty())
            e.name += (e.name.endsWith(u'.') ? QString() : QStringLiteral(" ")) + part[0] + u'.';
    }
    const QString foto = cardholder.asText(QStringLiteral("Foto"));
    if (!foto.isEmpty()) {
        e.photoFile = panel.photoFile(foto);
        e.photoFolder = nativeFile(panel.photoFolder());
    }
}

int recentEventsSetting(const QString& iniPath) {
    const QSettings ini(iniPath, QSettings::IniFormat);
    bool ok = false;
    // Read as text and trimmed, so " 8 " counts as 8, while "0", "13" and "abc" all give the
    // default of 6.
    const int n = ini.value(QStringLiteral("Display/RecentEvents")).toString().trimmed().toInt(&ok);
    return ok && n >= 1 && n <= RecentEvents::MaxCapacity ? n : RecentEvents::DefaultCapacity;
}
