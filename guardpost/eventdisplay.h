// What the window hands the panel of the card event on screen.
#pragma once

#include <QString>

struct EventDisplay {
    QString eventTime;
    bool passVisible = false;
};
