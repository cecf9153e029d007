#include "guardpost/panel/panellook.h"

#include <QFont>
#include <QLabel>
#include <QPalette>

QFont courier(int pixels, bool bold) {
    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::TypeWriter);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

void setColours(QWidget* w, const QColor& text, const QColor& background) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::Base, background);
    w->setPalette(p);
}

QLabel* label(QWidget* parent, const QFont& font, const QColor& colour) {
    auto* l = new QLabel(parent);
    l->setFont(font);
    setColours(l, colour, colours::Background);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QString nativeFile(QString path) {
#ifndef Q_OS_WIN
    // Folder texts end in "\" as the installation stores them; here the separator is "/".
    path.replace(u'\\', u'/');
#endif
    return path;
}
