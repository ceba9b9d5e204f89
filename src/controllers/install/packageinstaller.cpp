#include "controllers/install/packageinstaller.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QScopeGuard>
#include <QUuid>

#include <optional>

#include "app/environment.h"
#include "app/logging.h"
#include "controllers/install/installchecks.h"
#include "controllers/install/installjournal.h"
#include "controllers/install/manifestverifier.h"
#include "controllers/install/packagepaths.h"
#include "controllers/install/preserveandbackup.h"
#include "controllers/install/removalplan.h"
#include "extractors/p7zipextractor.h"
#include "managers/files/filetransaction.h"
#include "managers/files/installpaths.h"
#include "managers/files/linkguard.h"

namespace KOV::Controllers {

using Models::Package;

namespace {

InstallOutcome failure(const QString &reason, bool archiveDamaged = false)
{
    qCWarning(lcInstall) << "Installation failed : " << reason;
    InstallOutcome outcome;
    outcome.reason = reason;
    outcome.archiveDamaged = archiveDamaged;
    return outcome;
}

// Why 7-Zip failed, and whether the archive is to blame (else it is worth keeping for the next try).
struct ExtractionFailure
{
    QString reason;
    bool archiveDamaged = false;
};

void removeAll(const QStringList &paths)
{
    for (const QString &path : paths)
        Managers::removePath(path);
}

// Moves a staged tree into place, merging into folders that are there; what it replaces is moved aside.
bool moveTree(Managers::FileTransaction &transaction, const QString &staged, const QString &destination)
{
    const QStringList names
        = QDir(staged).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString source = staged + QLatin1Char('/') + name;
        const QString target = destination + QLatin1Char('/') + name;
        const QFileInfo sourceInfo(source);
        // A folder linked elsewhere (scenery on another disk) is merged into, as 7-Zip would.
        if (sourceInfo.isDir() && !sourceInfo.isSymLink() && QFileInfo(target).isDir()) {
            if (!moveTree(transaction, source, target))
                return false;
            continue;
        }
        if (!transaction.moveAside(target) || !transaction.moveInto(source, target))
            return false;
    }
    return true;
}

QStringList keys(const QStringList &entries)
{
    QStringList result;
    for (const QString &entry : entries)
        result << Managers::entryKey(entry);
    return result;
}

QString linkOutOfArchiveText(const QString &path)
{
    return PackageInstaller::tr("The archive holds a link that leads outside its folder: %1").arg(path);
}

// A full or read-only disk, a local limit, a 7-Zip that was stopped, else the archive: how 7-Zip ended, its
// complaint and the file system tell which.
ExtractionFailure extractionFailure(const Extractors::P7ZipExtractor &extractor, const QString &folder,
                                    const QString &extract)
{
    using Failure = Extractors::P7ZipExtractor::Failure;
    const QString error = extractor.lastError();
    // 7-Zip itself refuses a link that points out of the folder it unpacks into.
    const QString dangerous = Extractors::P7ZipExtractor::dangerousLink(error);
    if (!dangerous.isEmpty())
        return { linkOutOfArchiveText(Managers::archiveKey(extract, dangerous)), true };
    const QString lower = error.toLower();
    const QString path = QDir::toNativeSeparators(QDir::cleanPath(folder));
    if (lower.contains(QLatin1String("too many open files")))
        return { PackageInstaller::tr(
            "7-Zip could not open more files: this system's limit of open files was "
            "reached.") };
    if (lower.contains(QLatin1String("quota")))
        return { PackageInstaller::tr("Your disk quota in %1 is used up.").arg(path) };
    if (extractor.lastFailure() == Failure::OutOfRoom)
        return { notEnoughSpaceText(folder) };
    if (hasNoFreeInodes(folder))
        return { PackageInstaller::tr("No room for more files in %1: its file system has no free inodes.")
                     .arg(path) };
    if (isDiskFull(folder) || lower.contains(QLatin1String("no space"))
        || lower.contains(QLatin1String("not enough space")))
        return { notEnoughSpaceText(folder) };
    if (extractor.lastFailure() == Failure::Stopped)
        return { PackageInstaller::tr("7-Zip stopped before it had finished: it was killed or it crashed.") };
    if (extractor.lastFailure() == Failure::NotStarted)
        return { PackageInstaller::tr("7-Zip could not be started: %1").arg(error) };
    if (lower.contains(QLatin1String("read-only")) || lower.contains(QLatin1String("permission denied"))
        || lower.contains(QLatin1String("can not open output file")))
        return { writeFailureReason(folder) };
    return { PackageInstaller::tr("The archive is damaged"), true };
}

// The CRCs of the unpacked files whose listing gave none (tar): Verify compares against them later.
QHash<QString, quint32> checksumsMissing(const Extractors::ArchiveListing &listing, const QString &staging)
{
    QHash<QString, quint32> crcs;
    for (const Extractors::ArchiveEntry &entry : listing.entries) {
        quint32 crc = 0;
        if (!entry.folder && !entry.link && !entry.hasCrc
            && ManifestVerifier::fileCrc(staging + QLatin1Char('/') + entry.path, &crc))
            crcs.insert(entry.path, crc);
    }
    return crcs;
}

// The existing folder that will hold the extract folder: the staging folder goes there, on its file system.
QString stagingFolderFor(const QString &root, const QString &extract)
{
    const QString destination = QDir::cleanPath(root + QLatin1Char('/') + extract);
    if (destination == QDir::cleanPath(root))
        return destination;
    QString folder = Managers::parentFolder(destination);
    while (!QFileInfo(folder).isDir() && folder != Managers::parentFolder(folder))
        folder = Managers::parentFolder(folder);
    return QFileInfo(folder).canonicalFilePath();
}

// The first file of the listing that is not in `folder` as listed; empty when all are.
QString notUnpacked(const Extractors::ArchiveListing &listing, const QString &folder)
{
    for (const Extractors::ArchiveEntry &entry : listing.entries) {
        const QFileInfo info(folder + QLatin1Char('/') + entry.path);
        const bool there = entry.folder ? info.isDir()
                           : entry.link ? info.isSymLink()
                                        : info.isFile() && !info.isSymLink() && info.size() == entry.size;
        if (!there)
            return entry.path;
    }
    return QString();
}

// Each step is recorded before it is taken; one that cannot be recorded is not taken.
bool record(InstallJournal *journal, const QString &step, const QJsonObject &data = QJsonObject())
{
    return !journal || journal->record(step, data);
}

QString notOnDiskText(const QString &folder)
{
    return PackageInstaller::tr("The disk did not confirm that the files in %1 were written.")
        .arg(QDir::toNativeSeparators(QDir::cleanPath(folder)));
}

QString journalFailureReason(InstallJournal *journal)
{
    return writeFailureReason(Managers::parentFolder(journal->transactionLog()));
}

QJsonArray toJson(const QStringList &paths)
{
    return QJsonArray::fromStringList(paths);
}

// After the change, the folders the removal emptied go too, the deepest first; rmdir leaves any that still
// holds something (the user's files, the new version's).
void removeEmptiedFolders(const QStringList &folders)
{
    for (const QString &folder : folders) {
        if (!QFileInfo(folder).isSymLink() && QDir().rmdir(folder))
            qDebug() << "Removing directory : " << folder;
    }
}

/** What an installation reads and decides before it touches anything. */
struct InstallPlan
{
    Extractors::ArchiveListing listing;
    // The archive's entries, and its files alone, as paths below the X-Plane folder.
    QStringList listed;
    QStringList listedFiles;
    RemovalPlan removal;
    // The old version's files that the user changed, copied into changedFolder before they go.
    QStringList changed;
    QString changedFolder;
    QStringList backups;
    // Where the version's files go; where the archive is unpacked, beside that, and the folder it is unpacked
    // into.
    QString destination;
    QString stagingParent;
    QString staging;
    // The copies this run made before anything moved: they go again when the installation does not happen.
    QStringList saved;
    // CRCs of the unpacked files the listing gave none for.
    QHash<QString, quint32> crcs;
    // The saved copies the swap put back, which go once it is final.
    QStringList restored;
};

// 1. The archive is read before anything is touched: a damaged or unsafe one changes nothing. What ends the
// installation here (a failure, or files of other packages to ask about), or nothing.
std::optional<InstallOutcome> readArchive(Extractors::P7ZipExtractor &extractor, const QString &archivePath,
                                          const Models::PackageVersion &target, const FileContext &context,
                                          InstallPlan &plan)
{
    const QString extract = target.install->extract;
    plan.listing = extractor.list(archivePath);
    if (!plan.listing.readable && extractor.lastFailure() != Extractors::P7ZipExtractor::Failure::Refused) {
        const ExtractionFailure why = extractionFailure(extractor, context.root, extract);
        return failure(why.reason, why.archiveDamaged);
    }
    if (!plan.listing.readable)
        return failure(PackageInstaller::tr("The archive is damaged"), true);
    if (plan.listing.unsafe)
        return failure(
            PackageInstaller::tr("The archive is refused: %1").arg(plan.listing.unsafeEntries.first()), true);
    for (const Extractors::ArchiveEntry &entry : plan.listing.entries) {
        plan.listed << Managers::archiveKey(extract, entry.path);
        if (!entry.folder)
            plan.listedFiles << plan.listed.last();
    }
    // What the catalogue asks must be the package's own, through every link on the way.
    const QString refusal = InstallChecks::installRefusal(target, context, plan.listing, plan.listed);
    if (!refusal.isEmpty())
        return failure(refusal);

    // Files another package put in place are overwritten only when the user says so.
    if (!context.overwriteOwned && !context.ownedFiles.isEmpty()) {
        InstallOutcome outcome;
        for (const QString &file : qAsConst(plan.listedFiles)) {
            const auto owner = context.ownedFiles.constFind(caseKey(file));
            if (owner != context.ownedFiles.constEnd())
                outcome.conflicts[*owner] << file;
        }
        if (!outcome.conflicts.isEmpty())
            return outcome;
    }
    return std::nullopt;
}

// What the version on disk gives up, and whether there is room and nothing holds the files to replace.
std::optional<InstallOutcome> checkRoom(Extractors::P7ZipExtractor &extractor, const QString &archivePath,
                                        const Models::PackageVersion &target, const FileContext &context,
                                        int packageId, InstallPlan &plan)
{
    const QString extract = target.install->extract;
    // What the version on disk gives up: its own files only. Those the user changed are kept, unless the
    // new version's preserve entries bring them back anyway.
    plan.removal = RemovalPlan::of(context);
    for (const QString &file : plan.removal.changed) {
        if (!PreserveAndBackup::isPreserved(target, file))
            plan.changed << file;
    }
    plan.changedFolder
        = plan.changed.isEmpty() ? QString() : PreserveAndBackup::changedFilesFolder(context, packageId);

    // 2. Room for the staged copy beside the old version, and for the saved files.
    plan.stagingParent = stagingFolderFor(context.root, extract);
    plan.backups = PreserveAndBackup::filesToBackUp(target, context, plan.listedFiles);
    qint64 changedSize = 0;
    for (const QString &file : qAsConst(plan.changed))
        changedSize += Managers::pathSize(context.root + QLatin1Char('/') + file);
    // A listing that gives no sizes, or sizes that may lie, is checked by decompressing without writing.
    qint64 unpackedSize = plan.listing.unpackedSize;
    if (!plan.listing.sizesTrusted()) {
        unpackedSize = extractor.testedSize(archivePath);
        if (unpackedSize < 0) {
            const ExtractionFailure why = extractionFailure(extractor, context.root, extract);
            return failure(why.reason, why.archiveDamaged);
        }
    }
    const QList<QPair<QString, qint64>> needs {
        { plan.stagingParent, unpackedSize },
        { context.preserveFolder, PreserveAndBackup::preserveSize(target, context) + changedSize },
        { context.backupFolder, PreserveAndBackup::backupSize(plan.backups, context) },
    };
    for (const auto &need : needs) {
        const QString lack = lackOfRoom(need.first, need.second);
        if (!lack.isEmpty())
            return failure(lack);
    }

    // Nothing moves while another program holds a file that the swap must rename or delete (X-Plane running).
    QStringList replaced = plan.removal.paths;
    for (const QString &file : qAsConst(plan.listedFiles))
        replaced << context.root + QLatin1Char('/') + file;
    const QString held = InstallChecks::inUseRefusal(replaced);
    if (!held.isEmpty())
        return failure(held);
    return std::nullopt;
}

// 3. The user's files, X-Plane's files and the files the user changed are saved, and each copy checked,
// before anything moves.
std::optional<InstallOutcome> saveFiles(Package &package, const Models::PackageVersion &target,
                                        const FileContext &context, InstallJournal *journal,
                                        InstallPlan &plan)
{
    package.reportInstallStep(QStringLiteral("saving"));
    if (!record(journal, QStringLiteral("saving"),
                { { QStringLiteral("staging"), plan.staging },
                  { QStringLiteral("copies"),
                    toJson(PreserveAndBackup::copiesToMake(target, context, plan.backups)
                           + (plan.changedFolder.isEmpty() ? QStringList()
                                                           : QStringList { plan.changedFolder })) } }))
        return failure(journalFailureReason(journal));
    if (!PreserveAndBackup::preserveFiles(target, context, &plan.saved))
        return failure(writeFailureReason(context.preserveFolder));
    // Saved before the old files go: on a first install the remove list may name X-Plane's own file.
    if (!PreserveAndBackup::backupFiles(plan.backups, context, &plan.saved))
        return failure(writeFailureReason(context.backupFolder));
    if (!PreserveAndBackup::keepChangedFiles(plan.changed, context, plan.changedFolder, &plan.saved))
        return failure(writeFailureReason(context.preserveFolder));
    return std::nullopt;
}

// 4. Unpacked beside its destination, so that putting it in place is a rename per entry, and checked against
// the listing before it counts.
std::optional<InstallOutcome> unpack(Extractors::P7ZipExtractor &extractor, const QString &archivePath,
                                     Package &package, const QString &extract, const FileContext &context,
                                     InstallJournal *journal, InstallPlan &plan)
{
    package.reportInstallStep(QStringLiteral("unpacking"));
    if (!record(journal, QStringLiteral("unpacking")))
        return failure(journalFailureReason(journal));
    if (!QDir().mkdir(plan.staging))
        return failure(writeFailureReason(plan.stagingParent));
    if (!extractor.unpack(archivePath, plan.staging)) {
        const ExtractionFailure why = extractionFailure(extractor, plan.stagingParent, extract);
        return failure(why.reason, why.archiveDamaged);
    }
    // A link the archive brings may point only at what the archive itself unpacked.
    const QStringList leaving = Extractors::P7ZipExtractor::linksLeaving(plan.listing, plan.staging);
    if (!leaving.isEmpty())
        return failure(linkOutOfArchiveText(Managers::archiveKey(extract, leaving.first())), true);
    // What 7-Zip was told is what happened: every listed file is in the staging folder at its size, and the
    // X-Plane folder is still where it was (moved away meanwhile, the folders would be made anew).
    QString mismatch = InstallChecks::rootRefusal(context.root);
    if (mismatch.isEmpty()) {
        const QString missing = notUnpacked(plan.listing, plan.staging);
        if (!missing.isEmpty())
            mismatch = PackageInstaller::tr("7-Zip did not unpack %1 as the archive lists it.")
                           .arg(Managers::archiveKey(extract, missing));
    }
    if (!mismatch.isEmpty()) {
        InstallOutcome outcome = failure(mismatch);
        // It moved with the X-Plane folder: once that folder is back, a later start removes it.
        if (!QFileInfo::exists(context.root))
            outcome.undeleted << plan.staging;
        return outcome;
    }
    plan.crcs = checksumsMissing(plan.listing, plan.staging);
    // The new version reaches the disk before anything of the old one moves: a power cut after the swap must
    // not find it empty while the old one is gone.
    if (!Managers::syncTree(plan.staging))
        return failure(notOnDiskText(plan.stagingParent));
    return std::nullopt;
}

// Puts the staged files in place of the old version's and the saved files back, all within `transaction`.
bool swapFiles(Managers::FileTransaction &transaction, const Models::PackageVersion &target,
               const FileContext &context, InstallPlan &plan, QStringList *restoredPreserves,
               QStringList *restoredBackups)
{
    for (const QString &path : plan.removal.paths) {
        if (!transaction.moveAside(path))
            return false;
    }
    const bool placed = QFileInfo(plan.destination).isDir()
                            ? moveTree(transaction, plan.staging, plan.destination)
                            : transaction.moveAside(plan.destination)
                                  && transaction.moveInto(plan.staging, plan.destination);
    if (!placed)
        return false;
    // The old version's backups that this version does not replace: X-Plane's file goes back.
    // Where this archive brings the file, its copy stays and so does X-Plane's saved one.
    const QStringList kept = keys(target.install->backup) + plan.listed;
    return PreserveAndBackup::restoreBackupFiles(context, QSet<QString>(kept.cbegin(), kept.cend()),
                                                 transaction, restoredBackups)
           // X-Plane's files that the remove list moved and this archive does not bring again.
           && PreserveAndBackup::restoreMissingBackups(target, context, transaction)
           && PreserveAndBackup::restorePreservedFiles(target, context, transaction, restoredPreserves);
}

// 5. The swap: old files aside, staged files in, saved files back; any failure undoes all of it. Done, the
// outcome lists what was put in place and the journal calls the new version final.
InstallOutcome place(Managers::FileTransaction &transaction, Package &package,
                     const Models::PackageVersion &target, const FileContext &context,
                     InstallJournal *journal, InstallPlan &plan)
{
    package.reportInstallStep(QStringLiteral("placing"));
    // A step that cannot be recorded is not taken, nor anything after it.
    if (journal
        && !(record(journal, QStringLiteral("placing")) && transaction.setLog(journal->transactionLog()))) {
        const QString reason = journalFailureReason(journal);
        QFile::remove(journal->transactionLog());
        return failure(reason);
    }
    // The saved copies and the log reach the disk before anything is moved aside: a power cut during the
    // swap must find what undoing it needs.
    if (!transaction.flushCopies(plan.saved)) {
        if (journal)
            QFile::remove(journal->transactionLog());
        return failure(notOnDiskText(context.preserveFolder));
    }
    QStringList restoredPreserves;
    QStringList restoredBackups;
    const bool placed = swapFiles(transaction, target, context, plan, &restoredPreserves, &restoredBackups);

    const QString extract = target.install->extract;
    InstallOutcome outcome;
    outcome.done = true;
    outcome.kept = plan.removal.kept;
    outcome.keptCopies = plan.changedFolder;
    // The listing's sizes and CRCs: recording what was put in place costs no hashing, but where it gave none.
    for (const Extractors::ArchiveEntry &entry : plan.listing.entries) {
        if (!entry.folder)
            outcome.manifest.append({ Managers::archiveKey(extract, entry.path), entry.size,
                                      entry.hasCrc ? entry.crc : plan.crcs.value(entry.path) });
    }
    // From here on the new version stands, even if the process dies before the clean-up.
    plan.restored = restoredPreserves + restoredBackups;
    QString reason;
    if (!placed) {
        reason = writeFailureReason(Managers::parentFolder(transaction.failedPath()));
    } else if (journal) {
        // The renames reach the disk before the journal calls the new version final.
        if (!transaction.flushSteps()) {
            reason = notOnDiskText(plan.destination);
        } else {
            outcome.recorded = journal->recordFinal(QStringLiteral("cleaning"),
                                                    { { QStringLiteral("restored"), toJson(plan.restored) } },
                                                    Package::INSTALLED, &outcome.manifest);
            if (!outcome.recorded)
                reason = journalFailureReason(journal);
        }
    }
    if (!reason.isEmpty()) {
        // Undone in full, the log has nothing left for a restart.
        if (transaction.rollback() && journal)
            QFile::remove(journal->transactionLog());
        return failure(reason);
    }
    return outcome;
}

} // namespace

InstallOutcome PackageInstaller::install(const QSharedPointer<Package> &package, const QString &version,
                                         const QString &archivePath, const FileContext &context,
                                         InstallJournal *journal)
{
    const QString gone = InstallChecks::rootRefusal(context.root);
    if (!gone.isEmpty())
        return failure(gone);
    if (archivePath.isEmpty() || package->versions().isEmpty())
        return failure(tr("The archive is damaged"), true);
    const Models::PackageVersion &target = *package->versions().at(Models::versionIndex(package, version));
    const QString extract = target.install->extract;
    if (!staysInside(extract))
        return failure(PackagePaths::extractOutsideText(extract));

    Extractors::P7ZipExtractor extractor;
    if (!extractor.isAvailable())
        return failure(tr("7-Zip was not found"));
    InstallPlan plan;
    if (std::optional<InstallOutcome> ended = readArchive(extractor, archivePath, target, context, plan))
        return *ended;
    if (std::optional<InstallOutcome> ended
        = checkRoom(extractor, archivePath, target, context, package->id(), plan))
        return *ended;

    plan.destination = context.root + QLatin1Char('/') + extract;
    plan.staging = plan.stagingParent + QStringLiteral("/.KOV_staging_")
                   + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // What this run saved, and its staging folder, go again when the installation does not happen.
    bool installed = false;
    const auto cleanUp = qScopeGuard([&] {
        if (installed)
            return;
        removeAll(plan.saved);
        Managers::removePath(plan.staging);
    });
    if (std::optional<InstallOutcome> ended = saveFiles(*package, target, context, journal, plan))
        return *ended;
    if (std::optional<InstallOutcome> ended
        = unpack(extractor, archivePath, *package, extract, context, journal, plan))
        return *ended;
    Managers::FileTransaction transaction;
    InstallOutcome outcome = place(transaction, *package, target, context, journal, plan);
    if (!outcome.done)
        return outcome;

    installed = true;
    package->reportInstallStep(QStringLiteral("cleaning"));
    transaction.commit();
    outcome.undeleted = transaction.undeleted();
    removeEmptiedFolders(plan.removal.folders);
    Managers::removePath(plan.staging);
    // The copies that went back served their purpose; the user's changed files stay where they were copied.
    removeAll(plan.restored);
    if (journal)
        QFile::remove(journal->transactionLog());
    return outcome;
}

InstallOutcome PackageInstaller::removeInstalledFiles(const FileContext &context, InstallJournal *journal)
{
    InstallOutcome outcome;
    // Refused before anything changes: X-Plane must still be there, and the remove list takes only the
    // package's own.
    outcome.reason = InstallChecks::rootRefusal(context.root);
    if (outcome.reason.isEmpty())
        outcome.reason = InstallChecks::removeRefusal(context, {});
    if (!outcome.reason.isEmpty()) {
        qCWarning(lcInstall) << "Uninstallation refused : " << outcome.reason;
        return outcome;
    }
    const RemovalPlan removal = RemovalPlan::of(context);
    outcome.reason = InstallChecks::inUseRefusal(removal.paths);
    if (!outcome.reason.isEmpty()) {
        qCWarning(lcInstall) << "Uninstallation refused : " << outcome.reason;
        return outcome;
    }
    const QString changedFolder = removal.changed.isEmpty()
                                      ? QString()
                                      : PreserveAndBackup::changedFilesFolder(context, context.packageId);
    QStringList copies;
    if (!PreserveAndBackup::keepChangedFiles(removal.changed, context, changedFolder, &copies)) {
        removeAll(copies);
        outcome.reason = writeFailureReason(context.preserveFolder);
        qCWarning(lcInstall) << "Uninstallation failed : " << outcome.reason;
        return outcome;
    }
    Managers::FileTransaction transaction;
    if (journal
        && !(record(journal, QStringLiteral("removing")) && transaction.setLog(journal->transactionLog()))) {
        removeAll(copies);
        outcome.reason = journalFailureReason(journal);
        qCWarning(lcInstall) << "Uninstallation failed : " << outcome.reason;
        return outcome;
    }
    if (!transaction.flushCopies(copies)) {
        if (journal)
            QFile::remove(journal->transactionLog());
        removeAll(copies);
        outcome.reason = notOnDiskText(context.preserveFolder);
        qCWarning(lcInstall) << "Uninstallation failed : " << outcome.reason;
        return outcome;
    }
    for (const QString &path : removal.paths) {
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
            qDebug() << "Removing directory : " << path;
        // A link goes, never what it points at: the rename moves the link itself.
        if (!transaction.moveAside(path))
            outcome.leftovers << QDir(context.root).relativeFilePath(path);
    }
    QStringList restored;
    if (outcome.leftovers.isEmpty()
        && !PreserveAndBackup::restoreBackupFiles(context, {}, transaction, &restored))
        outcome.leftovers << QDir(context.root).relativeFilePath(transaction.failedPath());
    if (!outcome.leftovers.isEmpty()) {
        outcome.reason = writeFailureReason(Managers::parentFolder(transaction.failedPath()));
    } else if (journal && !transaction.flushSteps()) {
        outcome.reason = notOnDiskText(context.root);
    } else if (journal) {
        // The manifest stays for the report of what the remove list left behind.
        if (!journal->recordFinal(QStringLiteral("cleaning"),
                                  { { QStringLiteral("restored"), toJson(restored) } }, Package::AVAILABLE,
                                  nullptr))
            outcome.reason = journalFailureReason(journal);
    }
    if (!outcome.reason.isEmpty()) {
        qCWarning(lcInstall) << "Uninstallation failed : " << outcome.reason << outcome.leftovers;
        if (transaction.rollback() && journal)
            QFile::remove(journal->transactionLog());
        removeAll(copies);
        return outcome;
    }
    transaction.commit();
    outcome.undeleted = transaction.undeleted();
    removeEmptiedFolders(removal.folders);
    removeAll(restored);
    outcome.kept = removal.kept;
    outcome.keptCopies = changedFolder;
    if (journal)
        QFile::remove(journal->transactionLog());
    outcome.done = true;
    outcome.recorded = journal != nullptr;
    return outcome;
}

} // namespace KOV::Controllers
