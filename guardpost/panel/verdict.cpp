#include "guardpost/panel/verdict.h"

#include "common/widgets/colours.h"

EventDisplay::State eventState(const proto::EventRecord& record) {
    if (proto::passAllowed(record))
        return EventDisplay::State::Refused;
    return proto::statusIs(record, "Ok") ? EventDisplay::State::Granted
                                         : EventDisplay::State::Other;
}

QColor stateColour(EventDisplay::State state) {
    switch (state) {
    case EventDisplay::State::Granted:
        return colours::Lime;
    case EventDisplay::State::Refused:
        return colours::Red;
    case EventDisplay::State::Other:
        return colours::Amber;
    case EventDisplay::State::None:
        break;
    }
    return {};
}

QColor displayColour(const EventDisplay& display) {
    const bool cardAmiss = !display.unknownCard.isEmpty() && !display.personUnread;
    if (display.state == EventDisplay::State::Granted && cardAmiss)
        return colours::Amber;
    return stateColour(display.state);
}

QString verdictText(const EventDisplay& display, bool guest) {
    if (display.state == EventDisplay::State::None)
        return {};
    // What is wrong with the card outweighs what the reader said of it.
    if (display.cardWithdrawn)
        return QStringLiteral("КАРТА ИЗЪЯТА");
    // A locked database says nothing of the card: the reader's answer stands.
    if (!display.unknownCard.isEmpty() && !display.personUnread)
        return QStringLiteral("КАРТА НЕ НАЙДЕНА");
    if (display.state != EventDisplay::State::Granted)
        return QStringLiteral("ОТКАЗ");
    return guest ? QStringLiteral("ГОСТЬ") : QStringLiteral("ПРОХОД");
}
