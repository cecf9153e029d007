#include "Otm.h"
#include "arguments.h"
#include "windowedprogram.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// client.ini lives beside the program. Where an installation put the program in a folder the
// user cannot write (/usr/bin), the user's own copy is kept in the per-user configuration folder,
// starting from the installation's file, so closing the clock does not fail every time.
QString settingsFile() {
    const QString beside = QStringLiteral("client.ini");
    const QFileInfo folder(QDir::currentPath());
    const QFileInfo file(beside);
    if (file.exists() ? file.isWritable() : folder.isWritable())
        return beside;
    const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                        QStringLiteral("/mirtal/client.ini");
    if (!QFile::exists(own)) {
        QDir().mkpath(QFileInfo(own).path());
        if (file.exists())
            copySettingsForUser(beside, own);
    }
    return own;
}

} // namespace

int main(int argc, char** argv) {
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
