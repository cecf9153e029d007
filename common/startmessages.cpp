#include "common/startmessages.h"

#include <QString>
#include <QtGlobal>

namespace {

QtMessageHandler previousHandler = nullptr;

void filterMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Only the unset variable: a folder that was set but has wrong rights is worth telling,
    // and Qt says that in other words.
    if (type == QtWarningMsg && message.startsWith(QLatin1String(
                                    "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '")))
        return;
    previousHandler(type, context, message);
}

} // namespace

void muteUnsetRuntimeDirWarning() {
    if (!previousHandler)
        previousHandler = qInstallMessageHandler(filterMessage);
}
