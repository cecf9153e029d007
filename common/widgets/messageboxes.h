// The error, message and question boxes of the windowed programs.
#pragma once

// Makes reportError, showMessage and askYesNo show Qt message boxes over the active window
// while no other presenter is set. Call once the QApplication exists.
void installMessageBoxes();
