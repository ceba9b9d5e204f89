/*
 * Tests the package database behind PackageController. It covers the packages.db schema and its
 * WAL journal, saving and reading back versions and statuses, and a KOV_version.txt in an install
 * folder standing in for a missing row. It also covers FolderPresence lookups, merging installed
 * state found on a reading thread, and how reset, damaged, locked and old-schema files are
 * handled. init gives each test a fresh temporary home whose X-Plane folder is the installation
 * root, and opens the controller's database there. Tests that touch packages.db themselves first
 * drop the controller; reopen makes a new one without opening it, so a signal spy can be attached
 * before openDatabase.
 */
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include "app/settings.h"
#include "controllers/packagecontroller.h"
#include "managers/downloadmanager.h"
#include "managers/records/folderpresence.h"
#include "managers/records/installedmerge.h"
#include "testsupport.h"

using KOV::Controllers::PackageController;
using KOV::Models::Package;
using KOV::Models::PackageVersion;

namespace {

// Builds an AVAILABLE package with the given id and one version record per string, in the order
// given. Every record gets the same extract folder and empty uninstall instructions. The
// version-file tests write their KOV_version.txt relative to root() plus this extract path.
QSharedPointer<Package> makePackage(int id, const QString &extract, const QStringList &versions = { "1.0" })
{
    auto package = QSharedPointer<Package>(new Package);
    package->setId(id);
    QVector<QSharedPointer<PackageVersion>> list;
    for (const QString &version : versions) {
        auto record = QSharedPointer<PackageVersion>::create();
        record->version = version;
        record->install = QSharedPointer<KOV::Models::InstallInstructions>::create();
        record->install->extract = extract;
        record->uninstall = QSharedPointer<KOV::Models::UninstallInstructions>::create();
        list << record;
    }
    package->setVersions(list);
    package->setState(Package::AVAILABLE);
    return package;
}

// Reads packages.db through a connection of its own, as another program would.
QList<QVariantList> rows(const QString &file)
{
    // Stays empty when the file cannot be opened, so a missing packages.db reads as no rows rather
    // than failing here.
    QList<QVariantList> result;
    {
        // The handle and query live in this inner block so they are gone before removeDatabase
        // runs below. The fixed name "inspect" keeps this connection apart from the controller's
        // own.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
        db.setDatabaseName(file);
        if (db.open()) {
            // The fourth column is SQLite's storage class for version, which tells whether a value
            // was kept as text or as a number. Rows come sorted by package_id, so comparisons do
            // not depend on insertion order.
            QSqlQuery query(
                QStringLiteral("SELECT package_id, version, status, typeof(version) FROM packages "
                               "ORDER BY package_id"),
                db);
            while (query.next())
                result << QVariantList { query.value(0), query.value(1), query.value(2), query.value(3) };
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
    return result;
}

} // namespace

class TestPackageDatabase final : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void createsTableAtOpen();
    void versionRoundTrip_data();
    void versionRoundTrip();
    void savingTwiceUpdatesOneRow();
    void statusLookup();
    void versionFile_data();
    void versionFile();
    void folderPresence_data();
    void folderPresence();
    void mergeWhileReading_data();
    void mergeWhileReading();
    void resetClosesAndDeletes();
    void unreadableFileIsSetAsideAndRebuilt();
    void damagedFilesAreNumbered();
    void heldOrRefusedFileIsLeftAlone_data();
    void heldOrRefusedFileIsLeftAlone();
    void oldNumericVersionsAreMigrated();

private:
    // Destroys the current controller before building the next, so the old one is gone before the
    // new one exists. The new controller is not opened, leaving each caller to attach its spies
    // and then call openDatabase.
    void reopen()
    {
        m_controller.reset();
        m_controller = QSharedPointer<PackageController>::create(m_settings, m_downloads);
    }
    // packages.db sits in the home's data folder, next to download.db.
    QString dbFile() const { return m_home->dataPath() + QStringLiteral("/packages.db"); }
    // Ends in a slash, so root() plus a relative path names a file inside the installation folder.
    QString root() const { return m_home->path() + QStringLiteral("/X-Plane/"); }

    // Owns the temporary home for one test; replaced in init and dropped last in cleanup.
    QScopedPointer<KOVTest::TemporaryHome> m_home;
    QSharedPointer<KOV::Settings> m_settings;
    QSharedPointer<KOV::Managers::DownloadManager> m_downloads;
    QSharedPointer<PackageController> m_controller;
};

// Settings are edited and committed before the download manager and controller are built from
// them. The installation folder exists before openDatabase, so every test starts with a database
// opened under a fresh home.
void TestPackageDatabase::init()
{
    m_home.reset(new KOVTest::TemporaryHome);
    m_settings = QSharedPointer<KOV::Settings>::create();
    m_settings->edited().installation.value = root();
    m_settings->edited().cache.value = m_home->path() + QStringLiteral("/cache/");
    m_settings->commit();
    QDir().mkpath(root());
    m_downloads = QSharedPointer<KOV::Managers::DownloadManager>::create(
        m_settings, QSharedPointer<QNetworkAccessManager>::create());
    m_controller = QSharedPointer<PackageController>::create(m_settings, m_downloads);
    m_controller->openDatabase();
}

// Drops the controller before the download manager and settings it was built with, and the
// temporary home last.
void TestPackageDatabase::cleanup()
{
    m_controller.reset();
    m_downloads.reset();
    m_settings.reset();
    m_home.reset();
}

// Opening must leave packages.db in WAL journal mode, create download.db alongside it, and create
// the packages table with exactly the expected statement text.
void TestPackageDatabase::createsTableAtOpen()
{
    QVERIFY(QFileInfo::exists(dbFile()));
    {
        // Asked through the controller's named connection, which init left open.
        QSqlQuery mode(QStringLiteral("PRAGMA journal_mode"),
                       QSqlDatabase::database(QStringLiteral("PackageDatabaseConnection")));
        QVERIFY(mode.next());
        QCOMPARE(mode.value(0).toString(), QStringLiteral("wal"));
    }
    QVERIFY(QFileInfo::exists(m_home->dataPath() + QStringLiteral("/download.db")));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema"));
    db.setDatabaseName(dbFile());
    QVERIFY(db.open());
    QSqlQuery query(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'packages'"), db);
    QVERIFY(query.next());
    // sqlite_master keeps the CREATE statement as it was written. This comparison therefore also
    // fails on any change of spacing or column order in the controller's statement.
    QCOMPARE(
        query.value(0).toString(),
        QStringLiteral("CREATE TABLE packages (id         INTEGER     PRIMARY KEY AUTOINCREMENT,package_id "
                       "INTEGER     UNIQUE,version TEXT,status     INTEGER (1) NOT NULL)"));
    // Attaching download.db to this connection as dl lets one query look into its sqlite_master
    // for the downloads table.
    QSqlQuery downloads(QStringLiteral("ATTACH DATABASE '%1' AS dl").arg(m_home->dataPath() + "/download.db"),
                        db);
    QSqlQuery table(QStringLiteral("SELECT count(*) FROM dl.sqlite_master WHERE name = 'downloads'"), db);
    QVERIFY(table.next());
    QCOMPARE(table.value(0).toInt(), 1);
    // Closing and emptying the handle before removeDatabase keeps Qt from removing a connection
    // that is still in use.
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("schema"));
}

// Each version must read back exactly as saved, including forms such as 2.0 and 1.10 that a number
// would shorten to 2 and 1.1.
void TestPackageDatabase::versionRoundTrip_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("readBack");
    QTest::addColumn<QString>("installed"); // what the package's own version list makes of it
    QTest::newRow("dotted text stays text") << "1.2.3"
                                            << "1.2.3"
                                            << "1.2.3";
    QTest::newRow("decimal keeps its zero") << "2.0"
                                            << "2.0"
                                            << "2.0";
    QTest::newRow("decimal keeps a trailing zero") << "1.10"
                                                   << "1.10"
                                                   << "1.10";
    QTest::newRow("integer") << "3"
                             << "3"
                             << "3";
    QTest::newRow("words") << "abc"
                           << "abc"
                           << "abc";
}

// The stored version sits between two others in the package's list, and installedVersion must
// still give it back. The DOWNLOADING state passed to saveState comes back from databaseStatus as
// its integer.
void TestPackageDatabase::versionRoundTrip()
{
    QFETCH(QString, stored);
    QFETCH(QString, readBack);
    QFETCH(QString, installed);
    auto package = makePackage(7, QStringLiteral("Custom Scenery/Thing"), { "3.1", stored, "0.9" });
    package->setState(Package::DOWNLOADING);
    m_controller->saveState(package, stored);
    QCOMPARE(m_controller->databaseVersion(package), readBack);
    QCOMPARE(m_controller->installedVersion(package), installed);
    QCOMPARE(m_controller->databaseStatus(package), int(Package::DOWNLOADING));
}

// package_id is UNIQUE, so the second save must update the row the first one made. Afterwards the
// row holds the later version and status 1, the value INSTALLED is stored as here.
void TestPackageDatabase::savingTwiceUpdatesOneRow()
{
    auto package = makePackage(4, QStringLiteral("plugins/A"));
    package->setState(Package::DOWNLOADING);
    m_controller->saveState(package, QStringLiteral("1.0.1"));
    package->setState(Package::INSTALLED);
    m_controller->saveState(package, QStringLiteral("1.0.2"));
    const QList<QVariantList> stored = rows(dbFile());
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().at(0).toInt(), 4);
    QCOMPARE(stored.first().at(1).toString(), QStringLiteral("1.0.2"));
    QCOMPARE(stored.first().at(2).toInt(), 1);
}

// With no row and no version file, databaseStatus gives -1 and installedVersion is empty.
// INSTALL_ERROR is then stored and read back like any other state.
void TestPackageDatabase::statusLookup()
{
    auto package = makePackage(12, QStringLiteral("plugins/B"));
    QCOMPARE(m_controller->databaseStatus(package), -1);
    QVERIFY(m_controller->installedVersion(package).isEmpty());
    package->setState(Package::INSTALL_ERROR);
    m_controller->saveState(package, QStringLiteral("0.9"));
    QCOMPARE(m_controller->databaseStatus(package), int(Package::INSTALL_ERROR));
}

// Each row writes content to file under root() and expects the version from its third line, or
// none. For plugin the lines are Foo, built by us and 2.1.0, giving 2.1.0; carriage returns are
// dropped. Package 1 with extract Custom Data is found only in lib/KOV_Library below it. A blank
// third line gives no version even with one on the fourth line. An empty extract means the root
// itself.
void TestPackageDatabase::versionFile_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("extract");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("version");

    QTest::newRow("plugin") << 5 << "Resources/plugins/Foo"
                            << "Resources/plugins/Foo/KOV_version.txt"
                            << QByteArray("Foo\nbuilt by us\n2.1.0\n") << "2.1.0";
    QTest::newRow("windows line ends")
        << 5 << "Resources/plugins/Foo"
        << "Resources/plugins/Foo/KOV_version.txt" << QByteArray("Foo\r\nx\r\n2.1.0\r\n") << "2.1.0";
    QTest::newRow("library one level deeper")
        << 1 << "Custom Data"
        << "Custom Data/lib/KOV_Library/KOV_version.txt" << QByteArray("Lib\n\n1.4\n") << "1.4";
    QTest::newRow("library not at the plain place")
        << 1 << "Custom Data"
        << "Custom Data/KOV_version.txt" << QByteArray("Lib\n\n1.4\n") << "";
    QTest::newRow("empty third line") << 5 << "plugins/Foo"
                                      << "plugins/Foo/KOV_version.txt" << QByteArray("Foo\nx\n\n4.0\n") << "";
    QTest::newRow("two lines only") << 5 << "plugins/Foo"
                                    << "plugins/Foo/KOV_version.txt" << QByteArray("Foo\n1.0\n") << "";
    QTest::newRow("empty extract is the root") << 6 << ""
                                               << "KOV_version.txt" << QByteArray("a\nb\n3\n") << "3";
}

// Asking databaseStatus is enough for a found version file to count: the package turns INSTALLED
// and a row with status 1 is written. Without a version the status stays -1, the package stays
// AVAILABLE and the table stays empty.
void TestPackageDatabase::versionFile()
{
    QFETCH(int, id);
    QFETCH(QString, extract);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, version);

    QVERIFY(KOVTest::writeFile(root() + file, content));
    auto package = makePackage(id, extract);
    QCOMPARE(m_controller->databaseStatus(package), version.isEmpty() ? -1 : int(Package::INSTALLED));
    QCOMPARE(package->state(), version.isEmpty() ? Package::AVAILABLE : Package::INSTALLED);

    const QList<QVariantList> stored = rows(dbFile());
    if (version.isEmpty()) {
        QVERIFY(stored.isEmpty());
        QVERIFY(m_controller->installedVersion(package).isEmpty());
    } else {
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().at(2).toInt(), 1);
        QCOMPARE(m_controller->installedVersion(package), version);
    }
}

// file puts a plain file at that path instead of a folder. link makes a symbolic link there
// pointing at a/real. The dot dot and trailing slash rows expect the same answer as plain a/b.
void TestPackageDatabase::folderPresence_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("exists");
    QTest::newRow("there") << QStringList { "a/b", "a/c" } << ""
                           << ""
                           << "a/b" << true;
    QTest::newRow("sibling missing") << QStringList { "a/c" } << ""
                                     << ""
                                     << "a/b" << false;
    QTest::newRow("parent missing") << QStringList {} << ""
                                    << ""
                                    << "x/y" << false;
    QTest::newRow("trailing slash") << QStringList { "a/b" } << ""
                                    << ""
                                    << "a/b/" << true;
    QTest::newRow("dot dot") << QStringList { "a/b" } << ""
                             << ""
                             << "a/c/../b" << true;
    QTest::newRow("hidden") << QStringList { "a/.b" } << ""
                            << ""
                            << "a/.b" << true;
    QTest::newRow("a file of that name") << QStringList { "a" } << "a/b"
                                         << ""
                                         << "a/b" << false;
    QTest::newRow("link to a folder") << QStringList { "a/real" } << ""
                                      << "a/b"
                                      << "a/b" << true;
    QTest::newRow("space in names") << QStringList { "Custom Scenery/My Airport" } << ""
                                    << ""
                                    << "Custom Scenery/My Airport" << true;
}

// Everything is built under presence/ in the temporary home. The same question is then put in each
// form FolderPresence accepts: a full path, and a root with a relative path.
void TestPackageDatabase::folderPresence()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, file);
    QFETCH(QString, link);
    QFETCH(QString, asked);
    QFETCH(bool, exists);
#ifdef Q_OS_WIN
    if (!link.isEmpty())
        QSKIP("QFile::link makes a shortcut (.lnk) on Windows, not a link the file system follows");
#endif
    const QString base = m_home->path() + QStringLiteral("/presence/");
    for (const QString &folder : folders)
        QVERIFY(QDir().mkpath(base + folder));
    if (!file.isEmpty())
        QVERIFY(KOVTest::writeFile(base + file, "x"));
    if (!link.isEmpty())
        QVERIFY(QFile::link(base + "a/real", base + link));
    KOV::Managers::FolderPresence presence;
    QCOMPARE(presence.exists(base + asked), exists);
    // A second question about the same parent is answered from the first listing, alike.
    QCOMPARE(presence.exists(base + asked), exists);
    // Asked below a root, with its separator or without.
    QCOMPARE(presence.exists(base, asked), exists);
    // chopped(1) removes the trailing slash of base.
    QCOMPARE(presence.exists(base.chopped(1), asked), exists);
}

// A package with versions 2.0 and 1.0 is recorded as installed in 1.0, found through its version
// file, or neither. After the reading, meanwhile may uninstall it through this database or install
// it through a second connection. When listed is false, the package delivered is a fresh copy the
// reading never saw.
void TestPackageDatabase::mergeWhileReading_data()
{
    QTest::addColumn<bool>("recorded"); // installed in packages.db as the reading begins
    QTest::addColumn<bool>("versionFile"); // its folder and version file are there instead
    QTest::addColumn<QString>("meanwhile"); // what packages.db goes through while the catalogue is read
    QTest::addColumn<bool>("listed"); // the package read is the one delivered
    QTest::addColumn<bool>("installed");

    QTest::newRow("recorded") << true << false << "" << true << true;
    QTest::newRow("not there") << false << false << "" << true << false;
    QTest::newRow("found by its version file") << false << true << "" << true << true;
    QTest::newRow("uninstalled meanwhile") << true << false << "uninstalled here" << true << false;
    QTest::newRow("installed meanwhile by the installer's connection")
        << false << false << "installed elsewhere" << true << true;
    QTest::newRow("a reading given up") << false << true << "" << false << false;
}

// The state merged on the reading threads is the state packages.db has when the list is delivered.
void TestPackageDatabase::mergeWhileReading()
{
    QFETCH(bool, recorded);
    QFETCH(bool, versionFile);
    QFETCH(QString, meanwhile);
    QFETCH(bool, listed);
    QFETCH(bool, installed);

    const QString extract = QStringLiteral("Resources/plugins/Merged");
    // The only connection of this thread: the controller's would share its name.
    m_controller.reset();
    // PackageDatabase is opened directly on the same settings, so it uses the packages.db of this
    // test's home.
    KOV::Managers::PackageDatabase database(m_settings);
    database.open();
    auto package = makePackage(7, extract, { "2.0", "1.0" });
    // A row with version 1.0 and INSTALLED, as an earlier install would leave.
    if (recorded)
        database.saveState(package, QStringLiteral("1.0"), Package::INSTALLED);
    if (versionFile)
        QVERIFY(
            KOVTest::writeFile(root() + extract + QStringLiteral("/KOV_version.txt"), "Merged\nx\n1.0\n"));

    // startMerge hands out the object whose apply runs on the reading thread; finishMerge later
    // settles its findings against packages.db.
    const QSharedPointer<KOV::Managers::InstalledMerge> merge = database.startMerge();
    // Read on another thread, as the catalogue is.
    QThread reader;
    QObject worker;
    worker.moveToThread(&reader);
    reader.start();
    // BlockingQueuedConnection runs apply on the reader thread and makes this thread wait until it
    // returns. The state apply sets is therefore in place before the changes below.
    QMetaObject::invokeMethod(
        &worker, [&] { merge->apply(package); }, Qt::BlockingQueuedConnection);
    // The thread is stopped and joined before worker and reader go out of scope.
    reader.quit();
    reader.wait();

    if (meanwhile == QLatin1String("uninstalled here"))
        database.saveState(package, QString(), Package::AVAILABLE);
    // writeStatus is given a connection opened on the same file under another name, standing for
    // the installer's.
    if (meanwhile == QLatin1String("installed elsewhere")) {
        {
            QSqlDatabase installer
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("installer"));
            installer.setDatabaseName(dbFile());
            QVERIFY(installer.open());
            QVERIFY(KOV::Managers::PackageDatabase::writeStatus(installer, 7, QStringLiteral("1.0"),
                                                                Package::INSTALLED));
        }
        // removeDatabase comes after the block, so the installer handle no longer exists.
        QSqlDatabase::removeDatabase(QStringLiteral("installer"));
    }

    // For a reading given up, the delivered package is a new one with the same id and versions,
    // still AVAILABLE.
    const QSharedPointer<Package> delivered = listed ? package : makePackage(7, extract, { "2.0", "1.0" });
    // Worked case uninstalled meanwhile: apply sees the 1.0 row, then the row is set AVAILABLE.
    // The delivered package must end AVAILABLE and without an update.
    database.finishMerge({ delivered }, merge.data());
    QCOMPARE(delivered->state(), installed ? Package::INSTALLED : Package::AVAILABLE);
    // Installed in 1.0 with 2.0 offered, an installed package has an update here, and only then.
    QCOMPARE(delivered->hasUpdate(), installed);
    // What a given-up reading found is not recorded either.
    const bool recordedAfter
        = !rows(dbFile()).isEmpty() && rows(dbFile()).first().at(2).toInt() == Package::INSTALLED;
    QCOMPARE(recordedAfter, installed);
}

// Saves an installed row and resets. packages.db and download.db must then be gone, along with
// packages.db's -wal and -shm files.
void TestPackageDatabase::resetClosesAndDeletes()
{
    auto package = makePackage(3, QStringLiteral("plugins/C"));
    package->setState(Package::INSTALLED);
    m_controller->saveState(package, QStringLiteral("1.0"));

    m_controller->resetDatabase();
    QVERIFY(!QFileInfo::exists(dbFile()));
    // Its write-ahead log goes with it, or the next file would read a stale one.
    QVERIFY(!QFileInfo::exists(dbFile() + "-wal"));
    QVERIFY(!QFileInfo::exists(dbFile() + "-shm"));
    QVERIFY(!QFileInfo::exists(m_home->dataPath() + QStringLiteral("/download.db")));

    // Closed until the next open: writes are skipped, every status is unknown.
    m_controller->saveState(package, QStringLiteral("1.1"));
    // UNKNOWN while closed, as against -1 for a missing row once open again.
    QCOMPARE(m_controller->databaseStatus(package), int(Package::UNKNOWN));
    QVERIFY(m_controller->databaseVersion(package).isEmpty());
    QVERIFY(!QFileInfo::exists(dbFile()));

    // Opening again makes a new, empty file, so the row saved before the reset is gone and the
    // status is -1.
    m_controller->openDatabase();
    QVERIFY(QFileInfo::exists(dbFile()));
    QCOMPARE(m_controller->databaseStatus(package), -1);
}

// Writes a version file for package 7, drops the controller and fills packages.db with 4096 bytes
// of x, which SQLite cannot open as a database.
void TestPackageDatabase::unreadableFileIsSetAsideAndRebuilt()
{
    auto package = makePackage(7, QStringLiteral("Custom Scenery/Thing"), { "1.5" });
    // versionFilePath gives the place the controller itself looks for the file, so the test does
    // not spell that place out.
    QVERIFY(KOVTest::writeFile(PackageController::versionFilePath(root(), package), "Thing\n\n1.5\n"));
    m_controller.reset();
    const QByteArray garbage(4096, 'x');
    QVERIFY(KOVTest::writeFile(dbFile(), garbage));

    // The spy is attached between making the controller and opening it, so the one databaseRebuilt
    // emitted during openDatabase is caught.
    reopen();
    QSignalSpy rebuilt(m_controller.data(), &PackageController::databaseRebuilt);
    m_controller->openDatabase();
    QCOMPARE(rebuilt.count(), 1);
    // The signal carries the path the damaged file was moved to, in native separators, and the
    // moved file keeps its bytes.
    QCOMPARE(rebuilt.first().first().toString(), QDir::toNativeSeparators(dbFile() + ".broken"));
    QCOMPARE(KOVTest::readFile(dbFile() + ".broken"), garbage);
    // The version file tells what is installed, and the new file keeps it.
    QCOMPARE(m_controller->databaseStatus(package), int(Package::INSTALLED));
    QCOMPARE(m_controller->databaseVersion(package), QStringLiteral("1.5"));

    // Told once: the rebuilt file opens as any other.
    reopen();
    QSignalSpy again(m_controller.data(), &PackageController::databaseRebuilt);
    m_controller->openDatabase();
    QCOMPARE(again.count(), 0);
    QCOMPARE(m_controller->databaseVersion(package), QStringLiteral("1.5"));
}

// An earlier .broken and .broken.2 already exist. The new damaged file must go to .broken.3 and
// leave both untouched.
void TestPackageDatabase::damagedFilesAreNumbered()
{
    m_controller.reset();
    QVERIFY(KOVTest::writeFile(dbFile() + ".broken", "an earlier damaged file"));
    QVERIFY(KOVTest::writeFile(dbFile() + ".broken.2", "and another"));
    QVERIFY(KOVTest::writeFile(dbFile(), QByteArray(4096, 'y')));

    reopen();
    QSignalSpy rebuilt(m_controller.data(), &PackageController::databaseRebuilt);
    m_controller->openDatabase();
    QCOMPARE(rebuilt.count(), 1);
    QCOMPARE(rebuilt.first().first().toString(), QDir::toNativeSeparators(dbFile() + ".broken.3"));
    QCOMPARE(KOVTest::readFile(dbFile() + ".broken.3"), QByteArray(4096, 'y'));
    QCOMPARE(KOVTest::readFile(dbFile() + ".broken"), QByteArray("an earlier damaged file"));
    QCOMPARE(KOVTest::readFile(dbFile() + ".broken.2"), QByteArray("and another"));
}

// busy is the first argument databaseUnavailable must carry: true for a file another process has
// locked, false for a folder standing in its place.
void TestPackageDatabase::heldOrRefusedFileIsLeftAlone_data()
{
    QTest::addColumn<QString>("hold");
    QTest::addColumn<bool>("busy");
    // What a backup tool or a curious user with sqlite3 does.
    QTest::newRow("locked by sqlite3") << "exclusive" << true;
    QTest::newRow("a folder in its place") << "folder" << false;
}

// Saves one installed row and snapshots it with the controller gone. Then either sqlite3 holds an
// exclusive lock, or a folder takes the place of packages.db while the real file waits as .kept.
void TestPackageDatabase::heldOrRefusedFileIsLeftAlone()
{
    QFETCH(QString, hold);
    QFETCH(bool, busy);
    auto package = makePackage(7, QStringLiteral("Custom Scenery/Thing"), { "1.5" });
    m_controller->openDatabase();
    package->setState(Package::INSTALLED);
    m_controller->saveState(package, QStringLiteral("1.5"));
    m_controller.reset();
    const QList<QVariantList> before = rows(dbFile());
    QCOMPARE(before.size(), 1);

    QProcess sqlite;
    if (hold == "exclusive") {
        if (QStandardPaths::findExecutable("sqlite3").isEmpty())
            QSKIP("the lock is held by Debian's sqlite3 program, which is not here");
        // sqlite3 reads its commands from standard input, fed by the writes below.
        sqlite.start("sqlite3", { dbFile() });
        QVERIFY(sqlite.waitForStarted());
        // sqlite3 buffers what it prints into a pipe; a file it closes tells that the lock is held.
        const QString held = m_home->path() + "/held";
        sqlite.write(QStringLiteral("BEGIN EXCLUSIVE;\n.output '%1'\nSELECT 'held';\n.output stdout\n")
                         .arg(held)
                         .toUtf8());
        // Waits up to ten seconds for the marker file before the controller tries to open the
        // database.
        QTRY_VERIFY_WITH_TIMEOUT(KOVTest::readFile(held).contains("held"), 10000);
    } else {
        QVERIFY(QFile::rename(dbFile(), dbFile() + ".kept"));
        QVERIFY(QDir().mkpath(dbFile()));
    }

    reopen();
    QSignalSpy unavailable(m_controller.data(), &PackageController::databaseUnavailable);
    QSignalSpy rebuilt(m_controller.data(), &PackageController::databaseRebuilt);
    QElapsedTimer waited;
    waited.start();
    // openDatabase must neither rebuild nor set the file aside. It reports once, with the busy
    // flag and the native path.
    m_controller->openDatabase();
    QCOMPARE(rebuilt.count(), 0);
    QCOMPARE(unavailable.count(), 1);
    QCOMPARE(unavailable.first().at(0).toBool(), busy);
    QCOMPARE(unavailable.first().at(1).toString(), QDir::toNativeSeparators(dbFile()));
    // A held file is retried for at least three seconds before the database is reported
    // unavailable.
    if (busy)
        QVERIFY2(waited.elapsed() >= 3000, "a held file is waited for a few seconds");
    // Nothing set aside, nothing deleted, and nothing claimed about the packages.
    QVERIFY(!QFileInfo::exists(dbFile() + ".broken"));
    QCOMPARE(m_controller->databaseStatus(package), int(Package::UNKNOWN));

    if (hold == "exclusive") {
        // COMMIT releases the lock and .quit ends sqlite3.
        sqlite.write("COMMIT;\n.quit\n");
        sqlite.closeWriteChannel();
        QVERIFY(sqlite.waitForFinished(10000));
    } else {
        QVERIFY(QDir(dbFile()).removeRecursively());
        QVERIFY(QFile::rename(dbFile() + ".kept", dbFile()));
    }
    // rows reads the file directly, showing the records were not touched while the controller
    // could not open it.
    QCOMPARE(rows(dbFile()), before);
    // Once let go, the records are there as they were.
    reopen();
    m_controller->openDatabase();
    QCOMPARE(m_controller->databaseStatus(package), int(Package::INSTALLED));
    QCOMPARE(m_controller->databaseVersion(package), QStringLiteral("1.5"));
}

// Builds packages.db with an older schema whose version column is declared STRING. SQLite gives
// that type numeric affinity, so the inserted '2.0' is kept as the number 2. Opening must accept
// this without a rebuild. databaseVersion then reads 2, installedVersion matches it to 2.0 in the
// package's list, and a new save of 3.10 keeps its text.
void TestPackageDatabase::oldNumericVersionsAreMigrated()
{
    m_controller.reset();
    QFile::remove(dbFile());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        db.setDatabaseName(dbFile());
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(
            "CREATE TABLE packages (id INTEGER PRIMARY KEY AUTOINCREMENT,package_id INTEGER UNIQUE,"
            "version STRING,status INTEGER (1) NOT NULL)"));
        QVERIFY(query.exec("INSERT INTO packages(package_id,version,status) VALUES (7,'2.0',1)"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));

    reopen();
    QSignalSpy rebuilt(m_controller.data(), &PackageController::databaseRebuilt);
    m_controller->openDatabase();
    QCOMPARE(rebuilt.count(), 0);
    auto package = makePackage(7, QStringLiteral("Custom Scenery/Thing"), { "3.1", "2.0" });
    // The old row still reads, in the catalogue's spelling; new rows keep theirs.
    QCOMPARE(m_controller->databaseVersion(package), QStringLiteral("2"));
    QCOMPARE(m_controller->installedVersion(package), QStringLiteral("2.0"));
    QCOMPARE(m_controller->databaseStatus(package), int(Package::INSTALLED));
    package->setState(Package::INSTALLED);
    m_controller->saveState(package, "3.10");
    QCOMPARE(m_controller->databaseVersion(package), QStringLiteral("3.10"));
}

QTEST_MAIN(TestPackageDatabase)
#include "tst_packagedatabase.moc"
