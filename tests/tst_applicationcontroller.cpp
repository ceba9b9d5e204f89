/*
 * Checks how ApplicationController places its window. initialize sizes the window and centres it
 * on a given screen size. setX, setY and move either clamp the position or ignore it, depending on
 * the state. setState signals on every call, and loadStyle hands over the style sheet. Each test
 * builds a fresh controller, so no state carries from one to the next. initialize comes before
 * every position check, because the clamp bounds come from the screen it was given.
 */
#include <QFile>
#include <QtTest>

#include "controllers/applicationcontroller.h"

using KOV::Controllers::ApplicationController;

class TestApplicationController final : public QObject
{
    Q_OBJECT
private slots:
    void centresOnScreen_data();
    void centresOnScreen();
    void clampsToScreen_data();
    void clampsToScreen();
    void smallScreenUpperBoundWins();
    void maximizedIgnoresMoveButSignals();
    void setStateAlwaysSignals();
    void styleSheetHoldsEveryRule();
};

void TestApplicationController::centresOnScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QSize>("size");
    // The window is 1320 by 800 where it fits, centred: (1920 − 1320) / 2 = 300 and (1080 − 800) /
    // 2 = 140.
    QTest::newRow("full hd") << QSize(1920, 1080) << QPoint(300, 140) << QSize(1320, 800);
    // Never larger than the screen: the top bar stays on it.
    QTest::newRow("smaller than the window") << QSize(800, 600) << QPoint(0, 0) << QSize(800, 600);
    // Only the height is cut to the screen. The width of 1320 fits in 1366, so x = (1366 − 1320) /
    // 2 = 23, while a height of 768 leaves no room and y is 0.
    QTest::newRow("laptop") << QSize(1366, 768) << QPoint(23, 0) << QSize(1320, 768);
    QTest::newRow("scale 2 on 2560 x 1600") << QSize(1280, 760) << QPoint(0, 0) << QSize(1280, 760);
}

void TestApplicationController::centresOnScreen()
{
    QFETCH(QSize, screen);
    QFETCH(QPoint, position);
    QFETCH(QSize, size);
    ApplicationController controller;
    QSignalSpy geometry(&controller, &ApplicationController::geometryChanged);
    controller.initialize(screen);
    QCOMPARE(QPoint(controller.x(), controller.y()), position);
    QCOMPARE(QSize(controller.width(), controller.height()), size);
    // initialize emits geometryChanged exactly once, whichever size it derived.
    QCOMPARE(geometry.count(), 1);
}

void TestApplicationController::clampsToScreen_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<QPoint>("stored");
    QTest::newRow("negative") << -50 << -1 << QPoint(0, 0);
    // Positions are kept between 0 and the screen minus the window: 1920 − 1320 = 600 and 1080 −
    // 800 = 280, so 5000 comes back to those bounds.
    QTest::newRow("far right and down") << 5000 << 5000 << QPoint(600, 280);
    QTest::newRow("inside") << 17 << 42 << QPoint(17, 42);
    QTest::newRow("right edge") << 600 << 280 << QPoint(600, 280);
}

void TestApplicationController::clampsToScreen()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(QPoint, stored);
    ApplicationController controller;
    controller.initialize(QSize(1920, 1080));
    controller.setX(x);
    controller.setY(y);
    QCOMPARE(QPoint(controller.x(), controller.y()), stored);
}

void TestApplicationController::smallScreenUpperBoundWins()
{
    ApplicationController controller;
    controller.initialize(QSize(800, 600));
    // A drag of a few pixels, as the top bar does it.
    controller.setX(controller.x() + 3);
    controller.setY(controller.y() + 3);
    // The window fills the 800 by 600 screen, so the upper bound is 800 − 800 = 0, the same as the
    // lower bound, and a move of 3 comes back to 0 on both axes.
    QCOMPARE(controller.x(), 0);
    QCOMPARE(controller.y(), 0);
}

void TestApplicationController::maximizedIgnoresMoveButSignals()
{
    ApplicationController controller;
    controller.initialize(QSize(1920, 1080));
    controller.setState(ApplicationController::MAXIMIZED);
    QSignalSpy geometry(&controller, &ApplicationController::geometryChanged);
    // While maximized, move leaves the centred (300, 140) in place, yet one geometryChanged still
    // arrives.
    controller.move(10, 10);
    QCOMPARE(QPoint(controller.x(), controller.y()), QPoint(300, 140));
    QCOMPARE(geometry.count(), 1);

    controller.setState(ApplicationController::NORMAL);
    controller.move(10, 10);
    QCOMPARE(QPoint(controller.x(), controller.y()), QPoint(10, 10));
}

void TestApplicationController::setStateAlwaysSignals()
{
    ApplicationController controller;
    QSignalSpy state(&controller, &ApplicationController::stateChanged);
    controller.setState(ApplicationController::NORMAL);
    controller.setState(ApplicationController::NORMAL);
    // Setting the same state twice signals twice. No initialize is needed for the state alone.
    QCOMPARE(state.count(), 2);
    QCOMPARE(controller.state(), ApplicationController::NORMAL);
}

void TestApplicationController::styleSheetHoldsEveryRule()
{
    ApplicationController controller;
    QSignalSpy style(&controller, &ApplicationController::styleChanged);
    controller.loadStyle();
    QCOMPARE(style.count(), 1);
    const QString text = style.first().first().toString();
    // The whole sheet arrives, each rule closed, none cut off where a stray byte or a limit would cut it.
    QFile file(QStringLiteral(":/resources/style.qss"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(text, QString::fromUtf8(file.readAll()));
    // Matching brace counts and a closing brace at the very end show that no rule was cut short.
    QCOMPARE(text.count(QLatin1Char('{')), text.count(QLatin1Char('}')));
    QVERIFY(text.trimmed().endsWith(QLatin1Char('}')));
    QVERIFY(text.startsWith(QStringLiteral("QMainWindow#ApplicationWindow {")));
}

QTEST_MAIN(TestApplicationController)
#include "tst_applicationcontroller.moc"
