/*
 * Exercises PackageInstaller::install and PackageInstaller::removeInstalledFiles against a
 * throwaway home folder holding a fake X-Plane installation, with 7z archives built on the fly by
 * the test support code. Before each test, init writes settings that point the installation,
 * preserve and backup folders into that home. It also gives the package two versions that share
 * one preserve list, one backup list and one remove list, and writes X-Plane's own earth file and
 * executable. Each test builds archives with archive(), installs them through a FileContext from
 * context(), and then reads the disk to check the result. The manifest returned by one install is
 * passed as the `own` files of the next context, so an update or uninstall knows what the previous
 * install put down.
 */
#include <QNetworkAccessManager>
#include <QtConcurrent>
#include <QtTest>

#include <csignal>

#include "app/environment.h"
#include "app/settings.h"
#include "controllers/install/packageinstaller.h"
#include "controllers/packagecontroller.h"
#include "managers/downloadmanager.h"
#include "testsupport.h"

using KOV::Controllers::FileContext;
using KOV::Controllers::PackageController;
using KOV::Controllers::PackageInstaller;
using KOV::Managers::ManifestEntry;
using KOV::Models::Package;
using KOV::Models::PackageVersion;
using KOVTest::makeVersion;

namespace {

// Listed in the preserve list and lying inside the removed Tool folder, so a user's edit to it
// must outlive an update while the rest of the folder is replaced.
const QString settingsFile = QStringLiteral("Resources/plugins/Tool/settings.ini");
// Named in both the backup and the remove lists: X-Plane's own copy is moved to the backup folder
// when the package's copy replaces it, and it comes back on uninstall.
const QString earthFile = QStringLiteral("Resources/default data/earth.dat");

} // namespace

class TestFileOperations final : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void updateKeepsUserFilesAndUninstallRestoresXPlane();
    void failingExtractionLeavesOldVersion();
    void stopped7ZipIsToldAsSuch_data();
    void stopped7ZipIsToldAsSuch();
    void uninstallThatCannotFinishChangesNothing();
    void reinstallOverExistingFiles();
    void preservedFolderIsMergedBack();
    void entriesOutsideAreRefused_data();
    void entriesOutsideAreRefused();
    void extractFolderOutsideFailsFirst();
    void linkInRemoveListGoesAlone();
    void noArchiveNoChange();

private:
    // With no argument this returns the X-Plane folder itself, ending in a slash, which is the
    // form used for the installation setting and the context root.
    QString xp(const QString &relative = QString()) const { return m_home->path() + "/X-Plane/" + relative; }
    // Packs `files` (relative path to contents) into a 7z under the cache folder and returns its
    // path, or an empty string when packing fails.
    QString archive(const QString &name, const QMap<QString, QByteArray> &files);
    /** The context of a package whose installed files are `own` (an installation's manifest). */
    FileContext context(const QSharedPointer<PackageVersion> &installed,
                        const QVector<ManifestEntry> &own = {}) const;

    // Recreated by init and dropped last in cleanup, so every test starts on an empty temporary
    // folder.
    QScopedPointer<KOVTest::TemporaryHome> m_home;
    QSharedPointer<KOV::Settings> m_settings;
    QSharedPointer<PackageController> m_controller;
    QSharedPointer<Package> m_package;
};

// Qt Test calls this before every test function, so no test sees files or settings left by
// another.
void TestFileOperations::init()
{
    m_home.reset(new KOVTest::TemporaryHome);
    m_settings = QSharedPointer<KOV::Settings>::create();
    // Values go into the edited copy and take effect only when commit() runs below.
    m_settings->edited().installation.value = xp();
    m_settings->edited().cache.value = m_home->path() + QStringLiteral("/cache/");
    m_settings->edited().preserve.value = m_home->path() + QStringLiteral("/preserve/");
    m_settings->edited().backup.value = m_home->path() + QStringLiteral("/backup/");
    m_settings->commit();
    auto downloads = QSharedPointer<KOV::Managers::DownloadManager>::create(
        m_settings, QSharedPointer<QNetworkAccessManager>::create());
    m_controller = QSharedPointer<PackageController>::create(m_settings, downloads);

    // Unpacked into the X-Plane root; ships its own settings file and overwrites an X-Plane file.
    const QStringList preserve { settingsFile };
    const QStringList backup { earthFile };
    const QStringList remove { QStringLiteral("Resources/plugins/Tool"), earthFile };
    m_package = QSharedPointer<Package>(new Package);
    m_package->setId(5);
    // Listed newest first, so versions().at(0) is 2.0.0 and versions().at(1) is 1.0.0 in every
    // test that uses them.
    m_package->setVersions({ makeVersion("2.0.0", "", preserve, backup, remove),
                             makeVersion("1.0.0", "", preserve, backup, remove) });
    m_package->setState(Package::AVAILABLE);
    m_package->setHasUpdate(true);
    // Later checks compare against this exact text to tell X-Plane's copy from a package's copy.
    QVERIFY(KOVTest::writeFile(xp(earthFile), "X-Plane's own earth"));
    QVERIFY(KOVTest::writeFile(xp(KOV::xplaneExecutableName), "#!"));
}

// Releases the controller and settings before the home, so the temporary folder is removed only
// after nothing else holds onto it.
void TestFileOperations::cleanup()
{
    m_controller.reset();
    m_settings.reset();
    m_package.reset();
    m_home.reset();
}

QString TestFileOperations::archive(const QString &name, const QMap<QString, QByteArray> &files)
{
    const QString source = m_home->path() + "/src-" + name;
    // Cleared first so that reusing a source name does not pack files left from an earlier call.
    QDir(source).removeRecursively();
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        KOVTest::writeFile(source + QLatin1Char('/') + it.key(), it.value());
    const QString path = m_home->path() + "/cache/" + name;
    QDir().mkpath(m_home->path() + "/cache");
    // Tests check for the empty string with QVERIFY before installing.
    return KOVTest::make7z(path, source) ? path : QString();
}

FileContext TestFileOperations::context(const QSharedPointer<PackageVersion> &installed,
                                        const QVector<ManifestEntry> &own) const
{
    // Root, preserve folder and backup folder match the settings written in init; `own` is the
    // manifest of what is already installed.
    return {
        xp(), m_home->path() + "/preserve/", m_home->path() + "/backup/", installed, {}, {}, own, false
    };
}

void TestFileOperations::updateKeepsUserFilesAndUninstallRestoresXPlane()
{
    // v2 is 2.0.0 and v1 is 1.0.0, following the newest-first order set in init.
    const auto v2 = m_package->versions().at(0);
    const auto v1 = m_package->versions().at(1);
    const QString first = archive("tool-1.7z", { { settingsFile, "shipped 1" },
                                                 { "Resources/plugins/Tool/tool.xpl", "tool 1" },
                                                 { earthFile, "package earth 1" } });
    QVERIFY(!first.isEmpty());
    // The database names the version being installed while it is installed.
    const auto installed = PackageInstaller::install(m_package, "1.0.0", first, context(v1));
    QVERIFY(installed.done);
    // The state is the completion handler's to set, on the GUI thread.
    QCOMPARE(m_package->state(), Package::AVAILABLE);
    QCOMPARE(KOVTest::readFile(xp(earthFile)), QByteArray("package earth 1"));
    // The backup holds X-Plane's original, taken before the package's earth file went in.
    QCOMPARE(KOVTest::readFile(m_home->path() + "/backup/" + earthFile), QByteArray("X-Plane's own earth"));
    QCOMPARE(KOVTest::readFile(xp(settingsFile)), QByteArray("shipped 1"));

    QVERIFY(KOVTest::writeFile(xp(settingsFile), "edited by the user"));
    const QString second = archive("tool-2.7z", { { settingsFile, "shipped 2" },
                                                  { "Resources/plugins/Tool/tool.xpl", "tool 2" },
                                                  { earthFile, "package earth 2" } });
    // The update receives the first install's manifest, so it knows which files the package
    // already owns.
    const auto updated
        = PackageInstaller::install(m_package, "2.0.0", second, context(v2, installed.manifest));
    QVERIFY(updated.done);
    // The preserved settings file keeps the user's edit over the "shipped 2" copy in the archive.
    QCOMPARE(KOVTest::readFile(xp(settingsFile)), QByteArray("edited by the user"));
    QCOMPARE(KOVTest::readFile(xp("Resources/plugins/Tool/tool.xpl")), QByteArray("tool 2"));
    QCOMPARE(KOVTest::readFile(xp(earthFile)), QByteArray("package earth 2"));
    // The backup still holds X-Plane's text rather than "package earth 1", so an update must not
    // back up the package's own copy.
    QCOMPARE(KOVTest::readFile(m_home->path() + "/backup/" + earthFile), QByteArray("X-Plane's own earth"));
    // Nothing remains in the preserve folder once the saved file has been merged back.
    QVERIFY(!QFileInfo::exists(m_home->path() + "/preserve/" + settingsFile));

    // The uninstall uses the update's manifest, which is the latest record of the installed files.
    QVERIFY(PackageInstaller::removeInstalledFiles(context(v2, updated.manifest)).done);
    QVERIFY(!QFileInfo::exists(xp("Resources/plugins/Tool")));
    // Nothing of the swap is left behind in the X-Plane folder.
    QCOMPARE(QDir(xp()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({ "Resources", KOV::xplaneExecutableName }));
    // Uninstall moves X-Plane's copy back from the backup folder, which is why the backup entry is
    // gone on the next line.
    QCOMPARE(KOVTest::readFile(xp(earthFile)), QByteArray("X-Plane's own earth"));
    QVERIFY(!QFileInfo::exists(m_home->path() + "/backup/" + earthFile));
    QVERIFY(QFileInfo::exists(xp(KOV::xplaneExecutableName)));
}

void TestFileOperations::failingExtractionLeavesOldVersion()
{
    const auto v1 = m_package->versions().at(1);
    // The remove list names X-Plane's file: the archive replaces it.
    const QString first = archive("tool-1.7z", { { settingsFile, "shipped 1" },
                                                 { "Resources/plugins/Tool/tool.xpl", "tool 1" },
                                                 { earthFile, "package earth 1" } });
    const QVector<ManifestEntry> files
        = PackageInstaller::install(m_package, "1.0.0", first, context(v1)).manifest;
    QVERIFY(!files.isEmpty());
    QVERIFY(KOVTest::writeFile(xp(settingsFile), "edited by the user"));

    const QString broken = m_home->path() + "/cache/broken.7z";
    // The file has the .7z name but holds non-archive text, so 7-Zip cannot unpack it.
    QVERIFY(KOVTest::writeFile(broken, "<html>502 Bad Gateway</html>"));
    // Installed over 1.0.0's manifest, the way a real update would be.
    const auto failed = PackageInstaller::install(m_package, "2.0.0", broken, context(v1, files));
    QVERIFY(!failed.done);
    QCOMPARE(failed.reason, QStringLiteral("The archive is damaged"));
    // The old version is untouched and nothing was saved for an installation that did not happen.
    QCOMPARE(KOVTest::readFile(xp(settingsFile)), QByteArray("edited by the user"));
    QCOMPARE(KOVTest::readFile(xp("Resources/plugins/Tool/tool.xpl")), QByteArray("tool 1"));
    QVERIFY(!QFileInfo::exists(m_home->path() + "/preserve/" + settingsFile));
    // The package's earth file stays too, so X-Plane's copy was not restored midway through the
    // failed update.
    QCOMPARE(KOVTest::readFile(xp(earthFile)), QByteArray("package earth 1"));

    // This archive lacks tool.xpl; because the remove list covers the Tool folder, the old
    // tool.xpl must disappear while the preserved settings file keeps the user's text.
    const QString second = archive("tool-2.7z", { { settingsFile, "shipped 2" } });
    QVERIFY(PackageInstaller::install(m_package, "2.0.0", second, context(v1, files)).done);
    QCOMPARE(KOVTest::readFile(xp(settingsFile)), QByteArray("edited by the user"));
    QVERIFY(!QFileInfo::exists(xp("Resources/plugins/Tool/tool.xpl")));
}

void TestFileOperations::stopped7ZipIsToldAsSuch_data()
{
    // SIGKILL exists only on Unix; the SIGSEGV row is added on every platform.
    QTest::addColumn<int>("signal");
#ifdef Q_OS_UNIX
    QTest::newRow("killed") << int(SIGKILL);
#endif
    QTest::newRow("crashed") << int(SIGSEGV);
}

void TestFileOperations::stopped7ZipIsToldAsSuch()
{
    QFETCH(int, signal);
#ifndef Q_OS_LINUX
    Q_UNUSED(signal)
    QSKIP("7-Zip is found through /proc and stopped with a signal; tst_diskfaults and tst_faultmatrix cover "
          "7-Zip's other failures");
#else
    const auto v1 = m_package->versions().at(1);
    const QString first = archive(
        "tool-1.7z", { { "Resources/plugins/Tool/tool.xpl", "tool 1" }, { earthFile, "package earth 1" } });
    const QVector<ManifestEntry> files
        = PackageInstaller::install(m_package, "1.0.0", first, context(v1)).manifest;
    QVERIFY(!files.isEmpty());
    // Large enough that 7-Zip is still writing when it is stopped.
    const QString big
        = archive("tool-2.7z", { { "Resources/plugins/Tool/big.bin", QByteArray(96 << 20, '\0') },
                                 { "Resources/plugins/Tool/tool.xpl", "tool 2" },
                                 { earthFile, "package earth 2" } });
    // The install runs on a pool thread so this thread stays free to find the 7-Zip process and
    // signal it.
    QFuture<KOV::Controllers::InstallOutcome> installing = QtConcurrent::run([this, big, v1, files] {
        return PackageInstaller::install(m_package, "2.0.0", big, context(v1, files));
    });
    // 7-Zip unpacking this archive, found by its command line, stopped from outside.
    bool stopped = false;
    // Up to 20000 passes with a 200 µs sleep each, at least 4 s of sleeping in total, ending early
    // once the signal is sent or the install has finished.
    for (int tries = 0; tries < 20000 && !stopped && !installing.isFinished(); ++tries) {
        for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
            // cmdline holds the arguments separated by NUL bytes, so splitting on '\0' yields
            // argv.
            const QList<QByteArray> arguments = KOVTest::readFile("/proc/" + pid + "/cmdline").split('\0');
            // Matching the archive path as well as "7z x" leaves any other 7-Zip process on the
            // machine alone.
            if (arguments.size() > 2 && arguments.at(0).endsWith("7z") && arguments.at(1) == "x"
                && arguments.contains(big.toUtf8()))
                stopped = ::kill(pid.toInt(), signal) == 0;
        }
        QThread::usleep(200);
    }
    // The result is read only after the worker has returned.
    installing.waitForFinished();
    QVERIFY2(stopped, qPrintable("7-Zip was done before it could be stopped: " + installing.result().reason));
    const auto outcome = installing.result();
    QVERIFY(!outcome.done);
    QCOMPARE(outcome.reason,
             QStringLiteral("7-Zip stopped before it had finished: it was killed or it crashed."));
    // Both files still hold version 1's contents after 7-Zip was stopped partway.
    QCOMPARE(KOVTest::readFile(xp("Resources/plugins/Tool/tool.xpl")), QByteArray("tool 1"));
    QCOMPARE(KOVTest::readFile(xp(earthFile)), QByteArray("package earth 1"));
#endif
}

void TestFileOperations::uninstallThatCannotFinishChangesNothing()
{
    const auto v1 = m_package->versions().at(1);
    const QString first = archive(
        "tool-1.7z", { { "Resources/plugins/Tool/tool.xpl", "tool 1" }, { earthFile, "package earth 1" } });
    const QVector<ManifestEntry> files
        = PackageInstaller::install(m_package, "1.0.0", first, context(v1)).manifest;
    QVERIFY(!files.isEmpty());
    // X-Plane's file cannot go back: a file now stands where its folder was.
    QVERIFY(QDir(xp("Resources/default data")).removeRecursively());
    QVERIFY(KOVTest::writeFile(xp("Resources/default data"), "in the way"));

    const auto outcome = PackageInstaller::removeInstalledFiles(context(v1, files));
    QVERIFY(!outcome.done);
    // The path that stood in the way is named.
    QCOMPARE(outcome.leftovers, QStringList { "Resources/default data" });
    QCOMPARE(KOVTest::readFile(xp("Resources/plugins/Tool/tool.xpl")), QByteArray("tool 1"));
    // The backup is kept because the restore it was meant for did not happen.
    QCOMPARE(KOVTest::readFile(m_home->path() + "/backup/" + earthFile), QByteArray("X-Plane's own earth"));
    QCOMPARE(QDir(xp()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({ "Resources", KOV::xplaneExecutableName }));
}

void TestFileOperations::preservedFolderIsMergedBack()
{
    const QString profiles = QStringLiteral("Resources/plugins/Tool/profiles");
    // The preserved entry is a whole folder inside the removed Tool folder, and there is no backup
    // list.
    auto two = makeVersion("2.0.0", "", { profiles }, {}, { QStringLiteral("Resources/plugins/Tool") });
    auto one = makeVersion("1.0.0", "", { profiles }, {}, { QStringLiteral("Resources/plugins/Tool") });
    m_package->setVersions({ two, one });
    const QString first = archive("tool-1.7z", { { profiles + "/default.prf", "shipped 1" },
                                                 { "Resources/plugins/Tool/tool.xpl", "tool 1" } });
    const QVector<ManifestEntry> files
        = PackageInstaller::install(m_package, "1.0.0", first, context(one)).manifest;
    QVERIFY(!files.isEmpty());
    QVERIFY(KOVTest::writeFile(xp(profiles + "/default.prf"), "the user's default"));
    QVERIFY(KOVTest::writeFile(xp(profiles + "/mine/cessna.prf"), "the user's own profile"));

    // A damaged update leaves the folder as it was, and saves nothing.
    const QString broken = m_home->path() + "/cache/broken.7z";
    QVERIFY(KOVTest::writeFile(broken, "not an archive"));
    QVERIFY(!PackageInstaller::install(m_package, "2.0.0", broken, context(one, files)).done);
    // A failed install leaves nothing in the preserve folder.
    QVERIFY(!QFileInfo::exists(m_home->path() + "/preserve/" + profiles));

    const QString second = archive("tool-2.7z", { { profiles + "/default.prf", "shipped 2" },
                                                  { profiles + "/new.prf", "shipped 2" },
                                                  { "Resources/plugins/Tool/tool.xpl", "tool 2" },
                                                  { earthFile, "package earth 2" } });
    // The same manifest is passed again because the failed update changed nothing on disk.
    QVERIFY(PackageInstaller::install(m_package, "2.0.0", second, context(one, files)).done);
    // The user's files win over the archive's, and what only the new version brings stays.
    QCOMPARE(KOVTest::readFile(xp(profiles + "/default.prf")), QByteArray("the user's default"));
    QCOMPARE(KOVTest::readFile(xp(profiles + "/mine/cessna.prf")), QByteArray("the user's own profile"));
    QCOMPARE(KOVTest::readFile(xp(profiles + "/new.prf")), QByteArray("shipped 2"));
    QCOMPARE(KOVTest::readFile(xp("Resources/plugins/Tool/tool.xpl")), QByteArray("tool 2"));
    QVERIFY(!QFileInfo::exists(m_home->path() + "/preserve/" + profiles));
}

void TestFileOperations::reinstallOverExistingFiles()
{
    const auto v2 = m_package->versions().at(0);
    const QString first = archive(
        "tool-2.7z", { { "Resources/plugins/Tool/tool.xpl", "tool 2" }, { earthFile, "package earth 2" } });
    const QVector<ManifestEntry> files
        = PackageInstaller::install(m_package, "2.0.0", first, context(v2)).manifest;
    QVERIFY(!files.isEmpty());
    // Files the remove list does not cover are in place when 7-Zip runs again.
    QVERIFY(KOVTest::writeFile(xp("Resources/other/readme.txt"), "old"));
    const QString again = archive("tool-2b.7z", { { "Resources/other/readme.txt", "new" } });
    QElapsedTimer timer;
    timer.start();
    QVERIFY(PackageInstaller::install(m_package, "2.0.0", again, context(v2, files)).done);
    // The reinstall must finish in under 20,000 ms even though 7-Zip meets a file that already
    // exists.
    QVERIFY(timer.elapsed() < 20000);
    QCOMPARE(KOVTest::readFile(xp("Resources/other/readme.txt")), QByteArray("new"));
}

void TestFileOperations::entriesOutsideAreRefused_data()
{
    // Each row is a single path that must not be accepted as a package entry.
    QTest::addColumn<QString>("entry");
    QTest::newRow("parent") << "../outside.txt";
    QTest::newRow("parent inside the path") << "Resources/../../outside.txt";
    // This marker is swapped for an absolute path outside the X-Plane folder before use.
    QTest::newRow("absolute") << "@ABS@"; // replaced by a real path outside
    // The empty entry and "./" both name the X-Plane root itself, which must be refused as well.
    QTest::newRow("the root itself") << "";
    QTest::newRow("the root as a dot") << "./";
    QTest::newRow("windows drive") << "C:\\Windows\\outside.txt";
}

void TestFileOperations::entriesOutsideAreRefused()
{
    QFETCH(QString, entry);
    const QString outside = m_home->path() + "/outside.txt";
    entry.replace("@ABS@", outside);
    QVERIFY(KOVTest::writeFile(outside, "not the package's"));
    QVERIFY(KOVTest::writeFile(xp("keep.txt"), "X-Plane file"));

    const QStringList entries { entry };
    // The same hostile entry is used as the preserve, backup and remove list at once, so whichever
    // list is checked first meets it.
    auto version = makeVersion("1.0", "Resources/plugins/Hostile", entries, entries, entries);
    auto package = QSharedPointer<Package>(new Package);
    package->setVersions({ version });
    const QString path = archive("hostile.7z", { { "plugin.xpl", "x" } });

    // Refused with the entry named, before anything changes, never skipped with a success.
    KOVTest::LogCapture log;
    // Log lines from this point on are captured for the checks at the end.
    const auto installed = PackageInstaller::install(package, "1.0", path, context(version));
    QVERIFY(!installed.done);
    QVERIFY2(installed.reason.startsWith("The package names a path outside the X-Plane folder: "),
             qPrintable(installed.reason));
    QVERIFY(!QFileInfo::exists(xp("Resources/plugins/Hostile")));
    // Uninstall with the same lists is refused too and gives a non-empty reason.
    const auto removed = PackageInstaller::removeInstalledFiles(context(version));
    QVERIFY(!removed.done);
    QVERIFY(!removed.reason.isEmpty());
    QCOMPARE(KOVTest::readFile(outside), QByteArray("not the package's"));
    QCOMPARE(KOVTest::readFile(xp("keep.txt")), QByteArray("X-Plane file"));
    // The X-Plane executable written in init is still present after both refused operations.
    QVERIFY(QFileInfo::exists(xp(KOV::xplaneExecutableName)));
    QVERIFY(log.contains(QStringLiteral("Installation failed : ")));
    QVERIFY(log.contains(QStringLiteral("Uninstallation refused : ")));
}

void TestFileOperations::extractFolderOutsideFailsFirst()
{
    // The package's folder "../Escaped" climbs out of the X-Plane folder; its lists are ordinary
    // ones.
    auto version = makeVersion("1.0", "../Escaped", { settingsFile }, { earthFile }, { earthFile });
    auto package = QSharedPointer<Package>(new Package);
    package->setVersions({ version });
    const QString path = archive("escape.7z", { { "a.txt", "a" } });
    const auto outcome = PackageInstaller::install(package, "1.0", path, context(version));
    QVERIFY(!outcome.done);
    // The path in the message is shown with native separators.
    QCOMPARE(outcome.reason, QStringLiteral("The package's folder lies outside the X-Plane folder: %1")
                                 .arg(QDir::toNativeSeparators("../Escaped")));
    QVERIFY(!QFileInfo::exists(m_home->path() + "/Escaped"));
    // Nothing was touched: the X-Plane file is where it was, nothing was saved.
    QCOMPARE(KOVTest::readFile(xp(earthFile)), QByteArray("X-Plane's own earth"));
    // The earth file was not moved to the backup, so the folder check came before any file step.
    QVERIFY(!QFileInfo::exists(m_home->path() + "/backup/" + earthFile));
}

void TestFileOperations::linkInRemoveListGoesAlone()
{
    const QString elsewhere = m_home->path() + "/Scenery elsewhere";
    QVERIFY(KOVTest::writeFile(elsewhere + "/airport.dsf", "scenery"));
    QVERIFY(QDir().mkpath(xp("Custom Scenery")));
    // A symbolic link inside X-Plane points at a scenery folder outside it.
    QVERIFY(QFile::link(elsewhere, xp("Custom Scenery/Airport")));
    auto version = makeVersion("1.0", "", {}, {}, { "Custom Scenery/Airport" });
    auto package = QSharedPointer<Package>(new Package);
    package->setVersions({ version });
    // The manifest names a file that is reached through the link.
    QVERIFY(PackageInstaller::removeInstalledFiles(
                context(version, { { "Custom Scenery/Airport/airport.dsf", 7, 0 } }))
                .done);
    // The link itself has gone from Custom Scenery.
    QVERIFY(!QFileInfo(xp("Custom Scenery/Airport")).isSymLink());
    // The file it pointed to outside X-Plane is left unharmed.
    QCOMPARE(KOVTest::readFile(elsewhere + "/airport.dsf"), QByteArray("scenery"));
}

void TestFileOperations::noArchiveNoChange()
{
    // An empty archive path must make the install fail.
    QVERIFY(
        !PackageInstaller::install(m_package, "2.0.0", QString(), context(m_package->versions().at(0))).done);
    QCOMPARE(KOVTest::readFile(xp(earthFile)), QByteArray("X-Plane's own earth"));
    // Nothing was backed up and X-Plane's earth file is untouched, so the failure came before any
    // file step.
    QVERIFY(!QFileInfo::exists(m_home->path() + "/backup/" + earthFile));
}

QTEST_MAIN(TestFileOperations)
#include "tst_fileoperations.moc"
