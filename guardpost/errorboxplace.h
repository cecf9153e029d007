// Where the guard post's error box may stand: beside the window where the screen has room,
// else over the photo area, and never over the data column with the pass button.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

struct ErrorBoxRoom {
    QRect screen;    // the free part of the window's screen
    QRect window;    // the window's frame
    QRect photo;     // the photo area, on the screen
    QRect keepClear; // the data column, on the screen; empty when hidden (compact mode)
};

// The top-left corner of the box's frame.
QPoint errorBoxPlace(const ErrorBoxRoom& room, const QSize& box);
