/*
 * Builds and takes apart short texts: moments, padded numbers, Windows paths and hexadecimal
 * digits. The functions keep no state; dateTimeText rests on paddedNumber and, unless given a
 * separator, asks the system's locale for it on each call.
 */
#include "common/MyLib.h"

#include <QLocale>
#include <QRegularExpression>

QChar systemTimeSeparator() {
    // The short time format looks like "HH:mm" or "h.mm AP": the separator is what
    // stands right after the hours.
    const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    const qsizetype h = format.indexOf(QRegularExpression(QStringLiteral("[hH]")));
    if (h >= 0) {
        qsizetype i = h;
        while (i < format.size() && (format[i] == u'h' || format[i] == u'H'))
            ++i;
        // A quote opens literal text and a letter or digit is no separator, so a format such as
        // "H'h'mm" falls through to ":".
        if (i < format.size() && !format[i].isLetterOrNumber() && format[i] != u'\'')
            return format[i];
    }
    return u':';
}

// The order of the parts is fixed whatever the locale. With "." as separator, 5 March 2024,
// 7:04:09 gives "05.03.2024 07.04.09".
QString dateTimeText(const QDateTime& moment, QChar sep) {
    const QDate d = moment.date();
    const QTime t = moment.time();
    return paddedNumber(d.day(), 2, false) + u'.' + paddedNumber(d.month(), 2, false) + u'.' +
           paddedNumber(d.year(), 4, false) + u' ' + paddedNumber(t.hour(), 2, false) + sep +
           paddedNumber(t.minute(), 2, false) + sep + paddedNumber(t.second(), 2, false);
}

QString dateTimeText(const QDateTime& moment) {
    return dateTimeText(moment, systemTimeSeparator());
}

QString paddedNumber(qint64 value, int width, bool padWithSpaces) {
    const QString digits = QString::number(value);
    if (digits.size() >= width)
        return digits;
    return QString(width - digits.size(), padWithSpaces ? u' ' : u'0') + digits;
}

// "/" does not count as a separator, so this has to run before forwardSlashes. "C:\data\a.ini"
// gives "C:\data\" and "C:a" gives "C:", but "\a" gives an empty text.
QString folderOf(const QString& path) {
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (path[i] == u'\\' || path[i] == u':') {
            // The part through the separator must be at least two characters.
            return i + 1 >= 2 ? path.left(i + 1) : QString();
        }
    }
    return QString();
}

QString forwardSlashes(QString path) {
    return path.replace(u'\\', u'/');
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
