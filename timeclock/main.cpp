#include "common/arguments.h"
#include "common/startmessages.h"
#include "common/userfiles.h"
#include "common/widgets/windowedprogram.h"
#include "timeclock/Otm.h"

#include <QApplication>
#include <QDir>

namespace {

// client.ini lives beside the program, or in the user's own copy over it where the program's
// folder must not be written (an installed /usr/bin/Client).
SettingsFile settingsFile() {
    return writableSettingsFile(QDir::currentPath(), QStringLiteral("client.ini"));
}

} // namespace

int main(int argc, char** argv) {
    muteUnsetRuntimeDirWarning();
    const QStringList arguments = argumentsAsGiven(argc, argv);
    QApplication app(argc, argv);
    startWindowedProgram(app, QStringLiteral("Учет рабочего времени"));

    enterProgramFolder(QCoreApplication::applicationFilePath());
    TFormOtm window(arguments, settingsFile());
    QObject::connect(&window, &TFormOtm::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    window.show();
    return app.exec();
}
