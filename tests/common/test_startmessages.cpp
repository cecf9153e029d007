#include "common/startmessages.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestStartMessages : public QObject {
    Q_OBJECT
private slots:
    void onlyTheUnsetRuntimeDirWarningIsDropped();
};

namespace {

QStringList seen;

void keep(QtMsgType, const QMessageLogContext&, const QString& message) {
    seen << message;
}

} // namespace

void TestStartMessages::onlyTheUnsetRuntimeDirWarningIsDropped() {
    const QtMessageHandler testsOwn = qInstallMessageHandler(keep);
    muteUnsetRuntimeDirWarning();
    // Qt's own warning, in Qt's own words; its fallback folder made in a temporary one, so that
    // no folder of the machine's (with rights of its own) is met.
    const QTemporaryDir temp;
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tempDir = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    const QString fallback = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtimeDir.isEmpty())
        qputenv("XDG_RUNTIME_DIR", runtimeDir);
    if (tempDir.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tempDir);
    qWarning("QStandardPaths: wrong permissions on runtime directory /run/user/1, 0755 instead "
             "of 0700");
    qWarning("another warning");
    qInstallMessageHandler(testsOwn);

    QVERIFY(!fallback.isEmpty());
    QCOMPARE(seen, QStringList({"QStandardPaths: wrong permissions on runtime directory "
                                "/run/user/1, 0755 instead of 0700",
                                "another warning"}));
}

QTEST_GUILESS_MAIN(TestStartMessages)
#include "test_startmessages.moc"
