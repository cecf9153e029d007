// What the window hands the panel of the card event on screen.
#pragma once

#include <QString>

struct EventDisplay {
    // None: no record yet. Other: neither a grant nor a refusal the guard may lift.
    enum class State { None, Granted, Refused, Other };
    QString eventTime;
    bool passVisible = false;
    bool dismissVisible = false; // "Не пускать": a refusal the guard has not decided on
    State state = State::None;
    // The record's card when no cardholder row matches it, or when the database was locked
    // and the row not read (`personUnread`); empty otherwise.
    QString unknownCard;
    // No row holds the card but a withdrawn one.
    bool cardWithdrawn = false;
    bool personUnread = false;
    // What became of the guard's last pass command for this record; empty before one.
    QString passFeedback;
    bool passFailed = false;
};
