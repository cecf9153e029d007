// The one deferral of a flood: changes put off while records wait behind are caught up once,
// after the handler, and what the catch-up itself changes is shown at once.

#include "guardpost/panel/deferredrefresh.h"
#include "tests/support/testenv.h"

#include <QtTest>

class TestDeferredRefresh : public QObject {
    Q_OBJECT
private slots:
    void shownAtOnceWhenNothingWaits();
    void caughtUpOnceAfterTheHandler();
};

void TestDeferredRefresh::shownAtOnceWhenNothingWaits() {
    int catchUps = 0;
    DeferredRefresh deferral([&] { ++catchUps; }, nullptr);
    QVERIFY(!deferral.putOff());
    QCoreApplication::processEvents();
    QCOMPARE(catchUps, 0);
}

void TestDeferredRefresh::caughtUpOnceAfterTheHandler() {
    int catchUps = 0;
    bool putOffInside = true;
    DeferredRefresh* self = nullptr;
    DeferredRefresh deferral(
        [&] {
            ++catchUps;
            // The lookup the catch-up runs moves the views; that reaches the panel at once.
            putOffInside = self->putOff();
        },
        nullptr);
    self = &deferral;
    deferral.setDeferred(true);
    for (int i = 0; i < 5; ++i)
        QVERIFY(deferral.putOff());
    QCOMPARE(catchUps, 0); // nothing while the handler runs
    QTRY_COMPARE(catchUps, 1);
    QCoreApplication::processEvents();
    QCOMPARE(catchUps, 1); // once for all five
    QVERIFY(!putOffInside);
    // Records still waiting defer again after the catch-up.
    QVERIFY(deferral.deferred());
    QVERIFY(deferral.putOff());
    QTRY_COMPARE(catchUps, 2);
}

MIRTAL_TEST_MAIN(TestDeferredRefresh)
#include "test_deferredrefresh.moc"
