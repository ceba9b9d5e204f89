/*
 * Runs the package controller end to end against a temporary X-Plane folder. Each test builds a
 * JSON catalogue with addPackage, puts 7z archives on a local HTTP test server with serveArchive,
 * and then calls loadCatalogue so the controller sees them. It then drives installs, updates and
 * uninstalls, and checks the outcome through package states, files on disk, the GET lines the
 * server logged, and rows read straight from packages.db over a separate SQLite connection. The
 * fixture and the two order lists are shared by all helpers and are reset before every test
 * function and data row. Hooks set on FileTransaction or InstallJournal capture test locals, so
 * they are cleared before the test returns.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include "controllers/install/installjournal.h"
#include "controllers/install/manifestverifier.h"
#include "controllers/packagecontroller.h"
#include "httpserver.h"
#include "managers/files/filetransaction.h"
#include "models/download.h"
#include "testsupport.h"
#include "uifixture.h"

using KOV::Controllers::PackageController;
using KOV::Models::Package;
using KOVTest::HttpServer;

namespace {

// One version of a catalogue entry. The tests fill it by position in this field order, so {
// "1.0.0", "a.7z", "Resources/plugins/A", {}, {}, {}, { "Resources/plugins/A" } } has no
// dependencies, no preserved or backed-up paths, and removes its folder on uninstall. Depends
// entries are package ids, or "id:version" for a least version: in dependencyQueries, "4:2.0"
// resolves when 4's newest is 2.0 or 2.1.3 but not when it is 1.9.
struct VersionPlan
{
    QString version;
    QString archive; // served file name
    // Folder below the X-Plane folder that the archive unpacks into. When it is empty, the
    // archive's own paths start at the X-Plane folder, as in updateOlderVersionAndUninstall.
    QString extract;
    QStringList depends;
    // Paths whose user edits survive an update or a downgrade; updateOlderVersionAndUninstall
    // checks that "user settings" outlives both.
    QStringList preserve;
    // X-Plane files the package overwrites. The X-Plane copy goes to home/backup and returns on
    // uninstall.
    QStringList backup;
    // Paths deleted on uninstall. Anything the list misses stays behind and is logged, as
    // manifestRecordsInstalledFiles shows.
    QStringList remove;
};

// Bytes that are the same for the same seed, so a test sees identical content across runs. Random
// data does not compress, so a stored archive is about as large as its content. fillRange writes
// size / 4 words of 32 bits: 300 * 1024 = 307200 bytes is 76800 words. Every caller passes a
// multiple of four.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

} // namespace

// QtTest calls init before and cleanup after each test function and each data row, so every case
// starts with an empty catalogue, empty order lists and a new fixture.
class TestPackageController final : public QObject
{
    Q_OBJECT
private slots:
    // Runs once, before the first init, so Package's meta types are registered before any
    // controller or signal spy exists.
    void initTestCase() { Package::registerMetaTypes(); }
    void init();
    void cleanup();
    void dependenciesInstalledFirst();
    void updateOlderVersionAndUninstall();
    void uninstallingLibraryTakesDependents();
    void failedDependencyDropsTheChain();
    void cutTransferResumes();
    void installUninstallInstallAgain();
    void cycleEnds();
    void emptyDependencyEntry();
    void dependencyQueries_data();
    void dependencyQueries();
    void reloadDuringDownloadInstallsOnce();
    void checksumMismatchTouchesNothing();
    void flushesComeFirst_data();
    void flushesComeFirst();
    void goneXPlaneFolderIsNotRecreated_data();
    void goneXPlaneFolderIsNotRecreated();
    void manifestRecordsInstalledFiles();
    void filesOfAnotherPackageNeedConsent();
    void verifyFindsChanges_data();
    void verifyFindsChanges();
    void backupsOfBusyPackagesAreShared_data();
    void backupsOfBusyPackagesAreShared();
    void changesTakeOnlyTheirOwn_data();
    void changesTakeOnlyTheirOwn();
    void unrecordedChangeStops_data();
    void unrecordedChangeStops();
    void duplicateIdsAreRefused_data();
    void duplicateIdsAreRefused();
    void noChangeWithoutRecords_data();
    void noChangeWithoutRecords();
    void sharedArchiveServesEach();
    void overlongChainIsRefused();
    void installedStateIsNeverForgotten_data();
    void installedStateIsNeverForgotten();
    void undeletedFilesAreRetried_data();
    void undeletedFilesAreRetried();
    void recoveryIsTold();
    void strandedBackupsAreOfferedBack_data();
    void strandedBackupsAreOfferedBack();

private:
    void addPackage(int id, const QString &type, const QVector<VersionPlan> &versions);
    void serveArchive(const QString &name, const QMap<QString, QByteArray> &files, bool stored = false);
    void loadCatalogue();
    QSharedPointer<Package> package(int id) const;
    bool waitFor(int id, Package::State state, int ms = 30000) const;
    QPair<QString, int> row(int id) const;
    QString xp(const QString &relative = QString()) const { return m_fixture->xp(relative); }
    // Keeps only GET request lines. A resumed transfer's line carries its range, as "GET /a.7z
    // bytes=N-" in cutTransferResumes.
    QStringList gets() const { return m_fixture->server.requestLines().filter(QRegularExpression("^GET ")); }
    /** Files "path=content" below `root`. */
    static void lay(const QString &root, const QStringList &files);
    /** Runs `statement` on packages.db as another program would. */
    void changeRecords(const QString &statement) const;

    // Owns the temporary home, the X-Plane folder, the HTTP server and the controller. Recreating
    // it gives each test a clean slate.
    QScopedPointer<KOVTest::UiFixture> m_fixture;
    // The catalogue being built. loadCatalogue writes it out as packages.json.
    QJsonArray m_catalogue;
    // Ids in the order their packages reported INSTALLED, filled by the handlers loadCatalogue
    // connects.
    QStringList m_installedOrder;
    // Ids in the order their packages reported PREPARING, which dependenciesInstalledFirst uses to
    // see the order downloads start.
    QStringList m_preparingOrder;
};

void TestPackageController::init()
{
    m_fixture.reset(new KOVTest::UiFixture);
    m_catalogue = QJsonArray();
    m_installedOrder.clear();
    m_preparingOrder.clear();
}

void TestPackageController::cleanup()
{
    // Deleting the fixture here ends the controller and the server before the next test builds new
    // ones.
    m_fixture.reset();
}

// Appends one catalogue entry without checking its id, so duplicate ids reach the controller, as
// duplicateIdsAreRefused needs. Each version's link points at "/" + archive on the test server.
// The English name is "Package <id>", which the conflict test compares against ("Package 90").
void TestPackageController::addPackage(int id, const QString &type, const QVector<VersionPlan> &versions)
{
    QJsonArray list;
    for (const VersionPlan &plan : versions) {
        list.append(QJsonObject {
            { "version", plan.version },
            { "link", m_fixture->server.url("/" + plan.archive) },
            { "depends", QJsonArray::fromStringList(plan.depends) },
            { "install", QJsonObject { { "extract", plan.extract },
                                       { "preserve", QJsonArray::fromStringList(plan.preserve) },
                                       { "backup", QJsonArray::fromStringList(plan.backup) } } },
            { "uninstall", QJsonObject { { "remove", QJsonArray::fromStringList(plan.remove) } } } });
    }
    m_catalogue.append(
        QJsonObject { { "id", id },
                      { "name", QJsonObject { { "en", QStringLiteral("Package %1").arg(id) } } },
                      { "type", type },
                      { "versions", list } });
}

void TestPackageController::serveArchive(const QString &name, const QMap<QString, QByteArray> &files,
                                         bool stored)
{
    // Each archive gets its own source folder, src-<name>, so archives with the same inner paths
    // do not mix. Keys may hold slashes, so "sub/readme.txt" lands in a subfolder inside the
    // archive.
    const QString source = m_fixture->home.path() + "/src-" + name;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY(KOVTest::writeFile(source + "/" + it.key(), it.value()));
    // "-mx=0" makes 7-Zip store files uncompressed. A 300 KiB random file then gives an archive
    // over 300 KiB, so a cut after 100000 bytes falls inside it.
    QVERIFY(KOVTest::make7z(m_fixture->home.path() + "/served/" + name, source,
                            stored ? QStringList { "-mx=0" } : QStringList()));
}

void TestPackageController::loadCatalogue()
{
    // The controller reads the catalogue from a file here; only duplicateIdsAreRefused fetches one
    // over HTTP.
    const QString path = m_fixture->home.path() + "/packages.json";
    KOVTest::writeFile(path, QJsonDocument(m_catalogue).toJson());
    m_fixture->controller->parseCatalogue(path);
    // Every parse makes new package objects, and each gets its own connection. Objects from an
    // earlier load keep theirs, so one package reached through two objects is counted twice, as
    // reloadDuringDownloadInstallsOnce expects.
    for (const auto &p : m_fixture->controller->packages()) {
        connect(p.data(), &Package::stateChanged, this, [this, id = p->id()](Package::State state) {
            if (state == Package::INSTALLED)
                m_installedOrder << QString::number(id);
            if (state == Package::PREPARING)
                m_preparingOrder << QString::number(id);
        });
    }
}

QSharedPointer<Package> TestPackageController::package(int id) const
{
    // Linear search by id in the controller's current list. Returns a null pointer when no package
    // has that id.
    for (const auto &p : m_fixture->controller->packages()) {
        if (p->id() == id)
            return p;
    }
    return {};
}

bool TestPackageController::waitFor(int id, Package::State state, int ms) const
{
    // Waits for the state and also for the controller to go idle. Waiting on the state alone could
    // return while work is still running, and the next call would then meet a busy controller. The
    // default limit is 30 s.
    if (QTest::qWaitFor(
            [&] { return package(id)->state() == state && !m_fixture->controller->isInstalling(); }, ms))
        return true;
    // Logs the state reached when the wait times out, so a failed QVERIFY shows what the package
    // did instead.
    qWarning() << "package" << id << "is" << package(id)->state() << "not" << state;
    return false;
}

QPair<QString, int> TestPackageController::row(int id) const
{
    // Stays { "", -1 } when the database cannot be opened or has no row for the id.
    // installedStateIsNeverForgotten expects this when the records are dropped.
    QPair<QString, int> result { QString(), -1 };
    {
        // Uses its own named connection, so the controller's connection is untouched. The inner
        // block destroys db and the query before removeDatabase, as Qt needs to drop a connection
        // that is no longer in use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "inspect");
        db.setDatabaseName(m_fixture->home.dataPath() + "/packages.db");
        if (db.open()) {
            QSqlQuery query(
                QStringLiteral("SELECT version, status FROM packages WHERE package_id = %1").arg(id), db);
            if (query.next())
                result = { query.value(0).toString(), query.value(1).toInt() };
        }
    }
    QSqlDatabase::removeDatabase("inspect");
    return result;
}

void TestPackageController::dependenciesInstalledFirst()
{
    // A and B remove their folders on uninstall; P names neither in its remove list. P needs any A
    // and at least 2.0.0 of B.
    addPackage(10, "PLUGIN",
               { { "1.0.0", "a.7z", "Resources/plugins/A", {}, {}, {}, { "Resources/plugins/A" } } });
    addPackage(11, "PLUGIN",
               { { "1.0.0", "b1.7z", "Resources/plugins/B", {}, {}, {}, { "Resources/plugins/B" } },
                 { "2.0.0", "b2.7z", "Resources/plugins/B", {}, {}, {}, { "Resources/plugins/B" } } });
    addPackage(20, "PLUGIN",
               { { "1.0.0", "p.7z", "Resources/plugins/P", { "10", "11:2.0.0" }, {}, {}, {} } });
    serveArchive("a.7z", { { "a.xpl", "A" } });
    serveArchive("b1.7z", { { "b.xpl", "B 1" } });
    serveArchive("b2.7z", { { "b.xpl", "B 2" } });
    serveArchive("p.7z", { { "p.xpl", "P" } });
    loadCatalogue();

    QString version = "1.0.0";
    // B 1.0.0 goes in first, so P's "11:2.0.0" must update B instead of only installing it.
    m_fixture->controller->installPackage(package(11), version);
    QVERIFY(waitFor(11, Package::INSTALLED));
    // Clears requests and both order lists after B's own install, so only P's chain is counted
    // below.
    m_fixture->server.clearRequests();
    m_installedOrder.clear();
    m_preparingOrder.clear();

    // No version named: the newest.
    m_fixture->controller->installPackage(package(20));
    QVERIFY(waitFor(20, Package::INSTALLED));
    QCOMPARE(m_fixture->controller->installedVersion(package(20)), QStringLiteral("1.0.0"));
    QVERIFY(waitFor(10, Package::INSTALLED));
    QVERIFY(waitFor(11, Package::INSTALLED));

    // Downloads start for A, then B's newest version, then the package itself.
    QCOMPARE(m_preparingOrder, QStringList({ "10", "11", "20" }));
    QStringList fetched = gets();
    // The downloads run together, so the server may log them in any order. Sorting makes the check
    // independent of that order and still proves B 1.0.0 was not fetched again.
    fetched.sort();
    QCOMPARE(fetched, QStringList({ "GET /a.7z", "GET /b2.7z", "GET /p.7z" }));
    QCOMPARE(m_installedOrder.last(), QStringLiteral("20"));
    QCOMPARE(KOVTest::readFile(xp("Resources/plugins/B/b.xpl")), QByteArray("B 2"));
    QCOMPARE(KOVTest::readFile(xp("Resources/plugins/P/p.xpl")), QByteArray("P"));
    QCOMPARE(row(10), qMakePair(QStringLiteral("1.0.0"), 1));
    QCOMPARE(row(11), qMakePair(QStringLiteral("2.0.0"), 1));
    QCOMPARE(row(20), qMakePair(QStringLiteral("1.0.0"), 1));
    // The cached archive of a finished install is deleted.
    QVERIFY(!QFileInfo::exists(
        KOVTest::cachedFile(m_fixture->home.path() + "/cache", m_fixture->server.url("/p.7z"))));
}

void TestPackageController::updateOlderVersionAndUninstall()
{
    // settings is preserved and earth is backed up. Both archives ship their own settings and
    // earth, so the checks below tell the user's and X-Plane's copies from the package's.
    const QString settings = "Resources/plugins/U/settings.ini";
    const QString earth = "Resources/default data/earth.dat";
    const QStringList preserve { settings };
    const QStringList backup { earth };
    const QStringList remove { "Resources/plugins/U", earth };
    addPackage(30, "PLUGIN",
               { { "1.0.0", "u1.7z", "", {}, preserve, backup, remove },
                 { "2.0.0", "u2.7z", "", {}, preserve, backup, remove } });
    serveArchive("u1.7z",
                 { { settings, "shipped 1" }, { "Resources/plugins/U/u.xpl", "U 1" }, { earth, "U earth" } });
    serveArchive("u2.7z",
                 { { settings, "shipped 2" }, { "Resources/plugins/U/u.xpl", "U 2" }, { earth, "U earth" } });
    // X-Plane's own earth.dat exists before the install, so the backup has something to save.
    QVERIFY(KOVTest::writeFile(xp(earth), "X-Plane's earth"));
    loadCatalogue();
    const auto u = package(30);

    QString version = "1.0.0";
    m_fixture->controller->installPackage(u, version);
    QVERIFY(waitFor(30, Package::INSTALLED));
    // 2.0.0 is in the catalogue while 1.0.0 is installed.
    QVERIFY(u->hasUpdate());
    QCOMPARE(row(30), qMakePair(QStringLiteral("1.0.0"), 1));
    QVERIFY(KOVTest::writeFile(xp(settings), "user settings"));

    // No version given: the newest, 2.0.0.
    m_fixture->controller->installPackage(u);
    QVERIFY(waitFor(30, Package::INSTALLED));
    QCOMPARE(m_fixture->controller->installedVersion(u), QStringLiteral("2.0.0"));
    QVERIFY(!u->hasUpdate());
    QCOMPARE(KOVTest::readFile(xp("Resources/plugins/U/u.xpl")), QByteArray("U 2"));
    QCOMPARE(KOVTest::readFile(xp(settings)), QByteArray("user settings"));
    // The backup still holds X-Plane's copy after the update, not the earth the package brought.
    QCOMPARE(KOVTest::readFile(m_fixture->home.path() + "/backup/" + earth), QByteArray("X-Plane's earth"));
    QCOMPARE(row(30), qMakePair(QStringLiteral("2.0.0"), 1));

    // A downgrade through a named version; the preserved user settings must survive it too.
    version = "1.0.0";
    m_fixture->controller->installPackage(u, version);
    QVERIFY(waitFor(30, Package::INSTALLED));
    QCOMPARE(KOVTest::readFile(xp("Resources/plugins/U/u.xpl")), QByteArray("U 1"));
    QCOMPARE(KOVTest::readFile(xp(settings)), QByteArray("user settings"));
    QCOMPARE(row(30), qMakePair(QStringLiteral("1.0.0"), 1));

    m_fixture->controller->uninstallPackage(u);
    QTRY_VERIFY(!m_fixture->controller->isInstalling());
    QCOMPARE(u->state(), Package::AVAILABLE);
    QVERIFY(!QFileInfo::exists(xp("Resources/plugins/U")));
    // Uninstall puts X-Plane's earth back and deletes the backup copy, as the next check shows.
    QCOMPARE(KOVTest::readFile(xp(earth)), QByteArray("X-Plane's earth"));
    QVERIFY(!QFileInfo::exists(m_fixture->home.path() + "/backup/" + earth));
    // Uninstalled: no version is left on record.
    QCOMPARE(row(30), qMakePair(QString(), 0));
}

void TestPackageController::uninstallingLibraryTakesDependents()
{
    // A library that 40 needs in any version and 41 needs at 1.1.0 or later; 42 does not need it.
    // The version file lets the installed library be recognised.
    addPackage(1, "LIBRARY",
               { { "1.2.0", "lib.7z", "Custom Data", {}, {}, {}, { "Custom Data/lib/KOV_Library" } } });
    addPackage(40, "PLUGIN",
               { { "1.0.0", "q1.7z", "Resources/plugins/Q1", { "1" }, {}, {}, { "Resources/plugins/Q1" } } });
    addPackage(
        41, "PLUGIN",
        { { "1.0.0", "q2.7z", "Resources/plugins/Q2", { "1:1.1.0" }, {}, {}, { "Resources/plugins/Q2" } } });
    addPackage(42, "PLUGIN",
               { { "1.0.0", "q3.7z", "Resources/plugins/Q3", {}, {}, {}, { "Resources/plugins/Q3" } } });
    serveArchive("lib.7z", { { "lib/KOV_Library/KOV_version.txt", "KOV Library\n\n1.2.0\n" } });
    serveArchive("q1.7z", { { "q.xpl", "Q1" } });
    serveArchive("q2.7z", { { "q.xpl", "Q2" } });
    serveArchive("q3.7z", { { "q.xpl", "Q3" } });
    loadCatalogue();

    // An empty version means the newest. The library is pulled in as a dependency of 40 and 41 and
    // never installed by itself.
    for (int id : { 40, 41, 42 }) {
        QString version;
        m_fixture->controller->installPackage(package(id), version);
        QVERIFY(waitFor(id, Package::INSTALLED));
    }
    QCOMPARE(package(1)->state(), Package::INSTALLED);
    // Fetched once, for the first of its dependents; both downloads start together, so either request may
    // reach the server first.
    QCOMPARE(gets().count(QStringLiteral("GET /lib.7z")), 1);

    // Uninstalling the library takes its installed dependents 40 and 41 with it, each back to
    // AVAILABLE with status 0 on record. Package 42 stays installed.
    m_fixture->controller->uninstallPackage(package(1));
    QTRY_VERIFY(!m_fixture->controller->isInstalling());
    for (int id : { 1, 40, 41 }) {
        QCOMPARE(package(id)->state(), Package::AVAILABLE);
        QCOMPARE(row(id).second, 0);
    }
    QCOMPARE(package(42)->state(), Package::INSTALLED);
    QVERIFY(!QFileInfo::exists(xp("Resources/plugins/Q1")));
    QVERIFY(!QFileInfo::exists(xp("Resources/plugins/Q2")));
    QVERIFY(!QFileInfo::exists(xp("Custom Data/lib/KOV_Library")));
    // The folder it leaves empty goes too; X-Plane's own and those holding others' files stay.
    QVERIFY(!QFileInfo::exists(xp("Custom Data/lib")));
    QVERIFY(QFileInfo(xp("Custom Data")).isDir());
    QVERIFY(QFileInfo::exists(xp("Resources/plugins/Q3/q.xpl")));
}

// Chain 21 → 20 → 10. A's stored 300 KiB archive is cut after 100000 bytes, so A's download fails
// and both packages above it end with DEPENDENCY_ERROR.
void TestPackageController::failedDependencyDropsTheChain()
{
    addPackage(10, "PLUGIN", { { "1.0.0", "a.7z", "Resources/plugins/A", {}, {}, {}, {} } });
    addPackage(20, "PLUGIN", { { "1.0.0", "p.7z", "Resources/plugins/P", { "10" }, {}, {}, {} } });
    addPackage(21, "PLUGIN", { { "1.0.0", "x.7z", "Resources/plugins/X", { "20" }, {}, {}, {} } });
    serveArchive("a.7z", { { "big.bin", randomBytes(300 * 1024, 9) } }, true);
    serveArchive("p.7z", { { "p.xpl", "P" } });
    serveArchive("x.7z", { { "x.xpl", "X" } });
    HttpServer::Behaviour cut;
    cut.dropAfter = 100 * 1000;
    m_fixture->server.setBehaviour("/a.7z", cut);
    loadCatalogue();

    QString version;
    m_fixture->controller->installPackage(package(21), version);
    QVERIFY(waitFor(10, Package::DOWNLOAD_ERROR));
    QVERIFY(waitFor(20, Package::DEPENDENCY_ERROR));
    QVERIFY(waitFor(21, Package::DEPENDENCY_ERROR));
    // Holding for 200 ms shows the failed download is not retried on its own.
    QVERIFY(KOVTest::holdsFor([&] { return package(10)->state() == Package::DOWNLOAD_ERROR; }, 200));
    // A first download that failed leaves no version on record.
    QCOMPARE(row(10), qMakePair(QString(), 7));
    QCOMPARE(row(20).second, 8);
    QCOMPARE(row(21).second, 8);
    // The bytes already fetched stay for the next attempt.
    const qint64 partial
        = QFileInfo(KOVTest::cachedFile(m_fixture->home.path() + "/cache", m_fixture->server.url("/a.7z")))
              .size();
    QVERIFY(partial > 0 && partial < QFileInfo(m_fixture->home.path() + "/served/a.7z").size());
    QVERIFY(!QFileInfo::exists(xp("Resources/plugins/P")));
    QVERIFY(!QFileInfo::exists(xp("Resources/plugins/A")));
}

void TestPackageController::cutTransferResumes()
{
    // 400 KiB stored, cut after 150000 bytes, so the first attempt ends with part of the archive
    // in the cache.
    const QByteArray content = randomBytes(400 * 1024, 11);
    addPackage(10, "PLUGIN", { { "1.0.0", "a.7z", "Resources/plugins/A", {}, {}, {}, {} } });
    serveArchive("a.7z", { { "big.bin", content } }, true);
    HttpServer::Behaviour cut;
    cut.dropAfter = 150 * 1000;
    m_fixture->server.setBehaviour("/a.7z", cut);
    loadCatalogue();

    QString version;
    m_fixture->controller->installPackage(package(10), version);
    QVERIFY(waitFor(10, Package::DOWNLOAD_ERROR));
    const qint64 partial
        = QFileInfo(KOVTest::cachedFile(m_fixture->home.path() + "/cache", m_fixture->server.url("/a.7z")))
              .size();
    QVERIFY(partial > 0);

    // Clearing the cut and the log leaves only the second attempt's request to check.
    m_fixture->server.clearBehaviours();
    m_fixture->server.clearRequests();
    version.clear();
    m_fixture->controller->installPackage(package(10), version);
    QVERIFY(waitFor(10, Package::INSTALLED));
    // Exactly one ranged request, starting at the byte count already on disk.
    QCOMPARE(gets(), QStringList({ QStringLiteral("GET /a.7z bytes=%1-").arg(partial) }));
    // 7-Zip checks every file's CRC: the content is only right if the archive was.
    QCOMPARE(KOVTest::readFile(xp("Resources/plugins/A/big.bin")), content);
    QCOMPARE(row(10), qMakePair(QStringLiteral("1.0.0"), 1));
}

void TestPackageController::installUninstallInstallAgain()
{
    addPackage(10, "PLUGIN",
               { { "1.0.0", "a.7z", "Resources/plugins/A", {}, {}, {}, { "Resources/plugins/A" } } });
    serveArchive("a.7z", { { "a.xpl", "A" } });
    loadCatalogue();
    const auto a = package(10);
    QString version;
    m_fixture->controller->installPackage(a, version);
    QVERIFY(waitFor(10, Package::INSTALLED));
    m_fixture->controller->uninstallPackage(a);
    QTRY_VERIFY(!m_fixture->controller->isInstalling());
    QVERIFY(!QFileInfo::exists(xp("Resources/plugins/A")));
    QCOMPARE(row(10), qMakePair(QString(), 0));
    version.clear();
    m_fixture->controller->installPackage(a, version);
    QVERIFY(waitFor(10, Package::INSTALLED));
    QCOMPARE(KOVTest::readFile(xp("Resources/plugins/A/a.xpl")), QByteArray("A"));
    // One GET per install. The cached archive is deleted after the first install, so the second
    // downloads again.
    QCOMPARE(gets().size(), 2);
    QCOMPARE(row(10), qMakePair(QStringLiteral("1.0.0"), 1));

    // Asked for while the uninstallation still runs: it follows once that is done.
    m_fixture->controller->uninstallPackage(a);
    QCOMPARE(a->state(), Package::UNINSTALLING);
    version.clear();
    m_fixture->controller->installPackage(a, version);
    QVERIFY(waitFor(10, Package::INSTALLED));
    QCOMPARE(KOVTest::readFile(xp("Resources/plugins/A/a.xpl")), QByteArray("A"));
    QCOMPARE(row(10), qMakePair(QStringLiteral("1.0.0"), 1));
}

void TestPackageController::cycleEnds()
{
    // The three packages depend on each other in a ring: 50 → 51 → 52 → 50. Installing one must
    // stop once all three are in, instead of following the ring forever.
    addPackage(
        50, "PLUGIN",
        { { "1.0.0", "c1.7z", "Resources/plugins/C1", { "51" }, {}, {}, { "Resources/plugins/C1" } } });
    addPackage(
        51, "PLUGIN",
        { { "1.0.0", "c2.7z", "Resources/plugins/C2", { "52" }, {}, {}, { "Resources/plugins/C2" } } });
    addPackage(
        52, "PLUGIN",
        { { "1.0.0", "c3.7z", "Resources/plugins/C3", { "50" }, {}, {}, { "Resources/plugins/C3" } } });
    serveArchive("c1.7z", { { "c.xpl", "1" } });
    serveArchive("c2.7z", { { "c.xpl", "2" } });
    serveArchive("c3.7z", { { "c.xpl", "3" } });
    loadCatalogue();
    QString version;
    m_fixture->controller->installPackage(package(50), version);
    for (int id : { 50, 51, 52 })
        QVERIFY(waitFor(id, Package::INSTALLED));
    // Every package in the ring depends on another one in it, so uninstalling 51 takes all three.
    m_fixture->controller->uninstallPackage(package(51));
    QTRY_VERIFY(!m_fixture->controller->isInstalling());
    for (int id : { 50, 51, 52 })
        QCOMPARE(package(id)->state(), Package::AVAILABLE);
    QVERIFY(!QFileInfo::exists(xp("Resources/plugins/C1")));
}

void TestPackageController::emptyDependencyEntry()
{
    // A depends list holding one empty string. The query below resolves no dependency, yet the
    // install must fail with DEPENDENCY_ERROR and leave the X-Plane folder as it was.
    addPackage(60, "PLUGIN", { { "1.0.0", "e.7z", "Resources/plugins/E", { "" }, {}, {}, {} } });
    serveArchive("e.7z", { { "e.xpl", "E" } });
    loadCatalogue();
    QString version;
    QVERIFY(m_fixture->controller->dependencies(package(60), version).isEmpty());
    m_fixture->controller->installPackage(package(60), version);
    QVERIFY(waitFor(60, Package::DEPENDENCY_ERROR));
    QCOMPARE(row(60).second, 8);
    QVERIFY(!QFileInfo::exists(xp("Resources/plugins/E")));
}

void TestPackageController::dependencyQueries_data()
{
    // Rows set package 4's newest version, which is checked against 5's requirement "4:2.0". 4
    // also lists a 1.0 version below it.
    QTest::addColumn<QString>("latestOfFour");
    QTest::addColumn<QStringList>("resolved");
    QTest::newRow("new enough") << "2.0" << QStringList { "4" };
    QTest::newRow("newer") << "2.1.3" << QStringList { "4" };
    QTest::newRow("too old") << "1.9" << QStringList();
}

void TestPackageController::dependencyQueries()
{
    QFETCH(QString, latestOfFour);
    QFETCH(QStringList, resolved);
    addPackage(4, "LIBRARY",
               { { latestOfFour, "4.7z", "Custom Data/Four", {}, {}, {}, {} },
                 { "1.0", "4-old.7z", "x", {}, {}, {}, {} } });
    // 5 also needs id 9, which the catalogue lacks; the expected result holds only 4.
    addPackage(5, "PLUGIN", { { "1.0", "5.7z", "y", { "4:2.0", "9" }, {}, {}, {} } });
    addPackage(6, "PLUGIN", { { "3.0", "6.7z", "z", { "4" }, {}, {}, {} } });
    addPackage(7, "PLUGIN", { { "1.0", "7.7z", "w", { "4:1.5" }, {}, {}, {} } });
    loadCatalogue();

    QStringList ids;
    for (const auto &p : m_fixture->controller->dependencies(package(5)))
        ids << QString::number(p->id());
    QCOMPARE(ids, resolved);

    // Marks 6 and 7 installed and saves their first version without any download, so dependents
    // sees installed packages.
    for (int id : { 6, 7 }) {
        package(id)->setState(Package::INSTALLED);
        m_fixture->controller->saveState(package(id), package(id)->versions().first()->version);
    }
    // The expectations show what dependents returns. An empty version lists every installed
    // dependent (6 and 7). "1.0" lists only 7, whose least version 1.5 it misses. "1.5" meets both
    // requirements, so the list is empty.
    auto names = [this](const QString &version) {
        QStringList ids;
        for (const auto &p : m_fixture->controller->dependents(package(4), version))
            ids << QString::number(p->id());
        return ids;
    };
    QCOMPARE(names(QString()), QStringList({ "6", "7" }));
    QCOMPARE(names("1.0"), QStringList({ "7" }));
    QCOMPARE(names("1.5"), QStringList());
    QVERIFY(m_fixture->controller->activeDownload(package(5)).isNull());
    QCOMPARE(m_fixture->controller->categories(), QVector<QString>({ "PLUGIN", "LIBRARY" }));
}

void TestPackageController::reloadDuringDownloadInstallsOnce()
{
    addPackage(10, "PLUGIN", { { "1.0.0", "a.7z", "Resources/plugins/A", {}, {}, {}, {} } });
    // 512 KiB trickled 16 KiB every 10 ms takes at least 32 intervals, about 320 ms, so the reload
    // below lands during the download.
    serveArchive("a.7z", { { "big.bin", randomBytes(512 * 1024, 3) } }, true);
    HttpServer::Behaviour slow;
    slow.trickleBytes = 16 * 1024;
    slow.trickleIntervalMs = 10;
    m_fixture->server.setBehaviour("/a.7z", slow);
    loadCatalogue();
    const auto first = package(10);
    QString version;
    m_fixture->controller->installPackage(first, version);
    QVERIFY(waitFor(10, Package::DOWNLOADING));
    QVERIFY(!m_fixture->controller->activeDownload(first).isNull());

    // A reload in the middle: the list now shows a new object for the same package.
    loadCatalogue();
    const auto second = package(10);
    QVERIFY(second != first);
    QCOMPARE(second->state(), Package::AVAILABLE);
    version.clear();
    // Installing through the new object must join the running installation instead of starting
    // another: one GET, and both objects reach INSTALLED.
    m_fixture->controller->installPackage(second, version);
    QVERIFY(waitFor(10, Package::INSTALLED));
    QCOMPARE(first->state(), Package::INSTALLED);
    QVERIFY(KOVTest::holdsFor([&] { return gets().size() == 1; }, 200));
    QCOMPARE(m_installedOrder.count("10"), 2); // once for each object, from one installation
    QCOMPARE(row(10), qMakePair(QStringLiteral("1.0.0"), 1));
}

void TestPackageController::backupsOfBusyPackagesAreShared_data()
{
    // The other package, 61, is put into each state by hand. Only the busy states, which may still
    // bring 2.0.0 with its backup of earth, must count earth as shared.
    QTest::addColumn<int>("otherState");
    QTest::addColumn<bool>("shared");
    // Installed in 1.0.0, which backs up nothing.
    QTest::newRow("installed") << int(Package::INSTALLED) << false;
    QTest::newRow("downloading") << int(Package::DOWNLOADING) << true;
    QTest::newRow("installing") << int(Package::INSTALLING) << true;
    QTest::newRow("preparing") << int(Package::PREPARING) << true;
    QTest::newRow("available") << int(Package::AVAILABLE) << false;
    QTest::newRow("failed download") << int(Package::DOWNLOAD_ERROR) << false;
}

void TestPackageController::backupsOfBusyPackagesAreShared()
{
    QFETCH(int, otherState);
    QFETCH(bool, shared);
    const QString earth = "Resources/default data/earth.dat";
    addPackage(60, "PLUGIN", { { "1.0.0", "s1.7z", "Resources/plugins/S1", {}, {}, { earth }, {} } });
    // Only its newer version backs the file up: a package on its way may bring any of its versions.
    addPackage(61, "PLUGIN",
               { { "2.0.0", "s2.7z", "Resources/plugins/S2", {}, {}, { earth }, {} },
                 { "1.0.0", "s2-1.7z", "Resources/plugins/S2", {}, {}, {}, {} } });
    loadCatalogue();
    // 1.0.0 is on record for 61, and that version backs up nothing, so only the state decides the
    // result.
    m_fixture->controller->saveState(package(61), "1.0.0");
    package(61)->setState(Package::State(otherState));
    // Asks which of 60's backups another package may also hold, without installing anything.
    const QSet<QString> sharedBackups = m_fixture->controller->fileContext(package(60)).sharedBackups;
    QCOMPARE(sharedBackups.contains(earth), shared);
}

void TestPackageController::flushesComeFirst_data()
{
    QTest::addColumn<bool>("uninstall");
    QTest::newRow("an update") << false;
    QTest::newRow("an uninstallation") << true;
}

void TestPackageController::flushesComeFirst()
{
    QFETCH(bool, uninstall);
    const QString settings = "Resources/plugins/F/settings.ini";
    const QString earth = "Resources/default data/earth.dat";
    const QStringList remove { "Resources/plugins/F", earth };
    // Version 1.0 is installed first; the update goes to 2.0, the first entry listed. Both
    // versions preserve settings and back up earth.
    addPackage(41, "PLUGIN",
               { { "2.0", "f2.7z", "", {}, { settings }, { earth }, remove },
                 { "1.0", "f1.7z", "", {}, { settings }, { earth }, remove } });
    serveArchive("f1.7z",
                 { { settings, "shipped 1" }, { "Resources/plugins/F/f.xpl", "F 1" }, { earth, "F earth" } });
    serveArchive("f2.7z",
                 { { settings, "shipped 2" }, { "Resources/plugins/F/f.xpl", "F 2" }, { earth, "F earth" } });
    QVERIFY(KOVTest::writeFile(xp(earth), "X-Plane's earth"));
    loadCatalogue();
    const auto f = package(41);
    QString version = "1.0";
    m_fixture->controller->installPackage(f, version);
    QVERIFY(waitFor(41, Package::INSTALLED));
    // A user edit, so an update has something to copy aside.
    QVERIFY(KOVTest::writeFile(xp(settings), "the user's"));

    // Every step, flush and journal record of the change, in the order they happen on the task's thread.
    QStringList events;
    // The hooks are called from the installation task's thread, so each append to events is
    // guarded.
    QMutex lock;
    KOV::Managers::FileTransaction::setStepHook([&](int step) {
        const QMutexLocker locker(&lock);
        events << QStringLiteral("step %1").arg(step);
    });
    // Returning true reports each flush as confirmed by the disk; paths are cleaned so the checks
    // below match whatever separators the code used.
    KOV::Managers::FileTransaction::setFlushHook([&](const QStringList &flushed) {
        const QMutexLocker locker(&lock);
        QStringList cleaned;
        for (const QString &path : flushed)
            cleaned << QDir::cleanPath(path);
        events << "flush " + cleaned.join('|');
        return true;
    });
    KOV::Controllers::InstallJournal::setStepHook([&](const QString &step) {
        const QMutexLocker locker(&lock);
        events << "journal " + step;
    });
    if (uninstall) {
        m_fixture->controller->uninstallPackage(f);
        QTRY_VERIFY(!m_fixture->controller->isInstalling());
        QCOMPARE(f->state(), Package::AVAILABLE);
    } else {
        version.clear();
        m_fixture->controller->installPackage(f, version);
        QVERIFY(waitFor(41, Package::INSTALLED));
    }
    // The hooks capture events and lock by reference, and those die when this function returns, so
    // they are cleared before it does.
    KOV::Managers::FileTransaction::setStepHook({});
    KOV::Managers::FileTransaction::setFlushHook({});
    KOV::Controllers::InstallJournal::setStepHook({});

    const QStringList steps = events.filter(QRegularExpression("^step "));
    const QStringList flushes = events.filter(QRegularExpression("^flush "));
    QVERIFY(!steps.isEmpty());
    // Exactly two flushes for either change.
    QCOMPARE(flushes.size(), 2);
    // The saved copies (an update saves the user's file) and the log, before the first step.
    QVERIFY(events.indexOf(flushes.first()) < events.indexOf(steps.first()));
    QVERIFY(flushes.first().contains(".log"));
    if (!uninstall)
        QVERIFY2(flushes.first().contains(QDir::cleanPath(m_fixture->home.path() + "/preserve/" + settings)),
                 qPrintable(flushes.first()));
    // The folders renamed into and out of, after the last step and before the change is final.
    const int final = events.indexOf("journal cleaning");
    QVERIFY(final > 0);
    // The last flush comes after the last file step and before the journal's "cleaning" record. It
    // names the parent folders of the renamed paths.
    QVERIFY(events.indexOf(steps.last()) < events.indexOf(flushes.last()));
    QVERIFY(events.indexOf(flushes.last()) < final);
    QVERIFY2(flushes.last().contains(QDir::cleanPath(xp("Resources/plugins"))), qPrintable(flushes.last()));
    QVERIFY2(flushes.last().contains(QDir::cleanPath(xp("Resources/default data"))),
             qPrintable(flushes.last()));
}

void TestPackageController::goneXPlaneFolderIsNotRecreated_data()
{
    QTest::addColumn<bool>("uninstall");
    QTest::newRow("an update") << false;
    QTest::newRow("an uninstallation") << true;
}

void TestPackageController::goneXPlaneFolderIsNotRecreated()
{
    QFETCH(bool, uninstall);
    const QStringList remove { "Resources/plugins/G" };
    // 2.0 is listed first and is the newest; 1.0 is installed below.
    addPackage(40, "PLUGIN",
               { { "2.0", "g2.7z", "", {}, {}, {}, remove }, { "1.0", "g1.7z", "", {}, {}, {}, remove } });
    serveArchive("g1.7z", { { "Resources/plugins/G/g.xpl", "G 1" } });
    serveArchive("g2.7z", { { "Resources/plugins/G/g.xpl", "G 2" } });
    loadCatalogue();
    const auto g = package(40);
    QString version = "1.0";
    m_fixture->controller->installPackage(g, version);
    QVERIFY(waitFor(40, Package::INSTALLED));

    // The folder is renamed away, as when a disk is not mounted.
    QVERIFY(QDir().rename(xp(), m_fixture->home.path() + "/X-Plane moved"));
    if (uninstall) {
        // An uninstall that cannot run is reported through uninstallFailed, exactly once, and the
        // package stays installed.
        QSignalSpy failed(m_fixture->controller.data(), &PackageController::uninstallFailed);
        m_fixture->controller->uninstallPackage(g);
        QTRY_VERIFY(!m_fixture->controller->isInstalling());
        QCOMPARE(failed.count(), 1);
        QCOMPARE(g->state(), Package::INSTALLED);
    } else {
        version.clear();
        m_fixture->controller->installPackage(g, version);
        QVERIFY(waitFor(40, Package::INSTALL_ERROR));
    }
    // The message names the version the change concerns: installed 1.0 for the uninstall, 2.0 for
    // the update.
    QCOMPARE(g->failureReason(),
             QStringLiteral("Version %1: The X-Plane folder %2 is gone.")
                 .arg(uninstall ? "1.0" : "2.0", QDir::toNativeSeparators(QDir::cleanPath(xp()))));
    // Nothing was made where it was, and the records still say what is installed in it.
    QVERIFY(!QFileInfo::exists(xp()));
    QCOMPARE(row(40), qMakePair(QStringLiteral("1.0"), 1));
    QCOMPARE(KOVTest::readFile(m_fixture->home.path() + "/X-Plane moved/Resources/plugins/G/g.xpl"),
             QByteArray("G 1"));
}

void TestPackageController::checksumMismatchTouchesNothing()
{
    addPackage(70, "PLUGIN",
               { { "1.0.0", "h.7z", "Resources/plugins/H", {}, {}, {}, { "Resources/plugins/H" } } });
    serveArchive("h.7z", { { "h.xpl", "H" } });
    // The catalogue describes another archive than the server has.
    QJsonObject entry = m_catalogue.last().toObject();
    QJsonArray versions = entry.value("versions").toArray();
    QJsonObject version = versions.first().toObject();
    version.insert("sha256", QString(64, QLatin1Char('0')));
    versions.replace(0, version);
    entry.insert("versions", versions);
    m_catalogue.replace(m_catalogue.size() - 1, entry);
    loadCatalogue();

    QString wanted;
    m_fixture->controller->installPackage(package(70), wanted);
    QVERIFY(waitFor(70, Package::DOWNLOAD_ERROR));
    QCOMPARE(package(70)->failureReason(), QStringLiteral("Version 1.0.0: Checksum mismatch."));
    // Fetched once more from zero, then given up; the X-Plane folder never saw it.
    QCOMPARE(gets().count(QStringLiteral("GET /h.7z")), 2);
    QVERIFY(!QFileInfo::exists(xp("Resources/plugins/H")));
}

void TestPackageController::manifestRecordsInstalledFiles()
{
    // The remove list forgets one file on purpose.
    addPackage(80, "PLUGIN",
               { { "2.0.0", "m2.7z", "Resources/plugins/M", {}, {}, {}, { "Resources/plugins/M/m.xpl" } },
                 { "1.0.0", "m1.7z", "Resources/plugins/M", {}, {}, {}, { "Resources/plugins/M/m.xpl" } } });
    serveArchive("m1.7z", { { "m.xpl", "A" }, { "sub/readme.txt", "hello manifest" } });
    serveArchive("m2.7z", { { "m.xpl", "A" } });
    loadCatalogue();
    QString version = "1.0.0";
    m_fixture->controller->installPackage(package(80), version);
    QVERIFY(waitFor(80, Package::INSTALLED));
    auto files = m_fixture->controller->manifest(package(80));
    // Entries are in path order, with paths relative to the X-Plane folder, so extract's prefix is
    // included.
    QCOMPARE(files.size(), 2);
    // Path, size and the CRC32 the archive listing gave (zlib.crc32 of the contents).
    QCOMPARE(files.at(0).path, QStringLiteral("Resources/plugins/M/m.xpl"));
    QCOMPARE(files.at(0).size, qint64(1));
    QCOMPARE(files.at(0).crc, 0xd3d99e8bu);
    QCOMPARE(files.at(1).path, QStringLiteral("Resources/plugins/M/sub/readme.txt"));
    QCOMPARE(files.at(1).crc, 0x6bb0ce94u);

    // Replaced on update.
    version.clear();
    m_fixture->controller->installPackage(package(80), version);
    QVERIFY(waitFor(80, Package::INSTALLED));
    // An update replaces the manifest: 2.0.0 brings only m.xpl.
    QCOMPARE(m_fixture->controller->manifest(package(80)).size(), 1);

    m_fixture->controller->uninstallPackage(package(80));
    QTRY_VERIFY(!m_fixture->controller->isInstalling());
    QCOMPARE(package(80)->state(), Package::AVAILABLE);
    QVERIFY(m_fixture->controller->manifest(package(80)).isEmpty());

    // What the remove list misses is reported after the uninstallation.
    QVERIFY(QDir(xp("Resources/plugins/M")).removeRecursively());
    version = "1.0.0";
    m_fixture->controller->installPackage(package(80), version);
    QVERIFY(waitFor(80, Package::INSTALLED));
    KOVTest::LogCapture log;
    m_fixture->controller->uninstallPackage(package(80));
    QTRY_VERIFY(!m_fixture->controller->isInstalling());
    // The remove list names only m.xpl, so readme.txt survives the uninstall and is logged. m.xpl
    // is removed and not logged.
    QVERIFY(log.contains(
        "Still in the X-Plane folder after uninstalling :  \"Resources/plugins/M/sub/readme.txt\""));
    QVERIFY(!log.contains("Still in the X-Plane folder after uninstalling :  \"Resources/plugins/M/m.xpl\""));
}

void TestPackageController::verifyFindsChanges_data()
{
    // Each row names a change made after install and the lists verify must return. "flip" keeps
    // the 11-byte size of "plugin code" and changes one byte, so only the CRC can catch it.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QStringList>("preservedChanged");
    const QString plugin = "Resources/plugins/V/v.xpl";
    const QString settings = "Resources/plugins/V/prefs/settings.ini";
    QTest::newRow("untouched") << "" << QStringList() << QStringList() << QStringList();
    QTest::newRow("same size, other bytes")
        << "flip" << QStringList() << QStringList { plugin } << QStringList();
    QTest::newRow("other size") << "grow" << QStringList() << QStringList { plugin } << QStringList();
    QTest::newRow("deleted") << "delete" << QStringList { plugin } << QStringList() << QStringList();
    QTest::newRow("preserved file edited")
        << "edit" << QStringList() << QStringList() << QStringList { settings };
}

void TestPackageController::verifyFindsChanges()
{
    QFETCH(QString, change);
    QFETCH(QStringList, missing);
    QFETCH(QStringList, changed);
    QFETCH(QStringList, preservedChanged);
    addPackage(81, "PLUGIN",
               { { "1.0.0",
                   "v.7z",
                   "Resources/plugins/V",
                   {},
                   { "Resources/plugins/V/prefs" },
                   {},
                   { "Resources/plugins/V" } } });
    serveArchive("v.7z", { { "v.xpl", "plugin code" }, { "prefs/settings.ini", "shipped" } });
    loadCatalogue();
    QString version;
    m_fixture->controller->installPackage(package(81), version);
    QVERIFY(waitFor(81, Package::INSTALLED));
    const QString plugin = xp("Resources/plugins/V/v.xpl");
    if (change == "flip")
        QVERIFY(KOVTest::writeFile(plugin, "plugin cod3"));
    else if (change == "grow")
        QVERIFY(KOVTest::writeFile(plugin, "plugin code, patched"));
    else if (change == "delete")
        QVERIFY(QFile::remove(plugin));
    else if (change == "edit")
        QVERIFY(KOVTest::writeFile(xp("Resources/plugins/V/prefs/settings.ini"), "the user's"));

    QVector<int> progress;
    // Verify is called directly with the X-Plane folder, the recorded manifest, the preserved
    // prefix and a progress callback. It does not go through the controller.
    const KOV::Controllers::VerifyResult result = KOV::Controllers::ManifestVerifier::verify(
        xp(), m_fixture->controller->manifest(package(81)), { "Resources/plugins/V/prefs" },
        [&progress](int done, int) { progress << done; });
    QCOMPARE(result.missing, missing);
    QCOMPARE(result.changed, changed);
    QCOMPARE(result.changedPreserved, preservedChanged);
    // Changes to preserved files do not make the install count as broken.
    QCOMPARE(result.isIntact(), missing.isEmpty() && changed.isEmpty());
    // One progress call per manifest entry; the install recorded two files.
    QCOMPARE(progress, QVector<int>({ 1, 2 }));
}

void TestPackageController::filesOfAnotherPackageNeedConsent()
{
    const QString shared = "Resources/plugins/Shared/shared.dat";
    // 90 installs shared.dat; 91's archive brings its own shared.dat into the same folder.
    addPackage(90, "PLUGIN", { { "1.0.0", "a90.7z", "Resources/plugins/Shared", {}, {}, {}, { shared } } });
    addPackage(91, "PLUGIN",
               { { "1.0.0",
                   "b91.7z",
                   "Resources/plugins/Shared",
                   {},
                   {},
                   {},
                   { "Resources/plugins/Shared/b.txt" } } });
    serveArchive("a90.7z", { { "shared.dat", "A" } });
    serveArchive("b91.7z", { { "shared.dat", "B" }, { "b.txt", "b" } });
    loadCatalogue();
    QString version;
    m_fixture->controller->installPackage(package(90), version);
    QVERIFY(waitFor(90, Package::INSTALLED));

    QSignalSpy conflicts(m_fixture->controller.data(), &PackageController::conflictsFound);
    version.clear();
    m_fixture->controller->installPackage(package(91), version);
    QVERIFY(conflicts.wait(30000));
    // Argument 1 of conflictsFound is the owning package's name, and argument 2 the paths it would
    // overwrite.
    QCOMPARE(conflicts.first().at(1).toString(), QStringLiteral("Package 90"));
    QCOMPARE(conflicts.first().at(2).toStringList(), QStringList { shared });
    // Nothing changed while the question is open, and No leaves it so.
    QCOMPARE(package(91)->state(), Package::AVAILABLE);
    QCOMPARE(KOVTest::readFile(xp(shared)), QByteArray("A"));
    QVERIFY(!QFileInfo::exists(xp("Resources/plugins/Shared/b.txt")));
    // Answering no leaves 91 available, on record too, and keeps the downloaded archive in the
    // cache.
    m_fixture->controller->resolveConflicts(package(91), false);
    QCOMPARE(package(91)->state(), Package::AVAILABLE);
    QCOMPARE(row(91).second, int(Package::AVAILABLE));
    QVERIFY(QFileInfo::exists(
        KOVTest::cachedFile(m_fixture->home.path() + "/cache", m_fixture->server.url("/b91.7z"))));

    // Asked again at the next try, from the kept archive; Yes overwrites.
    version.clear();
    m_fixture->controller->installPackage(package(91), version);
    QVERIFY(conflicts.wait(30000));
    // The second try reuses the cached archive, so still only one GET, and asks again. Answering
    // yes overwrites 90's file.
    QCOMPARE(gets().count(QStringLiteral("GET /b91.7z")), 1);
    m_fixture->controller->resolveConflicts(package(91), true);
    QVERIFY(waitFor(91, Package::INSTALLED));
    QCOMPARE(KOVTest::readFile(xp(shared)), QByteArray("B"));
    QCOMPARE(KOVTest::readFile(xp("Resources/plugins/Shared/b.txt")), QByteArray("b"));
}

void TestPackageController::changeRecords(const QString &statement) const
{
    {
        // A separate named connection, scoped so it is closed before removeDatabase drops it. It
        // stands in for another program writing the database.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "change");
        db.setDatabaseName(m_fixture->home.dataPath() + "/packages.db");
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(statement));
    }
    QSqlDatabase::removeDatabase("change");
}

void TestPackageController::lay(const QString &root, const QStringList &files)
{
    for (const QString &file : files)
        QVERIFY(KOVTest::writeFile(root + file.section('=', 0, 0), file.section('=', 1).toUtf8()));
}

void TestPackageController::changesTakeOnlyTheirOwn_data()
{
    // A package unpacked into `extract` whose remove list is its folder. `before` lies in the X-Plane folder
    // first; version 1.0 is installed, the user then writes `user`; then `change` happens: "none", "update"
    // (to 2.0, whose archive is `second`) or "uninstall". Paths below the X-Plane folder; archives' paths
    // below `extract`.
    QTest::addColumn<QString>("extract");
    // Entries in after that end with '/' are checked as existing folders, not as file contents.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("user");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<QStringList>("after"); // "path=content" as it must be
    QTest::addColumn<QStringList>("gone");
    QTest::addColumn<QStringList>("kept"); // "path=content" of the user's changed files, copied aside
    const QString tweaks = "Resources/plugins/CockpitTweaks";
    QTest::newRow("a first install keeps the user's airport")
        << "Custom Scenery/UserAirport"
        << QStringList { "Custom Scenery/UserAirport/Earth nav data/apt.dat=mine" }
        << QStringList { "readme.txt=readme" } << QStringList() << "none" << QStringList()
        << QStringList { "Custom Scenery/UserAirport/Earth nav data/apt.dat=mine",
                         "Custom Scenery/UserAirport/readme.txt=readme" }
        << QStringList() << QStringList();
    QTest::newRow("a first install keeps X-Plane's aircraft")
        << "Aircraft/Laminar Research/Cessna 172 SP"
        << QStringList { "Aircraft/Laminar Research/Cessna 172 SP/Cessna_172SP.acf=Laminar's" }
        << QStringList { "livery.txt=livery" } << QStringList() << "none" << QStringList()
        << QStringList { "Aircraft/Laminar Research/Cessna 172 SP/Cessna_172SP.acf=Laminar's" }
        << QStringList() << QStringList();
    QTest::newRow("an update keeps the user's notes")
        << tweaks << QStringList() << QStringList { "tweaks.xpl=1" }
        << QStringList { tweaks + "/mynotes.txt=notes" } << "update" << QStringList { "tweaks.xpl=2" }
        << QStringList { tweaks + "/mynotes.txt=notes", tweaks + "/tweaks.xpl=2" } << QStringList()
        << QStringList();
    QTest::newRow("an update drops what the new version does not bring")
        << tweaks << QStringList() << QStringList { "tweaks.xpl=1", "old/old.txt=old" } << QStringList()
        << "update" << QStringList { "tweaks.xpl=2" } << QStringList { tweaks + "/tweaks.xpl=2" }
        << QStringList { tweaks + "/old" } << QStringList();
    QTest::newRow("an update keeps a copy of what the user changed")
        << tweaks << QStringList() << QStringList { "tweaks.ini=shipped 1" }
        << QStringList { tweaks + "/tweaks.ini=my settings" } << "update"
        << QStringList { "tweaks.ini=shipped 2" } << QStringList { tweaks + "/tweaks.ini=shipped 2" }
        << QStringList() << QStringList { tweaks + "/tweaks.ini=my settings" };
    QTest::newRow("an uninstall keeps the user's notes")
        << tweaks << QStringList() << QStringList { "tweaks.xpl=1", "data/a.dat=a" }
        << QStringList { tweaks + "/mynotes.txt=notes" } << "uninstall" << QStringList()
        << QStringList { tweaks + "/mynotes.txt=notes" }
        << QStringList { tweaks + "/tweaks.xpl", tweaks + "/data" } << QStringList();
    QTest::newRow("an uninstall takes the folders it emptied")
        << tweaks << QStringList() << QStringList { "a/b/c.txt=c" } << QStringList() << "uninstall"
        << QStringList() << QStringList { "Resources/plugins/" } << QStringList { tweaks } << QStringList();
}

void TestPackageController::changesTakeOnlyTheirOwn()
{
    QFETCH(QString, extract);
    QFETCH(QStringList, before);
    QFETCH(QStringList, first);
    QFETCH(QStringList, user);
    QFETCH(QString, change);
    QFETCH(QStringList, second);
    QFETCH(QStringList, after);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, kept);
    // Turns "path=content" entries into the map serveArchive takes.
    const auto archive = [](const QStringList &files) {
        QMap<QString, QByteArray> content;
        for (const QString &file : files)
            content.insert(file.section('=', 0, 0), file.section('=', 1).toUtf8());
        return content;
    };
    addPackage(70, "PLUGIN",
               { { "2.0", "second.7z", extract, {}, {}, {}, { extract } },
                 { "1.0", "first.7z", extract, {}, {}, {}, { extract } } });
    serveArchive("first.7z", archive(first));
    // A row with no second archive serves the first one again as 2.0, so "none" and "uninstall"
    // rows still have a valid second version.
    serveArchive("second.7z", archive(second.isEmpty() ? first : second));
    lay(xp(), before);
    loadCatalogue();
    // Set up before any change, so the single changedFilesKept a row may expect is not missed.
    QSignalSpy keptSignal(m_fixture->controller.data(), &PackageController::changedFilesKept);

    QString version = "1.0";
    m_fixture->controller->installPackage(package(70), version);
    QVERIFY(waitFor(70, Package::INSTALLED));
    lay(xp(), user);
    if (change == "update") {
        version = "2.0";
        m_fixture->controller->installPackage(package(70), version);
        QVERIFY(waitFor(70, Package::INSTALLED));
    } else if (change == "uninstall") {
        m_fixture->controller->uninstallPackage(package(70));
        QVERIFY(waitFor(70, Package::AVAILABLE));
    }

    for (const QString &file : after) {
        const QString path = xp(file.section('=', 0, 0));
        QVERIFY2(file.endsWith('/') ? QFileInfo(path).isDir()
                                    : KOVTest::readFile(path) == file.section('=', 1).toUtf8(),
                 qPrintable(file));
    }
    for (const QString &path : gone)
        QVERIFY2(!QFileInfo::exists(xp(path)), qPrintable(path));
    // At most one kept-files report. Its argument 1 is a folder below home/preserve/, and the kept
    // paths are read below it.
    QCOMPARE(keptSignal.count(), kept.isEmpty() ? 0 : 1);
    for (const QString &file : kept) {
        const QString folder = keptSignal.first().at(1).toString();
        QVERIFY(folder.startsWith(m_fixture->home.path() + "/preserve/"));
        QCOMPARE(KOVTest::readFile(folder + file.section('=', 0, 0)), file.section('=', 1).toUtf8());
    }
}

void TestPackageController::unrecordedChangeStops_data()
{
    QTest::addColumn<bool>("uninstall");
    // A fault of "log" blocks the transaction log; "flush N" makes the Nth flush fail.
    QTest::addColumn<QString>(
        "fault"); // "log": a folder where the transaction log goes; "flush N": the Nth flush fails
    QTest::addColumn<QString>("reason");
    QTest::newRow("update, no transaction log") << false << "log"
                                                << "Cannot write to";
    QTest::newRow("update, saved copies not on the disk") << false << "flush 1"
                                                          << "The disk did not confirm";
    QTest::newRow("update, renames not on the disk") << false << "flush 2"
                                                     << "The disk did not confirm";
    QTest::newRow("uninstall, no transaction log") << true << "log"
                                                   << "Cannot write to";
    QTest::newRow("uninstall, renames not on the disk") << true << "flush 2"
                                                        << "The disk did not confirm";
}

void TestPackageController::unrecordedChangeStops()
{
    QFETCH(bool, uninstall);
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    const QString settings = "Resources/plugins/S/settings.ini";
    const QStringList remove { "Resources/plugins/S" };
    addPackage(43, "PLUGIN",
               { { "2.0", "s2.7z", "", {}, { settings }, {}, remove },
                 { "1.0", "s1.7z", "", {}, { settings }, {}, remove } });
    serveArchive("s1.7z", { { settings, "shipped 1" }, { "Resources/plugins/S/s.xpl", "S 1" } });
    serveArchive("s2.7z", { { settings, "shipped 2" }, { "Resources/plugins/S/s.xpl", "S 2" } });
    loadCatalogue();
    const auto s = package(43);
    QString version = "1.0";
    m_fixture->controller->installPackage(s, version);
    QVERIFY(waitFor(43, Package::INSTALLED));
    QVERIFY(KOVTest::writeFile(xp(settings), "the user's"));

    if (fault == "log") {
        // Folders take the names transaction-1.log to transaction-9.log in the data folder, so no
        // log file can be created under any of them.
        for (int row = 1; row < 10; ++row)
            QVERIFY(
                QDir().mkpath(m_fixture->home.dataPath() + QStringLiteral("/transaction-%1.log").arg(row)));
    }
    int flushes = 0;
    // Counts every flush and fails only the one whose number matches. For "flush 2", call 1 gives
    // "flush 1" and passes, and call 2 fails. "log" never matches, so every flush passes.
    KOV::Managers::FileTransaction::setFlushHook([&flushes, fault](const QStringList &) {
        return fault != QStringLiteral("flush %1").arg(++flushes);
    });
    if (uninstall) {
        m_fixture->controller->uninstallPackage(s);
    } else {
        version.clear();
        m_fixture->controller->installPackage(s, version);
    }
    // Waits for the reason first, with a 30 s limit, then for the controller to go idle.
    QTRY_VERIFY_WITH_TIMEOUT(!s->failureReason().isEmpty(), 30000);
    QTRY_VERIFY(!m_fixture->controller->isInstalling());
    KOV::Managers::FileTransaction::setFlushHook({});

    QVERIFY2(s->failureReason().contains(reason), qPrintable(s->failureReason()));
    // The version on disk, the user's edit with it, and nothing of the change left beside them.
    QCOMPARE(KOVTest::readFile(xp("Resources/plugins/S/s.xpl")), QByteArray("S 1"));
    QCOMPARE(KOVTest::readFile(xp(settings)), QByteArray("the user's"));
    // Only the two files of 1.0 remain: nothing the change staged beside them, and no saved copies
    // in home/preserve.
    QCOMPARE(
        QDir(xp("Resources/plugins/S")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({ "s.xpl", "settings.ini" }));
    QVERIFY(!QDirIterator(m_fixture->home.path() + "/preserve", QDir::Files, QDirIterator::Subdirectories)
                 .hasNext());
    QCOMPARE(row(43), qMakePair(QStringLiteral("1.0"), int(Package::INSTALLED)));
}

void TestPackageController::duplicateIdsAreRefused_data()
{
    QTest::addColumn<bool>("acceptedBefore"); // a good catalogue was fetched before this one
    QTest::newRow("nothing accepted before: the error is shown") << false;
    QTest::newRow("the last accepted list stays, with the reason") << true;
}

void TestPackageController::duplicateIdsAreRefused()
{
    QFETCH(bool, acceptedBefore);
    // Only this test fetches the catalogue over HTTP, so the controller's load-failure paths are
    // reached.
    m_fixture->controller->setCatalogueUrl(m_fixture->server.url("/packages.json"));
    QSignalSpy error(m_fixture->controller.data(), &PackageController::error);
    QSignalSpy list(m_fixture->controller.data(), &PackageController::list);
    QSignalSpy notice(m_fixture->controller.data(), &PackageController::notice);
    addPackage(44, "PLUGIN",
               { { "1.0", "d1.7z", "Resources/plugins/D1", {}, {}, {}, { "Resources/plugins/D1" } } });
    // A catalogue without duplicates is accepted first, so there is a last good list to fall back
    // to.
    if (acceptedBefore) {
        QVERIFY(KOVTest::writeFile(m_fixture->home.path() + "/served/packages.json",
                                   QJsonDocument(m_catalogue).toJson()));
        m_fixture->controller->loadCatalogue();
        QVERIFY(list.wait());
        list.clear();
    }
    // A second entry with the same id, pointing at another folder.
    addPackage(44, "PLUGIN",
               { { "1.0", "d2.7z", "Resources/plugins/D2", {}, {}, {}, { "Resources/plugins/D2" } } });
    QVERIFY(KOVTest::writeFile(m_fixture->home.path() + "/served/packages.json",
                               QJsonDocument(m_catalogue).toJson()));
    m_fixture->controller->loadCatalogue();
    const QString told = QStringLiteral("The catalogue names the package id 44 twice.");
    // With no earlier list, the duplicate is reported as an error and no list is emitted.
    if (!acceptedBefore) {
        QTRY_COMPARE(error.count(), 1);
        QCOMPARE(error.first().first().toString(), told);
        QCOMPARE(list.count(), 0);
        return;
    }
    // With an earlier list, that list is emitted again, the reason comes as a notice, and the one
    // package still unpacks to D1.
    QVERIFY(list.wait());
    QCOMPARE(error.count(), 0);
    QCOMPARE(notice.last().first().toString(), told);
    QCOMPARE(m_fixture->controller->packages().size(), 1);
    QCOMPARE(m_fixture->controller->packages().first()->versions().first()->install->extract,
             QStringLiteral("Resources/plugins/D1"));
}

void TestPackageController::noChangeWithoutRecords_data()
{
    QTest::addColumn<bool>("uninstall");
    QTest::newRow("install") << false;
    QTest::newRow("uninstall") << true;
}

void TestPackageController::noChangeWithoutRecords()
{
    QFETCH(bool, uninstall);
    addPackage(47, "PLUGIN",
               { { "1.0", "r.7z", "Resources/plugins/R", {}, {}, {}, { "Resources/plugins/R" } } });
    serveArchive("r.7z", { { "r.xpl", "R" } });
    loadCatalogue();
    if (uninstall) {
        QString version;
        m_fixture->controller->installPackage(package(47), version);
        QVERIFY(waitFor(47, Package::INSTALLED));
    }
    // The next start finds a folder where packages.db was: nothing can be recorded.
    m_fixture->controller.reset();
    const QString database = m_fixture->home.dataPath() + "/packages.db";
    QVERIFY(QFile::remove(database));
    QVERIFY(QDir().mkpath(database));
    m_fixture->startAnew();
    m_fixture->controller->openDatabase();
    loadCatalogue();
    QSignalSpy refused(m_fixture->controller.data(), &PackageController::uninstallFailed);
    QString version;
    // The request is refused before it returns: the checks below do not wait.
    uninstall ? m_fixture->controller->uninstallPackage(package(47))
              : m_fixture->controller->installPackage(package(47), version);

    QVERIFY2(package(47)->failureReason().contains("cannot be written, so nothing is changed"),
             qPrintable(package(47)->failureReason()));
    QCOMPARE(refused.count(), uninstall ? 1 : 0);
    QVERIFY(!m_fixture->controller->isInstalling());
    QCOMPARE(QFileInfo::exists(xp("Resources/plugins/R/r.xpl")), uninstall);
    // The uninstall row may show the GET from the first install; the install row made no request
    // at all.
    QVERIFY(gets().filter("r.7z").size() <= (uninstall ? 1 : 0));
}

void TestPackageController::sharedArchiveServesEach()
{
    // A publisher's slip: two packages name one archive.
    addPackage(45, "PLUGIN", { { "1.0", "shared.7z", "Resources/plugins/S45", {}, {}, {}, {} } });
    addPackage(46, "PLUGIN", { { "1.0", "shared.7z", "Resources/plugins/S46", {}, {}, {}, {} } });
    serveArchive("shared.7z", { { "shared.xpl", "shared" } });
    loadCatalogue();
    QString version;
    m_fixture->controller->installPackage(package(45), version);
    version.clear();
    m_fixture->controller->installPackage(package(46), version);
    QVERIFY(waitFor(45, Package::INSTALLED));
    QVERIFY(waitFor(46, Package::INSTALLED));
    QCOMPARE(KOVTest::readFile(xp("Resources/plugins/S46/shared.xpl")), QByteArray("shared"));
    QVERIFY(!QFileInfo::exists(
        KOVTest::cachedFile(m_fixture->home.path() + "/cache", m_fixture->server.url("/shared.7z"))));
}

void TestPackageController::overlongChainIsRefused()
{
    // Each package needs the next, one more than is installed at once.
    const int count = PackageController::maximumChain + 2;
    for (int id = 1001; id <= 1000 + count; ++id) {
        // The last package in the chain depends on nothing.
        const QStringList depends
            = id < 1000 + count ? QStringList { QString::number(id + 1) } : QStringList();
        addPackage(
            id, "PLUGIN",
            { { "1.0", "c.7z", QStringLiteral("Resources/plugins/C%1").arg(id), depends, {}, {}, {} } });
    }
    loadCatalogue();
    QString version;
    m_fixture->controller->installPackage(package(1001), version);
    // The refusal is immediate, so the state is checked without waiting. Nothing is fetched and
    // 1002 stays untouched; c.7z is never even served.
    QCOMPARE(package(1001)->state(), Package::DEPENDENCY_ERROR);
    QVERIFY2(
        package(1001)->failureReason().contains(QStringLiteral("It needs %1 other packages").arg(count - 1)),
        qPrintable(package(1001)->failureReason()));
    QCOMPARE(package(1002)->state(), Package::AVAILABLE);
    QVERIFY(gets().isEmpty());
}

void TestPackageController::installedStateIsNeverForgotten_data()
{
    // A package whose archive has no version file is installed; then `event` happens and the list is read.
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("filesGone"); // the user deleted the package's folder meanwhile
    QTest::addColumn<QPair<QString, int>>("recorded"); // the row after reading: version, state
    // With the files in place, every event ends with 1.0 and status 1 on record. With the folder
    // deleted by hand, a language change leaves no row, and state 42 leaves an empty version with
    // status 0.
    QTest::newRow("a change of language") << "language" << false << qMakePair(QStringLiteral("1.0"), 1);
    QTest::newRow("a change of language, the folder deleted by hand")
        << "language" << true << qMakePair(QString(), -1);
    QTest::newRow("a state no program writes") << "state 42" << false << qMakePair(QStringLiteral("1.0"), 1);
    QTest::newRow("a state no program writes, the folder deleted by hand")
        << "state 42" << true << qMakePair(QString(), 0);
    QTest::newRow("packages.db zero-filled") << "damaged" << false << qMakePair(QStringLiteral("1.0"), 1);
}

void TestPackageController::installedStateIsNeverForgotten()
{
    QFETCH(QString, event);
    QFETCH(bool, filesGone);
    using Record = QPair<QString, int>;
    QFETCH(Record, recorded);
    addPackage(48, "PLUGIN",
               { { "1.0", "n.7z", "Resources/plugins/N", {}, {}, {}, { "Resources/plugins/N" } } });
    serveArchive("n.7z", { { "n.xpl", "N" } });
    loadCatalogue();
    QString version;
    m_fixture->controller->installPackage(package(48), version);
    QVERIFY(waitFor(48, Package::INSTALLED));

    if (event == "language") {
        // The language event clears the installed records through the controller.
        m_fixture->controller->resetInstalledRecords();
    } else if (event == "damaged") {
        // Found so at the next start: the file is moved aside and packages.db is made anew.
        m_fixture->controller.reset();
        for (const char *name : { "packages.db", "packages.db-wal", "packages.db-shm" })
            QFile::remove(m_fixture->home.dataPath() + "/" + QLatin1String(name));
        // 64 KiB of zeros where packages.db was, written after its WAL files are removed. At the
        // next open it must be found damaged and rebuilt, which databaseRebuilt reports exactly
        // once.
        QVERIFY(KOVTest::writeFile(m_fixture->home.dataPath() + "/packages.db", QByteArray(64 * 1024, '\0')));
        m_fixture->startAnew();
        QSignalSpy rebuilt(m_fixture->controller.data(), &PackageController::databaseRebuilt);
        m_fixture->controller->openDatabase();
        QCOMPARE(rebuilt.count(), 1);
    } else {
        changeRecords("UPDATE packages SET status = 42 WHERE package_id = 48");
    }
    if (filesGone)
        QVERIFY(QDir(xp("Resources/plugins/N")).removeRecursively());
    QSignalSpy repaired(m_fixture->controller.data(), &PackageController::recordsRepaired);
    // Reading the catalogue is where the installed state comes back from the files found in the
    // X-Plane folder.
    loadCatalogue();
    QCOMPARE(package(48)->state(), recorded.second == 1 ? Package::INSTALLED : Package::AVAILABLE);
    QCOMPARE(row(48), recorded);
    // A repair is told on screen, not only in log.txt.
    QCOMPARE(repaired.count(), event == "state 42" ? 1 : 0);
}

void TestPackageController::undeletedFilesAreRetried_data()
{
    QTest::addColumn<bool>("unlocked"); // the file that held the replaced version is free at the next start
    QTest::newRow("deleted at the next start") << true;
    QTest::newRow("still held: kept on the list") << false;
}

void TestPackageController::undeletedFilesAreRetried()
{
    QFETCH(bool, unlocked);
    addPackage(49, "PLUGIN",
               { { "2.0", "l2.7z", "Resources/plugins/L", {}, {}, {}, { "Resources/plugins/L" } },
                 { "1.0", "l1.7z", "Resources/plugins/L", {}, {}, {}, { "Resources/plugins/L" } } });
    serveArchive("l1.7z", { { "l.xpl", "L 1" }, { "sub/locked.dat", "locked" } });
    serveArchive("l2.7z", { { "l.xpl", "L 2" } });
    loadCatalogue();
    QString version = "1.0";
    m_fixture->controller->installPackage(package(49), version);
    QVERIFY(waitFor(49, Package::INSTALLED));
    // Recorded before manifests existed: its folder is replaced whole, and one file in it cannot be deleted.
    changeRecords("DELETE FROM manifest");
    const QString locked = xp("Resources/plugins/L/sub/locked.dat");
    // chattr +i makes the file immutable where the file system allows it. Otherwise the test is
    // skipped.
    if (QProcess::execute("chattr", { "+i", locked }) != 0)
        QSKIP("no immutable files on this file system");
    // Whatever happens, the test's folder can be deleted afterwards.
    const auto unlock = qScopeGuard([this] {
        QDirIterator it(m_fixture->home.path(), { "locked.dat" }, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            QProcess::execute("chattr", { "-i", it.next() });
    });

    version = "2.0";
    m_fixture->controller->installPackage(package(49), version);
    QVERIFY(waitFor(49, Package::INSTALLED));
    QCOMPARE(KOVTest::readFile(xp("Resources/plugins/L/l.xpl")), QByteArray("L 2"));
    // The update moved the old folder aside under a hidden .KOV_replaced_ name. It could not be
    // deleted, so it is listed in replaced-files-to-delete.txt.
    const QStringList aside
        = QDir(xp("Resources/plugins")).entryList({ ".KOV_replaced_*" }, QDir::AllEntries | QDir::Hidden);
    QCOMPARE(aside.size(), 1);
    const QString list = m_fixture->home.dataPath() + "/replaced-files-to-delete.txt";
    QVERIFY(KOVTest::readFile(list).contains(aside.first().toUtf8()));

    // The next start.
    if (unlocked)
        QCOMPARE(QProcess::execute("chattr",
                                   { "-i", xp("Resources/plugins/" + aside.first() + "/sub/locked.dat") }),
                 0);
    m_fixture->controller.reset();
    m_fixture->startAnew();
    m_fixture->controller->openDatabase();
    // At the next start the aside folder is deleted and the list file removed only if the file was
    // unlocked; otherwise both stay.
    QCOMPARE(QDir(xp("Resources/plugins"))
                 .entryList({ ".KOV_replaced_*" }, QDir::AllEntries | QDir::Hidden)
                 .size(),
             unlocked ? 0 : 1);
    QCOMPARE(QFileInfo::exists(list), !unlocked);
}

void TestPackageController::recoveryIsTold()
{
    addPackage(50, "PLUGIN",
               { { "1.0", "t.7z", "Resources/plugins/T", {}, {}, {}, { "Resources/plugins/T" } } });
    serveArchive("t.7z", { { "t.xpl", "T" } });
    loadCatalogue();
    QString version;
    m_fixture->controller->installPackage(package(50), version);
    QVERIFY(waitFor(50, Package::INSTALLED));
    // The program was killed while it unpacked an update: its journal row is all that is left.
    const QSharedPointer<Package> t = package(50);
    // The controller is destroyed first so its connection does not hold packages.db while the
    // journal row is written.
    m_fixture->controller.reset();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "killed");
        db.setDatabaseName(m_fixture->home.dataPath() + "/packages.db");
        QVERIFY(db.open());
        // Leaves an open INSTALLING journal row for package 50 at step "unpacking", as if the
        // program had died there. A positive return means the row was written.
        QVERIFY(KOV::Controllers::InstallJournal::beginChange(db, t, "1.0", false, "1.0", xp(),
                                                              Package::INSTALLING, "unpacking")
                > 0);
    }
    QSqlDatabase::removeDatabase("killed");

    m_fixture->startAnew();
    QSignalSpy recovered(m_fixture->controller.data(), &PackageController::changesRecovered);
    m_fixture->controller->openDatabase();
    QCOMPARE(recovered.count(), 1);
    const QStringList lines = recovered.first().first().toStringList();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("Interrupted installation of package 50"), qPrintable(lines.first()));
    // Told once: a later opening finds nothing to tell.
    m_fixture->controller->openDatabase();
    QCOMPARE(recovered.count(), 1);
}

void TestPackageController::strandedBackupsAreOfferedBack_data()
{
    QTest::addColumn<bool>("recordsLost"); // packages.db and the copies of the manifests are gone
    QTest::newRow("the package is still recorded") << false;
    QTest::newRow("the package's records are lost") << true;
}

void TestPackageController::strandedBackupsAreOfferedBack()
{
    QFETCH(bool, recordsLost);
    const QString earth = "Resources/default data/earth.dat";
    // The package's archive brings its own earth.dat; backup saves X-Plane's copy and remove
    // deletes the package's on uninstall.
    addPackage(51, "PLUGIN", { { "1.0", "e.7z", "", {}, {}, { earth }, { earth } } });
    serveArchive("e.7z", { { earth, "the package's earth" } });
    QVERIFY(KOVTest::writeFile(xp(earth), "X-Plane's earth"));
    loadCatalogue();
    QString version;
    m_fixture->controller->installPackage(package(51), version);
    QVERIFY(waitFor(51, Package::INSTALLED));

    // The next start.
    m_fixture->controller.reset();
    // Losing packages.db, its WAL files and the manifest copies leaves the backup folder as the
    // only trace of the install.
    if (recordsLost) {
        for (const char *name : { "packages.db", "packages.db-wal", "packages.db-shm" })
            QFile::remove(m_fixture->home.dataPath() + "/" + QLatin1String(name));
        QVERIFY(QDir(m_fixture->home.dataPath() + "/manifests").removeRecursively());
    }
    m_fixture->startAnew();
    m_fixture->controller->openDatabase();
    // Spying starts after openDatabase, so only what loadCatalogue reports is counted.
    QSignalSpy found(m_fixture->controller.data(), &PackageController::orphanedBackupsFound);
    loadCatalogue();
    QCOMPARE(found.count(), recordsLost ? 1 : 0);
    if (!recordsLost)
        return;
    QCOMPARE(found.first().first().toStringList(), QStringList { earth });
    // An empty list back, X-Plane's earth restored and no backup left are what count as every
    // offered file put back.
    QVERIFY(m_fixture->controller->putBackOrphanedBackups({ earth }).isEmpty());
    QCOMPARE(KOVTest::readFile(xp(earth)), QByteArray("X-Plane's earth"));
    QVERIFY(!QFileInfo::exists(m_fixture->home.path() + "/backup/" + earth));
}

// Supplies main for the test runner. Q_OBJECT declared in this .cpp needs the moc output included
// on the next line.
QTEST_MAIN(TestPackageController)
#include "tst_packagecontroller.moc"
