// A private X display (Xvfb) for tests that start the real programs and look at their windows
// from outside, as a desktop shows them.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QSize>
#include <QStringList>
#include <QThread>

class VirtualDisplay {
public:
    VirtualDisplay() {
        // No reset when the last client leaves: on a loaded machine a program connecting during
        // the reset after our own probe was refused.
        xvfb_.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1024x768x24",
                                             "-nolisten", "tcp", "-noreset"});
        if (!xvfb_.waitForStarted(5000))
            return;
        QElapsedTimer t;
        t.start();
        while (!xvfb_.canReadLine() && t.elapsed() < 30000)
            xvfb_.waitForReadyRead(100);
        const QByteArray number = xvfb_.readLine().trimmed();
        if (number.isEmpty())
            return;
        name_ = u':' + QString::fromLatin1(number);
        // The display counts only once a client gets through to it: a loaded machine has been
        // seen to hand out the number before a program could connect.
        while (xdotool({"getdisplaygeometry"}).isEmpty()) {
            if (t.elapsed() > 30000 || xvfb_.state() != QProcess::Running) {
                name_.clear();
                return;
            }
            QThread::msleep(50);
        }
    }
    ~VirtualDisplay() {
        // Asked to end, the server removes its lock and socket, so the next one starts clean.
        xvfb_.terminate();
        if (!xvfb_.waitForFinished(5000)) {
            xvfb_.kill();
            xvfb_.waitForFinished();
        }
    }
    bool isValid() const { return !name_.isEmpty(); }
    const QString& name() const { return name_; }

    // The sizes of the visible windows whose title matches the pattern (a regular expression).
    QList<QSize> windowSizes(const QString& title) const {
        QList<QSize> sizes;
        for (const QByteArray& id :
             xdotool({"search", "--onlyvisible", "--name", title}).split('\n')) {
            if (id.trimmed().isEmpty())
                continue;
            QSize size;
            for (const QByteArray& line :
                 xdotool({"getwindowgeometry", "--shell", QString::fromLatin1(id.trimmed())})
                     .split('\n')) {
                if (line.startsWith("WIDTH="))
                    size.setWidth(line.mid(6).toInt());
                else if (line.startsWith("HEIGHT="))
                    size.setHeight(line.mid(7).toInt());
            }
            sizes << size;
        }
        return sizes;
    }

private:
    QByteArray xdotool(const QStringList& arguments) const {
        QProcess x;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name_);
        x.setProcessEnvironment(env);
        x.start(QStringLiteral("xdotool"), arguments);
        x.waitForFinished(5000);
        return x.readAllStandardOutput();
    }

    QProcess xvfb_;
    QString name_;
};
