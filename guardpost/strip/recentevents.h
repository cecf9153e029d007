// The post's last card events, newest first, each with a small photo. A refused card stays
// framed in red, and on the strip, until the guard has decided on it (let it through or said
// "Не пускать"); a click, or Enter on the entry with the keyboard's focus, brings an event back
// to the panel, so a card that has been replaced on screen can still be let through.
#pragma once

#include "common/protocol.h"

#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <deque>
#include <functional>

class QLabel;
class PhotoLoader;
class PathProbe;
class QTimer;
class View;

class RecentEvents : public QWidget {
    Q_OBJECT
public:
    static constexpr int DefaultCapacity = 6;
    static constexpr int MaxCapacity = 12;

    struct Entry {
        proto::EventRecord record;
        bool lookupDue = true;  // the person is looked up when the entry is first needed
        QString name;           // surname and initials; the card number when no row holds the card
        bool noPerson = false;  // no active row holds the card
        QString time;           // of the event, as the record gives it
        QString eventName;      // the event's name
        bool refused = false;   // the guard may let this card through
        bool passed = false;    // and has done so
        bool dismissed = false; // or has said "Не пускать"
        bool blinking = false;  // came while the guard was deciding on another
        bool undecided() const { return refused && !passed && !dismissed; }
        QString photoFile;   // empty: no photo
        QString photoFolder; // the file must lie inside it
        QImage thumbnail;    // made in the settle step, once the events have settled
        QSize thumbnailFor;  // the device pixels it was decoded for
        bool photoFailed = false;
    };

    // Fills an entry's person: name and photo. Throws AppError when it cannot.
    using PersonLookup = std::function<void(Entry&)>;

    // Thumbnails come from `loader`, with its checks and its cache.
    explicit RecentEvents(PhotoLoader& loader, QWidget* parent = nullptr);

    // Persons are looked up in the settle step, only for the entries on the strip while it is
    // shown: in a flood, those pushed off the strip before that cost nothing.
    void setPersonLookup(PersonLookup lookup) { lookup_ = std::move(lookup); }
    // Tells a photo the panel is making: its thumbnail waits for it rather than decode it twice.
    using PhotoAwaited = std::function<bool(const QString& file)>;
    void setPhotoAwaited(PhotoAwaited awaited) { photoAwaited_ = std::move(awaited); }
    // Photo files are looked at through `probe`: a folder that does not answer leaves the
    // thumbnails empty until it does.
    void setPathProbe(PathProbe* probe);
    // A photo has been made and cached: a thumbnail that waited for it is painted.
    void photoStored(const QString& file);
    // Keeps the strip within `most` pixels of height: on a small or scaled screen the photos
    // give up height, then the event's name its second line, then the time.
    void fitHeight(int most);
    // The newest event; it becomes the current one unless `current` is false. Past the
    // capacity the oldest decided entry goes; undecided refusals stay while the strip has
    // room for them. Nothing is looked up or decoded here.
    void add(Entry entry, bool current = true);
    // The entry the panel shows now.
    void setCurrent(int index);
    // The newest entry of `record` becomes the current one; none when the strip has none.
    void setCurrentRecord(const proto::EventRecord& record);
    // A pass was sent for `record`: its entry, the current one, is no longer marked.
    void markPassed(const proto::EventRecord& record);
    // The guard said "Не пускать" for the entry.
    void markDismissed(int index);
    void stopBlinking();
    // Refusals the guard has not decided on; "Отказов без решения: N" while there are any.
    int undecidedCount() const;
    QLabel* countLabel() const { return count_; }
    // The entry the keyboard stands on; -1: none.
    int focusEntry() const { return focus_; }
    // The accessible name of an entry: "Синев С.С., 10:00:00, Доступ запрещен".
    QString entryText(int index) const;
    // While records wait, no persons are looked up and no photos decoded: in a flood only the
    // entries left on screen cost them.
    void holdPhotos(bool hold);

    // The entries as they stand; persons and thumbnails come in the settle step.
    const std::deque<Entry>& entries() const { return entries_; }
    const proto::EventRecord& record(int index) const { return entries_.at(size_t(index)).record; }
    int current() const { return current_; }
    int capacity() const { return capacity_; }
    void setCapacity(int capacity);
    QRect entryRect(int index) const;
    // The decodes the thumbnails cost; those the panel had made already come from the cache.
    int decodeCount() const { return decodes_; }
    // A thumbnail that needs a decode of its own waits until no event has come for this long:
    // in a flood the entries change faster than anyone reads them.
    static constexpr int DefaultSettleMs = 100;
    void setSettleMs(int ms);

signals:
    void entryClicked(int index);
    // "Не пускать" from the entry's context menu.
    void dismissRequested(int index);
    void undecidedChanged(int count);

protected:
    // Paints only: what an entry needs is looked up and decoded in settle().
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRect photoRect(const QRect& entry) const;
    void lookUpPerson(Entry& entry);
    // Looks up the persons and makes the thumbnails the entries on the strip lack; the
    // thumbnails that need a decode of their own wait until the events have settled.
    void settle();
    void scheduleSettle();
    // After the entries changed: the count, the blinking, the keyboard's entry.
    void entriesChanged();
    void setFocusEntry(int index);
    int entryAt(const QPoint& at) const;
    int entriesLeft() const; // where the entries begin, after the count
    void decodeThumbnail(Entry& entry, QSize device);
    void paintEntry(QPainter& p, const Entry& entry, const QRect& r, bool current);

    PhotoLoader& loader_;
    PersonLookup lookup_;
    PhotoAwaited photoAwaited_;
    PathProbe* probe_ = nullptr;
    std::deque<Entry> entries_;
    int capacity_ = DefaultCapacity;
    int photoHeight_; // of an entry's photo
    int lines_;       // of an entry's text
    int current_ = -1;
    int focus_ = -1;
    QLabel* count_ = nullptr;
    int shownCount_ = 0;
    QTimer* blink_ = nullptr;
    bool blinkOn_ = false;
    bool held_ = false;
    int decodes_ = 0;
    QElapsedTimer sinceAdded_;
    int settleMs_ = DefaultSettleMs;
    QTimer* settled_ = nullptr;
};

// The record's card as text: what the cardholder view is asked for, and what stands for a
// person no row holds.
QString cardText(const proto::EventRecord& record);
// The strip's entry for a record the event-name view stands on now; its person follows later.
RecentEvents::Entry recentEntry(const proto::EventRecord& record, const View& eventName);

// How many events the strip holds, from the guard post's settings file: `RecentEvents` in its
// section "Display"; the default when missing or not a whole number from 1 to MaxCapacity.
int recentEventsSetting(const QString& iniPath);
