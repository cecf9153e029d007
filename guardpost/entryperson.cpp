#include "guardpost/entryperson.h"

#include "guardpost/db/views.h"
#include "guardpost/panel/cardholderpanel.h"
#include "guardpost/panel/panellook.h"

void setEntryPerson(RecentEvents::Entry& e, const View& cardholder, const CardholderPanel& panel) {
    e.lookupDue = false;
    if (cardholder.isEmpty()) {
        e.name = cardText(e.record);
        e.noPerson = true;
        return;
    }
    e.name = cardholder.asText(QStringLiteral("Name1"));
    for (const char* field : {"Name2", "Name3"}) {
        const QString part = cardholder.asText(QLatin1String(field)).trimmed();
        if (!part.isEmpty())
            e.name += (e.name.endsWith(u'.') ? QString() : QStringLiteral(" ")) + part[0] + u'.';
    }
    const QString foto = cardholder.asText(QStringLiteral("Foto"));
    if (!foto.isEmpty()) {
        e.photoFile = panel.photoFile(foto);
        e.photoFolder = nativeFile(panel.photoFolder());
    }
}
