// The first steps both windowed programs take once their QApplication exists.
#pragma once

#include <QString>

class QApplication;

// Qt's own texts (standard buttons, the folder chooser) in Russian, `title` as the caption of
// the message boxes, and the message boxes themselves.
void startWindowedProgram(QApplication& app, const QString& title);
