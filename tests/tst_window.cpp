/*
 * Widget tests for the main window, the top bar and their controllers. Each test builds a fresh
 * fixture, application controller and top-bar controller through makeParts, then drives the
 * widgets with synthetic mouse and key events or with controller calls. It checks geometry, window
 * state, message-box texts, database and settings files, and status-line notices. HeldInstallation
 * keeps an installation stopped at its unpacking step, and server trickle behaviours slow
 * downloads down. ModalAnswerer answers message boxes from a queue and records each one as
 * "title|text". Catalogue loading, downloads and installs finish asynchronously, so most checks
 * wait with QTRY timeouts.
 */
#include <QAbstractItemView>
#include <QAccessible>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QtTest>

#include "common/qtawesome.h"
#include "components/resizeedge.h"
#include "components/windowcontrol.h"
#include "controllers/applicationcontroller.h"
#include "controllers/install/installjournal.h"
#include "controllers/topbarcontroller.h"
#include "ui/applicationwindow.h"
#include "ui/detail/packagedetailwidget.h"
#include "ui/list/packagewidget.h"
#include "ui/topbar.h"
#include "uifixture.h"

namespace {

// Holds every installation at its unpacking step until let go: the program is busy installing for as long as
// a test needs, with no large archive to make it so.
class HeldInstallation final
{
public:
    // Installs a global step hook on InstallJournal. Whenever a step named "unpacking" is reached,
    // the hook acquires the semaphore, which starts with no permits, so that step blocks until
    // letGo releases it. Every other step passes straight through.
    HeldInstallation()
    {
        KOV::Controllers::InstallJournal::setStepHook([this](const QString &step) {
            if (step == QLatin1String("unpacking"))
                m_gate.acquire();
        });
    }
    // Releases the gate before removing the hook, so no installation is left blocked at unpacking
    // once the test ends, and later tests run without the hook.
    ~HeldInstallation()
    {
        letGo();
        KOV::Controllers::InstallJournal::setStepHook({});
    }
    // Releases 1000 permits at once, so the installation waiting now and up to 999 later
    // "unpacking" steps all pass without blocking.
    void letGo() { m_gate.release(1000); }

private:
    QSemaphore m_gate;
};

} // namespace

using KOV::Controllers::ApplicationController;
using KOV::Controllers::TopbarController;
using KOV::Models::Package;
using KOVTest::ModalAnswerer;

class TestWindow final : public QObject
{
    Q_OBJECT
private slots:
    void edgesResizeTheWindow_data();
    void edgesResizeTheWindow();
    void windowKeepsItsSize_data();
    void windowKeepsItsSize();
    void initTestCase() { KOV::sharedIcons()->initFontAwesome(); }
    void topBarRow_data();
    void topBarRow();
    void dragging_data();
    void dragging();
    void middleButtonToggles();
    void windowFollowsController();
    void closeRefusedWhileInstalling();
    void conflictBoxAsksFirst();
    void quitWhileDownloadingAsks();
    void reset_data();
    void reset();

    void keyboardAndScreenReaders();
    void updateAllMovesNothing();
    void changesEndWithANotice_data();
    void changesEndWithANotice();
    void runXPlaneTells_data();
    void runXPlaneTells();
    void verifyWaitsForTheChangeOnItsWay();

private:
    // Members are destroyed in reverse order: the top-bar controller and the application
    // controller go before the fixture whose settings and package controller the top bar was
    // given.
    struct Parts
    {
        QScopedPointer<KOVTest::UiFixture> fixture;
        QSharedPointer<ApplicationController> application;
        QSharedPointer<TopbarController> topbar;
    };
    void makeParts(Parts &parts, const QString &showFilter = "false", const QString &localRepo = "false");
};

// showFilter and localRepo reach the fixture as raw strings, so tests can try values other than
// "true" and "false". The top-bar controller is then built from the fixture's settings and package
// controller together with the new application controller.
void TestWindow::makeParts(Parts &parts, const QString &showFilter, const QString &localRepo)
{
    parts.fixture.reset(new KOVTest::UiFixture(showFilter, localRepo));
    parts.application = QSharedPointer<ApplicationController>::create();
    parts.topbar = QSharedPointer<TopbarController>::create(parts.fixture->settings,
                                                            parts.fixture->controller, parts.application);
}

// Each row lists, in layout order, the visible widgets of the bar as topBarRow names them:
// "objectName:text", or "objectName:tooltip" when the text is empty, for buttons;
// "search:placeholder" for the line edit; "logo" for the label without an object name.
void TestWindow::topBarRow_data()
{
    QTest::addColumn<QString>("showFilter");
    QTest::addColumn<QString>("localRepo");
    QTest::addColumn<QStringList>("row");
    // Every tool button says what it does.
    const QStringList tools { "TopButton:Refresh", "TopButton:Settings", "TopButton:Reset", "WindowControl" };
    QTest::newRow("plain") << "false"
                           << "false" << (QStringList { "logo", "XPlaneButton:Run X-Plane" } + tools);
    QTest::newRow("filter shown") << "true"
                                  << "false"
                                  << (QStringList { "logo", "XPlaneButton:Run X-Plane", "search:eg. Jetways",
                                                    "TopButton:Search (Ctrl+F)" }
                                      + tools);
    // The row expects a showFilter of "False" to show the search field just as "true" does. For
    // localRepo, "TRUE" adds the repository label, while "yes" leaves the row as in "plain".
    QTest::newRow("filter in other case counts as shown")
        << "False"
        << "false"
        << (QStringList { "logo", "XPlaneButton:Run X-Plane", "search:eg. Jetways",
                          "TopButton:Search (Ctrl+F)" }
            + tools);
    QTest::newRow("local repository")
        << "false"
        << "TRUE"
        << (QStringList { "logo", "RepoLabel:[Local Repository]", "XPlaneButton:Run X-Plane" } + tools);
    QTest::newRow("other repository value")
        << "false"
        << "yes" << (QStringList { "logo", "XPlaneButton:Run X-Plane" } + tools);
}

void TestWindow::topBarRow()
{
    QFETCH(QString, showFilter);
    QFETCH(QString, localRepo);
    QFETCH(QStringList, row);
    Parts parts;
    makeParts(parts, showFilter, localRepo);
    KOV::Ui::TopBar bar(parts.topbar);
    bar.resize(1320, 75);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QCOMPARE(bar.objectName(), QStringLiteral("TopBar"));
    QCOMPARE(bar.maximumHeight(), 75);

    QStringList seen;
    QMap<QString, QRect> places;
    // Only the layout's direct items are walked; spacers give a null widget and are skipped along
    // with hidden widgets. For example, a TopButton with no text and the tooltip "Refresh" is
    // recorded as "TopButton:Refresh".
    for (int i = 0; i < bar.layout()->count(); ++i) {
        QWidget *widget = bar.layout()->itemAt(i)->widget();
        if (!widget || !widget->isVisible())
            continue;
        if (auto *edit = qobject_cast<QLineEdit *>(widget))
            seen << "search:" + edit->placeholderText();
        else if (auto *button = qobject_cast<QPushButton *>(widget))
            seen << button->objectName() + ":"
                        + (button->text().isEmpty() ? button->toolTip() : button->text());
        else if (auto *label = qobject_cast<QLabel *>(widget))
            seen << (label->objectName().isEmpty() ? QStringLiteral("logo")
                                                   : label->objectName() + ":" + label->text());
        else
            seen << widget->objectName();
        // Geometries are keyed by the same names as the expected row, so the checks below can look
        // up Settings, Reset, Refresh and WindowControl by those strings.
        places.insert(seen.last(), widget->geometry());
    }
    QCOMPARE(seen, row);
    // The tools in the right half, Reset kept apart from the others, the window's own buttons at the end.
    const QRect settings = places.value("TopButton:Settings");
    const QRect reset = places.value("TopButton:Reset");
    // The gap before Reset must be more than twice the gap between Refresh and Settings. For
    // example, a 4-pixel gap between Refresh and Settings needs more than 8 pixels between
    // Settings and Reset. The window controls must end within 40 pixels of the bar's right edge.
    QVERIFY(settings.left() > bar.width() / 2);
    QVERIFY2(reset.left() - settings.right()
                 > 2 * (settings.left() - places.value("TopButton:Refresh").right()),
             qPrintable(QStringLiteral("%1 %2").arg(reset.left()).arg(settings.right())));
    QVERIFY(bar.width() - places.value("WindowControl").right() < 40);
}

// The bar is pressed at (10, 10) and the pointer moved to the row's point. The right-button row
// shows where the window starts, (300, 140), after initialize with a 1920x1080 screen. A left drag
// to (30, 25) moves by (20, 15), giving (320, 155). A drag to (2000, 2000) stops at (600, 280).
void TestWindow::dragging_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QPoint>("window");
    QTest::newRow("left drag") << int(Qt::LeftButton) << QPoint(30, 25) << QPoint(320, 155);
    QTest::newRow("clamped at the edge") << int(Qt::LeftButton) << QPoint(2000, 2000) << QPoint(600, 280);
    QTest::newRow("right button does nothing") << int(Qt::RightButton) << QPoint(30, 25) << QPoint(300, 140);
}

// Events go straight to the bar through sendEvent, so no window system is needed. A left press,
// move and release emits geometryChanged once; the right button emits nothing.
void TestWindow::dragging()
{
    QFETCH(int, button);
    QFETCH(QPoint, to);
    QFETCH(QPoint, window);
    Parts parts;
    makeParts(parts);
    parts.application->initialize(QSize(1920, 1080));
    KOV::Ui::TopBar bar(parts.topbar);
    bar.resize(1320, 75);
    bar.show();
    QSignalSpy geometry(parts.application.data(), &ApplicationController::geometryChanged);
    const Qt::MouseButton mouse = Qt::MouseButton(button);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), mouse, mouse, Qt::NoModifier);
    QApplication::sendEvent(&bar, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), Qt::NoButton, mouse, Qt::NoModifier);
    QApplication::sendEvent(&bar, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to), mouse, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &release);
    QCOMPARE(QPoint(parts.application->x(), parts.application->y()), window);
    QCOMPARE(geometry.count(), mouse == Qt::LeftButton ? 1 : 0);

    // After the release, moving does nothing.
    QMouseEvent after(QEvent::MouseMove, QPointF(500, 500), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &after);
    QCOMPARE(QPoint(parts.application->x(), parts.application->y()), window);
}

// The clicks below show the order of WindowControl's three buttons: minimize, maximize or restore,
// and close. The middle button's icon swaps between the two glyphs each time the state toggles,
// and close emits exitRequest exactly once.
void TestWindow::middleButtonToggles()
{
    Parts parts;
    makeParts(parts);
    KOV::Ui::TopBar bar(parts.topbar);
    auto *control = bar.findChild<KOV::Components::WindowControl *>();
    QVERIFY(control);
    const QList<QPushButton *> buttons = control->findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 3);
    QPushButton *middle = buttons.at(1);
    QCOMPARE(middle->width(), 32);
    const QIcon maximizeIcon = KOV::sharedIcons()->icon(0xF2D0, KOV::darkIconOptions());
    const QIcon restoreIcon = KOV::sharedIcons()->icon(0xF2D2, KOV::darkIconOptions());
    QVERIFY(KOVTest::sameIcon(middle->icon(), maximizeIcon));

    middle->click();
    QCOMPARE(parts.application->state(), ApplicationController::MAXIMIZED);
    QVERIFY(KOVTest::sameIcon(middle->icon(), restoreIcon));
    middle->click();
    QCOMPARE(parts.application->state(), ApplicationController::NORMAL);
    QVERIFY(KOVTest::sameIcon(middle->icon(), maximizeIcon));
    buttons.at(0)->click();
    QCOMPARE(parts.application->state(), ApplicationController::MINIMIZED);
    QSignalSpy exit(parts.application.data(), &ApplicationController::exitRequest);
    buttons.at(2)->click();
    QCOMPARE(exit.count(), 1);
}

// The window follows the application controller: MAXIMIZED maximizes it and NORMAL clears that,
// styleChanged replaces the application's style sheet, and exitRequest hides the window. The style
// sheet is emptied at the end because qApp is shared by every test in the process.
void TestWindow::windowFollowsController()
{
    Parts parts;
    makeParts(parts);
    KOV::Ui::ApplicationWindow window(parts.application, parts.fixture->controller, parts.topbar);
    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(window.objectName(), QStringLiteral("ApplicationWindow"));
    // 1320 x 800, or the screen's available area when that is smaller (the offscreen one is).
    QCOMPARE(window.size(),
             QSize(1320, 800).boundedTo(QGuiApplication::primaryScreen()->availableGeometry().size()));
    QVERIFY(qApp->styleSheet().startsWith(QStringLiteral("QMainWindow#ApplicationWindow")));
    window.show();
    parts.application->setState(ApplicationController::MAXIMIZED);
    QVERIFY(window.windowState() & Qt::WindowMaximized);
    parts.application->move(10, 10);
    parts.application->setState(ApplicationController::NORMAL);
    QVERIFY(!(window.windowState() & Qt::WindowMaximized));
    emit parts.application->styleChanged(QStringLiteral("QLabel { color: red; }"));
    QCOMPARE(qApp->styleSheet(), QStringLiteral("QLabel { color: red; }"));
    emit parts.application->exitRequest();
    QVERIFY(!window.isVisible());
    qApp->setStyleSheet(QString());
}

// HeldInstallation is created before the install starts, so the installation stops at unpacking
// and isInstalling stays true while close is tried. The refusal box is answered Ok and the window
// stays open. Once the gate is let go and the install ends, close succeeds.
void TestWindow::closeRefusedWhileInstalling()
{
    Parts parts;
    makeParts(parts);
    KOVTest::UiFixture &fixture = *parts.fixture;
    HeldInstallation held;
    fixture.addPackage(9, "Slow", { "1.0" });
    fixture.publish();

    KOV::Ui::ApplicationWindow window(parts.application, fixture.controller, parts.topbar);
    window.show();
    QString version;
    // The list page loads the catalogue again from the server.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.package(9), 10000);
    fixture.controller->installPackage(fixture.package(9), version);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.controller->isInstalling(), 20000);

    ModalAnswerer answerer;
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok));
    window.close();
    // The window is still visible as soon as close returns, even before the box has been answered,
    // which the next line waits for.
    QVERIFY(window.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(answerer.allAnswered(), 5000);
    QCOMPARE(
        answerer.seen().value(0),
        QStringLiteral("Installation in progress|There is a installation in progress.\n\nTry closing the "
                       "application after the installation is completed"));

    held.letGo();
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.controller->isInstalling(), 30000);
    window.close();
    QVERIFY(!window.isVisible());
}

// JSON values are copies, so the edit is written back level by level, from version to versions to
// fix to fixture.catalogue[1], before publish. After this, the fix's version 1.0 extracts into
// P7's folder, and both packages write Resources/plugins/P7/file.txt.
void TestWindow::conflictBoxAsksFirst()
{
    Parts parts;
    makeParts(parts);
    KOVTest::UiFixture &fixture = *parts.fixture;
    fixture.addPackage(7, "Scenery", { "1.0" });
    fixture.addPackage(8, "Scenery Fix", { "1.0" });
    // The fix unpacks into the folder of the scenery and brings its own file.txt.
    QJsonObject fix = fixture.catalogue.at(1).toObject();
    QJsonArray versions = fix.value("versions").toArray();
    QJsonObject version = versions.at(0).toObject();
    version["install"] = QJsonObject { { "extract", "Resources/plugins/P7" } };
    versions[0] = version;
    fix["versions"] = versions;
    fixture.catalogue[1] = fix;
    fixture.publish();

    KOV::Ui::ApplicationWindow window(parts.application, fixture.controller, parts.topbar);
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(fixture.package(8), 10000);
    QString latest;
    fixture.controller->installPackage(fixture.package(7), latest);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.package(7)->state(), Package::INSTALLED, 20000);

    const QString file = fixture.xp("Resources/plugins/P7/file.txt");
    // Answering No leaves the fix AVAILABLE and the scenery's file reading "Scenery 1.0".
    // Answering Yes installs the fix, which overwrites the file with "Scenery Fix 1.0". One box is
    // shown per attempt, two in all.
    ModalAnswerer answerer;
    answerer.enqueue(ModalAnswerer::button(QMessageBox::No));
    latest.clear();
    fixture.controller->installPackage(fixture.package(8), latest);
    QTRY_VERIFY_WITH_TIMEOUT(answerer.allAnswered(), 20000);
    QCOMPARE(answerer.seen().value(0),
             QStringLiteral("Scenery Fix|These files belong to Scenery. Overwrite them?"));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.package(8)->state(), Package::AVAILABLE, 5000);
    QCOMPARE(KOVTest::readFile(file), QByteArray("Scenery 1.0"));

    answerer.enqueue(ModalAnswerer::button(QMessageBox::Yes));
    latest.clear();
    fixture.controller->installPackage(fixture.package(8), latest);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.package(8)->state(), Package::INSTALLED, 20000);
    QCOMPARE(answerer.seen().size(), 2);
    QCOMPARE(KOVTest::readFile(file), QByteArray("Scenery Fix 1.0"));
}

void TestWindow::quitWhileDownloadingAsks()
{
    Parts parts;
    makeParts(parts);
    KOVTest::UiFixture &fixture = *parts.fixture;
    fixture.addPackage(9, "Slow", { "1.0" });
    fixture.publish();
    // One byte every 50 ms keeps the download running long enough for both close attempts. The
    // test first waits until the cached partial archive has some bytes.
    KOVTest::HttpServer::Behaviour slow;
    slow.trickleBytes = 1;
    slow.trickleIntervalMs = 50;
    fixture.server.setBehaviour("/p9-1.0.7z", slow);
    KOV::Ui::ApplicationWindow window(parts.application, fixture.controller, parts.topbar);
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(fixture.package(9), 10000);
    QString version;
    fixture.controller->installPackage(fixture.package(9), version);
    QTRY_VERIFY_WITH_TIMEOUT(
        QFileInfo(KOVTest::cachedFile(fixture.home.path() + "/cache", fixture.server.url("/p9-1.0.7z")))
                .size()
            > 0,
        10000);
    QVERIFY(fixture.downloads->hasRunningDownloads());

    // No keeps the window open; Yes lets it close. The partial file in the cache survives the
    // quit.
    ModalAnswerer answerer;
    answerer.enqueue(ModalAnswerer::button(QMessageBox::No));
    window.close();
    QTRY_VERIFY(answerer.allAnswered());
    QCOMPARE(answerer.seen().value(0),
             QStringLiteral("Downloads running|Downloads are still running. Quit anyway?"));
    QVERIFY(window.isVisible());
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Yes));
    window.close();
    QTRY_VERIFY(answerer.allAnswered());
    QVERIFY(!window.isVisible());
    // The partial archive stays for the next start.
    QVERIFY(QFileInfo(KOVTest::cachedFile(fixture.home.path() + "/cache", fixture.server.url("/p9-1.0.7z")))
                .size()
            > 0);
}

// An answer of -1 closes the box through its window instead of pressing a button, and counts as a
// refusal. During an installation the box is answered Ok and nothing is reset. A reset removes
// both database files and empties the "Installation" value in the ini file.
void TestWindow::reset_data()
{
    QTest::addColumn<bool>("installing");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("resets");
    QTest::newRow("confirmed") << false << int(QMessageBox::Yes) << true;
    QTest::newRow("refused") << false << int(QMessageBox::No) << false;
    QTest::newRow("box closed") << false << -1 << false;
    QTest::newRow("during an installation") << true << int(QMessageBox::Ok) << false;
}

void TestWindow::reset()
{
    QFETCH(bool, installing);
    QFETCH(int, answer);
    QFETCH(bool, resets);
    Parts parts;
    makeParts(parts);
    KOVTest::UiFixture &fixture = *parts.fixture;
    // Saving writes the ini file, so its Installation value can be checked afterwards. Both
    // databases must exist beforehand, so their absence afterwards shows that the reset removed
    // them.
    fixture.settings->save();
    const QString packagesDb = fixture.home.dataPath() + "/packages.db";
    const QString downloadDb = fixture.home.dataPath() + "/download.db";
    QVERIFY(QFileInfo::exists(packagesDb) && QFileInfo::exists(downloadDb));

    // Created in every row but only holds anything in the installing row, where it keeps
    // isInstalling true while confirmReset runs.
    HeldInstallation held;
    if (installing) {
        fixture.addPackage(9, "Slow", { "1.0" });
        fixture.publish();
        QString version;
        fixture.controller->installPackage(fixture.package(9), version);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.controller->isInstalling(), 20000);
    }

    KOV::Ui::TopBar bar(parts.topbar);
    bar.show();
    ModalAnswerer answerer;
    answerer.enqueue(answer < 0 ? ModalAnswerer::closeWindow()
                                : ModalAnswerer::button(QMessageBox::StandardButton(answer)));
    bar.confirmReset();
    // Checked without waiting, so confirmReset has shown and closed its box by the time it
    // returns.
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.seen().value(0).section('|', 0, 0), QStringLiteral("Reset"));
    // The body is compared only outside an installation; that box shares the "Reset" title but has
    // a different text.
    if (!installing)
        QCOMPARE(answerer.seen().value(0).section('|', 1),
                 QStringLiteral("This action will reset databases and application prefrences.\n\nContinue?"));
    QCOMPARE(!QFileInfo::exists(packagesDb), resets);
    QCOMPARE(!QFileInfo::exists(downloadDb), resets);
    QSettings ini(fixture.home.iniPath(), QSettings::IniFormat);
    QCOMPARE(ini.value("Installation").toString().isEmpty(), resets);
    held.letGo();
    if (installing)
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.controller->isInstalling(), 30000);
    // Called only in the rows where the reset went through.
    if (resets)
        KOVTest::clearPendingQuit();
}

void TestWindow::windowKeepsItsSize_data()
{
    QTest::addColumn<QSize>("size"); // what the window is given before the trips
    QTest::newRow("as it opens") << QSize();
    QTest::newRow("small") << QSize(640, 480);
}

// The real style sheet is loaded from resources so widget sizes match those of the running
// application. An invalid QSize skips the resize, so the window keeps the size it opens with.
// Three trips to the detail page and back must each leave the size exactly as before.
void TestWindow::windowKeepsItsSize()
{
    QFETCH(QSize, size);
    Parts parts;
    makeParts(parts, "true");
    KOVTest::UiFixture &fixture = *parts.fixture;
    fixture.addPackage(5, "Five", { "1.0", "0.9", "0.8" });
    fixture.publish();
    qApp->setStyleSheet(QString::fromUtf8(KOVTest::readFile(":/resources/style.qss")));
    KOV::Ui::ApplicationWindow window(parts.application, fixture.controller, parts.topbar);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    if (size.isValid())
        window.resize(size);
    window.show();
    QTRY_VERIFY(window.findChild<KOV::Ui::PackageWidget *>());
    // It opens no larger than the screen; a trip to a detail page and back leaves its size alone.
    QVERIFY2(window.width() <= available.width() && window.height() <= available.height(),
             qPrintable(QStringLiteral("%1x%2").arg(window.width()).arg(window.height())));
    const QSize before = window.size();
    for (int trip = 0; trip < 3; ++trip) {
        fixture.controller->showDetail(fixture.package(5));
        QTRY_VERIFY(window.findChild<KOV::Ui::PackageDetailWidget *>()->isVisible());
        fixture.controller->showList();
        QTRY_VERIFY(!window.findChild<KOV::Ui::PackageDetailWidget *>()->isVisible());
        QCOMPARE(window.size(), before);
    }
}

// The rows trace the effect of each edge. Moving the right edge by -100 gives a width of 700.
// Moving the left edge by +30 moves x to 30 and the width to 770. Moving the top edge down by 500
// would leave 100 pixels of height, but it stops at y 120 with a height of 480. Moving the bottom
// edge 300 pixels past the screen keeps the height at 600.
void TestWindow::edgesResizeTheWindow_data()
{
    QTest::addColumn<int>("edges");
    QTest::addColumn<QPoint>("moved");
    QTest::addColumn<QRect>("expected"); // from the window at (0, 0), 800 x 600, the offscreen screen's size
    QTest::newRow("right edge in") << int(Qt::RightEdge) << QPoint(-100, 0) << QRect(0, 0, 700, 600);
    QTest::newRow("left edge in") << int(Qt::LeftEdge) << QPoint(30, 0) << QRect(30, 0, 770, 600);
    QTest::newRow("bottom right corner in")
        << int(Qt::BottomEdge | Qt::RightEdge) << QPoint(-50, -40) << QRect(0, 0, 750, 560);
    QTest::newRow("top edge down, no smaller than its minimum")
        << int(Qt::TopEdge) << QPoint(0, 500) << QRect(0, 120, 800, 480);
    QTest::newRow("bottom edge past the screen")
        << int(Qt::BottomEdge) << QPoint(0, 300) << QRect(0, 0, 800, 600);
}

void TestWindow::edgesResizeTheWindow()
{
    QFETCH(int, edges);
    QFETCH(QPoint, moved);
    QFETCH(QRect, expected);
    Parts parts;
    makeParts(parts);
    KOV::Ui::ApplicationWindow window(parts.application, parts.fixture->controller, parts.topbar);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window's 1320x800 is bounded to the offscreen screen, so it fills that screen's
    // available area from (0, 0).
    QCOMPARE(window.geometry(),
             QRect(QPoint(0, 0), QGuiApplication::primaryScreen()->availableGeometry().size()));
    QWidget *edge = nullptr;
    // The strip for the row's edges is picked by matching its geometry to ResizeEdge::placeIn for
    // the current window size; strips showing the arrow cursor are passed over.
    for (auto *candidate : window.findChildren<QWidget *>("ResizeEdge")) {
        if (candidate->cursor().shape() != Qt::ArrowCursor
            && candidate->geometry() == KOV::Components::ResizeEdge::placeIn(Qt::Edges(edges), window.size()))
            edge = candidate;
    }
    QVERIFY(edge);
    // The offscreen platform has no resize of its own: the strip follows the pointer itself.
    const QPoint at = edge->rect().center();
    QTest::mousePress(edge, Qt::LeftButton, {}, at);
    // Qt 5's QTest::mouseMove only places the cursor on a widget.
    QMouseEvent move(QEvent::MouseMove, at + moved, edge->mapToGlobal(at + moved), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edge, &move);
    QTest::mouseRelease(edge, Qt::LeftButton, {}, at + moved);
    // Retried until the new geometry has landed. The application controller's rectangle must then
    // hold the same values.
    QTRY_COMPARE(window.geometry(), expected);
    QCOMPARE(QRect(parts.application->x(), parts.application->y(), parts.application->width(),
                   parts.application->height()),
             expected);
}

// The test presses Tab 40 times from the search field and records each focus stop's accessible
// name. Only line edits and item views may have an empty name, and each listed stop must appear
// somewhere. Return on a tile emits detail once. Each of the three back keys is then tried with
// focus on the page's back button, on a top-bar button and nowhere, which makes nine list
// emissions.
void TestWindow::keyboardAndScreenReaders()
{
    Parts parts;
    makeParts(parts, "true");
    KOVTest::UiFixture &fixture = *parts.fixture;
    fixture.addPackage(5, "Five", { "1.0" });
    fixture.addPackage(6, "Six", { "1.0" });
    fixture.publish();
    qApp->setStyleSheet(QString::fromUtf8(KOVTest::readFile(":/resources/style.qss")));
    KOV::Ui::ApplicationWindow window(parts.application, fixture.controller, parts.topbar);
    window.resize(1320, 800);
    window.show();
    QApplication::setActiveWindow(&window);
    QTRY_VERIFY(window.findChild<KOV::Ui::PackageWidget *>());

    // Every button says what it does to a screen reader; one with an icon alone also as a tooltip.
    for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(&window))
            continue;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible);
        QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(), qPrintable(button->objectName()));
        if (button->text().isEmpty())
            QVERIFY2(!button->toolTip().isEmpty(), qPrintable(accessible->text(QAccessible::Name)));
    }
    // Tab goes from the top bar through the list's tiles and their buttons, and every stop has a name.
    window.findChild<QLineEdit *>()->setFocus();
    QStringList stops;
    for (int i = 0; i < 40; ++i) {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(focus);
        const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
        if (!qobject_cast<QLineEdit *>(focus) && !qobject_cast<QAbstractItemView *>(focus))
            QVERIFY2(!name.isEmpty(), focus->metaObject()->className());
        stops << name;
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    for (const char *expected : { "Refresh", "Settings", "Reset", "Five", "Six", "Download", "More Detail" })
        QVERIFY2(stops.contains(QLatin1String(expected)), qPrintable(stops.join('|')));
    // Enter on a tile opens its page; Escape, Backspace and Alt+Left go back.
    auto *tile = window.findChild<KOV::Ui::PackageWidget *>();
    tile->setFocus();
    QSignalSpy detail(fixture.controller.data(), &KOV::Controllers::PackageController::detail);
    QTest::keyClick(tile, Qt::Key_Return);
    QCOMPARE(detail.count(), 1);
    auto *page = window.findChild<KOV::Ui::PackageDetailWidget *>();
    QTRY_VERIFY(page->isVisible());
    QSignalSpy list(fixture.controller.data(), &KOV::Controllers::PackageController::list);
    // Wherever the focus is: on the page, in the top bar, or nowhere.
    auto *search = window.findChild<QLineEdit *>();
    const QList<QWidget *> places { page->findChild<QPushButton *>("BackButton"),
                                    window.findChild<KOV::Ui::TopBar *>()->findChild<QPushButton *>(),
                                    nullptr };
    for (const auto &key :
         { std::make_pair(Qt::Key_Escape, Qt::NoModifier), std::make_pair(Qt::Key_Backspace, Qt::NoModifier),
           std::make_pair(Qt::Key_Left, Qt::AltModifier) }) {
        for (QWidget *place : places) {
            fixture.controller->showDetail(fixture.package(5));
            if (place)
                place->setFocus();
            else if (QApplication::focusWidget())
                QApplication::focusWidget()->clearFocus();
            // With no focus widget, the key goes to the window itself.
            QTest::keyClick(place ? place : static_cast<QWidget *>(&window), key.first, key.second);
        }
    }
    QCOMPARE(list.count(), 9);
    // In the search field Escape clears the search and Backspace edits it; the page stays.
    fixture.controller->showDetail(fixture.package(5));
    search->setFocus();
    QTest::keyClicks(search, "abc");
    QTest::keyClick(search, Qt::Key_Backspace);
    QCOMPARE(search->text(), QStringLiteral("ab"));
    QTest::keyClick(search, Qt::Key_Escape);
    QCOMPARE(search->text(), QString());
    QCOMPARE(list.count(), 9);
    QVERIFY(page->isVisible());
    qApp->setStyleSheet(QString());
}

// Each button's x position is recorded under its tooltip plus its text. After package 5 is marked
// installed with an update and list is emitted, an "Update all" button appears. Every other
// visible button seen before must keep its x position, so the new button pushes nothing aside.
void TestWindow::updateAllMovesNothing()
{
    Parts parts;
    makeParts(parts);
    KOVTest::UiFixture &fixture = *parts.fixture;
    fixture.addPackage(5, "Five", { "2.0", "1.0" });
    fixture.publish();
    KOV::Ui::TopBar bar(parts.topbar);
    bar.resize(1320, 75);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QMap<QString, int> before;
    for (QPushButton *button : bar.findChildren<QPushButton *>())
        before.insert(button->toolTip() + button->text(), button->mapTo(&bar, QPoint()).x());
    fixture.markInstalled(5, "1.0");
    fixture.package(5)->setHasUpdate(true);
    emit fixture.controller->list();
    QTRY_VERIFY(bar.findChildren<QPushButton *>().size() > 0);
    QPushButton *updateAll = nullptr;
    for (QPushButton *button : bar.findChildren<QPushButton *>()) {
        if (button->text().startsWith("Update all"))
            updateAll = button;
    }
    QTRY_VERIFY(updateAll && updateAll->isVisible());
    for (QPushButton *button : bar.findChildren<QPushButton *>()) {
        if (button != updateAll && button->isVisible() && before.contains(button->toolTip() + button->text()))
            QCOMPARE(button->mapTo(&bar, QPoint()).x(), before.value(button->toolTip() + button->text()));
    }
}

// The notice depends on the previous and the new version. With none installed it reads
// "installed", with a higher version "updated", with a lower one "changed ... to the older", with
// the same one "repaired", and the uninstall row gives "uninstalled".
void TestWindow::changesEndWithANotice_data()
{
    QTest::addColumn<QString>("first"); // a version installed before, or none
    QTest::addColumn<QString>("change"); // a version to install, or "uninstall"
    QTest::addColumn<QString>("notice");
    QTest::newRow("install") << ""
                             << "2.0"
                             << "Five 2.0 was installed.";
    QTest::newRow("update") << "1.0"
                            << "2.0"
                            << "Five was updated from 1.0 to 2.0.";
    QTest::newRow("older version") << "2.0"
                                   << "1.0"
                                   << "Five was changed from 2.0 to the older 1.0.";
    QTest::newRow("repair") << "2.0"
                            << "2.0"
                            << "Five 2.0 was repaired.";
    QTest::newRow("uninstall") << "2.0"
                               << "uninstall"
                               << "Five was uninstalled.";
}

void TestWindow::changesEndWithANotice()
{
    QFETCH(QString, first);
    QFETCH(QString, change);
    QFETCH(QString, notice);
    Parts parts;
    makeParts(parts);
    KOVTest::UiFixture &fixture = *parts.fixture;
    fixture.addPackage(5, "Five", { "2.0", "1.0" });
    fixture.publish();
    QSignalSpy list(fixture.controller.data(), &KOV::Controllers::PackageController::list);
    KOV::Ui::ApplicationWindow window(parts.application, fixture.controller, parts.topbar);
    window.show();
    QVERIFY(list.wait(10000));
    auto *line = window.findChild<QStatusBar *>(QStringLiteral("StatusLine"));
    QVERIFY(!line->isVisible());

    QSignalSpy ended(fixture.controller.data(), &KOV::Controllers::PackageController::changeEnded);
    // Starts either an uninstall or an install of the given version, then waits up to 20 s for
    // changeEnded. The optional first call sets up the version that the second change starts from.
    const auto run = [&](QString what) {
        if (what == QLatin1String("uninstall"))
            fixture.controller->uninstallPackage(fixture.package(5));
        else
            fixture.controller->installPackage(fixture.package(5), what);
        return ended.wait(20000);
    };
    if (!first.isEmpty())
        QVERIFY(run(first));
    QVERIFY(run(change));
    // On the status line, with no box to answer.
    QCOMPARE(line->currentMessage(), notice);
    QVERIFY(line->isVisible());
    QVERIFY(!QApplication::activeModalWidget());
}

void TestWindow::runXPlaneTells_data()
{
    QTest::addColumn<bool>("startable");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("box");
    QTest::newRow("started") << true << "X-Plane was started."
                             << "";
    QTest::newRow("not startable") << false << ""
                                   << "Run X-Plane|X-Plane could not be started from ";
}

// On Windows only the failing row runs. Elsewhere the program is a shell script that exits 0, is
// made executable and yields the status notice. The failing row leaves the program empty and
// without execute permission, which yields a box whose text starts with the row's prefix, is
// answered Ok, and leaves no notice.
void TestWindow::runXPlaneTells()
{
    QFETCH(bool, startable);
    QFETCH(QString, notice);
    QFETCH(QString, box);
#ifdef Q_OS_WIN
    if (startable)
        QSKIP("A shell script is not a Windows program; the failing row runs here.");
#endif
    Parts parts;
    makeParts(parts);
    const QString program = parts.fixture->xp(KOV::xplaneExecutableName);
    QFile::setPermissions(program, startable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                             : QFile::ReadOwner | QFile::WriteOwner);
    KOVTest::writeFile(program, startable ? "#!/bin/sh\nexit 0\n" : "");
    KOV::Ui::ApplicationWindow window(parts.application, parts.fixture->controller, parts.topbar);
    window.show();
    QPushButton *run = nullptr;
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        if (button->text() == QLatin1String("Run X-Plane"))
            run = button;
    }
    ModalAnswerer answerer;
    if (!box.isEmpty())
        answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok));
    run->click();
    QTRY_VERIFY(answerer.allAnswered());
    QCOMPARE(window.findChild<QStatusBar *>(QStringLiteral("StatusLine"))->currentMessage(), notice);
    QCOMPARE(answerer.seen().size(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty())
        QVERIFY2(answerer.seen().first().startsWith(box), qPrintable(answerer.seen().first()));
}

// Package 5 is installed completely first. Package 9's install is then held at unpacking while
// package 5 is verified and its repair requested. Nothing may be recorded during 200 ms of the
// hold. After letGo the order must be: 9's change ends, the check reports intact, then the repair
// ends.
void TestWindow::verifyWaitsForTheChangeOnItsWay()
{
    Parts parts;
    makeParts(parts);
    KOVTest::UiFixture &fixture = *parts.fixture;
    fixture.addPackage(5, "Five", { "1.0" });
    fixture.addPackage(9, "Slow", { "1.0" });
    fixture.publish();
    QSignalSpy ended(fixture.controller.data(), &KOV::Controllers::PackageController::changeEnded);
    QString version;
    fixture.controller->installPackage(fixture.package(5), version);
    QVERIFY(ended.wait(20000));

    // Checked while another package installs, the files are read only after that change has ended.
    HeldInstallation held;
    version.clear();
    fixture.controller->installPackage(fixture.package(9), version);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.controller->isInstalling(), 20000);
    QStringList order;
    // The recorders are connected with context as receiver. context is destroyed before order, so
    // the connections are dropped before the list they append to goes away.
    QObject context;
    connect(fixture.controller.data(), &KOV::Controllers::PackageController::changeEnded, &context,
            [&] { order << "installed"; });
    connect(fixture.controller.data(), &KOV::Controllers::PackageController::verified, &context,
            [&](const QSharedPointer<Package> &, const KOV::Controllers::VerifyResult &result) {
                order << (result.isIntact() ? "intact" : "damaged");
            });
    QVERIFY(fixture.controller->verifyPackage(fixture.package(5)));
    // A repair asked for meanwhile is queued behind the check, not dropped for it.
    fixture.controller->installPackage(fixture.package(5), "1.0");
    QTRY_COMPARE_WITH_TIMEOUT(fixture.package(5)->state(), Package::INSTALLING, 20000);
    QVERIFY(KOVTest::holdsFor([&] { return order.isEmpty(); }, 200));
    held.letGo();
    QTRY_COMPARE_WITH_TIMEOUT(order, QStringList({ "installed", "intact", "installed" }), 20000);
    QCOMPARE(fixture.package(5)->state(), Package::INSTALLED);
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
