// Window placement and stored control properties in one section of a SettingsStore, in the
// key names and formats the installation's other programs read and write.
#pragma once

#include "common/settingsstore.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

class QWidget;

// The largest size a window can have (Qt's QWIDGETSIZE_MAX).
inline constexpr int WindowSizeLimit = (1 << 24) - 1;

// ScreenInfo::primary, FormStorage::placementOf and FormStorage::applyPlacement deal with the
// screen and windows: they come with the widgets library (widgets/windowplacement.cpp).
struct ScreenInfo {
    int width = 0;         // pixels
    int height = 0;        // pixels
    int pixelsPerInch = 0; // logical DPI
    static ScreenInfo primary();
};

struct WindowPlacement {
    int flags = 0;
    int showCmd = 1; // 1, 5, 9 normal; 2, 6, 7 minimised; 3 maximised
    QPoint minPosition{-1, -1};
    QPoint maxPosition{-1, -1};
    // The frame's normal rectangle as left, top, right, bottom (right and bottom exclusive).
    int left = 0, top = 0, right = 0, bottom = 0;
    // Empty for a rectangle that makes no sense (see isSane); never overflows.
    QRect normalRect() const;
    // Right of left, below top, and no side or corner beyond what a window can have.
    bool isSane() const;
};

enum class PlacementApply { MoveOnly, MoveAndResize };

class FormStorage {
public:
    FormStorage(SettingsStore& store, QString section, int version);

    const QString& section() const { return section_; }
    void setSection(const QString& section) { section_ = section; }
    // "\" and the word appended to the section path.
    void appendSubKey(const QString& word);
    int version() const { return version_; }

    // Version 0 always restores; otherwise only when the stored FormVersion is at least ours.
    bool mayRestore() const;
    void writeVersion();

    // The placement keys: Flags, ShowCmd, PixelsPerInch, MinMaxPos(<W>x<H>), MinMaxPos,
    // NormPos(<W>x<H>), NormPos, Visible ("0").
    void writePlacement(const WindowPlacement& placement, const ScreenInfo& screen);
    // The stored placement when there is one, it was saved at the screen's PixelsPerInch and
    // its rectangle makes sense.
    std::optional<WindowPlacement> readPlacement(const ScreenInfo& screen) const;
    // The window's current placement, for writing.
    static WindowPlacement placementOf(const QWidget& window);
    // Moves (and resizes) the window's frame to the placement; the show state only when asked.
    // A rectangle on no screen, or one that makes no sense, is not applied. A window that has
    // no frame yet is placed again once it has one, so its frame, not its client area, lands
    // where the placement says.
    static void applyPlacement(QWidget& window, const WindowPlacement& placement,
                               PlacementApply how, bool applyShowState);

    // Properties, named <Control>_<Property>. Values are trimmed on write and on read.
    void writeBool(const QString& name, bool value);
    void writeNumber(const QString& name, double value);
    void writeText(const QString& name, const QString& value);
    // Missing or unreadable values give nothing.
    std::optional<bool> readBool(const QString& name) const;
    std::optional<double> readNumber(const QString& name) const;
    std::optional<QString> readText(const QString& name) const;

    void flush() { store_.flush(); }
    SettingsStore& store() { return store_; }

private:
    SettingsStore& store_;
    QString section_;
    int version_;
};
