// The guard post put together as the program runs it: the installation's database, its fixed
// views, the main window and the guard's login dialog. The tests and the benchmark take the
// same assembly, so what they drive is what the program starts.
#pragma once

#include "guardpost/Event.h"
#include "guardpost/LoginA.h"
#include "guardpost/db/database.h"
#include "guardpost/db/views.h"

#include <QString>
#include <QStringList>
#include <memory>

class SettingsStore;

struct GuardPost {
    // Opens the database (AppError when it cannot), makes the window with the command-line
    // `arguments`, which runs its creation handler, takes the limits of the settings file
    // `iniPath` (the largest photo file, the strip's length) and makes the login dialog after
    // the window. Nothing is shown.
    void assemble(const DatabaseConfig& config, SettingsStore& store, const QStringList& arguments,
                  const QString& iniPath);
    // Ends the dialog, the window and the database, in that order; assemble() may follow.
    void clear();

    std::unique_ptr<Database> db;
    std::unique_ptr<Views> views;
    std::unique_ptr<TFormEvent> window;
    std::unique_ptr<TPasswordDlg> login;
};
