#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QTimer>
#include <QVector>

#include "controllers/catalogue/catalogueloader.h"
#include "controllers/catalogue/packagefilter.h"
#include "controllers/install/dependencyresolver.h"
#include "controllers/install/installqueue.h"
#include "controllers/install/packageinstaller.h"
#include "managers/imagefetcher.h"
#include "managers/records/manifestcopies.h"
#include "managers/records/packagedatabase.h"
#include "models/package.h"
#include "models/retiredpackages.h"

namespace KOV {
class Settings;
namespace Managers {
class DownloadManager;
}
namespace Models {
class Download;
}
} // namespace KOV

namespace KOV::Controllers {

/** Owns the catalogue and orchestrates every change to installed packages: states, signals, order of steps.
 */
class PackageController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PackageController)
public:
    /** At most this many packages are installed first for one package; a longer chain is refused. */
    static constexpr int maximumChain = 1000;

    PackageController(QSharedPointer<KOV::Settings> settings,
                      QSharedPointer<Managers::DownloadManager> downloadManager, QObject *parent = nullptr);
    ~PackageController() override;

    QSharedPointer<KOV::Settings> settings() const { return m_settings; }
    /** Where the screens get their pictures from. */
    Managers::ImageFetcher *images() { return &m_images; }
    /** Whether an archive is on its way. */
    bool hasRunningDownloads() const;
    QVector<QSharedPointer<Models::Package>> packages() const { return m_packageList; }
    bool isInstalling() const { return m_queue.isInstalling(); }
    /** What the list shows; the top bar and the sidebar change it. */
    PackageFilter *filter() { return &m_filter; }
    QVector<QString> categories() const { return { QStringLiteral("PLUGIN"), QStringLiteral("LIBRARY") }; }

    void showDetail(const QSharedPointer<Models::Package> &package) { emit detail(package); }
    void showList() { emit list(); }

    /** What `version` of `package` needs (the newest when none is named); an unmet entry is missing. */
    QVector<QSharedPointer<Models::Package>> dependencies(const QSharedPointer<Models::Package> &package,
                                                          const QString &version = QString())
    {
        QString chosen = version;
        return m_resolver.dependencies(package, chosen);
    }
    QVector<QSharedPointer<Models::Package>> dependents(const QSharedPointer<Models::Package> &package,
                                                        const QString &version)
    {
        return m_resolver.dependents(package, version);
    }
    /** Installs `version` of `package` (the newest when none is named), what it needs first. */
    void installPackage(const QSharedPointer<Models::Package> &package, const QString &version = QString());
    void uninstallPackage(const QSharedPointer<Models::Package> &package);
    /**
     * Compares the installed files of `package` with its record, in the install queue's turn so that no
     * change runs beside it; verifyProgress() and verified() tell. False when it cannot be checked now (not
     * installed, or a change of it is on its way).
     */
    bool verifyPackage(const QSharedPointer<Models::Package> &package);
    /**
     * Holds `package` at its installed version (Update all and the update badge leave it alone) or releases
     * it; false when packages.db could not keep the choice.
     */
    bool holdPackage(const QSharedPointer<Models::Package> &package, bool hold);
    /** Starts the version that failed (download, installation or dependency) again. */
    void retry(const QSharedPointer<Models::Package> &package);
    /**
     * Stops the download of a package that is preparing or downloading; its partial archive stays, it returns
     * to the state it had, and the packages on their way that need it fail with DEPENDENCY_ERROR.
     */
    void cancel(const QSharedPointer<Models::Package> &package);
    /** Installed packages with a newer version in the catalogue. */
    QVector<QSharedPointer<Models::Package>> updatable() const { return m_resolver.updatable(); }
    QVector<QSharedPointer<Models::Package>>
    comingAlong(const QVector<QSharedPointer<Models::Package>> &packages) const
    {
        return m_resolver.comingAlong(packages);
    }
    /** What installing `version` of `package` brings along: not installed, or installed too old. */
    QVector<QSharedPointer<Models::Package>> comingAlong(const QSharedPointer<Models::Package> &package,
                                                         const QString &version) const
    {
        return m_resolver.comingAlong(package, version);
    }
    /** The answer to conflictsFound(): overwrite the other packages' files, or leave the package as it was.
     */
    void resolveConflicts(const QSharedPointer<Models::Package> &package, bool overwrite);
    QSharedPointer<Models::Download> activeDownload(const QSharedPointer<Models::Package> &package);

    void loadCatalogue();
    void parseCatalogue(const QString &path) { m_loader.read(path); }
    /** Keys and kept state of the signed catalogue, for a run that is not the user's (the tests). */
    void setTrustedKeys(const QVector<CatalogueTrust::Key> &keys) { m_loader.setTrustedKeys(keys); }
    void setTrustFolder(const QString &folder) { m_loader.setTrustFolder(folder); }
    /** Whether catalogues were accepted before, whose memory protects against older ones. */
    bool hasTrustedState() const { return m_loader.trust().hasState(); }
    /** Forgets them: the next catalogue is accepted whatever its age. */
    bool forgetTrustedState() { return m_loader.forgetTrust(); }
    /** Whether the publisher's signature vouched for the packages shown. */
    bool isCatalogueVerified() const { return m_catalogueVerified; }
    /** Whether the server could not be reached, and the list shown is the last catalogue fetched before. */
    bool isOffline() const { return m_offline; }
    /** The catalogue address: the base URL chosen at build time plus "packages.json". */
    static QString catalogueUrl() { return CatalogueLoader::defaultUrl(); }
    /** Another catalogue address for this run (the tests serve theirs on a free port). */
    void setCatalogueUrl(const QString &url) { m_catalogueUrl = url; }

    /** The folders and the instructions of the version on disk that the file operations of `package` work
     * from. */
    FileContext fileContext(const QSharedPointer<Models::Package> &package);

    void openDatabase();
    void saveState(const QSharedPointer<Models::Package> &package, const QString &version)
    {
        m_database.saveState(package, version);
    }
    int databaseStatus(const QSharedPointer<Models::Package> &package) { return m_database.status(package); }
    QString databaseVersion(const QSharedPointer<Models::Package> &package)
    {
        return m_database.version(package);
    }
    QString installedVersion(const QSharedPointer<Models::Package> &package)
    {
        return m_database.installedVersion(package);
    }
    /** The version that is installed on disk as the user should see it: none while the package is not. */
    QString shownVersion(const QSharedPointer<Models::Package> &package);
    /** "Version 3.0: the server answered 404 Not Found." */
    static QString failureText(const QString &version, const QString &reason);
    QString versionFromFile(const QSharedPointer<Models::Package> &package)
    {
        return m_database.versionFromFile(package);
    }
    void resetDatabase();
    /**
     * Commits the edited settings and writes them to the disk at once; a new preserve or backup folder
     * receives what the program saved in the old one, and nothing else. A new X-Plane folder resets the
     * records (and forgets the catalogues accepted before when `forgetTrust`); a new language leaves the
     * installed-package rows to be rebuilt at the next start. Empty when done, else why nothing changed.
     */
    QString applySettings(bool forgetTrust = false);
    /** Puts X-Plane's stranded originals back into the X-Plane folder; those that could not go. */
    QStringList putBackOrphanedBackups(const QStringList &files);
    /** A language change: the installed-package rows go, what is known of files and downloads stays. */
    void resetInstalledRecords() { m_database.resetRecords(); }
    /** The files the package's installation put in place, as recorded. */
    QVector<Managers::ManifestEntry> manifest(const QSharedPointer<Models::Package> &package)
    {
        return m_database.manifest(package->id());
    }
    static QString versionFilePath(const QString &root, const QSharedPointer<Models::Package> &package)
    {
        return Managers::PackageDatabase::versionFilePath(root, package);
    }

signals:
    void update();
    void busy();
    void empty();
    void list();
    void error(QString error);
    /** A newer catalogue was refused (`text` says why) and the last accepted one is shown; empty when not. */
    void notice(QString text);
    void detail(QSharedPointer<KOV::Models::Package> package);
    /** An uninstallation changed nothing: these entries could not be removed. */
    void uninstallFailed(QSharedPointer<KOV::Models::Package> package, QStringList leftovers);
    /** The archive of `package` holds files that `owners` put in place; nothing changed until
     * resolveConflicts(). */
    void conflictsFound(QSharedPointer<KOV::Models::Package> package, QString owners, QStringList files);
    /** packages.db could not be used; it was moved to `brokenFile` and is rebuilt from the version files. */
    void databaseRebuilt(QString brokenFile);
    /** packages.db is held by another program (`busy`) or refused (`detail` says why); it was left as it is.
     */
    void databaseUnavailable(bool busy, QString file, QString detail);
    /**
     * X-Plane's original files saved by packages that are no longer recorded as installed: offered back once
     * a run, see putBackOrphanedBackups().
     */
    void orphanedBackupsFound(QStringList files);
    /** Changes that a crash or a power cut interrupted were resolved at this start; a line for each. */
    void changesRecovered(QStringList lines);
    /** Records the program could not read were written anew from what is on disk; a line for each. */
    void recordsRepaired(QStringList lines);
    /** An installation or uninstallation ended, done or not; the package shows how. */
    void changeEnded(QSharedPointer<KOV::Models::Package> package);
    /** How far the check of `package`'s files is. */
    void verifyProgress(QSharedPointer<KOV::Models::Package> package, int done, int total);
    /** The check of `package`'s files ended with `result`. */
    void verified(QSharedPointer<KOV::Models::Package> package, KOV::Controllers::VerifyResult result);
    /**
     * A change of `kind` ended well: `from` is the version that was on disk before (none for an
     * installation), `to` the one on disk now (none after an uninstallation); both the same after a repair.
     */
    void changeSucceeded(QSharedPointer<KOV::Models::Package> package,
                         KOV::Controllers::PackageChange::Kind kind, QString from, QString to);
    /** Files of `package` that the user had changed were copied into `folder` before the change took them. */
    void changedFilesKept(QSharedPointer<KOV::Models::Package> package, QString folder);

private:
    /**
     * Why no change may start: packages.db is not open (or a write just failed, `writeFailed`); empty when it
     * is usable.
     */
    QString recordsRefusal(bool writeFailed = false) const;
    /** Starts the download and installation of one package, its dependencies already on their way. */
    void startInstallation(const QSharedPointer<Models::Package> &package, const QString &wanted);
    /** A new change of `package`, its signals answered by this controller. */
    QSharedPointer<PackageChange> createChange(PackageChange::Kind kind,
                                               const QSharedPointer<Models::Package> &package,
                                               const QString &version, const QString &onDisk);
    /** Where replaced files that a change could not delete are written down until they are gone. */
    static QString leftoversList();
    /** Where a move of the saved files is written down until it is done. */
    static QString savedFilesJournal();
    void setPackages(const QVector<QSharedPointer<Models::Package>> &packages);
    void onCatalogueLoaded(const QVector<QSharedPointer<Models::Package>> &packages, bool verified,
                           const QString &notice, bool offline);
    void onDownloadProcess(PackageChange *change, int process);
    /**
     * What the file operations on `package` need: the folders as the settings have them now (the settings
     * dialog may have moved them), the version on disk before the change (none for a first installation) and
     * the backups others share.
     */
    FileContext fileContext(const QSharedPointer<Models::Package> &package, const QString &versionOnDisk);
    /** What `change` works from when its turn comes: the folder as it is then, and what others own. */
    FileContext contextFor(const PackageChange &change);
    void onChangeFinished(PackageChange *change);
    void onUninstalled(PackageChange &change);
    void onInstalled(PackageChange &change);
    /** `change` ends in `state` (an error), for `reason`. */
    void fail(PackageChange &change, Models::Package::State state, const QString &reason);
    /** `change` failed: recorded as such, and no longer on its way. */
    void endFailed(PackageChange &change);
    /** `change` is no longer on its way. */
    void forget(const PackageChange &change);
    /** The versions that the changes on their way bring, by package. */
    QHash<int, QString> versionsOnTheirWay() const;
    void setStateEverywhere(const QSharedPointer<Models::Package> &package, Models::Package::State state);
    /** What packages.db and the cache folder say beyond the state: holds, and downloads earlier runs began.
     */
    void markHeldAndKept();

    QVector<QSharedPointer<Models::Package>> m_packageList;
    // Lists replaced by a newer read, let go of a slice per turn of the event loop.
    Models::RetiredPackages m_retired;
    PackageFilter m_filter;
    QSharedPointer<KOV::Settings> m_settings;
    QSharedPointer<Managers::DownloadManager> m_downloadManager;
    CatalogueLoader m_loader;
    Managers::ImageFetcher m_images;
    QString m_catalogueUrl;
    bool m_catalogueVerified = false;
    bool m_offline = false;
    QSet<int> m_installAfterUninstall;
    // The changes of files on their way, by package: at most one each.
    QHash<int, QSharedPointer<PackageChange>> m_changes;
    // Downloaded archives waiting for the answer about other packages' files.
    QHash<int, QSharedPointer<PackageChange>> m_conflicted;
    // The version whose change failed last, for a retry.
    QHash<int, QString> m_failedVersions;
    // Declared in this order so that the queue, whose task may still run, goes first.
    Managers::PackageDatabase m_database;
    Managers::ManifestCopies m_manifestCopies;
    bool m_orphansLookedFor = false;
    // The installed state of the newest reading, merged as it reads.
    QSharedPointer<Managers::InstalledMerge> m_merge;
    DependencyResolver m_resolver;
    InstallQueue m_queue;
};

} // namespace KOV::Controllers
