// The guard's two display modes and what moves between them: the full window, the compact
// one (translucent as chosen), coming to the front and expanding on a card event, and going
// back once the pass is sent.
#pragma once

#include "guardpost/modes/modemenus.h"

#include <QObject>

class QMenuBar;
class QWidget;

class DisplayModes : public QObject {
    Q_OBJECT
public:
    // What the modes ask of the window they drive.
    class Window {
    public:
        virtual void applyStayOnTop(bool on) = 0;
        virtual void applyOpacity(double opacity) = 0;
        // Full to compact or back: placements, settings, menu bar and panel.
        virtual void applyCompact(bool compact) = 0;
        virtual void bringToFront() = 0;

    protected:
        ~Window() = default;
    };

    // Builds the menus into `bar` and `owner`'s pop-up.
    DisplayModes(QMenuBar* bar, QWidget* owner, Window& window);

    void toggle();
    void recordAccepted(bool refused);
    void passSent();

    ModeMenus& menus() const { return *menus_; }
    bool isCompact() const { return compact_; }
    bool expandedByEvent() const { return expandedByEvent_; }
    bool stayOnTop() const { return stayOnTop_; }
    bool translucent() const { return translucent_; }
    int blendValue() const { return blend_; }

private:
    void setStayOnTop(bool on);
    void setTranslucent(bool on);
    void onBlendChosen(int blend);

    Window& window_;
    ModeMenus* menus_ = nullptr;
    bool compact_ = false;
    bool expandedByEvent_ = false;
    bool stayOnTop_ = false;
    bool translucent_ = false;
    int blend_ = 200;
};
