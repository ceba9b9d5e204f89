/*
 * End-to-end test of the real application. kov-make-demo builds a demo catalogue and X-Plane
 * folder whose URLs point at a local HTTP server, and settings are written to use it. The
 * application's own start-up is then run while a 50 ms timer works through an ordered list of user
 * steps: download, search and filter, uninstall, close. Widgets are found across all top-level
 * windows by label text, button text or object name. Once the event loop returns, the test checks
 * the dialog texts, the restored files, the database rows, the log, the cache and the server's
 * request lines.
 */
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <functional>

#include "app/environment.h"
#include "app/startup.h"
#include "httpserver.h"
#include "testsupport.h"
#include "ui/detail/packagedetailtitlebar.h"
#include "ui/list/packagesidebar.h"
#include "ui/list/packagewidget.h"
#include "ui/list/tilelist.h"

using KOV::Ui::TileList;
using KOVTest::ModalAnswerer;

namespace {

// The tile showing a package, found by the name on it.
KOV::Ui::PackageWidget *tile(const QString &name)
{
    // Returns the first PackageWidget in any top-level window with a QLabel whose text equals
    // `name` exactly. It returns nullptr when none matches, which a polling step treats as not
    // ready yet.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (auto *candidate : top->findChildren<KOV::Ui::PackageWidget *>()) {
            for (QLabel *label : candidate->findChildren<QLabel *>()) {
                if (label->text() == name)
                    return candidate;
            }
        }
    }
    return nullptr;
}

QPushButton *buttonNamed(QWidget *parent, const QString &text)
{
    if (!parent)
        return nullptr;
    // By its text, or by its name where a narrow window leaves the button its icon only.
    for (QPushButton *button : parent->findChildren<QPushButton *>()) {
        // Only visible buttons count, so a button with the same text on a hidden page is skipped.
        if ((button->text() == text || button->accessibleName() == text) && button->isVisible())
            return button;
    }
    return nullptr;
}

QString actionOf(const QString &name)
{
    KOV::Ui::PackageWidget *found = tile(name);
    // A tile's first push button is its action button, and its objectName carries the state the
    // steps compare, such as "Installed" or "Download". A missing tile yields an empty string, so
    // the comparison fails and the step is polled again.
    return found ? found->findChildren<QPushButton *>().first()->objectName() : QString();
}

QWidget *mainWindow()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        // Matched by object name. narrow() and shownTiles() dereference the result directly, so
        // they are only called while this window exists.
        if (top->objectName() == QLatin1String("ApplicationWindow"))
            return top;
    }
    return nullptr;
}

// Every file below `folder`, relative to it: what the packages brought must go again.
QStringList filesIn(const QString &folder)
{
    QStringList files;
    // Hidden and system files are included, and the list is sorted, so the before and after
    // comparison does not depend on iteration order.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Types into the top bar's search field and picks what the sidebar's Show combo offers at `show`.
void narrow(const QString &text, int show)
{
    mainWindow()->findChild<QLineEdit *>()->setText(text);
    // The sidebar's second combo box is the Show combo. The steps pass 1 to show installed
    // packages only and 0 to show them all.
    mainWindow()->findChild<KOV::Ui::PackageSidebar *>()->findChildren<QComboBox *>().at(1)->setCurrentIndex(
        show);
}

QStringList shownTiles()
{
    QStringList names;
    auto *list = mainWindow()->findChild<TileList *>();
    // Without a TileList the result is empty. A tile's name is taken from its first QLabel.
    for (int row = 0; list && row < list->count(); ++row) {
        if (!list->isRowHidden(row))
            names << list->tile(row)->findChild<QLabel *>()->text();
    }
    return names;
}

KOV::Ui::PackageDetailTitleBar *titleBar()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *bar = top->findChild<KOV::Ui::PackageDetailTitleBar *>())
            return bar;
    }
    return nullptr;
}

} // namespace

/** Runs the program's whole start-up on the demo catalogue and uses it as a person would. */
class TestEndToEnd final : public QObject
{
    Q_OBJECT
private slots:
    void installAndUninstallAsAUser();

private:
    // For example, xp("Resources/plugins") gives m_xplane + "/Resources/plugins".
    QString xp(const QString &relative) const { return m_xplane + "/" + relative; }
    QList<QPair<int, int>> rows() const;

    QString m_xplane;
    QString m_data;
};

QList<QPair<int, int>> TestEndToEnd::rows() const
{
    QList<QPair<int, int>> result;
    {
        // A separately named connection keeps the application's own connection untouched. The
        // database and query live in the inner block, so they are gone before removeDatabase runs.
        // If the database cannot be opened, the result is empty.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "inspect");
        db.setDatabaseName(m_data + "/packages.db");
        if (db.open()) {
            QSqlQuery query("SELECT package_id, status FROM packages ORDER BY package_id", db);
            while (query.next())
                result << qMakePair(query.value(0).toInt(), query.value(1).toInt());
        }
    }
    QSqlDatabase::removeDatabase("inspect");
    return result;
}

void TestEndToEnd::installAndUninstallAsAUser()
{
    KOVTest::TemporaryHome home;
    KOVTest::HttpServer server;
    QVERIFY(server.listen());
    const QString demo = home.path() + "/demo";
    QProcess make;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The generator runs without a display, and leak detection is turned off for it.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    make.setProcessEnvironment(environment);
    make.start(QCoreApplication::applicationDirPath() + "/kov-make-demo",
               { "--out", demo, "--base-url", server.url("/") });
    QVERIFY(make.waitForFinished(120000));
    QCOMPARE(make.exitCode(), 0);
    // The base URL was handed to the generator before this, so the catalogue's archive URLs
    // already point at this port.
    server.setRoot(demo + "/served");

    // The local repository points the program at this server's free port.
    const QString catalogue = QCoreApplication::applicationDirPath() + "/packages.json";
    // The catalogue is copied next to the test binary. It is removed again once the application
    // returns.
    QVERIFY(QFile::copy(demo + "/served/packages.json", catalogue));
    m_xplane = demo + "/X-Plane 12";
    m_data = home.dataPath();
    // Installation ends in '/', so joined paths in the log show "//". The log check for the
    // GroundTraffic directory relies on this.
    QVERIFY(KOVTest::writeFile(
        home.iniPath(), QStringLiteral("[General]\nInstallation=%1/\nLocalRepo=true\nShowFilter=true\n")
                            .arg(m_xplane)
                            .toUtf8()));
    // HD Runways overwrites this file. The original is kept to prove uninstalling restores it.
    const QByteArray originalRunway = KOVTest::readFile(xp("Resources/default scenery/runway.txt"));
    QVERIFY(!originalRunway.isEmpty());
    const QStringList filesBefore = filesIn(m_xplane);

    // What the user does, one step after the other; each step returns true once it is done.
    ModalAnswerer answerer;
    QStringList done;
    QString failure;
    // The driver runs these in order and calls the current step again on each tick until it
    // returns true.
    QList<QPair<QString, std::function<bool()>>> steps {
        { "tiles shown",
          [] {
              return tile("HD Runways") != nullptr;
          } },
        { "download Ground Traffic",
          [&] {
              // The answer is queued before the click because the click opens the install box
              // listing the KOV Library dependency.
              answerer.enqueue(ModalAnswerer::button(QMessageBox::Yes));
              tile("Ground Traffic")->findChildren<QPushButton *>().first()->click();
              return true;
          } },
        { "library and plugin installed",
          [] {
              // Installing Ground Traffic also pulls in its dependency.
              return actionOf("Ground Traffic") == "Installed" && actionOf("KOV Library") == "Installed";
          } },
        { "download HD Runways",
          [] {
              // No answer is queued here. A box opened by this click would stall the driver until
              // the 90 s limit reports it.
              tile("HD Runways")->findChildren<QPushButton *>().first()->click();
              return true;
          } },
        { "runways installed",
          [] {
              return actionOf("HD Runways") == "Installed";
          } },
        { "search for \"ra\" among the installed packages",
          [] {
              // Of the three installed packages, "ra" matches Ground Traffic ("Traffic") and KOV
              // Library ("Library") but not HD Runways.
              narrow("ra", 1);
              return true;
          } },
        { "two of the three installed ones shown",
          [] {
              if (shownTiles().size() != 2)
                  return false;
              // The screenshot of the README, when asked for.
              const QString screenshot = qEnvironmentVariable("KOV_SEARCH_SCREENSHOT");
              if (!screenshot.isEmpty())
                  mainWindow()->grab().save(screenshot);
              return true;
          } },
        { "clear the search and the filter",
          [] {
              narrow(QString(), 0);
              // With the filter cleared, more than the three installed tiles must be listed.
              return shownTiles().size() > 3;
          } },
        { "open the library's page",
          [] {
              buttonNamed(tile("KOV Library"), "More Detail")->click();
              return true;
          } },
        { "uninstall the library",
          [&] {
              // This box lists Ground Traffic as a dependent to be removed as well.
              answerer.enqueue(ModalAnswerer::button(QMessageBox::Yes));
              buttonNamed(titleBar(), "Uninstall")->click();
              return true;
          } },
        { "library gone",
          [] {
              // Removing the library also removed its dependent.
              return actionOf("KOV Library") == "Download" && actionOf("Ground Traffic") == "Download";
          } },
        { "back, and open the runways' page",
          [] {
              // Any back button in any top-level window is clicked, returning to the list.
              for (QWidget *top : QApplication::topLevelWidgets()) {
                  if (auto *back = top->findChild<QPushButton *>("BackButton"))
                      back->click();
              }
              buttonNamed(tile("HD Runways"), "More Detail")->click();
              return true;
          } },
        { "uninstall the runways",
          [&] {
              answerer.enqueue(ModalAnswerer::button(QMessageBox::Yes));
              buttonNamed(titleBar(), "Uninstall")->click();
              return true;
          } },
        // The uninstallation runs on the worker; closing before it ends would ask to wait.
        { "runways gone",
          [] {
              return actionOf("HD Runways") == "Download";
          } },
        { "close the window",
          [] {
              for (QWidget *top : QApplication::topLevelWidgets()) {
                  if (top->objectName() == "ApplicationWindow")
                      top->close();
              }
              return true;
          } },
    };

    // The README's screenshots, when asked for: the list, a download in progress (slowed down to be
    // seen) and a detail page, each once its pictures had a moment to arrive.
    const QString screenshots = qEnvironmentVariable("KOV_SCREENSHOTS");
    if (!screenshots.isEmpty()) {
        KOVTest::HttpServer::Behaviour slow;
        // Sending 32 KiB every 100 ms slows down the p6 archive so the progress can be captured.
        slow.trickleBytes = 32 * 1024;
        slow.trickleIntervalMs = 100;
        server.setBehaviour("/p6-1.0.0.7z", slow);
        // Inserts a step right after the named one. Its shared timer starts on the first poll, and
        // the step succeeds only after 1.5 s, once ready() holds and the grab saves.
        const auto after = [&steps](
                               const QString &name, const QString &shot,
                               std::function<bool()> ready = [] { return true; }) {
            auto clock = QSharedPointer<QElapsedTimer>::create();
            int at = 0;
            while (at < steps.size() && steps.at(at).first != name)
                ++at;
            steps.insert(at + 1, { "screenshot " + shot, [clock, shot, ready] {
                                      if (!clock->isValid())
                                          clock->start();
                                      if (clock->elapsed() < 1500 || !ready())
                                          return false;
                                      return mainWindow()->grab().save(shot);
                                  } });
        };
        after("tiles shown", screenshots + "/list.png");
        after("download HD Runways", screenshots + "/download.png", [] {
            // Scrolls so the HD Runways tile is in view. It is ready once its progress text
            // mentions the time "left".
            mainWindow()->findChild<TileList *>()->scrollToBottom();
            auto *progress = tile("HD Runways")->findChild<QLabel *>("ProgressText");
            return progress && progress->isVisible() && progress->text().contains("left");
        });
        after("open the library's page", screenshots + "/detail.png");
    }

    // Checks made while the program runs, between the steps.
    QByteArray installedRunway;
    QTimer driver;
    QElapsedTimer clock;
    clock.start();
    connect(&driver, &QTimer::timeout, this, [&] {
        if (done.size() == steps.size())
            return;
        // After 90 s, an open modal box is closed first and the failure noted. Later ticks close
        // every window, so runApplication returns.
        if (clock.elapsed() > 90000) {
            // An unanswered box would keep the program from ever closing.
            if (QWidget *modal = QApplication::activeModalWidget()) {
                failure = "unanswered box at: " + steps.at(done.size()).first;
                modal->close();
                return;
            }
            if (failure.isEmpty())
                failure = "timed out at: " + steps.at(done.size()).first;
            for (QWidget *top : QApplication::topLevelWidgets())
                top->close();
            return;
        }
        // While a box is open, the answerer is expected to handle it, so no step runs.
        if (QApplication::activeModalWidget())
            return;
        const auto &step = steps.at(done.size());
        if (!step.second())
            return;
        done << step.first;
        // The runway file is captured while HD Runways is installed, to compare its contents
        // afterwards.
        if (step.first == "runways installed")
            installedRunway = KOVTest::readFile(xp("Resources/default scenery/runway.txt"));
    });
    driver.start(50);

    // Blocks in the application's event loop, where the driver ticks, until the window closes.
    const int status = KOV::runApplication(*static_cast<QApplication *>(QCoreApplication::instance()));
    QFile::remove(catalogue);
    // The message names the failing step and the steps that were completed before it.
    QVERIFY2(failure.isEmpty(), qPrintable(failure + " after " + done.join(", ")));
    QCOMPARE(status, 0);
    QCOMPARE(done.size(), steps.size());

    QString asked = answerer.seen().value(0);
    // Archive sizes vary, so a text like "Download: 1.2 MiB in all" becomes "Download: SIZE in
    // all".
    asked.replace(QRegularExpression("Download: [0-9.]+ (bytes|KiB|MiB) in all"), "Download: SIZE in all");
    QCOMPARE(
        asked,
        QStringLiteral(
            "Install Package|Installing Ground Traffic 1.0.0.\n\nThis package is dependent on following "
            "packages and will be installed if not already installed or upgraded if outdated along with this "
            "package\n\nKOV Library 1.1.0\n\nDownload: SIZE in all.\n\nContinue?"));
    // section drops the title before the first '|' and keeps only the box text.
    QCOMPARE(answerer.seen().value(1).section('|', 1),
             QStringLiteral(
                 "Uninstall KOV Library from this system\n\nFollowing dependent extensions will also be "
                 "uninstalled\n\nGround Traffic\n"));
    QCOMPARE(installedRunway, QByteArray("HD runway texture from HD Runways\n"));

    // Everything the packages brought is gone, X-Plane's own file is back and its saved copy too.
    QVERIFY(!QFileInfo::exists(xp("Custom Data/lib/KOV_Library")));
    QVERIFY(!QFileInfo::exists(xp("Resources/plugins/GroundTraffic")));
    QVERIFY(!QFileInfo::exists(xp("Resources/plugins/HDRunways")));
    // No file the packages added remains, and none is missing.
    QCOMPARE(filesIn(m_xplane), filesBefore);
    QCOMPARE(KOVTest::readFile(xp("Resources/default scenery/runway.txt")), originalRunway);
    // The backup copy of the replaced file is removed as well.
    QVERIFY(!QFileInfo::exists(m_data + "/backup/Resources/default scenery/runway.txt"));
    QVERIFY(QFileInfo::exists(xp(KOV::xplaneExecutableName)));

    // The three packages that were installed stay recorded, each with status 0, ordered by id.
    QCOMPARE(rows(), (QList<QPair<int, int>> { { 1, 0 }, { 2, 0 }, { 6, 0 } }));
    const QString log = QString::fromUtf8(KOVTest::readFile(m_data + "/log.txt"));
    QVERIFY(log.startsWith("Loading settings from :  \"" + home.iniPath() + "\"\n"));
    // One extraction for each of the three installed packages.
    QCOMPARE(log.count("Extract paramenter : "), 3);
    QVERIFY(log.contains("Removing directory :  \"" + m_xplane + "//Resources/plugins/GroundTraffic\""));
    QVERIFY(log.contains("Removing file : "));
    QVERIFY(!log.contains("Extractor Error"));
    // The archives were deleted once installed.
    QCOMPARE(QDir(m_data + "/cache").entryList({ "*.7z" }, QDir::Files), QStringList());
    // The p1 archive was requested exactly once.
    QCOMPARE(server.requestLines().filter(QRegularExpression("^GET /p1-.*\\.7z")).size(), 1);
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
