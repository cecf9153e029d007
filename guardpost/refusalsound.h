// The short tone on a refused card, when the guard has chosen it. Tests replace the player so
// that no sound card is needed and the calls can be counted.
#pragma once

#include <functional>

void playRefusalSound();
using SoundPresenter = std::function<void()>;
SoundPresenter setSoundPresenter(SoundPresenter presenter);
