// What the window hands the panel of the card event on screen.
#pragma once

#include <QString>

struct EventDisplay {
    enum class State { None, Granted, Refused }; // None: no record yet
    QString eventTime;
    bool passVisible = false;
    bool dismissVisible = false; // "Не пускать": a refusal the guard has not decided on
    State state = State::None;
    // The record's card when no cardholder row matches it; empty otherwise.
    QString unknownCard;
    // What became of the guard's last pass command for this record; empty before one.
    QString passFeedback;
    bool passFailed = false;
};
