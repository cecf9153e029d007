// Scripts of what the simulated server sends, one step a line:
//   any text       sent as it is, followed by "#"
//   @@text         sends "@text" followed by "#"
//   @raw TEXT      sends TEXT without adding "#" (\xNN and \\ escapes; "#" allowed)
//   @sleep MS      waits MS milliseconds
//   @wait          waits until the peer has sent one more message than earlier @wait took
//   @close         closes the connection; the rest of the script is not played
//   @rem ...       a comment
// Empty lines are skipped; a line break may be "\n" or "\r\n". Bytes go out unchanged, so a
// script meant for the programs is written in Windows-1251.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace sim {

struct ScriptStep {
    enum class Kind { Send, Sleep, Wait, Close };
    Kind kind = Kind::Send;
    QByteArray bytes;     // Send
    int milliseconds = 0; // Sleep
    int line = 0;         // where it stands in the script, for messages
};

struct Script {
    QList<ScriptStep> steps;
    QString error; // empty when the whole text was understood
};

Script parseScript(const QByteArray& text);

} // namespace sim
