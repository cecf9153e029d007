/*
 * Turns the text of a script into a list of steps in one pass over its lines. Plain lines become
 * Send steps with the terminator added, lines with a directive become the step it names, and @raw
 * text goes through unescape() first. The first line that cannot be understood ends the parse.
 */
#include "tools/sim/script.h"

#include "common/MyLib.h"
#include "common/protocol.h"

namespace sim {

namespace {

constexpr int MaxSleep = 24 * 60 * 60 * 1000;

bool unescape(const QByteArray& text, QByteArray& out, QString& error) {
    out.clear();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
            continue;
        }
        // Both digits must be present: "\x41" gives 4 * 16 + 1 = 65, "A", while "\x4" at the end
        // of the text falls through to the error. The loop's own ++i steps over the fourth
        // character.
        if (i + 3 < text.size() && text[i + 1] == 'x') {
            const int h = hexDigitValue(text[i + 2]);
            const int l = hexDigitValue(text[i + 3]);
            if (h >= 0 && l >= 0) {
                out += char(h * 16 + l);
                i += 3;
                continue;
            }
        }
        error = QStringLiteral("a backslash must start \\\\ or \\xNN");
        return false;
    }
    return true;
}

} // namespace

Script parseScript(const QByteArray& text) {
    Script script;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QByteArray line = lines[n];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        ScriptStep step;
        step.line = int(n + 1);
        // Clears the steps already read, so a caller never gets half a script along with an error.
        const auto fail = [&](const QString& why) {
            script.steps.clear();
            script.error = QStringLiteral("line %1: %2").arg(step.line).arg(why);
            return script;
        };
        // "@@" is tested here, before directives, so "@@sleep 5" sends "@sleep 5#" and does not
        // wait.
        if (!line.startsWith('@') || line.startsWith("@@")) {
            step.bytes = (line.startsWith("@@") ? line.mid(1) : line) + proto::Terminator;
            script.steps.append(step);
            continue;
        }
        const qsizetype space = line.indexOf(' ');
        // For "@sleep 500" the space is at 6, so 5 characters from position 1 give "sleep";
        // without a space, -1 takes the whole rest. Only the first space separates, so further
        // spaces belong to the text of @raw.
        const QByteArray directive = line.mid(1, space < 0 ? -1 : space - 1);
        const QByteArray argument = space < 0 ? QByteArray() : line.mid(space + 1);
        if (directive == "rem")
            continue;
        if (directive == "raw") {
            QString why;
            if (!unescape(argument, step.bytes, why))
                return fail(why);
            if (!step.bytes.isEmpty())
                script.steps.append(step);
        } else if (directive == "sleep") {
            bool ok = false;
            step.kind = ScriptStep::Kind::Sleep;
            step.milliseconds = argument.trimmed().toInt(&ok);
            if (!ok || step.milliseconds < 0 || step.milliseconds > MaxSleep)
                return fail(QStringLiteral("@sleep takes milliseconds, 0 to %1").arg(MaxSleep));
            script.steps.append(step);
        } else if (directive == "wait" || directive == "close") {
            if (!argument.trimmed().isEmpty())
                return fail(
                    QStringLiteral("@%1 takes nothing").arg(QString::fromLatin1(directive)));
            step.kind = directive == "wait" ? ScriptStep::Kind::Wait : ScriptStep::Kind::Close;
            script.steps.append(step);
        } else {
            return fail(QStringLiteral("unknown directive @%1 (use @@ to send a line that "
                                       "begins with @)")
                            .arg(QString::fromLatin1(directive)));
        }
    }
    return script;
}

} // namespace sim
