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
#include "controllers/packagedownload.h"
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
    , m_changes(m_database)
    , m_resolver([this](const QSharedPointer<Package> &package) { return installedVersion(package); })
    , m_queue(m_resolver, [this](const PendingInstallation &entry) { return installationTask(entry); })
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
    connect(&m_queue, &InstallQueue::examined, this, [this](const PendingInstallation &entry, bool dropped) {
        // A check of the files records nothing.
        if (entry.verify)
            return;
        if (dropped)
            entry.package->setState(Package::DEPENDENCY_ERROR);
        dropped ? m_changes.fail(entry.package, entry.version) : saveState(entry.package, entry.version);
    });
    connect(&m_queue, &InstallQueue::finished, this, &PackageController::onInstallationFinished);
}

PackageController::~PackageController() = default;

void PackageController::setPackages(const QVector<QSharedPointer<Package>> &packages)
{
    // The list read before goes a slice at a time: freeing it at once stalls the interface.
    m_retired.retire(std::exchange(m_packageList, packages));
    m_resolver.setPackages(packages);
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
        fail(package, version, Package::DEPENDENCY_ERROR,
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
    if (package->state() == Package::INSTALLED)
        m_changes.keep(package->id(), installedVersion(package));
    const QString unrecorded = recordsRefusal();
    if (!unrecorded.isEmpty()) {
        fail(package, version, Package::INSTALL_ERROR, unrecorded);
        return;
    }

    // Without the catalogue server the download would only fail later, after the queue and a timeout.
    if (m_offline) {
        fail(package, version, Package::DOWNLOAD_ERROR,
             tr("The catalogue server cannot be reached, so nothing can be downloaded now. Try again once it "
                "can be reached"));
        return;
    }
    // The signed catalogue vouches for an archive only through its checksum.
    if (m_catalogueVerified && target->sha256.isEmpty()) {
        qCWarning(lcInstall) << "No checksum for " << target->link << " in a signed catalogue";
        fail(package, version, Package::DOWNLOAD_ERROR, tr("This archive has no checksum in the catalogue."));
        return;
    }
    const QSharedPointer<Models::Download> download = PackageDownload::of(*m_downloadManager, *target);
    const QString resolved = version;
    m_changes.setDownloading(package->id(), resolved);
    PackageDownload::attach(
        download, package,
        [this, package, resolved](const QSharedPointer<Models::Download> &source, int process) {
            onDownloadProcess(package, resolved, source, process);
        },
        [this, package, resolved](const QString &reason) { onDownloadError(package, resolved, reason); });
    package->setKeptDownload(0);
    download->notifyState();
    m_downloadManager->add(download);
}

void PackageController::onDownloadError(const QSharedPointer<Package> &package, const QString &version,
                                        const QString &reason)
{
    fail(package, version, Package::DOWNLOAD_ERROR, reason);
    // Entries waiting on this package are dropped now rather than at the next arrival.
    processPendingInstallations();
}

void PackageController::onDownloadProcess(const QSharedPointer<Package> &package, const QString &version,
                                          const QSharedPointer<Models::Download> &download, int process)
{
    switch (process) {
    // Waiting for its turn counts as started: a dependent must not find it merely available.
    case Models::Download::QUEUED:
    case Models::Download::CHECKING:
        package->setState(Package::PREPARING);
        break;
    case Models::Download::DOWNLOADING:
        package->setState(Package::DOWNLOADING);
        m_changes.saveProgress(package, version, m_settings->current().installation.value);
        break;
    case Models::Download::FINISHED:
        package->setState(Package::INSTALLING);
        m_changes.saveProgress(package, version, m_settings->current().installation.value);
        if (download)
            m_queue.enqueue({ package, version, download->path() });
        processPendingInstallations();
        break;
    default:
        break;
    }
}

InstallQueue::Task PackageController::installationTask(const PendingInstallation &entry)
{
    if (entry.verify)
        return verifyTask(entry);
    // Everything the task needs is taken here, on this thread: what is this package's and what is others'.
    // An uninstallation names the version on disk; an installation finds the one it replaces kept, or none.
    const QString onDisk = entry.uninstall ? entry.version : m_changes.keptVersion(entry.package->id());
    FileContext context = fileContext(entry.package, onDisk);
    context.ownedFiles = m_database.ownedFiles(entry.package->id());
    context.manifest = m_database.manifest(entry.package->id());
    const qint64 row = m_changes.begin(entry, context.root);
    // No change without its record: one that cannot be written stops the change before it starts.
    if (row < 0) {
        return [reason = recordsRefusal(true)] {
            InstallOutcome outcome;
            outcome.reason = reason;
            return outcome;
        };
    }
    return [entry, context, databaseFile = m_database.fileName(), row] {
        return PackageInstaller::run(entry, context, databaseFile, row);
    };
}

InstallQueue::Task PackageController::verifyTask(const PendingInstallation &entry)
{
    const FileContext context = fileContext(entry.package);
    const QStringList preserved = context.installed ? context.installed->install->preserve : QStringList();
    return [this, package = entry.package, root = context.root, preserved,
            manifest = m_database.manifest(entry.package->id())] {
        InstallOutcome outcome;
        outcome.verified
            = ManifestVerifier::verify(root, manifest, preserved, [this, package](int done, int total) {
                  // Told on this object's thread; the queue, and with it this task, ends before this object
                  // does.
                  QMetaObject::invokeMethod(
                      this, [this, package, done, total] { emit verifyProgress(package, done, total); },
                      Qt::QueuedConnection);
              });
        outcome.done = true;
        return outcome;
    };
}

bool PackageController::verifyPackage(const QSharedPointer<Package> &package)
{
    const QString installed = package ? m_changes.shownVersion(package) : QString();
    if (installed.isEmpty() || m_queue.contains(package->id()))
        return false;
    PendingInstallation check { package, installed, QString() };
    check.verify = true;
    m_queue.enqueue(check);
    m_queue.process();
    return true;
}

void PackageController::onInstallationFinished(const PendingInstallation &entry,
                                               const InstallOutcome &outcome)
{
    if (entry.verify) {
        emit verified(entry.package, outcome.verified);
        return;
    }
    const QSharedPointer<Package> &package = entry.package;
    const auto ended = qScopeGuard([this, package] { emit changeEnded(package); });
    package->setFailureReason(outcome.reason.isEmpty() ? QString()
                                                       : failureText(entry.version, outcome.reason));
    if (outcome.done && !outcome.keptCopies.isEmpty())
        emit changedFilesKept(package, outcome.keptCopies);
    if (!outcome.undeleted.isEmpty())
        LeftoverFiles::remember(leftoversList(), outcome.undeleted);
    if (entry.uninstall) {
        if (outcome.done) {
            m_changes.finish(package->id());
            // Nothing is left to hold.
            if (package->isHeld() && m_database.setHeld(package->id(), false))
                package->setHeld(false);
            ManifestVerifier::logStillPresent(m_settings->current().installation.value,
                                              m_database.manifest(package->id()),
                                              PreserveAndBackup::backupKeys(package, entry.version));
            m_database.removeManifest(package->id());
            m_manifestCopies.remove(package->id());
        }
        setStateEverywhere(package, outcome.done ? Package::AVAILABLE : Package::INSTALLED);
        // Uninstalled, no version is left to name.
        m_changes.end(package, outcome.done ? QString() : entry.version, package->state());
        if (!outcome.done)
            emit uninstallFailed(package, outcome.leftovers);
        else
            emit changeSucceeded(package, entry.version, QString());
        // An installation asked for while the uninstallation ran starts now.
        if (m_installAfterUninstall.remove(package->id()))
            installPackage(m_resolver.find(package->id()) ? m_resolver.find(package->id()) : package);
        return;
    }
    // The archive goes once it is no longer wanted: kept for the answer to the question about other packages'
    // files, for another package waiting to install from the same file, and for the next try after a local
    // fault (a full disk); a damaged one goes, and the next try downloads it afresh.
    if ((outcome.done || outcome.archiveDamaged) && !m_queue.waitsForArchive(entry.archivePath)) {
        qDebug() << "Removing file : " << entry.archivePath;
        QFile::remove(entry.archivePath);
    }
    if (!outcome.conflicts.isEmpty()) {
        // Nothing changed: back to where it stood until the user answers.
        setStateEverywhere(package, m_changes.stopUnchanged(package));
        m_conflicted.insert(package->id(), entry);
        QStringList files;
        for (const QStringList &owned : outcome.conflicts)
            files << owned;
        emit conflictsFound(package, m_resolver.names(outcome.conflicts.keys()), files);
        return;
    }
    if (!outcome.done) {
        setStateEverywhere(package, Package::INSTALL_ERROR);
        m_changes.fail(package, entry.version);
        return;
    }
    const QString before = m_changes.keptVersion(package->id());
    m_changes.finish(package->id());
    if (!outcome.recorded)
        m_database.saveManifest(package->id(), outcome.manifest, entry.version);
    m_manifestCopies.save(package->id(), entry.version, outcome.manifest);
    // An older version installed on purpose still has the newest one to update to.
    package->setHasUpdate(Models::versionIndex(package, entry.version) != 0);
    setStateEverywhere(package, Package::INSTALLED);
    m_changes.end(package, entry.version, Package::INSTALLED);
    emit changeSucceeded(package, before, entry.version);
}

void PackageController::resolveConflicts(const QSharedPointer<Package> &package, bool overwrite)
{
    if (!m_conflicted.contains(package->id()))
        return;
    PendingInstallation entry = m_conflicted.take(package->id());
    // No: the archive stays in the cache, and the next try finds it there.
    if (!overwrite)
        return;
    entry.overwriteOwned = true;
    entry.package->setState(Package::INSTALLING);
    saveState(entry.package, entry.version);
    m_queue.enqueue(entry);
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
    installPackage(package, m_changes.failedVersion(package->id()));
}

void PackageController::cancel(const QSharedPointer<Package> &package)
{
    if (!package || (package->state() != Package::PREPARING && package->state() != Package::DOWNLOADING))
        return;
    QString version = m_changes.downloadingVersion(package->id());
    const QSharedPointer<Models::Download> download
        = m_downloadManager->find(DependencyResolver::resolve(package, version)->link);
    // What arrived stays in the cache, and the tile offers to resume from there.
    if (download && version == package->versions().constFirst()->version)
        package->setKeptDownload(QFileInfo(download->path()).size());
    m_downloadManager->cancel(download);
    setStateEverywhere(package, m_changes.stopUnchanged(package));
    m_changes.finish(package->id());
    // What was on its way because it needed this package stops too, as after a failed download.
    for (const QSharedPointer<Package> &other :
         m_resolver.onTheirWayNeeding(package->id(), m_changes.downloadingVersions())) {
        if (other->state() != Package::INSTALLING)
            cancel(other);
        other->setState(Package::DEPENDENCY_ERROR);
        m_changes.fail(other, m_changes.downloadingVersion(other->id()));
    }
    processPendingInstallations();
}

void PackageController::uninstallPackage(const QSharedPointer<Package> &package)
{
    if (!package || m_queue.contains(package->id()))
        return;
    const QString unrecorded = recordsRefusal();
    if (!unrecorded.isEmpty()) {
        package->setFailureReason(unrecorded);
        emit uninstallFailed(package, {});
        return;
    }
    // Dependents are queued first, so they go first.
    for (const QSharedPointer<Package> &each : m_resolver.uninstallOrder(package)) {
        if (m_queue.contains(each->id()))
            continue;
        each->setState(Package::UNINSTALLING);
        m_queue.enqueueUninstall({ each, installedVersion(each), QString() });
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
    const QString version = m_changes.downloadingVersion(package->id());
    if ((package->state() != Package::DOWNLOADING && package->state() != Package::INSTALLING)
        || !m_changes.downloadingVersions().contains(package->id()) || package->versions().isEmpty())
        return {};
    return m_downloadManager->find(package->versions().at(Models::versionIndex(package, version))->link);
}

void PackageController::fail(const QSharedPointer<Package> &package, const QString &version,
                             Package::State state, const QString &reason)
{
    package->setFailureReason(failureText(version, reason));
    package->setState(state);
    m_changes.fail(package, version);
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
    return fileContext(package, m_changes.shownVersion(package));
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
    m_changes.prepare();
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
