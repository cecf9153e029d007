// What an event means to the guard at a glance: the colour of its frame and strip entry, and
// the words of the band at the photo's foot.
#pragma once

#include "common/protocol.h"
#include "guardpost/panel/eventdisplay.h"

#include <QColor>
#include <QString>

// "Ok" alone is a grant; "No" and "20" may be let through by hand; anything else is neither.
EventDisplay::State eventState(const proto::EventRecord& record);
// Green for a grant, red for a refusal the guard may lift, amber for every other status; no
// colour before the first record.
QColor stateColour(EventDisplay::State state);
// The colour the panel gives the record: as `stateColour`, but a grant of a card no active
// cardholder holds (unknown or withdrawn) is amber, never green.
QColor displayColour(const EventDisplay& display);
// The band's words; empty before the first record. `guest`: the row on screen is a visitor's.
QString verdictText(const EventDisplay& display, bool guest);
