#include "guardpost/guardpost.h"

#include "guardpost/photo/photoloader.h"
#include "guardpost/strip/recentevents.h"

void GuardPost::assemble(const DatabaseConfig& config, SettingsStore& store,
                         const QStringList& arguments, const QString& iniPath) {
    // Assigning a new database first would destroy the old one under views still using it. If
    // opening then throws, all four pointers are empty.
    clear();
    db = Database::open(config);
    views = std::make_unique<Views>(*db);
    window = std::make_unique<TFormEvent>(*views, store, arguments);
    window->panel().photoLoader().setMaxFileSize(maxPhotoFileSizeSetting(iniPath));
    window->recentEvents().setCapacity(recentEventsSetting(iniPath));
    login = std::make_unique<TPasswordDlg>(views->user, store);
    window->setLoginDialog(login.get());
}

void GuardPost::clear() {
    login.reset();
    window.reset();
    views.reset();
    db.reset();
}
