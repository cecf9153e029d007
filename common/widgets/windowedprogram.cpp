/*
 * Prepares a windowed program's texts and message boxes, working on an application object that
 * must already exist.
 */
#include "common/widgets/windowedprogram.h"

#include "common/apperror.h"
#include "common/widgets/messageboxes.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

void startWindowedProgram(QApplication& app, const QString& title) {
    auto* qtTexts = new QTranslator(&app);
    // Only a loaded translator is installed; otherwise it is deleted and Qt's built-in texts stay.
    if (qtTexts->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(qtTexts);
    else
        delete qtTexts;
    setApplicationTitle(title);
    installMessageBoxes();
}
