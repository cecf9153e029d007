// The error, message and question boxes of the windowed programs.
#pragma once

// Makes reportError, showMessage and askYesNo show Qt message boxes over the active window
// while no other presenter is set. Call once the QApplication exists.
void installMessageBoxes();

#include <QPoint>
#include <QSize>
#include <functional>
#include <optional>

// Where the error box that does not block stands, from its frame's size: the top-left corner
// of its frame on the screen. Unset, or giving none, it stands where the platform puts it.
using ErrorBoxPlacer = std::function<std::optional<QPoint>(const QSize& frame)>;
ErrorBoxPlacer setErrorBoxPlacer(ErrorBoxPlacer placer);
