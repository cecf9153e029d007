#include "Otm.h"
#include "apperror.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Qt's own texts (the buttons of message boxes) in Russian.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTexts);
    setApplicationTitle(QStringLiteral("Учет рабочего времени"));

    enterProgramFolder(QCoreApplication::applicationFilePath());
    TFormOtm window(QCoreApplication::arguments().mid(1), QStringLiteral("client.ini"));
    QObject::connect(&window, &TFormOtm::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    window.show();
    return app.exec();
}
