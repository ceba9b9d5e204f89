/*
 * Tests the add-on list end to end through a test fixture that serves a small catalogue over a
 * local HTTP server. Each test starts from the catalogue that init publishes. It then builds a
 * window with the top bar above the package container, or calls showTwoUpdates, which rebuilds the
 * catalogue first. The test drives the search box, the sidebar combos and check list, the Update
 * all button, the hold button and the tile action buttons. It then checks which rows are visible,
 * the package states, the installed versions and the texts of modal boxes collected by
 * ModalAnswerer. cleanup releases the window, both controllers and the fixture in turn, so every
 * test begins fresh.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTcpServer>
#include <QVBoxLayout>
#include <QtTest>

#include "common/qtawesome.h"
#include "controllers/applicationcontroller.h"
#include "controllers/catalogue/packagefilter.h"
#include "controllers/topbarcontroller.h"
#include "dialogs/disksettingswidget.h"
#include "dialogs/settingsdialog.h"
#include "ui/detail/packagedetailtitlebar.h"
#include "ui/list/packagecontainer.h"
#include "ui/list/packagesidebar.h"
#include "ui/list/packagewidget.h"
#include "ui/list/tilelist.h"
#include "ui/topbar.h"
#include "uifixture.h"

using KOV::Controllers::PackageFilter;
using KOV::Models::Package;
using KOV::Ui::PackageWidget;
using KOV::Ui::TileList;
using KOVTest::ModalAnswerer;

namespace {

// QJsonArray holds its elements by value, so the object is copied out, changed and written back;
// changing the result of toObject() alone would leave the array as it was. index is a catalogue
// position, not a package id, and must be a valid position for the write-back.
void setField(QJsonArray &catalogue, int index, const QString &key, const QJsonValue &value)
{
    QJsonObject package = catalogue.at(index).toObject();
    package[key] = value;
    catalogue[index] = package;
}

} // namespace

/**
 * What a user with many add-ons does in the list: types to find one, narrows it with the sidebar, updates
 * everything at once, tries a failure again and stops a download.
 */
class TestSearch final : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the first init, so the icon font is loaded before any widget of any test is
    // built.
    void initTestCase() { KOV::sharedIcons()->initFontAwesome(); }
    void init();
    void cleanup();
    void fold_data();
    void fold();
    void narrowing_data();
    void narrowing();
    void escapeAndFindShortcut();
    void filterSurvivesInTiles();
    void updateAll();
    void updateAllTellsWhatFailed_data();
    void updateAllTellsWhatFailed();
    void heldPackageIsLeftAlone();
    void retryAfterDownloadError();
    void retryAfterInstallError();
    void cancelDuringDownload();
    void showFilterSettingFollowsAtNextList();

private:
    void buildWindow();
    /** The list and top bar with two updates on offer; the Update all button. */
    QPushButton *showTwoUpdates();
    QList<int> visibleIds() const;
    PackageWidget *tile(int id) const;
    QPushButton *actionButton(int id) const;

    // Created in init and reset in cleanup; every helper dereferences it without a check.
    QScopedPointer<KOVTest::UiFixture> m_fixture;
    // Handed to the top bar controller and dropped in cleanup only after the window that uses it.
    QSharedPointer<KOV::Controllers::ApplicationController> m_application;
    QSharedPointer<KOV::Controllers::TopbarController> m_topbarController;
    QScopedPointer<QWidget> m_window;
    // Owned by m_window's widget tree; these two pointers are only valid after buildWindow and
    // until cleanup resets the window.
    KOV::Ui::TopBar *m_bar = nullptr;
    KOV::Ui::PackageContainer *m_page = nullptr;
};

// Catalogue positions 0 to 3 hold ids 1 to 4, so setField index 1 is Zürich Airport (id 2) and
// index 3 is Weather (id 4). Library is the only LIBRARY and the others are PLUGIN. Ids 2 and 4
// are paid. Jetways offers 2.0 over 1.0 and lists dependency "1". Ids 1, 3 and 4 are installed at
// 1.0, which leaves Jetways as the one package with an update and Zürich Airport as the one not
// installed.
void TestSearch::init()
{
    m_fixture.reset(new KOVTest::UiFixture(QStringLiteral("true")));
    KOVTest::UiFixture &fixture = *m_fixture;
    fixture.addPackage(1, "Library", { "1.0" });
    fixture.addPackage(2, "Zürich Airport", { "1.0" });
    fixture.addPackage(3, "Jetways", { "2.0", "1.0" }, { "1" });
    fixture.addPackage(4, "Weather", { "1.0" });
    setField(fixture.catalogue, 0, "type", "LIBRARY");
    setField(fixture.catalogue, 1, "short_description", QJsonObject { { "en", "Swiss scenery" } });
    for (int index : { 1, 2, 3 })
        setField(fixture.catalogue, index, "type", "PLUGIN");
    setField(fixture.catalogue, 1, "paid", true);
    setField(fixture.catalogue, 3, "paid", true);
    fixture.publish();
    fixture.markInstalled(1, "1.0");
    fixture.markInstalled(3, "1.0");
    fixture.markInstalled(4, "1.0");
}

// The window's widgets were given the controllers and the fixture's controller, so the window goes
// first and the fixture, which owns the controller and server, goes last.
void TestSearch::cleanup()
{
    m_window.reset();
    m_topbarController.reset();
    m_application.reset();
    m_fixture.reset();
}

// Waits up to 10 s until the tile list holds one tile per catalogue entry, then up to 5 s until it
// is shown, so callers can read rows and buttons at once.
void TestSearch::buildWindow()
{
    m_application = QSharedPointer<KOV::Controllers::ApplicationController>::create();
    m_topbarController = QSharedPointer<KOV::Controllers::TopbarController>::create(
        m_fixture->settings, m_fixture->controller, m_application);
    m_window.reset(new QWidget);
    auto *layout = new QVBoxLayout(m_window.data());
    m_bar = new KOV::Ui::TopBar(m_topbarController, m_window.data());
    m_page = new KOV::Ui::PackageContainer(m_fixture->controller, m_window.data());
    layout->addWidget(m_bar);
    layout->addWidget(m_page);
    m_window->show();
    QTRY_COMPARE_WITH_TIMEOUT(m_page->findChild<TileList *>()->count(), m_fixture->catalogue.size(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_page->findChild<TileList *>()->isVisible(), 5000);
}

// Maps each row to a package through the controller's packages() at the same index, so it relies
// on rows following that order. The result is in row order, which is why the expected lists in
// narrowing_data are sorted by catalogue order.
QList<int> TestSearch::visibleIds() const
{
    QList<int> ids;
    auto *list = m_page->findChild<TileList *>();
    for (int row = 0; row < list->count(); ++row) {
        if (!list->isRowHidden(row))
            ids << m_fixture->controller->packages().at(row)->id();
    }
    return ids;
}

// Returns null when no row's package has the id; callers dereference the result without a check.
PackageWidget *TestSearch::tile(int id) const
{
    auto *list = m_page->findChild<TileList *>();
    for (int row = 0; row < list->count(); ++row) {
        auto *widget = qobject_cast<PackageWidget *>(list->tile(row));
        if (m_fixture->controller->packages().at(row)->id() == id)
            return widget;
    }
    return nullptr;
}

QPushButton *TestSearch::actionButton(int id) const
{
    // The first button of a tile is its action button.
    return tile(id)->findChildren<QPushButton *>().value(0);
}

// The expected texts cover accent removal, upper to lower case, compatibility forms (the fi
// ligature and a full-width letter) and sharp s becoming two letters.
void TestSearch::fold_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("diaeresis") << "Zürich"
                               << "zurich";
    QTest::newRow("capitals with accents") << "ÉCOLE Ñandú"
                                           << "ecole nandu";
    QTest::newRow("ligature and width") << "ﬁle Ｘ"
                                        << "file x";
    QTest::newRow("sharp s folds") << "Straße"
                                   << "strasse";
    QTest::newRow("plain") << "Jetways 2"
                           << "jetways 2";
}

void TestSearch::fold()
{
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(PackageFilter::fold(text), folded);
}

// Traced against init's catalogue: "paid plugins" keeps the plugins 2, 3 and 4, and of these only
// 2 and 4 are paid. For "text, category and show", the installed plugins are 3 and 4, and both
// names contain "e". Zürich Airport would match through "Swiss scenery" but is not installed. "no
// match among the filtered" asks for paid libraries, and the only library is free.
void TestSearch::narrowing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("category"); // 0 All, 1 Plugin, 2 Library
    QTest::addColumn<bool>("free");
    QTest::addColumn<bool>("paid");
    QTest::addColumn<int>("show"); // 0 All, 1 Installed, 2 Updates available
    QTest::addColumn<QList<int>>("visible");
    QTest::newRow("nothing") << "" << 0 << true << true << 0 << QList<int> { 1, 2, 3, 4 };
    QTest::newRow("name without the diaeresis") << "zurich" << 0 << true << true << 0 << QList<int> { 2 };
    QTest::newRow("capitals") << "ZÜRICH" << 0 << true << true << 0 << QList<int> { 2 };
    QTest::newRow("short description") << "swiss" << 0 << true << true << 0 << QList<int> { 2 };
    QTest::newRow("id") << "3" << 0 << true << true << 0 << QList<int> { 3 };
    QTest::newRow("library category") << "" << 2 << true << true << 0 << QList<int> { 1 };
    QTest::newRow("paid plugins") << "" << 1 << false << true << 0 << QList<int> { 2, 4 };
    QTest::newRow("free only") << "" << 0 << true << false << 0 << QList<int> { 1, 3 };
    QTest::newRow("installed") << "" << 0 << true << true << 1 << QList<int> { 1, 3, 4 };
    QTest::newRow("updates") << "" << 0 << true << true << 2 << QList<int> { 3 };
    QTest::newRow("text, category and show") << "e" << 1 << true << true << 1 << QList<int> { 3, 4 };
    QTest::newRow("no match") << "concorde" << 0 << true << true << 0 << QList<int> {};
    QTest::newRow("no match among the filtered") << "" << 2 << false << true << 0 << QList<int> {};
}

// The check of the third item's text confirms that the second combo is the show combo before its
// index is trusted.
void TestSearch::narrowing()
{
    QFETCH(QString, text);
    QFETCH(int, category);
    QFETCH(bool, free);
    QFETCH(bool, paid);
    QFETCH(int, show);
    QFETCH(QList<int>, visible);
    buildWindow();
    auto *sidebar = m_page->findChild<KOV::Ui::PackageSidebar *>();
    QVERIFY(sidebar->isVisible());
    const QList<QComboBox *> combos = sidebar->findChildren<QComboBox *>();
    QCOMPARE(combos.size(), 2);
    combos.at(0)->setCurrentIndex(category);
    combos.at(1)->setCurrentIndex(show);
    QCOMPARE(combos.at(1)->itemText(2), QStringLiteral("Updates available"));
    auto *types = sidebar->findChild<QListWidget *>();
    // The first item of the type list is free and the second is paid, matching the column order of
    // the data.
    types->item(0)->setCheckState(free ? Qt::Checked : Qt::Unchecked);
    types->item(1)->setCheckState(paid ? Qt::Checked : Qt::Unchecked);
    QTest::keyClicks(m_bar->findChild<QLineEdit *>(), text);
    // The list follows after a short pause, not at each key.
    if (!text.isEmpty() && text.size() > 1)
        QCOMPARE(m_fixture->controller->filter()->text(), QString());
    // Waits up to 2 s for the debounced search text to reach the filter before visible rows are
    // compared.
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->controller->filter()->text(), text, 2000);
    QCOMPARE(visibleIds(), visible);

    auto *list = m_page->findChild<TileList *>();
    auto *processing = m_page->findChild<QWidget *>(QStringLiteral("PackageProcessingWidget"));
    // An empty result swaps the tile list for the processing widget. Its message depends on
    // whether there was search text, and the sidebar stays up so the user can widen the filters
    // again.
    QCOMPARE(list->isVisible(), !visible.isEmpty());
    QCOMPARE(processing->isVisible(), visible.isEmpty());
    if (visible.isEmpty()) {
        QStringList texts;
        for (QLabel *label : processing->findChildren<QLabel *>())
            texts << label->text();
        const QString told = text.isEmpty() ? QStringLiteral("No items found")
                                            : QString::fromUtf8("No package matches \"%1\".").arg(text);
        QVERIFY2(texts.contains(told), qPrintable(texts.join('|')));
        QVERIFY(sidebar->isVisible());
    }
}

// The window must be active for the Find shortcut to reach it. Focus is put on the list first, so
// the search box gaining focus shows that the shortcut moved it there.
void TestSearch::escapeAndFindShortcut()
{
    buildWindow();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.data()));
    auto *search = m_bar->findChild<QLineEdit *>();
    m_page->findChild<TileList *>()->setFocus();
    QTest::keySequence(m_window.data(), QKeySequence::Find);
    QTRY_VERIFY(search->hasFocus());
    QTest::keyClicks(search, "jet");
    QTRY_COMPARE_WITH_TIMEOUT(visibleIds(), QList<int> { 3 }, 2000);
    // Escape clears the box, and all four rows return without any wait, unlike typed text, which
    // is compared only after a pause.
    QTest::keyClick(search, Qt::Key_Escape);
    QCOMPARE(search->text(), QString());
    QCOMPARE(visibleIds(), (QList<int> { 1, 2, 3, 4 }));
}

// Setting the filter's text directly skips the search box's pause, so visible rows are compared at
// once.
void TestSearch::filterSurvivesInTiles()
{
    buildWindow();
    PackageWidget *before = tile(3);
    m_fixture->controller->filter()->setText("weather");
    QCOMPARE(visibleIds(), QList<int> { 4 });
    m_fixture->controller->filter()->setText(QString());
    // The same tile, not a new one: its state and progress live on.
    QCOMPARE(tile(3), before);
    // A catalogue reload keeps the filter.
    m_fixture->controller->filter()->setShow(PackageFilter::UPDATES);
    // After the reload, only Jetways has a newer version than the installed one, so only id 3
    // shows under UPDATES.
    m_fixture->publish();
    QCOMPARE(visibleIds(), QList<int> { 3 });
}

QPushButton *TestSearch::showTwoUpdates()
{
    // Jetways (needing Library 2.0, not installed) and Weather are installed at 1.0; Helper is not.
    KOVTest::UiFixture &fixture = *m_fixture;
    // The catalogue is rebuilt, so the positions change: 0 is Library, 1 is Jetways, 2 is Weather
    // and 3 is Helper.
    fixture.catalogue = QJsonArray();
    fixture.addPackage(1, "Library", { "2.0", "1.0" });
    fixture.addPackage(3, "Jetways", { "2.0", "1.0" }, { "1:2.0" });
    fixture.addPackage(4, "Weather", { "1.1", "1.0" });
    fixture.addPackage(5, "Helper", { "1.0" });
    // Gives Weather's first listed version, 1.1, the byte size of its served archive. This makes
    // it the only version with a size in the catalogue.
    setField(fixture.catalogue, 2, "versions", [&] {
        QJsonArray versions = fixture.catalogue.at(2).toObject().value("versions").toArray();
        QJsonObject newest = versions.at(0).toObject();
        newest["size"] = QFileInfo(fixture.home.path() + "/served/p4-1.1.7z").size();
        versions[0] = newest;
        return versions;
    }());
    fixture.publish();
    fixture.markInstalled(3, "1.0");
    fixture.markInstalled(4, "1.0");
    const auto library = fixture.package(1);
    // Saving Library as AVAILABLE makes it not installed, so it can only come in as Jetways'
    // dependency and is not counted as an update.
    library->setState(Package::AVAILABLE);
    fixture.controller->saveState(library, QString());
    buildWindow();
    QPushButton *button = nullptr;
    // Matches the button by text prefix because the text carries a count; the last match wins, and
    // null is returned if none matches.
    for (QPushButton *candidate : m_bar->findChildren<QPushButton *>()) {
        if (candidate->text().startsWith("Update all"))
            button = candidate;
    }
    return button;
}

// The first click is answered No. The question lists both updates and names Library as coming
// along, while Helper, which is not installed, is absent. Jetways must still be INSTALLED 100 ms
// later, showing that No changed nothing.
void TestSearch::updateAll()
{
    KOVTest::UiFixture &fixture = *m_fixture;
    QPushButton *button = showTwoUpdates();
    QVERIFY(button);
    QTRY_VERIFY(button->isVisible());
    QCOMPARE(button->text(), QStringLiteral("Update all (2)"));

    ModalAnswerer answerer;
    answerer.enqueue(ModalAnswerer::button(QMessageBox::No));
    button->click();
    QTRY_VERIFY(answerer.allAnswered());
    const QString question = answerer.seen().value(0);
    QVERIFY2(question.startsWith("Update all|These packages will be updated:"), qPrintable(question));
    QVERIFY(question.contains("Jetways: 1.0 \u2192 2.0"));
    QVERIFY(question.contains("Weather: 1.0 \u2192 1.1"));
    QVERIFY2(question.contains("These packages come with them:\n\nLibrary\n"), qPrintable(question));
    QVERIFY(!question.contains("Helper"));
    // Only one of the three archives has a size in the catalogue.
    const QString size = KOV::Dialogs::DiskSettingsWidget::formatSize(
        QFileInfo(fixture.home.path() + "/served/p4-1.1.7z").size());
    QVERIFY2(question.contains("Download size: at least " + size), qPrintable(question));
    QVERIFY(KOVTest::holdsFor([&] { return fixture.package(3)->state() == Package::INSTALLED; }, 100));

    // Answered Yes, each of ids 1, 3 and 4 must reach its first listed version within 30 s. The
    // button then hides, as nothing is left to update.
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Yes));
    button->click();
    for (int id : { 1, 3, 4 })
        QTRY_VERIFY_WITH_TIMEOUT(fixture.package(id)->state() == Package::INSTALLED
                                     && fixture.controller->installedVersion(fixture.package(id))
                                            == fixture.package(id)->versions().first()->version,
                                 30000);
    QTRY_VERIFY(!button->isVisible());
    QCOMPARE(fixture.package(5)->state(), Package::AVAILABLE);
}

void TestSearch::updateAllTellsWhatFailed_data()
{
    // Each string is only the start of a report line, so the archive's own error text after
    // "Version 1.1: " may vary.
    QTest::addColumn<bool>("offline");
    QTest::addColumn<QStringList>("failed"); // the start of each line of the report
    QTest::newRow("an archive is gone") << false << QStringList { "Weather: Version 1.1: " };
    const QString unreachable = ": The catalogue server cannot be reached, so nothing can be downloaded now.";
    QTest::newRow("the server is unreachable")
        << true
        << QStringList { "Library: Version 2.0" + unreachable, "Jetways: Version 2.0" + unreachable,
                         "Weather: Version 1.1" + unreachable };
}

// Removing Weather's archive makes its download fail, while Jetways and Library still succeed
// online.
void TestSearch::updateAllTellsWhatFailed()
{
    QFETCH(bool, offline);
    QFETCH(QStringList, failed);
    KOVTest::UiFixture &fixture = *m_fixture;
    QPushButton *button = showTwoUpdates();
    QFile::remove(fixture.home.path() + "/served/p4-1.1.7z");
    if (offline) {
        // Listening on a free local port and then closing it yields a port with no listener, so
        // the catalogue load fails and the controller goes offline. Offline, all three downloads
        // fail with the same message.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        fixture.controller->setCatalogueUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
        closed.close();
        QSignalSpy list(fixture.controller.data(), &KOV::Controllers::PackageController::list);
        fixture.controller->loadCatalogue();
        QVERIFY(list.wait(10000));
        QVERIFY(fixture.controller->isOffline());
    }
    QTRY_VERIFY(button->isVisible());

    // One question, then one report of what failed: no box of each failure beside it.
    ModalAnswerer answerer;
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Yes));
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok));
    button->click();
    QTRY_VERIFY_WITH_TIMEOUT(answerer.allAnswered(), 30000);
    // After both answers, 300 ms must pass with no third box appearing.
    QVERIFY2(KOVTest::holdsFor([&] { return answerer.seen().size() == 2; }, 300),
             qPrintable(answerer.seen().join("\n--\n")));
    // The first line is the title and summary, and the failure lines start at index 2. Online, one
    // failure gives "1 of the 3 packages" and a report of 3 lines. The three packages are Library,
    // Jetways and Weather.
    const QStringList report = answerer.seen().last().split('\n');
    QCOMPARE(report.first(),
             QStringLiteral("Update all|%1 of the 3 packages could not be updated or installed:")
                 .arg(failed.size()));
    QCOMPARE(report.size(), 2 + failed.size());
    for (int line = 0; line < failed.size(); ++line)
        QVERIFY2(report.at(2 + line).startsWith(failed.at(line)), qPrintable(report.at(2 + line)));
    // What did not fail is done; Library came along with Jetways.
    QCOMPARE(fixture.controller->installedVersion(fixture.package(3)), offline ? "1.0" : "2.0");
}

void TestSearch::heldPackageIsLeftAlone()
{
    KOVTest::UiFixture &fixture = *m_fixture;
    QPushButton *updateAll = showTwoUpdates();
    QTRY_COMPARE(updateAll->text(), QStringLiteral("Update all (2)"));
    // Opens Weather's detail page. The hold button is found by its object name, and the action
    // button is the title bar's first button.
    fixture.controller->showDetail(fixture.package(4));
    auto *titleBar = m_page->findChild<KOV::Ui::PackageDetailTitleBar *>();
    QPushButton *hold = titleBar->findChild<QPushButton *>(QStringLiteral("Hold"));
    QPushButton *action = titleBar->findChildren<QPushButton *>().first();
    QVERIFY(hold->isVisible());
    QCOMPARE(hold->text(), QStringLiteral("Hold version"));

    // Held: no update is offered for it, on the page, in the list or by Update all, also after a new reading.
    hold->click();
    QCOMPARE(hold->text(), QStringLiteral("Release hold"));
    QCOMPARE(action->text(), QStringLiteral("Held"));
    QVERIFY(!action->isEnabled());
    QCOMPARE(updateAll->text(), QStringLiteral("Update all (1)"));
    // The spy is reused for the second reload; wait() waits for a new emission, not one already
    // counted.
    QSignalSpy list(fixture.controller.data(), &KOV::Controllers::PackageController::list);
    fixture.controller->loadCatalogue();
    QVERIFY(list.wait(10000));
    QVERIFY(fixture.package(4)->isHeld());
    QCOMPARE(actionButton(4)->text(), QStringLiteral("Held"));
    QCOMPARE(updateAll->text(), QStringLiteral("Update all (1)"));
    QCOMPARE(fixture.controller->updatable(), { fixture.package(3) });

    // Released, it is offered again.
    fixture.controller->showDetail(fixture.package(4));
    hold->click();
    QCOMPARE(action->text(), QStringLiteral("Update"));
    QCOMPARE(updateAll->text(), QStringLiteral("Update all (2)"));
    fixture.controller->loadCatalogue();
    QVERIFY(list.wait(10000));
    QVERIFY(!fixture.package(4)->isHeld());
}

// Zürich Airport (id 2) is not installed, so its action installs it. The server drops the
// connection after 10 bytes but still sends Content-Length, so the client can tell the download is
// incomplete.
void TestSearch::retryAfterDownloadError()
{
    KOVTest::UiFixture &fixture = *m_fixture;
    buildWindow();
    KOVTest::HttpServer::Behaviour broken;
    broken.dropAfter = 10;
    broken.omitContentLength = false;
    fixture.server.setBehaviour("/p2-1.0.7z", broken);
    ModalAnswerer answerer; // the error box of the visible tile
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok));
    actionButton(2)->click();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.package(2)->state(), Package::DOWNLOAD_ERROR, 20000);
    QTRY_VERIFY(answerer.allAnswered());
    QCOMPARE(actionButton(2)->text(), QStringLiteral("Retry"));
    QVERIFY(actionButton(2)->isEnabled());

    // The server is well again: the same version goes on from what arrived.
    fixture.server.clearBehaviours();
    fixture.server.clearRequests();
    actionButton(2)->click();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.package(2)->state(), Package::INSTALLED, 20000);
    QVERIFY2(fixture.server.requestLines().join(' ').contains("GET /p2-1.0.7z bytes="),
             qPrintable(fixture.server.requestLines().join(' ')));
}

void TestSearch::retryAfterInstallError()
{
    KOVTest::UiFixture &fixture = *m_fixture;
    buildWindow();
    // Version 2.0 of Jetways is a damaged archive; 1.0 is installed and stays.
    const QString served = fixture.home.path() + "/served/p3-2.0.7z";
    const QByteArray archive = KOVTest::readFile(served);
    // Half the archive followed by 200 filler bytes downloads fine but cannot be extracted, so the
    // failure comes at install time.
    QVERIFY(KOVTest::writeFile(served, archive.left(archive.size() / 2) + QByteArray(200, 'x')));
    ModalAnswerer answerer;
    // Its dependency is installed already: nothing is asked about it.
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Yes)); // the change log
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok)); // the error
    actionButton(3)->click();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.package(3)->state(), Package::INSTALL_ERROR, 20000);
    QTRY_VERIFY(answerer.allAnswered());
    QCOMPARE(fixture.controller->installedVersion(fixture.package(3)), QStringLiteral("1.0"));
    QCOMPARE(actionButton(3)->text(), QStringLiteral("Retry"));

    // Restoring the original bytes lets the retry install 2.0. The extracted file's contents prove
    // the new version reached the plugins folder.
    QVERIFY(KOVTest::writeFile(served, archive));
    actionButton(3)->click();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.package(3)->state(), Package::INSTALLED, 20000);
    QCOMPARE(fixture.controller->installedVersion(fixture.package(3)), QStringLiteral("2.0"));
    QCOMPARE(KOVTest::readFile(fixture.xp("Resources/plugins/P3/file.txt")), QByteArray("Jetways 2.0"));
}

void TestSearch::cancelDuringDownload()
{
    KOVTest::UiFixture &fixture = *m_fixture;
    // A big update of Weather, slowly served, and a package on its way that needs it.
    QByteArray big(4 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(9).fillRange(reinterpret_cast<quint32 *>(big.data()), big.size() / 4);
    KOVTest::writeFile(fixture.home.path() + "/src/weather2/big.bin", big);
    KOVTest::make7z(fixture.home.path() + "/served/p4-2.0.7z", fixture.home.path() + "/src/weather2",
                    { "-mx=0" });
    // Weather sits at position 3. A copy of its newest version, renamed 2.0 and linked to the big
    // archive, is put first so it becomes the newest.
    QJsonArray versions = fixture.catalogue.at(3).toObject().value("versions").toArray();
    QJsonObject newest = versions.at(0).toObject();
    newest["version"] = "2.0";
    newest["link"] = fixture.server.url("/p4-2.0.7z");
    versions.prepend(newest);
    setField(fixture.catalogue, 3, "versions", versions);
    fixture.addPackage(6, "Radar", { "1.0" }, { "4:2.0" });
    fixture.publish();
    KOVTest::HttpServer::Behaviour slow;
    slow.trickleBytes = 16 * 1024;
    slow.trickleIntervalMs = 10;
    fixture.server.setBehaviour("/p4-2.0.7z", slow);
    buildWindow();

    QString latest;
    // Installing Radar, which needs Weather 2.0, starts Weather's update as a dependency.
    fixture.controller->installPackage(fixture.package(6), latest);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.package(4)->state(), Package::DOWNLOADING, 10000);
    const QString partial
        = KOVTest::cachedFile(fixture.home.path() + "/cache", fixture.server.url("/p4-2.0.7z"));
    // Waiting until more than 64 KiB is cached ensures the cancel comes in the middle of the
    // download.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 64 * 1024, 10000);
    QCOMPARE(actionButton(4)->text(), QStringLiteral("Cancel"));
    ModalAnswerer answerer; // Radar's dependency error on its visible tile
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok));
    actionButton(4)->click();

    // Back to what it was, on screen and on record; the partial archive stays.
    QCOMPARE(fixture.package(4)->state(), Package::INSTALLED);
    QCOMPARE(fixture.controller->databaseStatus(fixture.package(4)), int(Package::INSTALLED));
    QCOMPARE(fixture.controller->installedVersion(fixture.package(4)), QStringLiteral("1.0"));
    QCOMPARE(fixture.package(6)->state(), Package::DEPENDENCY_ERROR);
    QVERIFY(!fixture.downloads->hasRunningDownloads());
    const qint64 kept = QFileInfo(partial).size();
    QVERIFY(kept > 0);
    QVERIFY(KOVTest::holdsFor([&] { return QFileInfo(partial).size() == kept; }, 300));
    // Nothing of the new version reached the X-Plane folder.
    QVERIFY(!QFileInfo::exists(fixture.xp("Resources/plugins/P4/big.bin")));
    QTRY_VERIFY(answerer.allAnswered());
}

void TestSearch::showFilterSettingFollowsAtNextList()
{
    buildWindow();
    auto *search = m_bar->findChild<QLineEdit *>();
    QVERIFY(search->isVisible());
    // Setting the text directly narrows the list to Jetways at once, so its later return to four
    // rows shows the filter was dropped.
    m_fixture->controller->filter()->setText("jet");
    QCOMPARE(visibleIds(), QList<int> { 3 });

    // The General page's check box writes the setting; the list and the top bar follow at the next list.
    KOV::Dialogs::SettingsDialog dialog(m_fixture->controller, m_fixture->settings);
    auto *box = dialog.findChild<QCheckBox *>();
    QCOMPARE(box->text(), QStringLiteral("Show search and filters"));
    QVERIFY(box->isChecked());
    // Unchecking only changes the edited settings. Even after commit the search box stays until
    // publish delivers the next list.
    box->setChecked(false);
    QCOMPARE(m_fixture->settings->edited().showFilter.value, QStringLiteral("false"));
    m_fixture->settings->commit();
    QVERIFY(search->isVisible());
    m_fixture->publish();
    QVERIFY(!search->isVisible());
    QVERIFY(!m_page->findChild<KOV::Ui::PackageSidebar *>()->isVisible());
    // Nothing may stay hidden without the controls to show it again.
    QCOMPARE(visibleIds(), (QList<int> { 1, 2, 3, 4 }));

    box->setChecked(true);
    QCOMPARE(m_fixture->settings->edited().showFilter.value, QStringLiteral("true"));
    m_fixture->settings->commit();
    m_fixture->publish();
    QVERIFY(search->isVisible());
}

// Generates main(), which creates the application object and runs every private slot as a test.
// The moc include is needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(TestSearch)
#include "tst_search.moc"
