// Where the guard post finds its installation: the folder with bd\mirtal.mdb, FOTO\ and
// mirtal.ini that it works in, as it works in its own folder on Windows.
#pragma once

#include "guardpost/db/database.h"

#include <QString>
#include <QStringList>

namespace installation {

// Where postview.ini is looked for, in order: the program's folder, then elsewhere than on
// Windows the user's ~/.config/mirtal and /etc/mirtal. It is read as cp1251::decodeLocal says.
QStringList iniFolders();

// The first postview.ini of `folders`; empty when none has one.
QString findIni(const QStringList& folders);

// The installation's folder: the file's [Installation] Folder= (relative to the file's own
// folder), by default the file's own folder.
QString folderOf(const QString& iniPath);

// Finds postview.ini in `folders`, makes the installation's folder the current directory and
// reads the database settings. Without postview.ini the current directory stays; when it holds
// no database either, the AppError says which file to write, with an example.
DatabaseConfig enter(const QStringList& folders = iniFolders());

} // namespace installation
