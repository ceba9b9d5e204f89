#include "controllers/packagecontroller.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <utility>

#include "app/environment.h"
#include "app/logging.h"
#include "app/settings.h"
#include "controllers/install/crashrecovery.h"
#include "controllers/install/installjournal.h"
#include "controllers/install/leftoverfiles.h"
#include "controllers/install/manifestverifier.h"
#include "controllers/install/preserveandbackup.h"
#include "managers/downloadmanager.h"
#include "managers/files/savedfilesmove.h"
#include "managers/records/installedmerge.h"
#include "managers/records/manifestcopies.h"
#include "models/download.h"

namespace KOV::Controllers {

using Models::Package;
using Models::PackageVersion;

PackageController::PackageController(QSharedPointer<KOV::Settings> settings,
                                     QSharedPointer<Managers::DownloadManager> downloadManager,
                                     QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_downloadManager(std::move(downloadManager))
    , m_loader(m_settings, m_downloadManager)
    , m_images(m_downloadManager)
    , m_database(m_settings)
    , m_manifestCopies(dataDir() + QStringLiteral("manifests") + QDir::separator())
    , m_resolver([this](const QSharedPointer<Package> &package) { return installedVersion(package); })
    , m_queue(m_resolver, [this](PackageChange &change) {
        return change.task(m_database, contextFor(change), recordsRefusal(true));
    })
{
    // Each package takes its installed state as it is read, beside the reading rather than after it.
    m_loader.setReadingHook([this] {
        m_merge = m_database.startMerge();
        return [merge = m_merge](const QSharedPointer<Package> &package) {
            merge->apply(package);
        };
    });
    connect(&m_loader, &CatalogueLoader::loaded, this, &PackageController::onCatalogueLoaded);
    connect(&m_loader, &CatalogueLoader::downloadFailed, this, &PackageController::error);
    // What is shown stays; the message takes the list's place, as after a failed download.
    connect(&m_loader, &CatalogueLoader::unreadable, this, [this](const QString &notice) {
        emit error(notice.isEmpty() ? tr("The catalogue could not be read") : notice);
    });
    connect(&m_queue, &InstallQueue::examined, this,
            [this](const QSharedPointer<PackageChange> &change, bool dropped) {
                // A check of the files records nothing.
                if (change->isVerify())
                    return;
                if (!dropped) {
                    change->recordState(m_database);
                    return;
                }
                change->package()->setState(Package::DEPENDENCY_ERROR);
                endFailed(*change);
            });
}

PackageController::~PackageController() = default;

void PackageController::setPackages(const QVector<QSharedPointer<Package>> &packages)
{
    // The list read before goes a slice at a time: freeing it at once stalls the interface.
    m_retired.retire(std::exchange(m_packageList, packages));
    m_resolver.setPackages(packages);
}

QSharedPointer<PackageChange> PackageController::createChange(PackageChange::Kind kind,
                                                              const QSharedPointer<Package> &package,
                                                              const QString &version, const QString &onDisk)
{
    const QSharedPointer<PackageChange> change = PackageChange::create(kind, package, version, onDisk);
    qCInfo(lcInstall) << "Change : " << kind << package->name() << version;
    connect(change.data(), &PackageChange::downloadProcess, this,
            [this, change = change.data()](int process) { onDownloadProcess(change, process); });
    connect(change.data(), &PackageChange::downloadFailed, this,
            [this, change = change.data()](const QString &reason) {
                fail(*change, Package::DOWNLOAD_ERROR, reason);
                // Changes waiting on this package are dropped now rather than at the next arrival.
                m_queue.process();
            });
    connect(change.data(), &PackageChange::verifyProgress, this,
            [this, change = change.data()](int done, int total) {
                emit verifyProgress(change->package(), done, total);
            });
    connect(change.data(), &PackageChange::finished, this,
            [this, change = change.data()] { onChangeFinished(change); });
    return change;
}

void PackageController::installPackage(const QSharedPointer<Package> &package, const QString &wanted)
{
    if (!package || package->versions().isEmpty())
        return;
    QString version = wanted;
    DependencyResolver::resolve(package, version);
    if (package->state() == Package::UNINSTALLING) {
        m_installAfterUninstall.insert(package->id());
        return;
    }
    // What must come first, each before what needs it, found without recursion: no chain exhausts the stack.
    const QVector<QSharedPointer<Package>> first = m_resolver.installOrder(package, version);
    if (first.size() > maximumChain) {
        const QString onDisk = shownVersion(package);
        fail(*createChange(PackageChange::kindOf(package, version, onDisk), package, version, onDisk),
             Package::DEPENDENCY_ERROR,
             tr("It needs %1 other packages installed first; at most %2 are installed at once.")
                 .arg(first.size())
                 .arg(maximumChain));
        return;
    }
    for (const QSharedPointer<Package> &needed : first)
        startInstallation(needed, QString());
    startInstallation(package, version);
}

void PackageController::startInstallation(const QSharedPointer<Package> &package, const QString &wanted)
{
    QString version = wanted;
    const QSharedPointer<PackageVersion> target = DependencyResolver::resolve(package, version);
    if (package->state() == Package::UNINSTALLING) {
        m_installAfterUninstall.insert(package->id());
        return;
    }
    // One change of a package at a time: a dependency already on its way is not fetched twice.
    if (m_changes.contains(package->id()))
        return;
    const QString onDisk = shownVersion(package);
    const QSharedPointer<PackageChange> change
        = createChange(PackageChange::kindOf(package, version, onDisk), package, version, onDisk);
    const QString unrecorded = recordsRefusal();
    if (!unrecorded.isEmpty()) {
        fail(*change, Package::INSTALL_ERROR, unrecorded);
        return;
    }
    // Without the catalogue server the download would only fail later, after the queue and a timeout.
    if (m_offline) {
        fail(*change, Package::DOWNLOAD_ERROR,
             tr("The catalogue server cannot be reached, so nothing can be downloaded now. Try again once it "
                "can be reached"));
        return;
    }
    // The signed catalogue vouches for an archive only through its checksum.
    if (m_catalogueVerified && target->sha256.isEmpty()) {
        qCWarning(lcInstall) << "No checksum for " << target->link << " in a signed catalogue";
        fail(*change, Package::DOWNLOAD_ERROR, tr("This archive has no checksum in the catalogue."));
        return;
    }
    m_changes.insert(package->id(), change);
    // A question about other packages' files left unanswered is answered by starting anew.
    m_conflicted.remove(package->id());
    package->setKeptDownload(0);
    change->download(*m_downloadManager);
}

void PackageController::onDownloadProcess(PackageChange *change, int process)
{
    const QSharedPointer<Package> &package = change->package();
    switch (process) {
    // Waiting for its turn counts as started: a dependent must not find it merely available.
    case Models::Download::QUEUED:
    case Models::Download::CHECKING:
        package->setState(Package::PREPARING);
        break;
    case Models::Download::DOWNLOADING:
        package->setState(Package::DOWNLOADING);
        change->recordProgress(m_database, m_settings->current().installation.value);
        break;
    case Models::Download::FINISHED:
        package->setState(Package::INSTALLING);
        change->recordProgress(m_database, m_settings->current().installation.value);
        if (!change->archivePath().isEmpty())
            m_queue.enqueue(change->sharedFromThis());
        m_queue.process();
        break;
    default:
        break;
    }
}

FileContext PackageController::contextFor(const PackageChange &change)
{
    // Taken here, on this thread, when the change's turn comes: what is this package's and what is others'.
    FileContext context = fileContext(change.package(), change.versionOnDisk());
    context.manifest = m_database.manifest(change.packageId());
    if (!change.isVerify())
        context.ownedFiles = m_database.ownedFiles(change.packageId());
    return context;
}

bool PackageController::verifyPackage(const QSharedPointer<Package> &package)
{
    const QString installed = package ? shownVersion(package) : QString();
    if (installed.isEmpty() || m_queue.contains(package->id()))
        return false;
    m_queue.enqueue(createChange(PackageChange::Kind::Verify, package, installed, installed));
    m_queue.process();
    return true;
}

void PackageController::onChangeFinished(PackageChange *change)
{
    // The change may be let go of on the way; it stays until its end is told.
    const QSharedPointer<PackageChange> ending = change->sharedFromThis();
    const QSharedPointer<Package> package = change->package();
    const InstallOutcome &outcome = change->outcome();
    if (change->isVerify()) {
        emit verified(package, outcome.verified);
        return;
    }
    const auto ended = qScopeGuard([this, package] { emit changeEnded(package); });
    package->setFailureReason(outcome.reason.isEmpty() ? QString()
                                                       : failureText(change->version(), outcome.reason));
    if (outcome.done && !outcome.keptCopies.isEmpty())
        emit changedFilesKept(package, outcome.keptCopies);
    if (!outcome.undeleted.isEmpty())
        LeftoverFiles::remember(leftoversList(), outcome.undeleted);
    if (change->isUninstall())
        onUninstalled(*change);
    else
        onInstalled(*change);
}

void PackageController::onUninstalled(PackageChange &change)
{
    const QSharedPointer<Package> package = change.package();
    const InstallOutcome &outcome = change.outcome();
    forget(change);
    if (outcome.done) {
        // Nothing is left to hold.
        if (package->isHeld() && m_database.setHeld(package->id(), false))
            package->setHeld(false);
        ManifestVerifier::logStillPresent(m_settings->current().installation.value,
                                          m_database.manifest(package->id()),
                                          PreserveAndBackup::backupKeys(package, change.version()));
        m_database.removeManifest(package->id());
        m_manifestCopies.remove(package->id());
    }
    setStateEverywhere(package, outcome.done ? Package::AVAILABLE : Package::INSTALLED);
    // Uninstalled, no version is left to name.
    change.recordEnd(m_database, outcome.done ? QString() : change.version(), package->state());
    if (!outcome.done)
        emit uninstallFailed(package, outcome.leftovers);
    else
        emit changeSucceeded(package, change.kind(), change.version(), QString());
    // An installation asked for while the uninstallation ran starts now.
    if (m_installAfterUninstall.remove(package->id()))
        installPackage(m_resolver.find(package->id()) ? m_resolver.find(package->id()) : package);
}

void PackageController::onInstalled(PackageChange &change)
{
    const QSharedPointer<Package> package = change.package();
    const InstallOutcome &outcome = change.outcome();
    // The archive goes once it is no longer wanted: kept for the answer to the question about other packages'
    // files, for another package waiting to install from the same file, and for the next try after a local
    // fault (a full disk); a damaged one goes, and the next try downloads it afresh.
    if ((outcome.done || outcome.archiveDamaged) && !m_queue.waitsForArchive(change.archivePath())) {
        qDebug() << "Removing file : " << change.archivePath();
        QFile::remove(change.archivePath());
    }
    if (!outcome.conflicts.isEmpty()) {
        // Nothing changed: back to where it stood until the user answers.
        setStateEverywhere(package, change.recordStop(m_database));
        forget(change);
        m_conflicted.insert(package->id(), change.sharedFromThis());
        QStringList files;
        for (const QStringList &owned : outcome.conflicts)
            files << owned;
        emit conflictsFound(package, m_resolver.names(outcome.conflicts.keys()), files);
        return;
    }
    if (!outcome.done) {
        setStateEverywhere(package, Package::INSTALL_ERROR);
        endFailed(change);
        return;
    }
    forget(change);
    if (!outcome.recorded)
        m_database.saveManifest(package->id(), outcome.manifest, change.version());
    m_manifestCopies.save(package->id(), change.version(), outcome.manifest);
    // An older version installed on purpose still has the newest one to update to.
    package->setHasUpdate(Models::versionIndex(package, change.version()) != 0);
    setStateEverywhere(package, Package::INSTALLED);
    change.recordEnd(m_database, change.version(), Package::INSTALLED);
    emit changeSucceeded(package, change.kind(), change.versionOnDisk(), change.version());
}

void PackageController::resolveConflicts(const QSharedPointer<Package> &package, bool overwrite)
{
    const QSharedPointer<PackageChange> change = m_conflicted.take(package->id());
    // No: the archive stays in the cache, and the next try finds it there.
    if (!change || !overwrite)
        return;
    change->allowOverwrite();
    change->package()->setState(Package::INSTALLING);
    change->recordState(m_database);
    m_changes.insert(package->id(), change);
    m_queue.enqueue(change);
    m_queue.process();
}

void PackageController::setStateEverywhere(const QSharedPointer<Package> &package, Package::State state)
{
    package->setState(state);
    // After a catalogue reload the list shows another object for the same package.
    const QSharedPointer<Package> current = m_resolver.find(package->id());
    if (current && current != package) {
        current->setHasUpdate(package->hasUpdate());
        current->setHeld(package->isHeld());
        current->setKeptDownload(package->keptDownload());
        current->setFailureReason(package->failureReason());
        current->setState(state);
    }
}

void PackageController::retry(const QSharedPointer<Package> &package)
{
    if (!package || package->versions().isEmpty())
        return;
    installPackage(package, m_failedVersions.value(package->id()));
}

void PackageController::cancel(const QSharedPointer<Package> &package)
{
    if (!package || (package->state() != Package::PREPARING && package->state() != Package::DOWNLOADING))
        return;
    const QSharedPointer<PackageChange> change = m_changes.value(package->id());
    if (!change) {
        // Nothing of this run is on its way for it: it shows what is on disk.
        setStateEverywhere(package,
                           shownVersion(package).isEmpty() ? Package::AVAILABLE : Package::INSTALLED);
        return;
    }
    // What arrived stays in the cache, and the tile offers to resume from there.
    const QSharedPointer<Models::Download> download = change->activeDownload();
    if (download && change->version() == package->versions().constFirst()->version)
        package->setKeptDownload(QFileInfo(download->path()).size());
    change->stopDownload(*m_downloadManager);
    setStateEverywhere(package, change->recordStop(m_database));
    forget(*change);
    // What was on its way because it needed this package stops too, as after a failed download.
    for (const QSharedPointer<Package> &other :
         m_resolver.onTheirWayNeeding(package->id(), versionsOnTheirWay())) {
        const QSharedPointer<PackageChange> needing = m_changes.value(other->id());
        if (other->state() != Package::INSTALLING)
            cancel(other);
        other->setState(Package::DEPENDENCY_ERROR);
        if (needing)
            endFailed(*needing);
    }
    m_queue.process();
}

void PackageController::uninstallPackage(const QSharedPointer<Package> &package)
{
    if (!package || m_queue.contains(package->id()) || m_changes.contains(package->id()))
        return;
    const QString unrecorded = recordsRefusal();
    if (!unrecorded.isEmpty()) {
        package->setFailureReason(unrecorded);
        emit uninstallFailed(package, {});
        return;
    }
    // Dependents are queued first, so they go first.
    for (const QSharedPointer<Package> &each : m_resolver.uninstallOrder(package)) {
        if (m_queue.contains(each->id()) || m_changes.contains(each->id()))
            continue;
        each->setState(Package::UNINSTALLING);
        const QString installed = installedVersion(each);
        const QSharedPointer<PackageChange> change
            = createChange(PackageChange::Kind::Uninstall, each, installed, installed);
        m_changes.insert(each->id(), change);
        m_queue.enqueue(change);
    }
    m_queue.process();
}

bool PackageController::hasRunningDownloads() const
{
    return m_downloadManager->hasRunningDownloads();
}

bool PackageController::holdPackage(const QSharedPointer<Package> &package, bool hold)
{
    if (!package || !m_database.setHeld(package->id(), hold))
        return false;
    package->setHeld(hold);
    setStateEverywhere(package, package->state());
    // The count of updates and the filters follow.
    emit update();
    return true;
}

void PackageController::markHeldAndKept()
{
    for (const int id : m_database.heldPackages()) {
        if (const QSharedPointer<Package> package = m_resolver.find(id))
            package->setHeld(true);
    }
    const QHash<QString, qint64> kept = m_downloadManager->keptArchives();
    if (kept.isEmpty())
        return;
    for (const QSharedPointer<Package> &package : qAsConst(m_packageList)) {
        if (!package->versions().isEmpty())
            package->setKeptDownload(kept.value(package->versions().constFirst()->link));
    }
}

QSharedPointer<Models::Download> PackageController::activeDownload(const QSharedPointer<Package> &package)
{
    // Once it has arrived, a download tells nothing more.
    const QSharedPointer<PackageChange> change = m_changes.value(package->id());
    if (!change || package->state() != Package::DOWNLOADING)
        return {};
    return change->activeDownload();
}

QString PackageController::shownVersion(const QSharedPointer<Package> &package)
{
    switch (package->state()) {
    case Package::INSTALLED:
    case Package::UNINSTALLING:
        return m_database.installedVersion(package);
    case Package::AVAILABLE:
    case Package::UNKNOWN:
        return QString();
    default:
        // On its way or failed: the version that stays on disk, when one does.
        if (const QSharedPointer<PackageChange> change = m_changes.value(package->id()))
            return change->versionOnDisk();
        return m_database.status(package) == Package::INSTALLED ? m_database.installedVersion(package)
                                                                : QString();
    }
}

void PackageController::fail(PackageChange &change, Package::State state, const QString &reason)
{
    change.package()->setFailureReason(failureText(change.version(), reason));
    change.package()->setState(state);
    endFailed(change);
}

void PackageController::endFailed(PackageChange &change)
{
    change.recordFailure(m_database);
    m_failedVersions.insert(change.packageId(), change.version());
    forget(change);
}

void PackageController::forget(const PackageChange &change)
{
    const auto found = m_changes.constFind(change.packageId());
    if (found != m_changes.constEnd() && found->data() == &change)
        m_changes.erase(found);
}

QHash<int, QString> PackageController::versionsOnTheirWay() const
{
    QHash<int, QString> versions;
    for (const QSharedPointer<PackageChange> &change : m_changes)
        versions.insert(change->packageId(), change->version());
    return versions;
}

QString PackageController::recordsRefusal(bool writeFailed) const
{
    if (m_database.isOpen() && !writeFailed)
        return QString();
    return tr("The record of installed packages (%1) cannot be written, so nothing is changed until it can.")
        .arg(QDir::toNativeSeparators(m_database.fileName()));
}

QString PackageController::failureText(const QString &version, const QString &reason)
{
    // Which version failed, then why, in the words of what failed.
    const QString why = reason.isEmpty() ? tr("it failed") : reason;
    return tr("Version %1: %2").arg(version, why.endsWith(QLatin1Char('.')) ? why : why + QLatin1Char('.'));
}

void PackageController::loadCatalogue()
{
    emit busy();
    ensureDir(m_settings->current().preserve.value, true);
    ensureDir(m_settings->current().backup.value, true);
    openDatabase();
    m_loader.load(m_catalogueUrl.isEmpty() ? catalogueUrl() : m_catalogueUrl);
}

void PackageController::onCatalogueLoaded(const QVector<QSharedPointer<Package>> &packages, bool verified,
                                          const QString &notice, bool offline)
{
    m_catalogueVerified = verified;
    m_offline = offline;
    m_database.finishMerge(packages, m_merge.data());
    m_merge.reset();
    setPackages(packages);
    markHeldAndKept();
    emit update();
    emit list();
    emit this->notice(notice);
    const QStringList repaired = m_database.takeRepairs();
    if (!repaired.isEmpty())
        emit recordsRepaired(repaired);
    // Once a run, with the first list read: whose originals are saved but no longer accounted for.
    if (!m_orphansLookedFor && !m_queue.isInstalling()) {
        m_orphansLookedFor = true;
        const QStringList orphans = PreserveAndBackup::orphanedBackups(
            m_settings->current().backup.value, m_packageList,
            [this](const QSharedPointer<Package> &package) { return installedVersion(package); });
        if (!orphans.isEmpty())
            emit orphanedBackupsFound(orphans);
    }
}

QStringList PackageController::putBackOrphanedBackups(const QStringList &files)
{
    return PreserveAndBackup::putBack(m_settings->current().backup.value,
                                      m_settings->current().installation.value, files);
}

FileContext PackageController::fileContext(const QSharedPointer<Package> &package)
{
    return fileContext(package, shownVersion(package));
}

FileContext PackageController::fileContext(const QSharedPointer<Package> &package,
                                           const QString &versionOnDisk)
{
    FileContext context;
    context.root = m_settings->current().installation.value;
    context.preserveFolder = m_settings->current().preserve.value;
    context.backupFolder = m_settings->current().backup.value;
    context.packageId = package->id();
    const QVector<QSharedPointer<PackageVersion>> &versions = package->versions();
    if (versions.isEmpty())
        return context;
    // A first installation has nothing on disk to remove.
    if (!versionOnDisk.isEmpty())
        context.installed = versions.at(Models::versionIndex(package, versionOnDisk));
    context.sharedBackups = PreserveAndBackup::sharedBackups(
        m_packageList, package->id(),
        [this](const QSharedPointer<Package> &other) { return installedVersion(other); });
    return context;
}

void PackageController::openDatabase()
{
    const bool first = !m_database.isOpen();
    m_database.open();
    const QString broken = m_database.takeBrokenFile();
    if (!broken.isEmpty()) {
        // What the packages installed is read back, so that they stay installed and their files theirs.
        m_manifestCopies.restoreInto(m_database);
        emit databaseRebuilt(broken);
    }
    if (m_database.openProblem() != Managers::SqliteFile::Problem::None)
        emit databaseUnavailable(m_database.openProblem() == Managers::SqliteFile::Problem::Busy,
                                 m_database.fileName(), m_database.openProblemDetail());
    if (m_database.isOpen())
        InstallJournal::createTable(m_database.connection());
    // A move of the saved files that a crash cut short is finished first: crash recovery finds them where the
    // settings say. Changes that a crash cut short are resolved before any list is read; later loads find
    // none but ours.
    if (first && !m_queue.isInstalling()) {
        Managers::SavedFilesMove::resume(*m_settings, savedFilesJournal());
        const QVector<JournalEntry> interrupted = InstallJournal::entries(m_database.connection());
        const QStringList recovered = CrashRecovery::resolve(m_database.connection());
        for (const JournalEntry &entry : interrupted)
            m_manifestCopies.follow(m_database, entry.packageId);
        LeftoverFiles::retry(leftoversList());
        if (!recovered.isEmpty())
            emit changesRecovered(recovered);
    }
}

QString PackageController::applySettings(bool forgetTrust)
{
    QStringList preserveEntries;
    QStringList backupEntries;
    for (const QSharedPointer<Package> &package : qAsConst(m_packageList)) {
        for (const QSharedPointer<PackageVersion> &version : package->versions()) {
            preserveEntries << version->install->preserve;
            backupEntries << version->install->backup;
        }
    }
    const QSet<QString> recorded = m_database.recordedPaths();
    const Settings::Configuration &current = m_settings->current();
    const Settings::Configuration &edited = m_settings->edited();
    const bool newXPlane = current.installation.value != edited.installation.value;
    const bool newLanguage = current.language.value != edited.language.value;
    // A new working folder is made and tried before anything is kept: one that cannot serve is refused now,
    // not found out at the next download.
    for (const auto &folder : { std::make_pair(current.cache.value, edited.cache.value),
                                std::make_pair(current.preserve.value, edited.preserve.value),
                                std::make_pair(current.backup.value, edited.backup.value) }) {
        if (folder.first == folder.second)
            continue;
        const QString refusal = workingFolderRefusal(folder.second);
        if (!refusal.isEmpty())
            return refusal;
    }
    const QString failure = Managers::SavedFilesMove::apply(
        *m_settings, Managers::SavedFilesMove::savedFiles(current.preserve.value, recorded, preserveEntries),
        Managers::SavedFilesMove::savedFiles(current.backup.value, recorded, backupEntries),
        savedFilesJournal());
    if (!failure.isEmpty())
        return failure;
    // Downloads from now on go to the new cache folder, without a restart.
    m_downloadManager->setCacheFolder(m_settings->current().cache.value);
    // Another X-Plane folder starts afresh; another language reads the installed packages anew at the next
    // start, keeping what is known of their files and downloads.
    if (newXPlane) {
        if (forgetTrust)
            forgetTrustedState();
        resetDatabase();
    } else if (newLanguage) {
        resetInstalledRecords();
    }
    return QString();
}

QString PackageController::leftoversList()
{
    return dataDir() + QStringLiteral("replaced-files-to-delete.txt");
}

QString PackageController::savedFilesJournal()
{
    return dataDir() + QStringLiteral("saved-files-move.json");
}

void PackageController::resetDatabase()
{
    m_database.reset();
    m_downloadManager->removeDatabase();
}

} // namespace KOV::Controllers
