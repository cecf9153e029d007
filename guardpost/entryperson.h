// Where the strip's entries meet the panel: an entry's person is read from the window's
// cardholder view, and its photo lies where the panel's photo folder says.
#pragma once

#include "guardpost/strip/recentevents.h"

class CardholderPanel;
class View;

// Fills the entry's person from the cardholder view's current row, for the entry's card.
void setEntryPerson(RecentEvents::Entry& entry, const View& cardholder,
                    const CardholderPanel& panel);
