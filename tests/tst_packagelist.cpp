/*
 * Widget tests of the package list page. PackageContainer switches between its processing view,
 * the TileList and the detail page as the controller signals. TileList lays out rows of 128 pixels
 * and makes PackageWidget tiles only near the viewport. Each tile's action button, progress bar,
 * labels and message boxes follow its Package's state. ProgressText, elided labels, icon fetching,
 * resumed downloads and the offline case are covered too. Each test builds a UiFixture whose local
 * HTTP server serves the published catalogue and archives under served/, and a ModalAnswerer
 * answers message boxes from its queue and keeps each as title|text.
 */
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTcpServer>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QtTest>

#include "common/qtawesome.h"
#include "components/elidedlabel.h"
#include "controllers/catalogue/packagefilter.h"
#include "ui/detail/packagedetailtitlebar.h"
#include "ui/detail/packagedetailwidget.h"
#include "ui/list/packagecontainer.h"
#include "ui/list/packageprocessingwidget.h"
#include "ui/list/packagesidebar.h"
#include "ui/list/packagewidget.h"
#include "ui/list/tilelist.h"
#include "ui/shared/progresstext.h"
#include "uifixture.h"

using KOV::Models::Package;
using KOV::Ui::PackageWidget;
using KOV::Ui::TileList;
using KOVTest::ModalAnswerer;

namespace {

// Takes the first QPushButton found among the tile's children, which these tests treat as its
// action button.
QPushButton *actionButton(PackageWidget &tile)
{
    return tile.findChildren<QPushButton *>().first();
}

// Gathers the text of every label below the widget, nested ones included, so a test can look for a
// text without knowing which label holds it.
QStringList labelTexts(QWidget &widget)
{
    QStringList texts;
    for (QLabel *label : widget.findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

} // namespace

class TestPackageList final : public QObject
{
    Q_OBJECT
private slots:
    // The icon font is set up once, before any widget asks for an icon.
    void initTestCase() { KOV::sharedIcons()->initFontAwesome(); }
    void pageFollowsController();
    void catalogueErrorTriesAgain();
    void progressText_data();
    void progressText();
    void progressFollowsTheInstallation();
    void listHasOneRowPerPackage();
    void sidebarFollowsShowFilter_data();
    void sidebarFollowsShowFilter();
    void actionOffersWhatCanBeDone_data();
    void actionOffersWhatCanBeDone();
    void progressInThousands();
    void errorBoxOnlyWhileVisible();
    void oneErrorBoxForAFailedChain();
    void confirmation_data();
    void confirmation();
    void packageWithoutVersions();
    void spinnerRestsWhileNoLoadingTileIsSeen();
    void sameIconFetchedOnce();
    void iconsOfRemovedTilesAreDropped();
    void tilesAreMadeNearTheViewport();
    void lateTileShowsTheRunningDownload_data();
    void lateTileShowsTheRunningDownload();
    void keptDownloadIsOfferedToResume();
    void offlineChangeFailsAtOnce();
    void textsThatDoNotFitAreElided_data();
    void textsThatDoNotFitAreElided();
};

// Writes packages.json straight into served/ instead of calling publish, so the page must fetch
// the catalogue itself while the loading animation shows. The controller's signals are then
// emitted by hand. busy shows only the animation; empty and error show only the text; an error
// with an empty message clears it. showDetail and showList switch pages.
void TestPackageList::pageFollowsController()
{
    KOVTest::UiFixture fixture;
    fixture.addPackage(3, "Three", { "1.0" });
    KOVTest::writeFile(fixture.home.path() + "/served/packages.json",
                       QJsonDocument(fixture.catalogue).toJson());
    KOV::Ui::PackageContainer page(fixture.controller);
    page.resize(1300, 700);
    page.show();
    auto *list = page.findChild<TileList *>();
    auto *processing = page.findChild<KOV::Ui::PackageProcessingWidget *>();
    auto *detail = page.findChild<KOV::Ui::PackageDetailWidget *>();
    // At index 0 is the animation label and at index 1 the text, by the order findChildren returns
    // them.
    auto *text = processing->findChildren<QLabel *>().at(1);
    auto *animation = processing->findChildren<QLabel *>().at(0);
    // Loading first; the catalogue arrives from the server.
    QVERIFY(processing->isVisible() && animation->isVisible() && !list->isVisible() && !detail->isVisible());
    QCOMPARE(animation->movie()->state(), QMovie::Running);
    QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), 10000);
    QCOMPARE(list->count(), 1);
    QVERIFY(!processing->isVisible());
    // Out of sight, the animation does not run.
    QCOMPARE(animation->movie()->state(), QMovie::NotRunning);

    emit fixture.controller->busy();
    QVERIFY(animation->isVisible() && !text->isVisible() && !list->isVisible());
    QCOMPARE(animation->movie()->state(), QMovie::Running);
    emit fixture.controller->empty();
    QVERIFY(!animation->isVisible() && text->isVisible());
    QCOMPARE(animation->movie()->state(), QMovie::NotRunning);
    QCOMPARE(text->text(), QStringLiteral("No items found"));
    emit fixture.controller->error(QStringLiteral("Server Error"));
    QCOMPARE(text->text(), QStringLiteral("Server Error"));
    QVERIFY(!animation->isVisible() && !list->isVisible());
    emit fixture.controller->error(QString());
    QVERIFY(text->text().isEmpty() && !animation->isVisible());
    emit fixture.controller->empty();
    QCOMPARE(text->text(), QStringLiteral("No items found"));

    fixture.controller->showDetail(fixture.package(3));
    QVERIFY(detail->isVisible() && !list->isVisible() && !processing->isVisible());
    // A rebuild behind the detail page leaves the page on screen.
    emit fixture.controller->update();
    QVERIFY(detail->isVisible());
    fixture.controller->showList();
    QVERIFY(list->isVisible() && !detail->isVisible());
}

// Publishing after the page exists must fill the list with one 128-pixel row per package, each
// holding a PackageWidget. An empty catalogue then clears it.
void TestPackageList::listHasOneRowPerPackage()
{
    KOVTest::UiFixture fixture;
    fixture.addPackage(1, "One", { "1.0" });
    fixture.addPackage(2, "Two", { "2.0", "1.0" });
    KOV::Ui::PackageContainer page(fixture.controller);
    fixture.publish();
    auto *list = page.findChild<TileList *>();
    QCOMPARE(list->count(), 2);
    for (int row = 0; row < 2; ++row) {
        QCOMPARE(list->tileRect(row).height(), 128);
        QVERIFY(qobject_cast<PackageWidget *>(list->tile(row)));
    }
    QVERIFY(labelTexts(*list->tile(1)).contains(QStringLiteral("Two")));
    fixture.catalogue = QJsonArray();
    fixture.publish();
    QCOMPARE(list->count(), 0);
}

// Only the exact text false hides the sidebar; False, true and an empty value all leave it shown.
void TestPackageList::sidebarFollowsShowFilter_data()
{
    QTest::addColumn<QString>("showFilter");
    QTest::addColumn<bool>("shown");
    QTest::newRow("false") << "false" << false;
    QTest::newRow("False") << "False" << true;
    QTest::newRow("true") << "true" << true;
    QTest::newRow("empty") << "" << true;
}

// Before publish the sidebar may be visible only when it is to be shown. After publish the
// category box holds All (empty data, meaning no category), then Plugin, then an entry whose data
// is LIBRARY. The type list has two items: the first is checked and the second is Paid.
void TestPackageList::sidebarFollowsShowFilter()
{
    QFETCH(QString, showFilter);
    QFETCH(bool, shown);
    KOVTest::UiFixture fixture(showFilter);
    KOV::Ui::PackageContainer page(fixture.controller);
    page.show();
    auto *sidebar = page.findChild<KOV::Ui::PackageSidebar *>();
    QVERIFY(!sidebar->isVisible() || shown);
    fixture.publish();
    QCOMPARE(sidebar->isVisible(), shown);
    auto *categories = sidebar->findChild<QComboBox *>();
    QCOMPARE(categories->count(), 3);
    QCOMPARE(categories->itemText(0), QStringLiteral("All"));
    QCOMPARE(categories->itemData(0).toString(), QString());
    QCOMPARE(categories->itemText(1), QStringLiteral("Plugin"));
    QCOMPARE(categories->itemData(2).toString(), QStringLiteral("LIBRARY"));
    auto *types = sidebar->findChild<QListWidget *>();
    QCOMPARE(types->count(), 2);
    QCOMPARE(types->item(1)->text(), QStringLiteral("Paid"));
    QCOMPARE(types->item(0)->checkState(), Qt::Checked);
}

// Each row sets a state and update flag on a package installed in 1.0.0 with 1.2.0 offered. It
// then gives whether the action button is enabled, whether the progress bar shows, what a click
// does and whether it asks first. For example, INSTALLED with an update is enabled and fetches
// after one question, while INSTALLED without one is disabled.
void TestPackageList::actionOffersWhatCanBeDone_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("update");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("progress");
    // What a click does: "fetch" the newest archive, "stop" back to the version on disk, or "-" nothing.
    QTest::addColumn<QString>("click");
    // Whether the click asks first (an update shows what changes).
    QTest::addColumn<bool>("asks");
    QTest::newRow("available") << int(Package::AVAILABLE) << false << true << false << "fetch" << false;
    QTest::newRow("update") << int(Package::INSTALLED) << true << true << false << "fetch" << true;
    QTest::newRow("installed") << int(Package::INSTALLED) << false << false << false << "-" << false;
    QTest::newRow("preparing") << int(Package::PREPARING) << false << true << true << "stop" << false;
    QTest::newRow("downloading") << int(Package::DOWNLOADING) << false << true << true << "stop" << false;
    QTest::newRow("installing") << int(Package::INSTALLING) << false << false << true << "-" << false;
    QTest::newRow("uninstalling") << int(Package::UNINSTALLING) << false << false << true << "-" << false;
    QTest::newRow("install error") << int(Package::INSTALL_ERROR) << false << true << false << "fetch"
                                   << false;
    QTest::newRow("download error") << int(Package::DOWNLOAD_ERROR) << false << true << false << "fetch"
                                    << false;
    QTest::newRow("dependency error")
        << int(Package::DEPENDENCY_ERROR) << false << true << false << "fetch" << false;
    // Unknown keeps what the button offered before.
    QTest::newRow("unknown") << int(Package::UNKNOWN) << false << true << false << "fetch" << false;
}

// The tile and the detail title bar are built while the package is AVAILABLE, and update and state
// are set afterwards. Both must therefore follow the change, not just show their starting state.
void TestPackageList::actionOffersWhatCanBeDone()
{
    QFETCH(int, state);
    QFETCH(bool, update);
    QFETCH(bool, enabled);
    QFETCH(bool, progress);
    QFETCH(QString, click);
    QFETCH(bool, asks);
    KOVTest::UiFixture fixture;
    fixture.addPackage(5, "Five", { "1.2.0", "1.0.0" });
    fixture.publish();
    const auto package = fixture.package(5);
    // On record as installed in 1.0.0: every state but "available" (and "unknown") keeps that version on
    // disk.
    fixture.markInstalled(5, "1.0.0");
    package->setState(Package::AVAILABLE);
    PackageWidget tile(fixture.controller, package); // hidden: no error box
    KOV::Ui::PackageDetailTitleBar bar(fixture.controller);
    bar.setPackage(package);
    package->setHasUpdate(update);
    package->setState(Package::State(state));

    QPushButton *button = actionButton(tile);
    QCOMPARE(button->isEnabled(), enabled);
    // isHidden is used rather than isVisible, since the tile itself is never shown.
    QCOMPARE(!tile.findChild<QProgressBar *>()->isHidden(), progress);
    // The detail page offers the same, in the same look.
    QPushButton *offered = bar.findChildren<QPushButton *>().first();
    QCOMPARE(offered->objectName(), button->objectName());
    QCOMPARE(offered->isEnabled(), enabled);
    // The same object name and icon mean the detail bar's button looks like the tile's.
    QVERIFY(KOVTest::sameIcon(offered->icon(), button->icon()));
    const QStringList labels = labelTexts(tile);
    // Every state here but AVAILABLE and UNKNOWN shows the 1.0.0 recorded by markInstalled in the
    // Installed label.
    const bool installed = state != Package::AVAILABLE && state != Package::UNKNOWN;
    QVERIFY2(
        labels.contains(installed ? QStringLiteral("Installed : 1.0.0") : QStringLiteral("Installed : ")),
        qPrintable(labels.join('|')));
    QVERIFY(labels.contains(QStringLiteral("Available : 1.2.0")));
    QLabel *available = nullptr;
    for (QLabel *label : tile.findChildren<QLabel *>()) {
        if (label->text().startsWith(QStringLiteral("Available")))
            available = label;
    }
    // 75 and 50 are QFont's Bold and Normal weights, so the available version is bold only when it
    // is an update.
    QCOMPARE(available->font().weight(), update ? 75 : 50);

    if (click == QLatin1String("-"))
        return;
    // One Yes is queued; allAnswered then tells whether the click raised a question that used it.
    ModalAnswerer answerer;
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Yes));
    button->click();
    QCOMPARE(answerer.allAnswered(), asks);
    // Stopping drops the package out of PREPARING and DOWNLOADING without any request reaching the
    // server.
    if (click == QLatin1String("stop")) {
        QVERIFY(package->state() != Package::PREPARING && package->state() != Package::DOWNLOADING);
        QVERIFY(fixture.server.requestLines().isEmpty());
    } else {
        // A fetch downloads the first listed version, 1.2.0, and installs it; the test waits until
        // the controller is idle.
        QTRY_VERIFY(fixture.server.requestLines().contains(QStringLiteral("GET /p5-1.2.0.7z")));
        QTRY_VERIFY_WITH_TIMEOUT(
            package->state() == Package::INSTALLED && !fixture.controller->isInstalling(), 20000);
        QCOMPARE(fixture.controller->installedVersion(package), QStringLiteral("1.2.0"));
    }
}

// The bar counts thousands of bytes, rounded down. 999 bytes give a maximum of 0 and 1999 give 1.
// 5,000,000,000 give 5,000,000 with 2,500,000 done, values that fit in the int a QProgressBar
// holds where the byte counts would not. A maximum of 0 before any size is known keeps the bar in
// its busy look.
void TestPackageList::progressInThousands()
{
    KOVTest::UiFixture fixture;
    fixture.addPackage(5, "Five", { "1.0" });
    fixture.publish();
    const auto package = fixture.package(5);
    PackageWidget tile(fixture.controller, package);
    package->setState(Package::PREPARING);
    auto *bar = tile.findChild<QProgressBar *>();
    QCOMPARE(bar->maximum(), 0);
    emit package->totalSize(999);
    QCOMPARE(bar->maximum(), 0);
    emit package->totalSize(1999);
    QCOMPARE(bar->maximum(), 1);
    emit package->totalSize(5000000000LL);
    emit package->downloadedSize(2500000000LL);
    QCOMPARE(bar->maximum(), 5000000);
    QCOMPARE(bar->value(), 2500000);
}

// A hidden tile raises no box for an error state. Once shown, each error state raises one box
// whose title and text depend on the kind of error. The button then offers Retry, with the last
// error's title as its tooltip.
void TestPackageList::errorBoxOnlyWhileVisible()
{
    KOVTest::UiFixture fixture;
    fixture.addPackage(5, "Five", { "1.0" });
    fixture.publish();
    const auto package = fixture.package(5);
    PackageWidget tile(fixture.controller, package);
    ModalAnswerer answerer;
    package->setState(Package::DOWNLOAD_ERROR);
    QVERIFY(KOVTest::holdsFor([&] { return answerer.seen().isEmpty(); }, 100));

    tile.show();
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok));
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok));
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok));
    // Each box opens from the event loop, after the change that it reports.
    for (const Package::State state :
         { Package::INSTALL_ERROR, Package::DEPENDENCY_ERROR, Package::DOWNLOAD_ERROR }) {
        const int shown = answerer.seen().size();
        package->setState(state);
        QVERIFY(answerer.seen().size() == shown);
        QTRY_COMPARE(answerer.seen().size(), shown + 1);
    }
    QCOMPARE(answerer.seen(),
             QStringList({ "Install Error|Installation failed for package : Five",
                           "Dependency Error|Unable to install one or more dependency for package : Five",
                           "Download Error|Downloading failed for package : Five" }));
    QCOMPARE(actionButton(tile)->text(), QStringLiteral("Retry"));
    QCOMPARE(actionButton(tile)->toolTip(), QStringLiteral("Download Error"));
}

// Package 2 depends on 1, and 3 on 2, through addPackage's fourth argument. Three error states set
// in one turn must give a single box, the library's download error, with no second box within 300
// ms. Every tile still offers Retry.
void TestPackageList::oneErrorBoxForAFailedChain()
{
    // The library's download fails; the two packages that wait for it are dropped in the same turn.
    KOVTest::UiFixture fixture;
    fixture.addPackage(1, "Library", { "1.0" });
    fixture.addPackage(2, "Two", { "1.0" }, { "1" });
    fixture.addPackage(3, "Three", { "1.0" }, { "2" });
    fixture.publish();
    QVector<QSharedPointer<PackageWidget>> tiles;
    for (int id = 1; id <= 3; ++id) {
        tiles << QSharedPointer<PackageWidget>::create(fixture.controller, fixture.package(id));
        tiles.last()->show();
    }
    ModalAnswerer answerer;
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok));
    fixture.package(1)->setState(Package::DOWNLOAD_ERROR);
    fixture.package(2)->setState(Package::DEPENDENCY_ERROR);
    fixture.package(3)->setState(Package::DEPENDENCY_ERROR);
    QTRY_COMPARE(answerer.seen().size(), 1);
    QVERIFY(KOVTest::holdsFor([&] { return answerer.seen().size() == 1; }, 300));
    QCOMPARE(answerer.seen().first(),
             QStringLiteral("Download Error|Downloading failed for package : Library"));
    for (const auto &tile : qAsConst(tiles))
        QCOMPARE(actionButton(*tile)->text(), QStringLiteral("Retry"));
}

// depends holds catalogue ids, optionally followed by a colon and a minimum version. answers are
// queued in order, with -1 closing the box's window instead of pressing a button. titles is the
// sequence of boxes expected.
void TestPackageList::confirmation_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QStringList>("depends");
    QTest::addColumn<QVector<int>>("answers");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<bool>("installs");
    const int yes = QMessageBox::Yes;
    const int no = QMessageBox::No;
    QTest::newRow("download, no questions")
        << false << QStringList() << QVector<int>() << QStringList() << true;
    QTest::newRow("update, log yes") << true << QStringList() << QVector<int> { yes }
                                     << QStringList { "Change Log" } << true;
    QTest::newRow("update, log no") << true << QStringList() << QVector<int> { no }
                                    << QStringList { "Change Log" } << false;
    QTest::newRow("update, log closed")
        << true << QStringList() << QVector<int> { -1 } << QStringList { "Change Log" } << false;
    // The library is installed in 1.0 and offers 2.0: only a minimum above 1.0 brings it along.
    QTest::newRow("dependencies yes") << false << QStringList { "1:2.0" } << QVector<int> { yes }
                                      << QStringList { "Install Package" } << true;
    QTest::newRow("dependencies no") << false << QStringList { "1:2.0" } << QVector<int> { no }
                                     << QStringList { "Install Package" } << false;
    // The library's installed 1.0 already meets a minimum of 1.0, so no question is asked.
    QTest::newRow("dependency already there, no question")
        << false << QStringList { "1:1.0" } << QVector<int>() << QStringList() << true;
    QTest::newRow("update with dependencies") << true << QStringList { "1:2.0" } << QVector<int> { yes, yes }
                                              << QStringList { "Change Log", "Install Package" } << true;
    // Id 99 is not in the catalogue, so one Dependencies Error box appears, answered Ok, and
    // nothing starts.
    QTest::newRow("one of two unresolved")
        << false << QStringList { "1", "99" } << QVector<int> { QMessageBox::Ok }
        << QStringList { "Dependencies Error" } << false;
}

// The served archives' sizes are copied into the newest versions of both packages, and total is
// their sum formatted as the question should show it. Right after the click, PREPARING or
// DOWNLOADING tells whether the install began. The test then waits for the package to be installed
// and the controller to be idle.
void TestPackageList::confirmation()
{
    QFETCH(bool, installed);
    QFETCH(QStringList, depends);
    QFETCH(QVector<int>, answers);
    QFETCH(QStringList, titles);
    QFETCH(bool, installs);
    KOVTest::UiFixture fixture;
    fixture.addPackage(1, "Library", { "2.0", "1.0" });
    fixture.addPackage(5, "Five", { "1.2.0", "1.1.0", "1.0.0" }, depends);
    fixture.publish();
    fixture.markInstalled(1, "1.0");
    if (installed) {
        fixture.markInstalled(5, "1.0.0");
        fixture.package(5)->setHasUpdate(true);
    }
    const auto package = fixture.package(5);
    // Sizes as a catalogue gives them: the question adds them up.
    package->versions().first()->size = QFileInfo(fixture.home.path() + "/served/p5-1.2.0.7z").size();
    fixture.package(1)->versions().first()->size
        = QFileInfo(fixture.home.path() + "/served/p1-2.0.7z").size();
    const QString total = QLocale().formattedDataSize(
        package->versions().first()->size + fixture.package(1)->versions().first()->size, 1);
    PackageWidget tile(fixture.controller, package);
    tile.show();

    ModalAnswerer answerer;
    for (int answer : answers)
        answerer.enqueue(answer < 0 ? ModalAnswerer::closeWindow()
                                    : ModalAnswerer::button(QMessageBox::StandardButton(answer)));
    actionButton(tile)->click();
    QVERIFY(answerer.allAnswered());
    QStringList seenTitles;
    for (const QString &box : answerer.seen())
        seenTitles << box.section('|', 0, 0);
    // Worked case update with dependencies: the change log comes first, listing 1.2.0 and 1.1.0,
    // the versions above the installed 1.0.0. Then comes the dependency question naming Library
    // 2.0 over its installed 1.0.
    QCOMPARE(seenTitles, titles);
    // The change log's markup, taken apart and put together again without anything it could load.
    if (titles.contains(QStringLiteral("Change Log")))
        QCOMPARE(QTextDocumentFragment::fromHtml(answerer.seen().first().section('|', 1)).toPlainText(),
                 QTextDocumentFragment::fromHtml(
                     "<strong>1.2.0</strong><ul><li>changes of 1.2.0</li></ul><strong>1.1.0</strong><ul><li>"
                     "changes of 1.1.0</li></ul><p><strong>Update Five from 1.0.0 to 1.2.0?</strong></p>")
                     .toPlainText());
    if (titles.contains(QStringLiteral("Install Package")))
        QCOMPARE(answerer.seen().last().section('|', 1),
                 QStringLiteral(
                     "Installing Five 1.2.0.\n\nThis package is dependent on following packages and will be "
                     "installed if not already installed or upgraded if outdated along with this package\n\n"
                     "Library 2.0 (update from 1.0)\n\nDownload: %1 in all.\n\nContinue?")
                     .arg(total));
    QCOMPARE(package->state() == Package::PREPARING || package->state() == Package::DOWNLOADING, installs);
    QTRY_VERIFY_WITH_TIMEOUT(!installs || package->state() == Package::INSTALLED, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.controller->isInstalling(), 20000);
}

// A package with a name but no versions shows an empty available version. Clicking its button
// neither opens a box nor changes its state.
void TestPackageList::packageWithoutVersions()
{
    KOVTest::UiFixture fixture;
    auto bare = QSharedPointer<Package>(new Package);
    bare->setName(QStringLiteral("Bare"));
    bare->setState(Package::AVAILABLE);
    PackageWidget tile(fixture.controller, bare);
    tile.show();
    QVERIFY(labelTexts(tile).contains(QStringLiteral("Available : ")));
    ModalAnswerer answerer;
    actionButton(tile)->click();
    QVERIFY(KOVTest::holdsFor(
        [&] { return answerer.seen().isEmpty() && bare->state() == Package::AVAILABLE; }, 50));
}

// The silent server accepts connections but never replies, so every icon stays loading. The
// loading movie must run only while a loading tile is on screen. It pauses when the page is
// hidden, runs again when shown, and keeps running after a scroll to the last row.
void TestPackageList::spinnerRestsWhileNoLoadingTileIsSeen()
{
    // Icons from a server that never answers: every tile keeps loading.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    KOVTest::UiFixture fixture;
    for (int id = 1; id <= 30; ++id)
        fixture.addPackage(id, QStringLiteral("Package %1").arg(id), { "1.0" });
    for (int i = 0; i < fixture.catalogue.size(); ++i) {
        QJsonObject package = fixture.catalogue.at(i).toObject();
        package["icon"] = QStringLiteral("http://127.0.0.1:%1/icon%2.png").arg(silent.serverPort()).arg(i);
        fixture.catalogue[i] = package;
    }
    fixture.publish();
    KOV::Ui::PackageContainer page(fixture.controller);
    page.resize(1200, 500);
    page.show();
    auto *list = page.findChild<TileList *>();
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 30, 10000);
    // One movie is shared by all tiles, so its state reflects the whole list.
    QMovie *spinner = PackageWidget::sharedLoadingMovie();
    QTRY_COMPARE_WITH_TIMEOUT(spinner->state(), QMovie::Running, 5000);

    // Nothing on screen is loading: the spinner rests within a frame or two.
    page.hide();
    QTRY_COMPARE_WITH_TIMEOUT(spinner->state(), QMovie::Paused, 2000);
    page.show();
    QTRY_COMPARE_WITH_TIMEOUT(spinner->state(), QMovie::Running, 2000);
    // Scrolled to the end, the tiles in view keep it going.
    list->scrollToRow(29);
    QVERIFY(KOVTest::holdsFor([&] { return spinner->state() == QMovie::Running; }, 500));
}

// Three tiles ask for one icon URL while a trickled answer, 16 bytes every 20 ms, keeps the first
// transfer running. Each tile must get the scaled pixmap while the server sees only one request.
// The tiles have no parent and are deleted by hand at the end.
void TestPackageList::sameIconFetchedOnce()
{
    KOVTest::UiFixture fixture;
    QImage icon(8, 8, QImage::Format_RGB32);
    icon.fill(Qt::red);
    QVERIFY(icon.save(fixture.home.path() + "/served/icon.png"));
    for (int id = 1; id <= 3; ++id)
        fixture.addPackage(id, QStringLiteral("Package %1").arg(id), { "1.0" });
    for (int i = 0; i < fixture.catalogue.size(); ++i) {
        QJsonObject package = fixture.catalogue.at(i).toObject();
        package["icon"] = fixture.server.url("/icon.png");
        fixture.catalogue[i] = package;
    }
    // A slow answer, so that all three tiles ask while the first transfer runs.
    KOVTest::HttpServer::Behaviour slow;
    slow.trickleBytes = 16;
    slow.trickleIntervalMs = 20;
    fixture.server.setBehaviour("/icon.png", slow);
    fixture.publish();
    QVector<PackageWidget *> tiles;
    for (int id = 1; id <= 3; ++id)
        tiles << new PackageWidget(fixture.controller, fixture.package(id));
    for (PackageWidget *tile : tiles)
        QTRY_VERIFY_WITH_TIMEOUT(!tile->findChild<QLabel *>("PackageIcon")->pixmap(Qt::ReturnByValue).isNull()
                                     && tile->findChild<QLabel *>("PackageIcon")->hasScaledContents(),
                                 10000);
    QCOMPARE(fixture.server.requestLines().filter("/icon.png").size(), 1);
    qDeleteAll(tiles);
}

// A page 2800 pixels tall is meant to hold all 20 rows of 128 pixels, so every tile exists and has
// its icon download registered. Publishing a catalogue with only package 99 must delete the old
// tiles straight away and remove their icon downloads from the download manager.
void TestPackageList::iconsOfRemovedTilesAreDropped()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    KOVTest::UiFixture fixture;
    for (int id = 1; id <= 20; ++id)
        fixture.addPackage(id, QStringLiteral("Package %1").arg(id), { "1.0" });
    auto iconOf = [&](int i) {
        return QStringLiteral("http://127.0.0.1:%1/icon%2.png").arg(silent.serverPort()).arg(i);
    };
    for (int i = 0; i < fixture.catalogue.size(); ++i) {
        QJsonObject package = fixture.catalogue.at(i).toObject();
        package["icon"] = iconOf(i);
        fixture.catalogue[i] = package;
    }
    fixture.publish();
    KOV::Ui::PackageContainer page(fixture.controller);
    page.resize(1200, 2800);
    page.show();
    auto *list = page.findChild<TileList *>();
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 20, 10000);
    for (int i = 0; i < 20; ++i)
        QVERIFY(fixture.downloads->find(iconOf(i)));
    // The next list has other packages: the icons of the old tiles are no longer fetched.
    fixture.catalogue = QJsonArray();
    fixture.addPackage(99, "Other", { "1.0" });
    fixture.publish();
    QCOMPARE(list->count(), 1);
    // The old tiles are gone at once, not at some later turn of the event loop.
    QCOMPARE(page.findChildren<PackageWidget *>().size(), 1);
    for (int i = 0; i < 20; ++i)
        QVERIFY(!fixture.downloads->find(iconOf(i)));
}

namespace {

// Packages without archives, enough to fill many screens; icons from a server that never answers.
void addFillers(KOVTest::UiFixture &fixture, int count, quint16 silentPort)
{
    // Package ids run from 1 to count, so row r holds id r + 1 and its icon is named after that
    // id. The silent port means no icon ever finishes loading.
    for (int id = 1; id <= count; ++id) {
        fixture.catalogue.append(QJsonObject {
            { "id", id },
            { "name", QJsonObject { { "en", QStringLiteral("Package %1").arg(id) } } },
            { "icon", QStringLiteral("http://127.0.0.1:%1/icon%2.png").arg(silentPort).arg(id) },
            { "versions",
              QJsonArray { QJsonObject { { "version", "1.0" }, { "link", "http://127.0.0.1:1/a.7z" } } } } });
    }
}

} // namespace

// 300 rows on a 600-pixel page: only the tiles near the top are made, at least 4 and under 30, and
// an icon is requested for exactly the rows that have a tile. The scroll range covers 300 × 128 =
// 38,400 pixels, less one viewport height. Scrolling to the last row makes its tile inside the
// viewport, while a middle row still has none.
void TestPackageList::tilesAreMadeNearTheViewport()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    KOVTest::UiFixture fixture;
    addFillers(fixture, 300, silent.serverPort());
    fixture.publish();
    KOV::Ui::PackageContainer page(fixture.controller);
    page.resize(1200, 600);
    page.show();
    auto *list = page.findChild<TileList *>();
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 300, 10000);
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto tileAt = [&](int row) {
        return qobject_cast<PackageWidget *>(list->tile(row));
    };
    // The first screens have their tiles, and only they fetch icons; the rest are rows of a tile's size.
    const int made = page.findChildren<PackageWidget *>().size();
    QVERIFY2(made >= 4 && made < 30, qPrintable(QString::number(made)));
    for (int row = 0; row < 300; ++row) {
        QCOMPARE(list->tileRect(row).height(), 128);
        QCOMPARE(bool(fixture.downloads->find(
                     QStringLiteral("http://127.0.0.1:%1/icon%2.png").arg(silent.serverPort()).arg(row + 1))),
                 bool(tileAt(row)));
    }
    QVERIFY(tileAt(0) && !tileAt(299));
    QCOMPARE(tileAt(0)->geometry(), list->tileRect(0));
    QCOMPARE(list->verticalScrollBar()->maximum() + list->viewport()->height(), 300 * 128);

    list->scrollToRow(299);
    QTRY_VERIFY(tileAt(299));
    QVERIFY(labelTexts(*tileAt(299)).contains(QStringLiteral("Package 300")));
    QVERIFY(tileAt(299)->isVisible());
    QVERIFY(list->viewport()->rect().intersects(tileAt(299)->geometry()));
    QVERIFY(!tileAt(150));

    // A filter that leaves a far row alone on screen gives it a tile.
    fixture.controller->filter()->setText(QStringLiteral("Package 150"));
    // Row 149 holds id 150, the only package whose name matches the filter.
    QTRY_VERIFY(tileAt(149));
    QVERIFY(list->viewport()->rect().intersects(tileAt(149)->geometry()));
}

// The archive is 200,000 bytes and the bar counts thousands, so its maximum is 200; stalling after
// 50,000 bytes gives a value of 50.
void TestPackageList::lateTileShowsTheRunningDownload_data()
{
    QTest::addColumn<qint64>("stallAfter");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("value");
    // Stalled before any byte: the bar has its range from the size the server told.
    QTest::newRow("no byte yet") << qint64(0) << "Cancel" << 0;
    QTest::newRow("a quarter") << qint64(50000) << "Cancel" << 50;
}

// The last of 200 filler packages gets the stalling archive. Its download starts while its row is
// far below the viewport and has no tile. The tile made on scrolling there must pick up Cancel and
// the bar's range and value from the package alone. Cancelling returns it to AVAILABLE.
void TestPackageList::lateTileShowsTheRunningDownload()
{
    QFETCH(qint64, stallAfter);
    QFETCH(QString, button);
    QFETCH(int, value);
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    KOVTest::UiFixture fixture;
    addFillers(fixture, 200, silent.serverPort());
    // The last package's archive stops coming after `stallAfter` of its 200,000 bytes.
    KOVTest::writeFile(fixture.home.path() + "/served/big.7z", QByteArray(200000, 'x'));
    KOVTest::HttpServer::Behaviour stalled;
    stalled.stallAfter = stallAfter;
    fixture.server.setBehaviour("/big.7z", stalled);
    QJsonObject last = fixture.catalogue.last().toObject();
    last["versions"]
        = QJsonArray { QJsonObject { { "version", "1.0" }, { "link", fixture.server.url("/big.7z") } } };
    fixture.catalogue[fixture.catalogue.size() - 1] = last;
    fixture.publish();
    KOV::Ui::PackageContainer page(fixture.controller);
    page.resize(1200, 600);
    page.show();
    auto *list = page.findChild<TileList *>();
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 200, 10000);
    // Row 199 lies far below a 600-pixel page, so no tile has been made for it.
    QVERIFY(!list->tile(199));

    const auto package = fixture.package(200);
    QString version;
    fixture.controller->installPackage(package, version);
    QTRY_COMPARE_WITH_TIMEOUT(package->state(), Package::DOWNLOADING, 10000);
    // downloadDone settles at stallAfter once the server stops sending.
    QTRY_COMPARE_WITH_TIMEOUT(package->downloadDone(), stallAfter, 10000);
    QVERIFY(!list->tile(199));

    list->scrollToRow(199);
    QTRY_VERIFY(list->tile(199));
    auto *tile = qobject_cast<PackageWidget *>(list->tile(199));
    auto *bar = tile->findChild<QProgressBar *>();
    QCOMPARE(actionButton(*tile)->text(), button);
    QVERIFY(!bar->isHidden());
    QCOMPARE(bar->maximum(), 200);
    QCOMPARE(bar->value(), value);
    fixture.controller->cancel(package);
    QTRY_COMPARE(package->state(), Package::AVAILABLE);
}

// The catalogue server answers 503, so the processing view shows Server Error with a Retry button.
// The application style sheet is loaded to check the text is drawn light, then cleared again. With
// the 503 removed, Retry must bring the list up and hide itself.
void TestPackageList::catalogueErrorTriesAgain()
{
    KOVTest::UiFixture fixture;
    fixture.addPackage(5, "Five", { "1.0" });
    fixture.publish();
    KOVTest::HttpServer::Behaviour down;
    down.errorStatus = 503;
    fixture.server.setBehaviour("/packages.json", down);
    qApp->setStyleSheet(QString::fromUtf8(KOVTest::readFile(":/resources/style.qss")));
    KOV::Ui::PackageContainer page(fixture.controller);
    page.resize(1000, 700);
    page.show();
    auto *processing = page.findChild<KOV::Ui::PackageProcessingWidget *>();
    auto *retry = processing->findChild<QPushButton *>("RetryButton");
    QTRY_VERIFY_WITH_TIMEOUT(retry->isVisible(), 10000);
    // Light on the dark page, not black on it.
    const QLabel *text = processing->findChild<QLabel *>("ProcessingText");
    QCOMPARE(text->text(), QStringLiteral("Server Error"));
    // A lightness above 200 on the 0 to 255 scale means light text.
    QVERIFY(text->palette().color(QPalette::WindowText).lightness() > 200);
    qApp->setStyleSheet(QString());
    fixture.server.clearBehaviours();
    retry->click();
    QTRY_VERIFY_WITH_TIMEOUT(page.findChild<KOV::Ui::TileList *>()->isVisible(), 10000);
    QVERIFY(!retry->isVisible());
}

void TestPackageList::progressText_data()
{
    // Samples of (milliseconds, bytes) of a 40 MiB download; the text after the last.
    QTest::addColumn<QVector<QPoint>>("samples"); // x: ms, y: KiB
    QTest::addColumn<QString>("text");
    const int mib = 1024;
    QTest::newRow("at the start") << QVector<QPoint> { { 0, 0 } } << "0 bytes of 40.0 MiB";
    // After 2.5 s of samples no speed is shown yet; the steady row shows one after 3 s.
    QTest::newRow("too soon for a speed")
        << QVector<QPoint> { { 0, 0 }, { 300, 512 } } << "512.0 KiB of 40.0 MiB";
    QTest::newRow("still too soon") << QVector<QPoint> { { 0, 0 }, { 1000, 5 * mib }, { 2500, 12 * mib } }
                                    << "12.0 MiB of 40.0 MiB";
    QTest::newRow("steady 5 MiB/s") << QVector<QPoint> {
        { 0, 0 }, { 1000, 5 * mib }, { 2000, 10 * mib }, { 3000, 15 * mib }
    } << QString::fromUtf8("15.0 MiB of 40.0 MiB · 5.0 MiB/s · 5 s left");
    // What a resumed download brought from before arrives at once; it is no speed.
    QTest::newRow("resumed at 2 MiB, then 80 KiB/s")
        << QVector<QPoint> { { 0, 0 }, { 200, 2 * mib }, { 1200, 2 * mib + 80 }, { 2200, 2 * mib + 160 } }
        << QString::fromUtf8("2.2 MiB of 40.0 MiB · 80.0 KiB/s · 8 min left");
    // Over the last three seconds only: an old burst does not count.
    QTest::newRow("smoothed over three seconds")
        << QVector<QPoint> { { 0, 0 }, { 500, 20 * mib }, { 4500, 24 * mib }, { 6500, 26 * mib } }
        << QString::fromUtf8("26.0 MiB of 40.0 MiB · 1.0 MiB/s · 14 s left");
    // At 128 KiB/s the remaining 40,576 KiB take about 317 s, shown as 5 min.
    QTest::newRow("minutes left") << QVector<QPoint> { { 0, 0 }, { 1000, 128 }, { 3000, 384 } }
                                  << QString::fromUtf8("384.0 KiB of 40.0 MiB · 128.0 KiB/s · 5 min left");
}

// Feeds each sample as bytes (KiB × 1024) with the 40 MiB total and the sample's milliseconds,
// after a restart. Only the text of the last call is compared.
void TestPackageList::progressText()
{
    QFETCH(QVector<QPoint>, samples);
    QFETCH(QString, text);
    KOV::Ui::ProgressText progress;
    progress.restart();
    QString shown;
    for (const QPoint &sample : samples)
        shown = progress.downloaded(qint64(sample.y()) * 1024, 40LL * 1024 * 1024, sample.x());
    QCOMPARE(shown, text);
}

// A 4 MiB file is packed with -mx=0, which stores it without compression, so the archive is about
// 4 MiB and takes over three seconds at 128 KiB every 100 ms. A 5 ms timer records each new text
// of the visible progress label. The joined history is then matched: size, speed and time left
// first, then an Unpacking step, and the label hidden once installed.
void TestPackageList::progressFollowsTheInstallation()
{
    KOVTest::UiFixture fixture;
    QByteArray big(4 * 1024 * 1024, 'x');
    fixture.addPackage(5, "Five", { "1.0" });
    KOVTest::writeFile(fixture.home.path() + "/src/big/big.bin", big);
    KOVTest::make7z(fixture.home.path() + "/served/p5-1.0.7z", fixture.home.path() + "/src/big", { "-mx=0" });
    fixture.publish();
    KOVTest::HttpServer::Behaviour slow;
    // Slow enough (1.25 MiB/s) for a speed to be told: it waits for two seconds of the transfer.
    slow.trickleBytes = 128 * 1024;
    slow.trickleIntervalMs = 100;
    fixture.server.setBehaviour("/p5-1.0.7z", slow);
    const auto package = fixture.package(5);
    PackageWidget tile(fixture.controller, package);
    tile.show();
    QStringList texts;
    QLabel *label = tile.findChild<QLabel *>("ProgressText");
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        // Only a visible label's text is kept, and only when it differs from the last one kept.
        if (label->isVisible() && (texts.isEmpty() || texts.last() != label->text()))
            texts << label->text();
    });
    watch.start(5);
    QString version;
    fixture.controller->installPackage(package, version);
    QTRY_COMPARE_WITH_TIMEOUT(package->state(), Package::INSTALLED, 30000);
    // The transfer with its size, speed and time left, then the installation's steps, then nothing.
    const QString all = texts.join('|');
    QVERIFY2(QRegularExpression(QString::fromUtf8("MiB of 4\\.\\d MiB · [0-9.]+ (KiB|MiB)/s · \\d+ s left"))
                 .match(all)
                 .hasMatch(),
             qPrintable(all));
    // The steps pass quickly; the label shows at least the long one.
    QVERIFY2(all.contains("Unpacking"), qPrintable(all));
    QVERIFY(!label->isVisible());
}

// Clicking Download starts a transfer that stalls at 2 MiB; the second click cancels it. The
// package is then AVAILABLE, with the 2 MiB already received offered as Resume: 2.0 of 3.0 MiB.
// The same offer must survive fixture.restart, on a new tile built from the restarted controller's
// package. With the stall removed, a click must ask for a range starting at byte 2,097,152, which
// is 2 × 1024 × 1024.
void TestPackageList::keptDownloadIsOfferedToResume()
{
    // A 3 MiB archive that stops coming after 2 MiB; the user cancels, then starts the program again.
    KOVTest::UiFixture fixture;
    const qint64 whole = 3 * 1024 * 1024;
    KOVTest::writeFile(fixture.home.path() + "/served/big.7z", QByteArray(int(whole), 'x'));
    KOVTest::HttpServer::Behaviour stalled;
    stalled.stallAfter = 2 * 1024 * 1024;
    fixture.server.setBehaviour("/big.7z", stalled);
    fixture.catalogue.append(
        QJsonObject { { "id", 9 },
                      { "name", QJsonObject { { "en", "Big" } } },
                      { "versions", QJsonArray { QJsonObject { { "version", "1.0" },
                                                               { "link", fixture.server.url("/big.7z") },
                                                               { "size", whole } } } } });
    fixture.publish();
    auto tile = QSharedPointer<PackageWidget>::create(fixture.controller, fixture.package(9));
    QCOMPARE(actionButton(*tile)->text(), QStringLiteral("Download"));
    QTest::mouseClick(actionButton(*tile), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.package(9)->downloadDone(), stalled.stallAfter, 10000);
    QTest::mouseClick(actionButton(*tile), Qt::LeftButton);
    QCOMPARE(fixture.package(9)->state(), Package::AVAILABLE);
    QCOMPARE(actionButton(*tile)->text(), QStringLiteral("Resume: 2.0 of 3.0 MiB"));

    tile.reset();
    fixture.restart();
    tile = QSharedPointer<PackageWidget>::create(fixture.controller, fixture.package(9));
    QCOMPARE(actionButton(*tile)->text(), QStringLiteral("Resume: 2.0 of 3.0 MiB"));
    // Clicked, it continues where it stopped.
    fixture.server.setBehaviour("/big.7z", {});
    QTest::mouseClick(actionButton(*tile), Qt::LeftButton);
    const auto resumed = [&] {
        for (const KOVTest::HttpServer::Request &request : fixture.server.requests()) {
            // A range from 2097152 to the end asks only for what the first transfer did not bring.
            if (request.method == "GET" && request.range.startsWith("bytes=2097152-"))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(resumed(), 10000);
}

// The first load fills the list from the fixture's server. The catalogue URL is then pointed at a
// port that was listened on and closed again, so nothing answers there. Loading once more still
// delivers the list fetched before and leaves the controller offline. A download click must then
// fail at once with DOWNLOAD_ERROR, a box and tooltip giving the reason, and no new request to the
// server.
void TestPackageList::offlineChangeFailsAtOnce()
{
    KOVTest::UiFixture fixture;
    fixture.addPackage(5, "Five", { "1.0" });
    KOVTest::writeFile(fixture.home.path() + "/served/packages.json",
                       QJsonDocument(fixture.catalogue).toJson());
    QSignalSpy list(fixture.controller.data(), &KOV::Controllers::PackageController::list);
    fixture.controller->loadCatalogue();
    QVERIFY(list.wait(10000));
    // The catalogue server is gone: the list fetched before is shown, and a download is not even tried.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    fixture.controller->setCatalogueUrl(
        QStringLiteral("http://127.0.0.1:%1/packages.json").arg(closed.serverPort()));
    closed.close();
    fixture.controller->loadCatalogue();
    QVERIFY(list.wait(10000));
    QVERIFY(fixture.controller->isOffline());
    PackageWidget tile(fixture.controller, fixture.package(5));
    tile.show();
    ModalAnswerer answerer;
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok));
    const int requests = fixture.server.requests().size();
    QTest::mouseClick(actionButton(tile), Qt::LeftButton);
    QCOMPARE(fixture.package(5)->state(), Package::DOWNLOAD_ERROR);
    const QString reason
        = "Version 1.0: The catalogue server cannot be reached, so nothing can be downloaded "
          "now. Try again once it can be reached.";
    QTRY_COMPARE(answerer.seen(),
                 QStringList { "Download Error|Downloading failed for package : Five\n\n" + reason });
    QCOMPARE(actionButton(tile)->toolTip(), "Download Error\n" + reason);
    QCOMPARE(fixture.server.requests().size(), requests);
}

// A tile 520 pixels wide cannot fit the long name and summary; one 1900 pixels wide can.
void TestPackageList::textsThatDoNotFitAreElided_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("elided");
    QTest::newRow("a narrow tile") << 520 << true;
    QTest::newRow("a wide tile") << 1900 << false;
}

// The name and the summary are the tile's two ElidedLabels, the summary second. In both rows the
// text shown must fit the label's contents width.
void TestPackageList::textsThatDoNotFitAreElided()
{
    QFETCH(int, width);
    QFETCH(bool, elided);
    KOVTest::UiFixture fixture;
    fixture.addPackage(5, "Bodenverkehr und Fluggastbrücken", { "1.0" });
    QJsonObject package = fixture.catalogue.at(0).toObject();
    const QString summary
        = "Fahrzeuge, Fluggastbrücken und Personal für die Vorfelder aller großen Flughäfen";
    package["short_description"] = QJsonObject { { "en", summary } };
    fixture.catalogue[0] = package;
    fixture.publish();
    PackageWidget tile(fixture.controller, fixture.package(5));
    tile.resize(width, 128);
    tile.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tile));
    const auto labels = tile.findChildren<KOV::Components::ElidedLabel *>();
    QCOMPARE(labels.size(), 2);
    for (const KOV::Components::ElidedLabel *label : labels) {
        const QString full = label->fullText();
        // Cut, it ends in "…" and tells the whole text on hover; whole, it needs no tooltip.
        QCOMPARE(label->text() != full, elided);
        QCOMPARE(label->text().endsWith(QChar(0x2026)), elided);
        QCOMPARE(label->toolTip(), elided ? full : QString());
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
    }
    QCOMPARE(labels.at(1)->fullText(), summary);
}

QTEST_MAIN(TestPackageList)
#include "tst_packagelist.moc"
