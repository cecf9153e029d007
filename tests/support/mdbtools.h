// Reads Access files with mdbtools' own programs, the independent check of the files we write.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace mdbtools {

// Linux only: the Windows build is checked against the Linux one's findings.
inline bool installed() {
#ifdef Q_OS_WIN
    return false;
#else
    return !QStandardPaths::findExecutable(QStringLiteral("mdb-json")).isEmpty();
#endif
}

// Runs one of the programs; its standard output, or the text "failed: ..." when it fails.
inline QByteArray run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(120'000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return "failed: " + p.readAllStandardError();
    return p.readAllStandardOutput();
}

// The table's rows as mdb-json gives them, dates as "yyyy-mm-dd hh:mm:ss"; a NULL is a missing
// key. A line that is not a JSON object comes back as {"unreadable": line}.
inline QList<QJsonObject> rows(const QString& file, const QString& table) {
    QList<QJsonObject> out;
    const QByteArray text =
        run(QStringLiteral("mdb-json"),
            {QStringLiteral("-T"), QStringLiteral("%Y-%m-%d %H:%M:%S"), file, table});
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        out << (doc.isObject()
                    ? doc.object()
                    : QJsonObject{{QStringLiteral("unreadable"), QString::fromUtf8(line)}});
    }
    return out;
}

} // namespace mdbtools
