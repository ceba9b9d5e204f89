/*
 * Qt Test cases for the package detail page, its title bar, the old-versions list and the image
 * carousel. Each test builds a KOVTest::UiFixture, adds packages to a catalogue that a local HTTP
 * server serves, and publishes it. Tests then drive the widgets through clicks and package state
 * changes. A ModalAnswerer records each message box as "title|text" and replies with queued
 * answers, so dialogs never block a test. Data-driven slots pair with a _data slot whose rows
 * QFETCH reads in the same column order.
 */
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QtTest>

#include "common/qtawesome.h"
#include "components/carousel.h"
#include "components/inerthtmlview.h"
#include "ui/detail/packagedetailoldversionslist.h"
#include "ui/detail/packagedetailoldversionwidget.h"
#include "ui/detail/packagedetailtitlebar.h"
#include "ui/detail/packagedetailwidget.h"
#include "ui/shared/changelogmarkup.h"
#include "uifixture.h"

using KOV::Components::Carousel;
using KOV::Models::Package;
using KOV::Ui::PackageDetailOldVersionsList;
using KOV::Ui::PackageDetailOldVersionWidget;
using KOV::Ui::PackageDetailTitleBar;
using KOVTest::ModalAnswerer;

namespace {

// The bar's buttons in layout order: install, uninstall, help, manual.
QList<QPushButton *> barButtons(PackageDetailTitleBar &bar)
{
    // The tests index into this list by position, so they depend on findChildren returning the
    // buttons in the order the bar created them.
    return bar.findChildren<QPushButton *>();
}

// Describes each old-version row as "label:button text", with " (disabled)" added when the button
// cannot be clicked, e.g. "2.0.0:Installed (disabled)". Every item is assumed to carry a
// PackageDetailOldVersionWidget.
QStringList rows(PackageDetailOldVersionsList &list)
{
    QStringList texts;
    QListWidget *widget = list.list();
    for (int row = 0; row < widget->count(); ++row) {
        auto *line = qobject_cast<PackageDetailOldVersionWidget *>(widget->itemWidget(widget->item(row)));
        // The first QLabel found in the row is taken as its text, so a row with a known size reads
        // like "2.0.0 · 3.00 MiB:Download".
        texts << line->findChild<QLabel *>()->text() + ":" + line->button()->text()
                     + (line->button()->isEnabled() ? "" : " (disabled)");
    }
    return texts;
}

// A 64 by 32 image of one colour; the carousel tests read pixel (1, 1) of the shown pixmap to tell
// which picture is on screen.
QImage solidImage(const QColor &colour)
{
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

class TestDetailPage final : public QObject
{
    Q_OBJECT
private slots:
    void bannerLeavesRoomForTabs_data();
    void bannerLeavesRoomForTabs();
    void buttonsFitTheWidth_data();
    void buttonsFitTheWidth();
    // Runs once before every other slot, so the icon font is loaded before any widget asks for an
    // icon.
    void initTestCase() { KOV::sharedIcons()->initFontAwesome(); }
    void showPackageFillsThePage();
    void downloadingPackageShowsItsTotal();
    void verifyAndRepair();
    void barFollowsState_data();
    void barFollowsState();
    void uninstallBox_data();
    void uninstallBox();
    void oldVersions();
    void olderVersionOfInstalledPackage();
    void carouselWrapsAndKeepsPictures();
    void carouselIgnoresReplacedList();
    void carouselRetriesAFewTimes();
};

void TestDetailPage::showPackageFillsThePage()
{
    KOVTest::UiFixture fixture;
    // Package 5 has two versions and one banner URL; package 6 has one version and no banners,
    // which covers the empty cases below.
    fixture.addPackage(5, "Five", { "2.0", "1.0" }, {}, { fixture.server.url("/b1.png") });
    fixture.addPackage(6, "Six", { "1.0" });
    fixture.publish();
    KOV::Ui::PackageDetailWidget page(fixture.controller);
    page.showPackage(fixture.package(5));
    QVERIFY(page.isVisible());
    auto *tabs = page.findChild<QTabWidget *>();
    // The third tab exists for package 5, which has a version older than its newest.
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(2), QStringLiteral("Old versions"));
    QVERIFY(page.findChild<Carousel *>()->isVisibleTo(&page));
    const auto *description = page.findChild<KOV::Components::InertHtmlView *>("DetailDescription");
    QCOMPARE(description->toPlainText(), QStringLiteral("Five"));
    // The description is rendered as rich text: the plain text is only the name, while the HTML
    // carries bold formatting.
    QVERIFY(description->toHtml().contains("font-weight:600"));
    // The change log lists versions newest first, each version line followed by its log text.
    QCOMPARE(page.findChild<KOV::Components::InertHtmlView *>("DetailChangeLog")->toPlainText(),
             QStringLiteral("2.0\nchanges of 2.0\n1.0\nchanges of 1.0"));

    // A version without lines, and a package without banners.
    fixture.package(6)->versions().first()->log = {};
    // Leaving the third tab selected checks that showing another package returns to the first tab.
    tabs->setCurrentIndex(2);
    page.showPackage(fixture.package(6));
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(!page.findChild<Carousel *>()->isVisibleTo(&page));
    // A version with an empty log still gets its bold version line, followed by a "Not available"
    // paragraph.
    QCOMPARE(KOV::Ui::ChangeLogMarkup::all(fixture.package(6)),
             QStringLiteral("<strong>1.0</strong><p>Not available></p>"));

    // The back button is expected to emit the controller's list signal exactly once.
    QSignalSpy list(fixture.controller.data(), &KOV::Controllers::PackageController::list);
    page.findChild<QPushButton *>(QStringLiteral("BackButton"))->click();
    QCOMPARE(list.count(), 1);
}

void TestDetailPage::downloadingPackageShowsItsTotal()
{
    KOVTest::UiFixture fixture;
    // 2 MiB stored without compression (-mx=0), so the archive is about as large as the file and
    // its download can be slowed.
    QByteArray big(2 * 1024 * 1024, 'x');
    fixture.addPackage(5, "Five", { "1.0" });
    KOVTest::writeFile(fixture.home.path() + "/src/big/big.bin", big);
    KOVTest::make7z(fixture.home.path() + "/served/p5-1.0.7z", fixture.home.path() + "/src/big", { "-mx=0" });
    fixture.publish();
    KOVTest::HttpServer::Behaviour slow;
    // 16 KiB every 20 ms: 2 MiB needs 128 chunks, roughly 2.5 seconds, long enough to observe the
    // DOWNLOADING state.
    slow.trickleBytes = 16 * 1024;
    slow.trickleIntervalMs = 20;
    fixture.server.setBehaviour("/p5-1.0.7z", slow);
    const auto package = fixture.package(5);
    QString version;
    fixture.controller->installPackage(package, version);
    QTRY_COMPARE_WITH_TIMEOUT(package->state(), Package::DOWNLOADING, 10000);

    PackageDetailTitleBar bar(fixture.controller);
    bar.show();
    // The package is already downloading when the bar gets it, so the bar must pick up the running
    // transfer rather than a state change.
    bar.setPackage(package);
    auto *progress = bar.findChild<QProgressBar *>();
    QVERIFY(progress->isVisible());
    const qlonglong total = QFileInfo(fixture.home.path() + "/served/p5-1.0.7z").size();
    // The progress maximum is the archive size in thousands of bytes, by integer division; about
    // 2,100,000 bytes gives a maximum near 2100.
    QCOMPARE(progress->maximum(), int(total / 1000));
    // The one action left is stopping the transfer.
    QVERIFY(barButtons(bar).at(0)->isVisible() && !barButtons(bar).at(1)->isVisible());
    QCOMPARE(barButtons(bar).at(0)->text(), QStringLiteral("Cancel"));
    // A value above zero shows the bar follows the transfer's progress, not only its total.
    QTRY_VERIFY_WITH_TIMEOUT(progress->value() > 0, 10000);
    // Removes the trickle so the rest of the transfer is no longer slowed.
    fixture.server.clearBehaviours();
}

// Each row gives a state and update flag, then what the bar must show: install button text,
// enabled and shown, uninstall shown, and progress bar shown. For example, INSTALLED with an
// update shows an enabled "Update" beside the uninstall button.
void TestDetailPage::barFollowsState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("update");
    QTest::addColumn<QString>("install");
    QTest::addColumn<bool>("installEnabled");
    QTest::addColumn<bool>("installShown");
    QTest::addColumn<bool>("uninstallShown");
    QTest::addColumn<bool>("progress");
    QTest::newRow("available") << int(Package::AVAILABLE) << false << "Download" << true << true << false
                               << false;
    QTest::newRow("update") << int(Package::INSTALLED) << true << "Update" << true << true << true << false;
    QTest::newRow("installed") << int(Package::INSTALLED) << false << "Installed" << false << true << true
                               << false;
    QTest::newRow("preparing") << int(Package::PREPARING) << false << "Cancel" << true << true << false
                               << true;
    QTest::newRow("uninstalling") << int(Package::UNINSTALLING) << false << "Uninstalling" << false << true
                                  << false << true;
    QTest::newRow("installing") << int(Package::INSTALLING) << false << "Installing" << false << true << false
                                << true;
    QTest::newRow("install error") << int(Package::INSTALL_ERROR) << false << "Retry" << true << true << false
                                   << false;
}

void TestDetailPage::barFollowsState()
{
    QFETCH(int, state);
    QFETCH(bool, update);
    QFETCH(QString, install);
    QFETCH(bool, installEnabled);
    QFETCH(bool, installShown);
    QFETCH(bool, uninstallShown);
    QFETCH(bool, progress);
    KOVTest::UiFixture fixture;
    fixture.addPackage(5, "Five", { "1.0" });
    fixture.publish();
    const auto package = fixture.package(5);
    PackageDetailTitleBar bar(fixture.controller);
    // Pressing install before any package is set does nothing.
    barButtons(bar).at(0)->click();
    bar.setPackage(package);
    bar.resize(1280, bar.sizeHint().height()); // wide enough for every button's text
    bar.show();
    package->setHasUpdate(update);
    // Created before setState, because the INSTALL_ERROR row opens an error box that must be
    // recorded and answered.
    ModalAnswerer answerer;
    package->setState(Package::State(state));
    // The buttons are read after the state change, so the checks see how the bar reacts to the
    // package signal.
    const QList<QPushButton *> buttons = barButtons(bar);
    QCOMPARE(buttons.at(0)->text(), install);
    QCOMPARE(buttons.at(0)->isEnabled(), installEnabled);
    QCOMPARE(buttons.at(0)->isVisible(), installShown);
    QCOMPARE(buttons.at(1)->isVisible(), uninstallShown);
    QCOMPARE(bar.findChild<QProgressBar *>()->isVisible(), progress);
    QCOMPARE(buttons.at(2)->text(), QStringLiteral("Get Help"));
    QCOMPARE(buttons.at(3)->text(), QStringLiteral("Manual"));
    QCOMPARE(bar.findChild<QLabel *>(QStringLiteral("DetailTitle"))->text(), QStringLiteral("Five"));
    // Only the error row opens a box; QTRY waits because it may appear after the state change
    // returns.
    if (state == Package::INSTALL_ERROR)
        QTRY_COMPARE(answerer.seen(), QStringList { "Install Error|Installation failed for package : Five" });
}

// Rows choose whether packages 7 and 8, which depend on package 1, are installed, and how the
// confirmation box is answered; -1 closes it without a button.
void TestDetailPage::uninstallBox_data()
{
    QTest::addColumn<bool>("withDependents");
    QTest::addColumn<int>("answer");
    QTest::newRow("alone, yes") << false << int(QMessageBox::Yes);
    QTest::newRow("alone, no") << false << int(QMessageBox::No);
    QTest::newRow("with dependents, yes") << true << int(QMessageBox::Yes);
    QTest::newRow("with dependents, closed") << true << -1;
}

void TestDetailPage::uninstallBox()
{
    QFETCH(bool, withDependents);
    QFETCH(int, answer);
    KOVTest::UiFixture fixture;
    fixture.addPackage(1, "Library", { "1.0.0" });
    // Package 7 depends on package 1 in any version, package 8 on version 1.0.0 of it.
    fixture.addPackage(7, "Seven", { "1.0.0" }, { "1" });
    fixture.addPackage(8, "Eight", { "1.0.0" }, { "1:1.0.0" });
    fixture.publish();
    fixture.markInstalled(1, "1.0.0");
    KOVTest::writeFile(fixture.xp("Resources/plugins/P1/file.txt"), "lib");
    if (withDependents) {
        for (int id : { 7, 8 }) {
            fixture.markInstalled(id, "1.0.0");
            KOVTest::writeFile(fixture.xp(QStringLiteral("Resources/plugins/P%1/file.txt").arg(id)),
                               "plugin");
        }
    }
    PackageDetailTitleBar bar(fixture.controller);
    bar.setPackage(fixture.package(1));
    bar.show();
    ModalAnswerer answerer;
    // A negative answer closes the box through its window instead of pressing a button.
    answerer.enqueue(answer < 0 ? ModalAnswerer::closeWindow()
                                : ModalAnswerer::button(QMessageBox::StandardButton(answer)));
    // Index 1 is the uninstall button.
    barButtons(bar).at(1)->click();
    QVERIFY(answerer.allAnswered());
    // With dependents installed, their names follow the question, one per line, in the order shown
    // here.
    QString expected = QStringLiteral("Uninstall Package|Uninstall Library from this system");
    if (withDependents)
        expected += QStringLiteral(
            "\n\nFollowing dependent extensions will also be uninstalled\n\nSeven\nEight\n");
    QCOMPARE(answerer.seen(), QStringList { expected });

    // Only Yes removes anything; No and closing the box both leave package 1 installed and its
    // folder in place.
    const bool yes = answer == QMessageBox::Yes;
    // Waits for the controller to finish before checking the state and files.
    QTRY_VERIFY(!fixture.controller->isInstalling());
    QCOMPARE(fixture.package(1)->state(), yes ? Package::AVAILABLE : Package::INSTALLED);
    QCOMPARE(QFileInfo::exists(fixture.xp("Resources/plugins/P1")), !yes);
    if (withDependents) {
        QCOMPARE(fixture.package(7)->state(), yes ? Package::AVAILABLE : Package::INSTALLED);
        // Package 8's folder is checked because it was installed and depends on package 1.
        QCOMPARE(QFileInfo::exists(fixture.xp("Resources/plugins/P8")), !yes);
    }
    // The uninstall must not leave an override cursor set once it is done.
    QVERIFY(!QApplication::overrideCursor());
}

void TestDetailPage::oldVersions()
{
    KOVTest::UiFixture fixture;
    // Three versions give two rows: the newest is not listed, and package 6, with one version,
    // gives none.
    fixture.addPackage(5, "Five", { "3.0.0", "2.0.0", "1.0.0" });
    fixture.addPackage(6, "Single", { "1.0.0" });
    fixture.publish();
    const auto package = fixture.package(5);
    PackageDetailOldVersionsList list(fixture.controller);
    list.setPackage(fixture.package(6));
    QCOMPARE(rows(list), QStringList());

    // A version whose size the catalogue gives shows it.
    package->versions().at(1)->size = 3 * 1024 * 1024;
    // Index 1 is 2.0.0, whose 3 * 1024 * 1024 bytes are shown as "3.00 MiB"; 1.0.0 has no size and
    // shows none.
    list.setPackage(package);
    QCOMPARE(rows(list), QStringList({ "2.0.0 · 3.00 MiB:Download", "1.0.0:Download" }));
    package->versions().at(1)->size = 0;
    // Each row is 72 pixels high.
    QCOMPARE(list.list()->item(0)->sizeHint().height(), 72);

    // The list follows installs without another setPackage: the installed version's button becomes
    // a disabled "Installed".
    fixture.markInstalled(5, "2.0.0");
    QCOMPARE(rows(list), QStringList({ "2.0.0:Installed (disabled)", "1.0.0:Download" }));
    package->setState(Package::DOWNLOADING);
    // While the package downloads, the other versions cannot be started either.
    QCOMPARE(rows(list), QStringList({ "2.0.0:Installed (disabled)", "1.0.0:Download (disabled)" }));
    fixture.markInstalled(5, "1.0.0");
    // Installing 1.0.0 makes 2.0.0 downloadable again and disables the 1.0.0 button.
    QCOMPARE(rows(list), QStringList({ "2.0.0:Download", "1.0.0:Installed (disabled)" }));

    // An error state: the buttons are there but do nothing.
    package->setState(Package::INSTALL_ERROR);
    // Cleared so that any request caused by the click below would show up.
    fixture.server.clearRequests();
    ModalAnswerer answerer;
    qobject_cast<PackageDetailOldVersionWidget *>(list.list()->itemWidget(list.list()->item(0)))
        ->button()
        ->click();
    // holdsFor requires the condition to stay true for the whole 50 ms: no box appears and the
    // state does not change.
    QVERIFY(KOVTest::holdsFor(
        [&] { return answerer.seen().isEmpty() && package->state() == Package::INSTALL_ERROR; }, 50));
    QVERIFY(fixture.server.requests().isEmpty());
}

void TestDetailPage::olderVersionOfInstalledPackage()
{
    KOVTest::UiFixture fixture;
    fixture.addPackage(1, "Library", { "2.0.0", "1.0.0" });
    // "Needs new" requires version 2.0.0 of the library, "Needs any" any version, so only the
    // first is named in the dependents box.
    fixture.addPackage(7, "Needs new", { "1.0.0" }, { "1:2.0.0" });
    fixture.addPackage(8, "Needs any", { "1.0.0" }, { "1" });
    fixture.publish();
    fixture.markInstalled(1, "2.0.0");
    fixture.markInstalled(7, "1.0.0");
    fixture.markInstalled(8, "1.0.0");
    PackageDetailOldVersionsList list(fixture.controller);
    list.setPackage(fixture.package(1));
    list.show();

    // Asked first whether to go back at all, naming both versions; then about what depends on the newer one.
    const QString goBack
        = "Install older version|Install version 1.0.0 of Library in place of the installed version 2.0.0?";
    const QString dependents
        = "Install Package|Install older version?\n\nFollowing extensions depend on newer version "
          "and may stop working\n\nNeeds new\n";
    ModalAnswerer answerer;
    // Answering No to the first question ends the attempt before the dependents question.
    answerer.enqueue(ModalAnswerer::button(QMessageBox::No));
    list.installOlderVersion(fixture.package(1)->versions().at(1));
    QCOMPARE(answerer.seen(), QStringList { goBack });
    // Yes, then No: both questions are asked and the installed version stays.
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Yes));
    answerer.enqueue(ModalAnswerer::button(QMessageBox::No));
    list.installOlderVersion(fixture.package(1)->versions().at(1));
    QCOMPARE(answerer.seen(), QStringList({ goBack, goBack, dependents }));
    QCOMPARE(fixture.package(1)->state(), Package::INSTALLED);

    // Two Yes answers let the older version be installed; the long timeouts cover download and
    // extraction.
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Yes));
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Yes));
    list.installOlderVersion(fixture.package(1)->versions().at(1));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.package(1)->state(), Package::INSTALLED, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.controller->isInstalling(), 20000);
    QCOMPARE(fixture.controller->installedVersion(fixture.package(1)), QStringLiteral("1.0.0"));
    // The file holds the contents of the library's 1.0.0 archive, proving the older archive was
    // unpacked.
    QCOMPARE(KOVTest::readFile(fixture.xp("Resources/plugins/P1/file.txt")), QByteArray("Library 1.0.0"));
    // With 1.0.0 installed, the single older row is the installed one and cannot be clicked.
    QCOMPARE(rows(list), QStringList { "1.0.0:Installed (disabled)" });
}

void TestDetailPage::carouselWrapsAndKeepsPictures()
{
    KOVTest::UiFixture fixture;
    const QStringList colours { "red", "green", "blue" };
    QVector<QString> urls;
    for (const QString &colour : colours) {
        // The images are written into the folder the fixture server serves, so the carousel
        // downloads them over HTTP.
        solidImage(QColor(colour)).save(fixture.home.path() + "/served/" + colour + ".png");
        urls << fixture.server.url("/" + colour + ".png");
    }
    Carousel carousel(fixture.controller->images());
    carousel.resize(640, 480);
    carousel.show();
    carousel.setImages(urls);
    auto *label = carousel.findChildren<QLabel *>().first();
    // While an image is still downloading, the label plays a movie; it is replaced by the pixmap
    // once the image arrives.
    QVERIFY(label->movie());
    QTRY_VERIFY_WITH_TIMEOUT(!label->pixmap(Qt::ReturnByValue).isNull(), 10000);
    QVERIFY(!label->movie());
    QCOMPARE(label->pixmap(Qt::ReturnByValue).toImage().pixelColor(1, 1), QColor("red"));

    // Stepping back from index 0 wraps to the last image, index 2.
    carousel.previous();
    QCOMPARE(carousel.index(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(!label->pixmap(Qt::ReturnByValue).isNull(), 10000);
    QCOMPARE(label->pixmap(Qt::ReturnByValue).toImage().pixelColor(1, 1), QColor("blue"));
    // Stepping forward from index 2 wraps to 0, and red is shown from memory; only one GET of
    // red.png is seen.
    carousel.next();
    QCOMPARE(carousel.index(), 0);
    // Shown again at once, without a download.
    QVERIFY(!label->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(fixture.server.requestLines().count("GET /red.png"), 1);

    // Step away while the image loads, come back after it arrived.
    carousel.next();
    carousel.next();
    QTRY_VERIFY_WITH_TIMEOUT(fixture.server.requestLines().contains("GET /green.png"), 10000);
    // find returning null is taken to mean the download of green.png is no longer in progress.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.downloads->find(fixture.server.url("/green.png")).isNull(), 10000);
    carousel.previous();
    QCOMPARE(carousel.index(), 1);
    // The picture is decoded off the main thread, so it may still be on its way; it is not asked for again.
    QTRY_VERIFY_WITH_TIMEOUT(!label->movie(), 10000);
    QCOMPARE(label->pixmap(Qt::ReturnByValue).toImage().pixelColor(1, 1), QColor("green"));
    QCOMPARE(fixture.server.requestLines().count("GET /green.png"), 1);

    // One picture: both buttons show it again.
    carousel.setImages({ urls.first() });
    QTRY_VERIFY_WITH_TIMEOUT(!label->pixmap(Qt::ReturnByValue).isNull(), 10000);
    // With one image, next and previous both keep index 0.
    carousel.next();
    QCOMPARE(carousel.index(), 0);
    carousel.previous();
    QCOMPARE(carousel.index(), 0);
}

void TestDetailPage::carouselIgnoresReplacedList()
{
    KOVTest::UiFixture fixture;
    solidImage(Qt::red).save(fixture.home.path() + "/served/slow.png");
    solidImage(Qt::blue).save(fixture.home.path() + "/served/fast.png");
    KOVTest::HttpServer::Behaviour slow;
    // 20 bytes every 20 ms keeps slow.png loading for the whole test while fast.png arrives at
    // once.
    slow.trickleBytes = 20;
    slow.trickleIntervalMs = 20;
    fixture.server.setBehaviour("/slow.png", slow);
    Carousel carousel(fixture.controller->images());
    carousel.resize(640, 480);
    carousel.show();
    auto *label = carousel.findChildren<QLabel *>().first();

    carousel.setImages({ fixture.server.url("/slow.png"), fixture.server.url("/fast.png") });
    // Showing the loading image again does not start a second transfer of it.
    carousel.next();
    carousel.previous();
    // Replacing the list while slow.png still loads; its late arrival must not replace the blue
    // picture.
    carousel.setImages({ fixture.server.url("/fast.png") });
    QTRY_VERIFY_WITH_TIMEOUT(!label->pixmap(Qt::ReturnByValue).isNull(), 10000);
    QCOMPARE(label->pixmap(Qt::ReturnByValue).toImage().pixelColor(1, 1), QColor(Qt::blue));
    // Waits for the slow transfer to end, then checks for 100 ms that blue stays.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.downloads->find(fixture.server.url("/slow.png")).isNull(), 20000);
    QVERIFY(KOVTest::holdsFor(
        [&] { return label->pixmap(Qt::ReturnByValue).toImage().pixelColor(1, 1) == QColor(Qt::blue); },
        100));
    // The next and previous steps above did not start a second transfer of slow.png.
    QCOMPARE(fixture.server.requestLines().count("GET /slow.png"), 1);
}

void TestDetailPage::carouselRetriesAFewTimes()
{
    KOVTest::UiFixture fixture;
    Carousel carousel(fixture.controller->images());
    // A short retry delay keeps the test quick; the server has no missing.png, so every request
    // fails.
    const int delay = 100;
    carousel.setRetryDelay(delay);
    carousel.show();
    QElapsedTimer timer;
    timer.start();
    carousel.setImages({ fixture.server.url("/missing.png") });
    const auto asked = [&] {
        return fixture.server.requestLines().count("GET /missing.png");
    };
    // One first request plus maximumRetries retries; with n retries, n + 1 GETs are counted.
    QTRY_COMPARE_WITH_TIMEOUT(asked(), 1 + Carousel::maximumRetries, 15000);
    // Each try again after the delay, and no more than the few.
    QVERIFY(timer.elapsed() >= Carousel::maximumRetries * delay);
    // No further request follows during three delays once the retries are used up.
    QVERIFY(KOVTest::holdsFor([&] { return asked() == 1 + Carousel::maximumRetries; }, 3 * delay));
    // Showing it again does not start over; a new list does.
    carousel.next();
    QVERIFY(KOVTest::holdsFor([&] { return asked() == 1 + Carousel::maximumRetries; }, 2 * delay));
    carousel.setImages({ fixture.server.url("/missing.png") });
    // A new list starts over, so at least its first request adds one GET.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.server.requestLines().count("GET /missing.png"),
                              2 + Carousel::maximumRetries, 5000);
}

void TestDetailPage::verifyAndRepair()
{
    KOVTest::UiFixture fixture;
    fixture.addPackage(5, "Five", { "1.0" });
    fixture.publish();
    QString version;
    fixture.controller->installPackage(fixture.package(5), version);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.package(5)->state(), Package::INSTALLED, 30000);
    QTRY_VERIFY(!fixture.controller->isInstalling());
    PackageDetailTitleBar bar(fixture.controller);
    bar.setPackage(fixture.package(5));
    bar.show();
    auto *verify = bar.findChild<QPushButton *>(QStringLiteral("Verify"));
    // The Verify button is looked up by object name and shown for an installed package.
    QVERIFY(verify && verify->isVisible());

    // Untouched: nothing to repair.
    ModalAnswerer answerer;
    // Close dismisses the report that nothing is missing.
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Close));
    verify->click();
    QTRY_COMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().at(0), QStringLiteral("Verify|All files of Five are as they were installed."));

    const QString file = fixture.xp("Resources/plugins/P5/file.txt");
    QVERIFY(QFile::remove(file));
    // The second report is answered by clicking whichever button is labelled "Repair".
    answerer.enqueue([](QWidget *box) {
        for (QPushButton *button : box->findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String("Repair"))
                button->click();
        }
    });
    // Waits until the first check has finished and the button can be pressed again.
    QTRY_VERIFY(verify->isEnabled());
    verify->click();
    QTRY_COMPARE(answerer.seen().size(), 2);
    // Missing files are listed by their path inside the X-Plane folder.
    QCOMPARE(answerer.seen().at(1),
             QStringLiteral("Verify|Some files of Five are not as they were installed.\n\n"
                            "Missing:\nResources/plugins/P5/file.txt"));
    // Repair installs the installed version again.
    QTRY_COMPARE_WITH_TIMEOUT(KOVTest::readFile(file), QByteArray("Five 1.0"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.package(5)->state(), Package::INSTALLED, 30000);
    QTRY_VERIFY(!fixture.controller->isInstalling());
}

void TestDetailPage::bannerLeavesRoomForTabs_data()
{
    // Two window sizes; the page gets 40 pixels less width and 120 less height than each.
    QTest::addColumn<QSize>("size");
    QTest::newRow("1320 x 800") << QSize(1320, 800);
    QTest::newRow("1920 x 1080") << QSize(1920, 1080);
}

void TestDetailPage::bannerLeavesRoomForTabs()
{
    QFETCH(QSize, size);
    // The application style sheet is applied so sizes match the real look.
    qApp->setStyleSheet(QString::fromUtf8(KOVTest::readFile(":/resources/style.qss")));
    KOVTest::UiFixture fixture;
    fixture.addPackage(5, "Five", { "1.0" }, {}, { fixture.server.url("/b1.png") });
    fixture.publish();
    KOV::Ui::PackageDetailWidget page(fixture.controller);
    page.resize(size.width() - 40, size.height() - 120); // what the window leaves it below the top bar
    page.showPackage(fixture.package(5));
    // Lets the layout settle before sizes are read.
    QCoreApplication::processEvents();
    const auto *tabs = page.findChild<QTabWidget *>();
    const auto *banner = page.findChild<Carousel *>();
    // The tabs keep 250 pixels, seen whole without scrolling the page; the banner keeps its shape.
    QVERIFY2(tabs->height() >= 250, qPrintable(QString::number(tabs->height())));
    QVERIFY(tabs->geometry().bottom() <= page.height());
    // The banner is at most 16:9 plus one pixel of rounding; a width of 1280 allows a height of up
    // to 721.
    QVERIFY(banner->height() <= banner->width() * 9 / 16 + 1);
    QVERIFY(banner->height() > 100);
    // A package with one version says so where older ones would be.
    const auto *none = page.findChild<QLabel *>("NoOlderVersions");
    QVERIFY(none && !none->isHidden());
    QCOMPARE(none->text(), QStringLiteral("No older versions."));
    // Resets the style sheet so later tests run without it.
    qApp->setStyleSheet(QString());
}

void TestDetailPage::buttonsFitTheWidth_data()
{
    QTest::addColumn<int>("width");
    // false means at least one shown button has dropped its text.
    QTest::addColumn<bool>("texts"); // every button shows its text
    QTest::newRow("wide") << 1280 << true;
    QTest::newRow("narrow") << 760 << false;
}

void TestDetailPage::buttonsFitTheWidth()
{
    QFETCH(int, width);
    QFETCH(bool, texts);
    qApp->setStyleSheet(QString::fromUtf8(KOVTest::readFile(":/resources/style.qss")));
    // The guard resets the style sheet even when a QVERIFY returns from the test early.
    const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    KOVTest::UiFixture fixture;
    fixture.addPackage(5, "Bodenverkehr", { "1.0" });
    fixture.publish();
    // Installed, so the uninstall button is shown beside the others.
    fixture.markInstalled(5, "1.0");
    KOV::Ui::PackageDetailWidget page(fixture.controller);
    page.resize(width, 700);
    page.show();
    page.showPackage(fixture.package(5));
    // Waits until the window is shown, so geometries are real.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCoreApplication::processEvents();
    auto *bar = page.findChild<KOV::Ui::PackageDetailTitleBar *>();
    // Nothing scrolls sideways; each button lies whole inside the bar, and says what it does.
    for (const QScrollBar *scroll : page.findChildren<QScrollBar *>()) {
        if (scroll->orientation() == Qt::Horizontal)
            QVERIFY(!scroll->isVisible());
    }
    bool allTexts = true;
    for (QPushButton *button : bar->findChildren<QPushButton *>()) {
        // Hidden buttons take no room and are not checked.
        if (button->isHidden())
            continue;
        QVERIFY(bar->rect().contains(button->geometry()));
        // A button without text must still explain itself through its tooltip.
        QVERIFY(!button->text().isEmpty() || !button->toolTip().isEmpty());
        allTexts = allTexts && !button->text().isEmpty();
    }
    QCOMPARE(allTexts, texts);
}

// Creates the application and runs every private slot; the moc include supplies the meta-object
// for the class defined in this file.
QTEST_MAIN(TestDetailPage)
#include "tst_detailpage.moc"
