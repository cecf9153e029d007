// Small text routines shared by both programs.
#pragma once

#include <QDateTime>
#include <QString>

// "dd.mm.yyyy hh:mm:ss", each ":" replaced by the system's time separator.
QString dateTimeText(const QDateTime& moment);
QString dateTimeText(const QDateTime& moment, QChar timeSeparator);
// The separator the user's locale puts between hours and minutes.
QChar systemTimeSeparator();

// Decimal text of `value`, padded in front with "0" (or " ") up to `width`; never cut.
QString paddedNumber(qint64 value, int width, bool padWithSpaces);

// The leading part of `path` up to and including its last "\" or ":"; empty when there is
// none or that part would be shorter than two characters.
QString folderOf(const QString& path);

// `path` with every "\" turned into "/": the installation writes its paths for Windows, and
// Qt takes "/" on every system.
QString forwardSlashes(QString path);

// The value of a hexadecimal digit; -1 for any other character.
int hexDigitValue(char c);
