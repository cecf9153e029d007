#include "guardpost/refusalsound.h"

#include <QApplication>

namespace {
SoundPresenter& soundPresenter() {
    static SoundPresenter p;
    return p;
}
} // namespace

void playRefusalSound() {
    if (soundPresenter()) {
        soundPresenter()();
        return;
    }
    // The platform's bell: no sound files, no audio stack, and silent where there is no bell.
    QApplication::beep();
}

SoundPresenter setSoundPresenter(SoundPresenter presenter) {
    return std::exchange(soundPresenter(), std::move(presenter));
}
