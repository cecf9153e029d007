// The guard post's window on a screen scaled by 2, as a high-DPI desktop shows it.
#include "guardpost/Event.h"
#include "tests/support/guardsite.h"
#include "tests/support/guardwindow.h"

#include <QAction>
#include <QFile>
#include <QScreen>

using namespace guardsite;

class TestHighDpi : public QObject {
    Q_OBJECT
private slots:
    void firstWindowFitsTheScreen_data();
    void firstWindowFitsTheScreen();
    void photoKeepsItsSizeBesideTheText_data();
    void photoKeepsItsSizeBesideTheText();
};

void TestHighDpi::firstWindowFitsTheScreen_data() {
    QTest::addColumn<bool>("strip");
    QTest::newRow("strip off") << false;
    QTest::newRow("strip on") << true;
}

void TestHighDpi::firstWindowFitsTheScreen() {
    QFETCH(bool, strip);
    GuardWindow g;
    QVERIFY(g.open());
    QCOMPARE(g.window->devicePixelRatio(), 2);
    if (strip)
        g.window->modes().menus().recentEvents()->trigger();
    // A refused unknown card takes the most room: the pass button and the card's lines.
    QVERIFY(g.deliver(record(123, 3, "000000000404", "No") + '#'));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(free.contains(g.window->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(g.window->frameGeometry().x())
                            .arg(g.window->frameGeometry().y())
                            .arg(g.window->frameGeometry().width())
                            .arg(g.window->frameGeometry().height())));
}

void TestHighDpi::photoKeepsItsSizeBesideTheText_data() {
    QTest::addColumn<QSize>("photo");
    QTest::newRow("smaller than the area") << QSize(160, 120);
    QTest::newRow("larger than the area") << QSize(1600, 1200);
}

void TestHighDpi::photoKeepsItsSizeBesideTheText() {
    QFETCH(QSize, photo);
    GuardWindow g(photo);
    QVERIFY(g.open());
    QVERIFY(g.deliver(record(123, 3, IvanovCard, "No") + '#'));
    PhotoPicture* picture = g.panel().picture();
    QTRY_VERIFY(picture->hasImage());
    // As at scale 1: its own size in the text's pixels, or the area's when larger.
    const QSize area = picture->size();
    const QSize expected = photo.width() <= area.width() && photo.height() <= area.height()
                               ? photo
                               : photo.scaled(area, Qt::KeepAspectRatio);
    const QSize shown = picture->imageRect().size();
    QVERIFY2(qAbs(shown.width() - expected.width()) <= 1 &&
                 qAbs(shown.height() - expected.height()) <= 1,
             qPrintable(QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height())));
    // Sharp: decoded for the device pixels it is drawn on, as far as the photo has them.
    QVERIFY(picture->image().width() >= std::min(photo.width(), shown.width() * 2));
}

int main(int argc, char** argv) {
    testenv::isolate();
    // A screen scaled by 2, as QT_SCALE_FACTOR=2 gives on such a display: 1280x1024, or the
    // size MIRTAL_TEST_SCREEN gives ("1024x768").
    QSize size(1280, 1024);
    if (const QByteArray given = qgetenv("MIRTAL_TEST_SCREEN"); !given.isEmpty())
        size = QSize(given.split('x').value(0).toInt(), given.split('x').value(1).toInt());
    const QString screen = testenv::home().filePath(QStringLiteral("screen.json"));
    QFile f(screen);
    if (size.isEmpty() || !f.open(QIODevice::WriteOnly) ||
        f.write(QStringLiteral(R"({"screens":[{"name":"s","x":0,"y":0,"width":%1,"height":%2,)"
                               R"("logicalDpi":96}]})")
                    .arg(size.width())
                    .arg(size.height())
                    .toLatin1()) < 0)
        return 1;
    f.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screen.toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestHighDpi t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_highdpi.moc"
