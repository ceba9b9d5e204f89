/*
 * Tests PackageController's catalogue handling from reading to display. Each test gets a temporary
 * home, and makeController points every settings path into it and opens the database. A catalogue
 * is then handed to parseCatalogue from a file, or fetched by loadCatalogue from a local
 * HttpServer. QSignalSpy watches list, update, error and busy to check what is announced, and
 * packages() shows what is kept. version and catalogue build the JSON, so rows differ only in the
 * fields under test; one test shows widgets, hence QTEST_MAIN.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QtTest>

#include "app/settings.h"
#include "controllers/packagecontroller.h"
#include "httpserver.h"
#include "managers/downloadmanager.h"
#include "testsupport.h"
#include "ui/list/packagecontainer.h"
#include "ui/shared/changelogmarkup.h"

using KOV::Controllers::PackageController;
using KOV::Models::Package;

namespace {

// One catalogue version entry. Its default extract folder, plugins/P, is the folder under X-Plane
// where the installed-state and change-log tests write KOV_version.txt.
QJsonObject version(const QString &number, const QStringList &log = {}, const QString &extract = "plugins/P")
{
    return QJsonObject { { "version", number },
                         { "link", "http://127.0.0.1:1/p-" + number + ".7z" },
                         { "log", QJsonArray::fromStringList(log) },
                         { "install", QJsonObject { { "extract", extract } } } };
}

// The packages as a top-level JSON array, the form parseCatalogue reads.
QByteArray catalogue(const QJsonArray &packages)
{
    return QJsonDocument(packages).toJson();
}

} // namespace

class TestCatalogue final : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void readsEveryKey();
    void keyRules();
    void emptyCatalogue_data();
    void emptyCatalogue();
    void installedState_data();
    void installedState();
    void changeLog_data();
    void changeLog();
    void dependencyEntries_data();
    void dependencyEntries();
    void serverCatalogue();
    void failedDownloadKeepsError();
    void unreachableServerShowsLastFetched_data();
    void unreachableServerShowsLastFetched();
    void localRepository();
    void replacedListIsLetGo();
    void readAgainWhileShown();

private:
    void makeController(const QString &language = QStringLiteral("en"), const QString &localRepo = "false");
    QString writeCatalogue(const QByteArray &content);

    QScopedPointer<KOVTest::TemporaryHome> m_home;
    QSharedPointer<KOV::Settings> m_settings;
    QSharedPointer<PackageController> m_controller;
};

void TestCatalogue::init()
{
    // A new home for every test function, so databases, caches and written catalogues never carry
    // over from one test to the next.
    m_home.reset(new KOVTest::TemporaryHome);
}

void TestCatalogue::cleanup()
{
    // The controller, which was made with the settings, is released first, and the home last, once
    // nothing made from its paths is left.
    m_controller.reset();
    m_settings.reset();
    m_home.reset();
}

void TestCatalogue::makeController(const QString &language, const QString &localRepo)
{
    // Any earlier controller is released before the new one opens the database in the same home.
    m_controller.reset();
    m_settings = QSharedPointer<KOV::Settings>::create();
    auto &edited = m_settings->edited();
    edited.installation.value = m_home->path() + QStringLiteral("/X-Plane/");
    edited.language.value = language;
    edited.cache.value = m_home->path() + QStringLiteral("/cache/");
    edited.preserve.value = m_home->path() + QStringLiteral("/preserve/");
    edited.backup.value = m_home->path() + QStringLiteral("/backup/");
    edited.localRepo.value = localRepo;
    m_settings->commit();
    auto downloads = QSharedPointer<KOV::Managers::DownloadManager>::create(
        m_settings, QSharedPointer<QNetworkAccessManager>::create());
    m_controller = QSharedPointer<PackageController>::create(m_settings, downloads);
    // Opened before any test calls saveState or parseCatalogue.
    m_controller->openDatabase();
}

QString TestCatalogue::writeCatalogue(const QByteArray &content)
{
    // Every call writes the same packages.json in the home, so each one replaces the catalogue
    // written before.
    const QString path = m_home->path() + QStringLiteral("/packages.json");
    KOVTest::writeFile(path, content);
    return path;
}

void TestCatalogue::readsEveryKey()
{
    // German is asked for, so each localized field shows whether de is taken where it is given and
    // en where it is not.
    makeController(QStringLiteral("de"));
    QJsonObject full {
        { "id", 42 },
        { "name", QJsonObject { { "en", "Jetways" }, { "de", "Fluggastbrücken" } } },
        { "description", QJsonObject { { "en", "<b>Long</b>" } } },
        { "short_description", QJsonObject { { "de", "Kurz" } } },
        { "icon", "http://host/icon.png" },
        { "type", "PLUGIN" },
        { "manual_url", "http://host/manual" },
        { "help_url", "http://host/help" },
        { "banner", QJsonArray { "http://host/1.png", 5, "http://host/2.png" } },
        { "versions",
          QJsonArray { QJsonObject {
              { "version", "1.0" },
              { "link", "http://host/a.7z" },
              { "depends", QJsonArray { "1:2.0", "3" } },
              { "log", QJsonArray { "first", "second" } },
              { "install", QJsonObject { { "extract", "Resources/plugins/J" },
                                         { "preserve", QJsonArray { "a.ini" } },
                                         { "backup", QJsonArray { "b.txt", true } } } },
              { "uninstall", QJsonObject { { "remove", QJsonArray { "Resources/plugins/J" } } } } } } },
    };
    QSignalSpy update(m_controller.data(), &PackageController::update);
    QSignalSpy list(m_controller.data(), &PackageController::list);
    // One parse emits update and list once each.
    m_controller->parseCatalogue(writeCatalogue(catalogue({ full })));
    QCOMPARE(update.count(), 1);
    QCOMPARE(list.count(), 1);

    const auto packages = m_controller->packages();
    QCOMPARE(packages.size(), 1);
    const auto &p = packages.first();
    QCOMPARE(p->id(), 42);
    QCOMPARE(p->name(), QStringLiteral("Fluggastbrücken"));
    QCOMPARE(p->description(), QStringLiteral("<b>Long</b>")); // only English given
    QCOMPARE(p->shortDescription(), QStringLiteral("Kurz"));
    QCOMPARE(p->icon(), QStringLiteral("http://host/icon.png"));
    QCOMPARE(p->type(), QStringLiteral("PLUGIN"));
    QCOMPARE(p->manualUrl(), QStringLiteral("http://host/manual"));
    QCOMPARE(p->helpUrl(), QStringLiteral("http://host/help"));
    // Banner entries that are not strings are kept as empty strings, so the others stay in place:
    // the 5 becomes "" between the two URLs.
    QCOMPARE(p->banners(), QStringList({ "http://host/1.png", "", "http://host/2.png" }));
    // With no database record and no version file, the package is AVAILABLE and has no update.
    QCOMPARE(p->state(), Package::AVAILABLE);
    QVERIFY(!p->hasUpdate());
    const auto v = p->versions().first();
    QCOMPARE(v->link, QStringLiteral("http://host/a.7z"));
    QCOMPARE(v->depends, QStringList({ "1:2.0", "3" }));
    QCOMPARE(v->log.lines(), QStringList({ "first", "second" }));
    QCOMPARE(v->install->extract, QStringLiteral("Resources/plugins/J"));
    QCOMPARE(v->install->preserve, QStringList({ "a.ini" }));
    // Backup entries follow the same rule: true turns into "".
    QCOMPARE(v->install->backup, QStringList({ "b.txt", "" }));
    QCOMPARE(v->uninstall->remove, QStringList({ "Resources/plugins/J" }));
}

void TestCatalogue::keyRules()
{
    makeController(QStringLiteral("de"));
    // Five packages go in and three come out. Id 2 has no versions and id 3 has an empty list, so
    // both are dropped, while 7, 4 and 5 are kept in catalogue order.
    const QJsonArray packages {
        QJsonObject {
            { "id", "7" }, { "name", "plain string" }, { "versions", QJsonArray { version("1") } } },
        QJsonObject { { "id", 2 }, { "name", QJsonObject { { "en", "No versions" } } } },
        QJsonObject { { "id", 3 }, { "versions", QJsonArray() } },
        QJsonObject { { "id", 4 },
                      { "name", QJsonObject { { "en", 5 } } },
                      { "versions", QJsonArray { version("1.2.1"), version("1.10"), version("1.9") } } },
        QJsonObject { { "id", 5 }, { "versions", QJsonArray { QJsonObject { { "version", "0.1" } } } } },
    };
    m_controller->parseCatalogue(writeCatalogue(catalogue(packages)));
    const auto parsed = m_controller->packages();
    QCOMPARE(parsed.size(), 3);
    // The id given as the string "7" reads as 0. A name given as a plain string, not as an object
    // of languages, reads as empty.
    QCOMPARE(parsed.at(0)->id(), 0);
    QCOMPARE(parsed.at(0)->name(), QString());
    QCOMPARE(parsed.at(1)->id(), 4);
    // An en name that is not a string gives an empty name, even when en is the only language.
    QCOMPARE(parsed.at(1)->name(), QString());
    QStringList order;
    for (const auto &v : parsed.at(1)->versions())
        order << v->version;
    // Versions are ordered newest first by number, not by text: 1.10 comes before 1.9, and 1.9
    // before 1.2.1.
    QCOMPARE(order, QStringList({ "1.10", "1.9", "1.2.1" }));
    // Every version has both instruction records, empty when the catalogue gives none.
    const auto bare = parsed.at(2)->versions().first();
    // Index 2 is id 5, whose only version gives nothing but its number.
    QVERIFY(bare->install && bare->uninstall);
    QVERIFY(bare->install->extract.isEmpty() && bare->uninstall->remove.isEmpty());
}

void TestCatalogue::emptyCatalogue_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    // Each row must leave the list shown before in place and report one error. The "no file" row
    // names a file that does not exist, and the last row nests 2000 arrays.
    QTest::newRow("not JSON") << QByteArray("<html>error</html>") << true;
    QTest::newRow("object at the top") << QByteArray(R"({"versions": []})") << true;
    QTest::newRow("empty file") << QByteArray() << true;
    QTest::newRow("no file") << QByteArray() << false;
    QTest::newRow("nested too deep") << QByteArray(2000, '[') + QByteArray(2000, ']') << true;
}

void TestCatalogue::emptyCatalogue()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    makeController();
    // Used only for the absent file. For an existing file, the content is written again below.
    const QString path = exists ? writeCatalogue(content) : m_home->path() + QStringLiteral("/missing.json");
    // What is shown before stays; the list's place shows the error.
    m_controller->parseCatalogue(writeCatalogue(
        R"([{"id": 1, "name": {"en": "One"}, "versions": [{"version": "1.0", "link": "http://127.0.0.1:9/a.7z"}]}])"));
    QCOMPARE(m_controller->packages().size(), 1);
    QSignalSpy update(m_controller.data(), &PackageController::update);
    QSignalSpy list(m_controller.data(), &PackageController::list);
    QSignalSpy error(m_controller.data(), &PackageController::error);
    // The content is written again because the good catalogue above replaced it in the same
    // packages.json.
    m_controller->parseCatalogue(exists ? writeCatalogue(content) : path);
    QCOMPARE(m_controller->packages().size(), 1);
    // A failed read announces nothing but the error: no update and no list.
    QCOMPARE(update.count(), 0);
    QCOMPARE(list.count(), 0);
    QCOMPARE(error.count(), 1);
    QCOMPARE(error.first().first().toString(), QStringLiteral("The catalogue could not be read"));
}

void TestCatalogue::installedState_data()
{
    QTest::addColumn<int>("status"); // -1: no row
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QByteArray>("versionFile");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("hasUpdate");
    // Each row sets the database record, the version file, or neither. The catalogue offers 1.0.5
    // and 1.2.3 for id 9.
    QTest::newRow("not installed") << -1 << "" << QByteArray() << int(Package::AVAILABLE) << false;
    QTest::newRow("latest installed") << 1 << "1.2.3" << QByteArray() << int(Package::INSTALLED) << false;
    QTest::newRow("older installed") << 1 << "1.0.5" << QByteArray() << int(Package::INSTALLED) << true;
    // A recorded version with no number counts as older than 1.2.3, so an update is offered.
    QTest::newRow("no numeric segment") << 1 << "abc" << QByteArray() << int(Package::INSTALLED) << true;
    // Records with status 6 or 3 do not make the package installed. It loads as AVAILABLE, with no
    // update.
    QTest::newRow("install error loads available")
        << 6 << "1.2.3" << QByteArray() << int(Package::AVAILABLE) << false;
    QTest::newRow("interrupted download") << 3 << "1.2.3" << QByteArray() << int(Package::AVAILABLE) << false;
    // With no database row, a KOV_version.txt holding 1.0.5 marks the package installed, and 1.2.3
    // is newer.
    QTest::newRow("version file") << -1 << "" << QByteArray("P\n\n1.0.5\n") << int(Package::INSTALLED)
                                  << true;
}

void TestCatalogue::installedState()
{
    QFETCH(int, status);
    QFETCH(QString, recorded);
    QFETCH(QByteArray, versionFile);
    QFETCH(int, state);
    QFETCH(bool, hasUpdate);
    makeController();
    // Only rows with a status save a record, always under id 9, the id the catalogue below uses.
    if (status >= 0) {
        auto record = QSharedPointer<Package>(new Package);
        record->setId(9);
        record->setState(Package::State(status));
        // saveState stores the record's state together with the recorded version string.
        m_controller->saveState(record, recorded);
    }
    // The version file goes in the extract folder of the catalogue's versions, under the
    // installation path set in makeController.
    if (!versionFile.isEmpty())
        KOVTest::writeFile(m_home->path() + QStringLiteral("/X-Plane/plugins/P/KOV_version.txt"),
                           versionFile);

    m_controller->parseCatalogue(writeCatalogue(catalogue(
        { QJsonObject { { "id", 9 }, { "versions", QJsonArray { version("1.0.5"), version("1.2.3") } } } })));
    const auto package = m_controller->packages().first();
    QCOMPARE(int(package->state()), state);
    QCOMPARE(package->hasUpdate(), hasUpdate);
}

void TestCatalogue::changeLog_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("html");
    // Expected markup, newest first. 1.2 lists its two log lines, and 1.1, which has no log, gets
    // the paragraph instead. The installed 1.0 is never listed.
    const QString both = "<strong>1.2</strong><ul><li>faster</li><li>safer</li></ul>"
                         "<strong>1.1</strong><p>Not available></p>";
    QTest::newRow("to the newest") << true << "1.2" << both;
    QTest::newRow("empty target means newest") << true << "" << both;
    QTest::newRow("one step") << true << "1.1"
                              << "<strong>1.1</strong><p>Not available></p>";
    // The target equals the installed version, so nothing lies between them and the markup is
    // empty.
    QTest::newRow("the installed one") << true << "1.0"
                                       << "";
    // Without the version file there is no installed version, and so no markup at all.
    QTest::newRow("not installed") << false << "1.2"
                                   << "";
}

void TestCatalogue::changeLog()
{
    QFETCH(bool, installed);
    QFETCH(QString, target);
    QFETCH(QString, html);
    makeController();
    if (installed)
        KOVTest::writeFile(m_home->path() + QStringLiteral("/X-Plane/plugins/P/KOV_version.txt"),
                           "P\n\n1.0\n");
    // The versions are given in the order 1.0, 1.2, 1.1, so the newest-first order of the markup
    // comes from the numbers, not from the catalogue.
    m_controller->parseCatalogue(writeCatalogue(catalogue({ QJsonObject {
        { "id", 9 },
        { "versions", QJsonArray { version("1.0", { "first" }), version("1.2", { "faster", "safer" }),
                                   version("1.1") } } } })));
    const auto package = m_controller->packages().first();
    // installedVersion gives the lower end of the range, and target gives the upper end.
    QCOMPARE(KOV::Ui::ChangeLogMarkup::between(package, m_controller->installedVersion(package), target),
             html);
}

void TestCatalogue::dependencyEntries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("minimum");
    // An entry is an id, optionally followed by a colon and a minimum version. Only the first two
    // colon-separated parts are used.
    QTest::newRow("id only") << "4" << true << 4 << "";
    QTest::newRow("id and minimum") << "4:2.0" << true << 4 << "2.0";
    QTest::newRow("empty minimum") << "4:" << true << 4 << "";
    QTest::newRow("further parts ignored") << "4:2.0:x" << true << 4 << "2.0";
    // A part that is not a number still gives a valid entry, with id 0.
    QTest::newRow("not a number") << "abc:1" << true << 0 << "1";
    QTest::newRow("empty entry") << "" << false << 0 << "";
}

void TestCatalogue::dependencyEntries()
{
    QFETCH(QString, entry);
    QFETCH(bool, valid);
    QFETCH(int, id);
    QFETCH(QString, minimum);
    // The warning an empty entry logs is expected here, so it does not count against the test.
    if (!valid)
        QTest::ignoreMessage(QtWarningMsg, "Invalid dependency info");
    const KOV::Controllers::Dependency dependency = KOV::Controllers::DependencyResolver::parse(entry);
    QCOMPARE(dependency.valid, valid);
    QCOMPARE(dependency.id, id);
    QCOMPARE(dependency.minimum, minimum);
}

void TestCatalogue::serverCatalogue()
{
    // The default catalogue address, checked before setCatalogueUrl changes it.
    QCOMPARE(PackageController::catalogueUrl(), QStringLiteral("http://127.0.0.1:8787/packages.json"));
    makeController();
    KOVTest::HttpServer server;
    QVERIFY(server.listen());
    server.addFile(QStringLiteral("/packages.json"),
                   catalogue({ QJsonObject { { "id", 1 }, { "versions", QJsonArray { version("1") } } } }));
    m_controller->setCatalogueUrl(server.url(QStringLiteral("/packages.json")));
    QSignalSpy busy(m_controller.data(), &PackageController::busy);
    QSignalSpy list(m_controller.data(), &PackageController::list);
    m_controller->loadCatalogue();
    // busy is emitted at once, before the fetch completes. list then follows within 10 seconds.
    QCOMPARE(busy.count(), 1);
    QVERIFY(list.wait(10000));
    QCOMPARE(m_controller->packages().size(), 1);
    // Read, and not kept: each load fetches into a file of its own.
    QTRY_VERIFY(QDir(m_home->path() + "/cache").entryList(QDir::Files).isEmpty());
    // The preserve and backup folders named in the settings exist once a load has run.
    QVERIFY(QFileInfo(m_home->path() + QStringLiteral("/preserve")).isDir());
    QVERIFY(QFileInfo(m_home->path() + QStringLiteral("/backup")).isDir());
}

void TestCatalogue::failedDownloadKeepsError()
{
    makeController();
    KOVTest::HttpServer server;
    QVERIFY(server.listen());
    KOVTest::HttpServer::Behaviour broken;
    broken.errorStatus = 500;
    // Every request for packages.json now fails with status 500. The cached file written next is
    // named as an earlier load would name it: "load-1-" followed by the name that fileNameForUrl
    // gives for this URL.
    server.setBehaviour(QStringLiteral("/packages.json"), broken);
    // A catalogue of an earlier run is still in the cache, under the name of an earlier load.
    KOVTest::writeFile(
        m_home->path() + "/cache/load-1-"
            + KOV::Models::Download::fileNameForUrl(QUrl(server.url("/packages.json"))),
        catalogue({ QJsonObject { { "id", 1 }, { "versions", QJsonArray { version("1") } } } }));
    m_controller->setCatalogueUrl(server.url(QStringLiteral("/packages.json")));
    QSignalSpy error(m_controller.data(), &PackageController::error);
    QSignalSpy update(m_controller.data(), &PackageController::update);
    QSignalSpy list(m_controller.data(), &PackageController::list);
    m_controller->loadCatalogue();
    // The failed download is reported as "Server Error".
    QVERIFY(error.wait(10000));
    QCOMPARE(error.first().first().toString(), QStringLiteral("Server Error"));
    // After the error, neither update nor list may arrive, so the leftover cached file is not
    // taken as this load's result.
    QVERIFY(KOVTest::holdsFor([&] { return update.isEmpty() && list.isEmpty(); }, 300));
    // Nothing was shown before the failure, so nothing remains.
    QVERIFY(m_controller->packages().isEmpty());
}

void TestCatalogue::unreachableServerShowsLastFetched_data()
{
    QTest::addColumn<int>("status"); // what the server answers; 0: nothing listens
    QTest::addColumn<QString>("told");
    // Both failures, a closed port and a 500 answer, are reported the same way.
    QTest::newRow("nothing listens") << 0 << "Server Error";
    QTest::newRow("a server error") << 500 << "Server Error";
}

void TestCatalogue::unreachableServerShowsLastFetched()
{
    QFETCH(int, status);
    QFETCH(QString, told);
    makeController();
    QScopedPointer<KOVTest::HttpServer> server(new KOVTest::HttpServer);
    QVERIFY(server->listen());
    const QString url = server->url(QStringLiteral("/packages.json"));
    server->addFile(QStringLiteral("/packages.json"),
                    catalogue({ QJsonObject { { "id", 1 }, { "versions", QJsonArray { version("1") } } } }));
    m_controller->setCatalogueUrl(url);
    // Showing the container starts the first load by itself; loadCatalogue is not called before
    // the first list arrives.
    KOV::Ui::PackageContainer page(m_controller);
    page.show();
    QSignalSpy list(m_controller.data(), &PackageController::list);
    QVERIFY(list.wait(10000));
    auto *notice = page.findChild<QLabel *>(QStringLiteral("CatalogueNotice"));
    auto *retry = page.findChild<QPushButton *>(QStringLiteral("CatalogueRetry"));

    // The server goes away, or answers with an error: the list fetched before stays, and says so.
    if (status == 0) {
        // Destroying the server closes its port, so the next request finds nothing listening.
        server.reset();
    } else {
        KOVTest::HttpServer::Behaviour broken;
        broken.errorStatus = status;
        server->setBehaviour(QStringLiteral("/packages.json"), broken);
    }
    QSignalSpy error(m_controller.data(), &PackageController::error);
    m_controller->loadCatalogue();
    QVERIFY(list.wait(10000));
    // Unlike a first load that fails, a failed reload after a good one emits list again, with the
    // catalogue already fetched, and emits no error.
    QVERIFY(error.isEmpty());
    QCOMPARE(m_controller->packages().size(), 1);
    QVERIFY(m_controller->isOffline());
    // The notice begins with the reason the server could not be reached. QVERIFY2 prints the whole
    // text if the check fails.
    QVERIFY2(notice->isVisible()
                 && notice->text().startsWith("The catalogue server cannot be reached (" + told),
             qPrintable(notice->text()));
    QVERIFY(notice->text().contains("Shown is the catalogue fetched on "));
    QVERIFY(retry->isVisible());

    // Back again: Try again brings the new list, and the notice goes.
    if (status == 0) {
        server.reset(new KOVTest::HttpServer);
        // The new server listens on the old port, so the URL already set on the controller still
        // reaches it.
        QVERIFY(server->listen(QUrl(url).port()));
    }
    // An empty Behaviour clears the error status set above.
    server->setBehaviour(QStringLiteral("/packages.json"), {});
    server->addFile(QStringLiteral("/packages.json"),
                    catalogue({ QJsonObject { { "id", 2 }, { "versions", QJsonArray { version("1") } } } }));
    // The retry button starts the next load, whose catalogue holds id 2 instead of 1.
    QTest::mouseClick(retry, Qt::LeftButton);
    QVERIFY(list.wait(10000));
    QCOMPARE(m_controller->packages().first()->id(), 2);
    QVERIFY(!m_controller->isOffline());
    QVERIFY(!notice->isVisible());
    QVERIFY(!retry->isVisible());
}

void TestCatalogue::localRepository()
{
    // The local repository setting is the text TRUE, where the other tests use "false".
    makeController(QStringLiteral("en"), QStringLiteral("TRUE"));
    // With that setting, the catalogue is read from packages.json next to the running test program
    // rather than fetched.
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/packages.json");
    QVERIFY(KOVTest::writeFile(
        path, catalogue({ QJsonObject { { "id", 3 }, { "versions", QJsonArray { version("2") } } } })));
    QSignalSpy list(m_controller.data(), &PackageController::list);
    QElapsedTimer timer;
    timer.start();
    m_controller->loadCatalogue();
    // loadCatalogue returns before the local catalogue is read, so there are no packages yet.
    QVERIFY(m_controller->packages().isEmpty());
    QVERIFY(list.wait(5000));
    // The list comes no sooner than 900 ms after the call. The elapsed time is printed if the
    // check fails.
    QVERIFY2(timer.elapsed() >= 900, qPrintable(QString::number(timer.elapsed())));
    // Removed as soon as the list is in, before the remaining checks.
    QFile::remove(path);
    QCOMPARE(m_controller->packages().size(), 1);
    QCOMPARE(m_controller->packages().first()->id(), 3);
    // Read on a worker thread, handed over: signals to the tiles stay direct.
    QCOMPARE(m_controller->packages().first()->thread(), QThread::currentThread());
}

void TestCatalogue::replacedListIsLetGo()
{
    // Read in the background, then replaced: nothing but the list may keep the packages.
    makeController();
    KOVTest::HttpServer server;
    QVERIFY(server.listen());
    QJsonArray packages;
    // 600 packages, fetched through the server, which a single package read from a file then
    // replaces.
    for (int id = 1; id <= 600; ++id)
        packages.append(QJsonObject { { "id", id }, { "versions", QJsonArray { version("1") } } });
    server.addFile(QStringLiteral("/packages.json"), QJsonDocument(packages).toJson());
    m_controller->setCatalogueUrl(server.url(QStringLiteral("/packages.json")));
    QSignalSpy list(m_controller.data(), &PackageController::list);
    m_controller->loadCatalogue();
    QVERIFY(list.wait(10000));
    QCOMPARE(m_controller->packages().size(), 600);
    // Weak pointers watch the packages without holding them, so they turn null only once every
    // strong reference is gone.
    const QWeakPointer<Package> first = m_controller->packages().first();
    const QWeakPointer<Package> last = m_controller->packages().last();
    m_controller->parseCatalogue(writeCatalogue(
        catalogue({ QJsonObject { { "id", 7 }, { "versions", QJsonArray { version("1") } } } })));
    QCOMPARE(m_controller->packages().size(), 1);
    // Let go of over a few turns of the event loop, not at once.
    QVERIFY(!first.isNull());
    // QTRY_VERIFY turns the event loop until both the first and the last package are gone.
    QTRY_VERIFY(first.isNull());
    QTRY_VERIFY(last.isNull());
}

void TestCatalogue::readAgainWhileShown()
{
    // A reading asked for while the last one's packages are handed to the list, on the same thread: it must
    // not wait for the reading it is called from.
    makeController();
    const QString path = writeCatalogue(
        catalogue({ QJsonObject { { "id", 7 }, { "versions", QJsonArray { version("1") } } } }));
    int shown = 0;
    // The handler starts a second reading of the same file from inside the first reading's list
    // signal.
    connect(m_controller.data(), &PackageController::list, this, [&] {
        if (++shown == 1)
            m_controller->parseCatalogue(path);
    });
    m_controller->parseCatalogue(path);
    // Both readings emitted list before the outer parseCatalogue returned.
    QCOMPARE(shown, 2);
    QCOMPARE(m_controller->packages().size(), 1);
}

QTEST_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
