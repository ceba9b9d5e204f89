/*
 * Carries one package change through its phases. kindOf() picks the kind from the requested and
 * on-disk versions, and download() joins or starts the archive download and keeps the finished
 * path. task() records the start in the journal and returns the closure the pool runs, and
 * finish() stores its outcome and signals. The journal row m_row is shared between the record
 * methods: recordProgress() or recordBegin() opens it, recordBegin() otherwise advances it, and
 * recordEnd() takes it and resets it to -1. recordFailure() and recordStop() both end through
 * recordEnd(), each with the version to keep on record.
 */
#include "controllers/install/packagechange.h"

#include <utility>

#include "app/logging.h"
#include "controllers/install/dependencyresolver.h"
#include "controllers/install/installjournal.h"
#include "controllers/install/manifestverifier.h"
#include "controllers/install/packagedownload.h"
#include "controllers/install/packageinstaller.h"
#include "managers/downloadmanager.h"
#include "managers/records/packagedatabase.h"
#include "models/download.h"

namespace KOV::Controllers {

using Models::Package;

PackageChange::PackageChange(Kind kind, QSharedPointer<Package> package, QString version, QString onDisk)
    : m_kind(kind)
    , m_package(std::move(package))
    , m_version(std::move(version))
    , m_onDisk(std::move(onDisk))
{
}

QSharedPointer<PackageChange> PackageChange::create(Kind kind, const QSharedPointer<Package> &package,
                                                    const QString &version, const QString &onDisk)
{
    // Built with new because the constructor is private, which QSharedPointer::create could not
    // reach.
    return QSharedPointer<PackageChange>(new PackageChange(kind, package, version, onDisk));
}

PackageChange::Kind PackageChange::kindOf(const QSharedPointer<Package> &package, const QString &version,
                                          const QString &onDisk)
{
    // Nothing on disk makes a first installation, whatever `version` is; the same version again is
    // a repair.
    if (onDisk.isEmpty())
        return Kind::Install;
    // With the catalogue listing 2.0, 1.5, 1.0 and 1.5 on disk, bringing 1.0 (index 2 > 1) gives
    // Older, and bringing 2.0 (index 0) gives Update.
    if (onDisk == version)
        return Kind::Repair;
    // The catalogue lists the newest version first.
    return Models::versionIndex(package, version) > Models::versionIndex(package, onDisk) ? Kind::Older
                                                                                          : Kind::Update;
}

void PackageChange::download(Managers::DownloadManager &manager)
{
    QString version = m_version;
    // A download already under way for the same link is joined rather than started twice.
    m_download = PackageDownload::of(manager, *DependencyResolver::resolve(m_package, version));
    PackageDownload::attach(
        m_download, m_package, this,
        [this](const QSharedPointer<Models::Download> &source, int process) {
            // Only a finished process from a live download sets the archive path; every process is
            // passed on.
            if (process == Models::Download::FINISHED && source)
                m_archivePath = source->path();
            emit downloadProcess(process);
        },
        [this](const QString &reason) { emit downloadFailed(reason); });
    // Called after the handlers are attached, so whatever it emits reaches them.
    m_download->notifyState();
    manager.add(m_download);
}

void PackageChange::stopDownload(Managers::DownloadManager &manager)
{
    // m_download is cleared as it is handed over, so activeDownload() returns null afterwards.
    manager.cancel(std::exchange(m_download, {}));
}

ChangeTask PackageChange::task(Managers::PackageDatabase &database, FileContext context,
                               const QString &unrecorded)
{
    // A check writes no journal row and leaves m_row as it is.
    if (m_kind == Kind::Verify)
        return verifyTask(context);
    const qint64 row = recordBegin(database, context.root);
    // No change without its record: one that cannot be written stops the change before it starts.
    if (row < 0) {
        // This task does no file work: its outcome has done false and only the reason set.
        return [unrecorded] {
            InstallOutcome outcome;
            outcome.reason = unrecorded;
            return outcome;
        };
    }
    // The user's answer to a conflict reaches the installer through this copy of the context.
    context.overwriteOwned = m_overwriteOwned;
    // Everything the pool thread needs is captured by value and `this` is not, so the task reads
    // no member of the change.
    return [package = m_package, version = m_version, archive = m_archivePath, uninstall = isUninstall(),
            context, databaseFile = database.fileName(), row] {
        // The journal is opened inside the task from the database file name and the row, not from
        // the database object.
        InstallJournal journal(databaseFile, row);
        if (uninstall)
            return PackageInstaller::removeInstalledFiles(context, &journal);
        return PackageInstaller::install(package, version, archive, context, &journal);
    };
}

ChangeTask PackageChange::verifyTask(const FileContext &context)
{
    // Preserve entries come from the installed version; without one, no changed file counts as
    // preserved.
    const QStringList preserved = context.installed ? context.installed->install->preserve : QStringList();
    // Unlike task()'s closure, this one captures `this`, for progress only.
    return [this, root = context.root, manifest = context.manifest, preserved] {
        InstallOutcome outcome;
        outcome.verified = ManifestVerifier::verify(root, manifest, preserved, [this](int done, int total) {
            // Told on this object's thread; the queue keeps the change until its task has ended.
            QMetaObject::invokeMethod(
                this, [this, done, total] { emit verifyProgress(done, total); }, Qt::QueuedConnection);
        });
        outcome.done = true;
        return outcome;
    };
}

void PackageChange::finish(const InstallOutcome &outcome)
{
    m_outcome = outcome;
    emit finished();
}

void PackageChange::recordState(Managers::PackageDatabase &database) const
{
    database.saveState(m_package, m_version);
}

void PackageChange::recordProgress(Managers::PackageDatabase &database, const QString &root)
{
    // The first state a change records opens its row: a restart then knows which version stays.
    if (m_row < 0) {
        // Opened as an installation at step "downloading", with the package's current state.
        m_row = InstallJournal::beginChange(database.connection(), m_package, m_version, false, m_onDisk,
                                            root, m_package->state(), QStringLiteral("downloading"));
        // Only a positive row counts as opened and records the state itself; otherwise the state
        // is saved directly.
        if (m_row > 0)
            return;
    }
    database.saveState(m_package, m_version);
}

qint64 PackageChange::recordBegin(Managers::PackageDatabase &database, const QString &root)
{
    const int id = packageId();
    // Every kind but an uninstallation is journalled as INSTALLING.
    const int status = isUninstall() ? Package::UNINSTALLING : Package::INSTALLING;
    const QString step = QStringLiteral("starting");
    // The row that the download opened goes on; an uninstallation, or an answer to a question, opens one.
    if (m_row < 0 || !InstallJournal::advance(database.connection(), m_row, id, m_version, status, step))
        m_row = InstallJournal::beginChange(database.connection(), m_package, m_version, isUninstall(),
                                            m_onDisk, root, status, step);
    // The -1 reaches task(), which then returns a task that only fails.
    if (m_row < 0)
        qCWarning(lcDatabase) << "No journal for the change of package " << id;
    return m_row;
}

void PackageChange::recordEnd(Managers::PackageDatabase &database, const QString &version, int status)
{
    // The row is taken and cleared first, so a later record opens a new row even if ending this
    // one fails.
    const qint64 row = std::exchange(m_row, -1);
    // Rows up to 0 were never opened; when the journal cannot end the row, the end state is still
    // saved through the database.
    if (row > 0 && InstallJournal::end(database.connection(), row, packageId(), version, status))
        return;
    database.saveState(m_package, version, status);
}

void PackageChange::recordFailure(Managers::PackageDatabase &database)
{
    // A failed update leaves the old version in place: the records say so, the tile shows the error.
    if (!m_onDisk.isEmpty())
        recordEnd(database, m_onDisk, Package::INSTALLED);
    else
        recordEnd(database, QString(), m_package->state());
}

Package::State PackageChange::recordStop(Managers::PackageDatabase &database)
{
    // Stopping an update from 1.0 to 1.1 records 1.0 as INSTALLED.
    const Package::State state = m_onDisk.isEmpty() ? Package::AVAILABLE : Package::INSTALLED;
    // A first download stopped leaves the package as it was: not installed, no version on record.
    recordEnd(database, m_onDisk, state);
    return state;
}

} // namespace KOV::Controllers
