// What every program does first about Qt's own console messages.
#pragma once

// Qt warns on every start without a desktop session (a console, some session managers' menu
// entries) that XDG_RUNTIME_DIR is not set, and then uses a private folder of its own: nothing
// a user can act on. This drops that one message; every other goes where it went. Called before
// the application object is made.
void muteUnsetRuntimeDirWarning();
