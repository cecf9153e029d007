#include "guardpost/modes/displaymodes.h"

#include <QWidget>

DisplayModes::DisplayModes(QMenuBar* bar, QWidget* owner, Window& window)
    : QObject(owner), window_(window), menus_(new ModeMenus(bar, owner)) {
    connect(menus_, &ModeMenus::frontItemClicked, this, [this] {
        if (menus_->frontPolicy() == Policy::Always)
            setStayOnTop(true);
    });
    connect(menus_, &ModeMenus::blendChosen, this, &DisplayModes::onBlendChosen);
}

void DisplayModes::setStayOnTop(bool on) {
    if (stayOnTop_ == on)
        return;
    stayOnTop_ = on;
    window_.applyStayOnTop(on);
}

void DisplayModes::setTranslucent(bool on) {
    translucent_ = on;
    window_.applyOpacity(on ? blend_ / 255.0 : 1.0);
}

void DisplayModes::onBlendChosen(int blend) {
    blend_ = blend;
    if (translucent_)
        window_.applyOpacity(blend_ / 255.0);
}

void DisplayModes::toggle() {
    if (menus_->frontPolicy() != Policy::Always)
        setStayOnTop(false);
    compact_ = !compact_;
    if (compact_) {
        window_.applyCompact(true);
        setTranslucent(blend_ != 255);
    } else {
        setTranslucent(false);
        window_.applyCompact(false);
    }
}

void DisplayModes::recordAccepted(bool refused) {
    if (policyFires(menus_->frontPolicy(), refused)) {
        setStayOnTop(true);
        window_.bringToFront();
    }
    if (compact_ && policyFires(menus_->expandPolicy(), refused)) {
        expandedByEvent_ = true;
        toggle();
    }
}

void DisplayModes::passSent() {
    if (!expandedByEvent_)
        return;
    expandedByEvent_ = false;
    toggle();
}
