#include "common/apperror.h"
#include "common/arguments.h"
#include "common/settingsstore.h"
#include "common/startmessages.h"
#include "common/widgets/windowedprogram.h"
#include "guardpost/guardpost.h"
#include "guardpost/installation.h"

#include <QApplication>
#include <cstring>

namespace {

// A password given on the command line must not stay readable by other users in the process
// list: its bytes are overwritten before the GUI library is started, once it has been copied.
void wipeArgument(int argc, char** argv, int index) {
    if (index < argc && argv[index])
        std::memset(argv[index], 0, std::strlen(argv[index]));
}

} // namespace

int main(int argc, char** argv) {
    muteUnsetRuntimeDirWarning();
    QStringList arguments = argumentsAsGiven(argc, argv);
    wipeArgument(argc, argv, 2);
    QApplication app(argc, argv);
    startWindowedProgram(app, QStringLiteral("Пост охраны"));

    const std::unique_ptr<SettingsStore> userStore = openUserStore();
    GuardPost post;
    try {
        const DatabaseConfig config = installation::enter();
        post.assemble(config, *userStore, arguments,
                      config.iniPath.isEmpty() ? DatabaseConfig::defaultIniPath() : config.iniPath);
    } catch (const AppError& e) {
        // Fatal: nothing else can be shown without the database.
        reportError(e.text());
        return 1;
    }
    arguments.clear();
    post.window->show();
    return app.exec();
}
