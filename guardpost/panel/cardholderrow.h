// What the panel shows of the cardholder view's current row, taken whole: a later record's
// failed open empties the view, and the screen must keep this one's person.
#pragma once

#include <QHash>
#include <QString>

struct CardholderRow {
    QHash<QString, QString> text;
    bool guest = false;
};
