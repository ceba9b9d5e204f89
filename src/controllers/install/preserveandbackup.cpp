/*
 * Saves copies of files around a package change and puts them back afterwards. Before extraction,
 * a version's preserve entries (the user's files) are copied into the preserve folder, and the
 * X-Plane files its backup entries name are copied into the backup folder. After extraction, both
 * are merged back through a FileTransaction. A copy that already exists is never replaced, so the
 * first copy saved is the one restored. The planning calls (filesToBackUp, copiesToMake, the size
 * functions) let the caller check space before copying, and the `made` lists let it remove the
 * copies again. sharedBackups, orphanedBackups and putBack decide which backup copies other
 * packages still rely on and return the stranded ones.
 */
#include "controllers/install/preserveandbackup.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <limits>

#include "app/environment.h"
#include "app/logging.h"
#include "controllers/install/installtypes.h"
#include "controllers/install/packagepaths.h"
#include "managers/files/filetransaction.h"
#include "managers/files/installpaths.h"

namespace KOV::Controllers {

namespace {

// The files (and links) saved under `entry` in `folder`, relative to `folder`.
QStringList savedFiles(const QString &folder, const QString &entry)
{
    // The base is normalised so that relativeFilePath() below yields clean "key/sub/file" paths
    // that also work under the root and the backup folder.
    const QString base = QDir::cleanPath(folder);
    const QString key = Managers::entryKey(entry);
    const QFileInfo info(base + QLatin1Char('/') + key);
    // A link is returned as its own key and is not followed, even when it points at a folder,
    // because isSymLink() is tested before isDir().
    if (info.isSymLink() || info.isFile())
        return { key };
    // An entry with no saved copy gives an empty list.
    if (!info.isDir())
        return {};
    QStringList files;
    // Only files are listed, recursively and including hidden and system entries; folders
    // themselves never appear in the result.
    QDirIterator it(info.filePath(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    const QDir root(base);
    while (it.hasNext())
        files << root.relativeFilePath(it.next());
    return files;
}

// Whether `key` or a folder that holds it is in `paths`.
bool coveredBy(const QString &key, const QSet<QString> &paths)
{
    // The key and each of its parents are looked up in turn, for example "a/b/c", then "a/b", then
    // "a". An empty key is never covered.
    QString path = key;
    while (!path.isEmpty()) {
        if (paths.contains(path))
            return true;
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        path = slash < 0 ? QString() : path.left(slash);
    }
    return false;
}

} // namespace

namespace {

// A saved copy, listed in `made` so that it goes again when the change does not happen.
bool saveCopy(const QString &source, const QString &copy, QStringList *made)
{
    // A failed copy is not appended, so `made` lists only copies that exist.
    if (!Managers::copyPath(source, copy)) {
        qCWarning(lcInstall) << "Could not save : " << source << " to " << copy;
        return false;
    }
    if (made)
        made->append(copy);
    return true;
}

} // namespace

bool PreserveAndBackup::preserveFiles(const Models::PackageVersion &target, const FileContext &context,
                                      QStringList *made)
{
    // A copy left by an earlier, unfinished run is the user's file: it wins.
    for (const QString &entry : target.install->preserve) {
        // Entries that entryLocation() does not resolve are skipped.
        const QString source = Managers::entryLocation(context.root, entry);
        if (source.isEmpty())
            continue;
        const QString copy = context.preserveFolder + QDir::separator() + entry;
        const QFileInfo info(source);
        // A dangling link still counts as present through isSymLink(). An existing copy means an
        // earlier run already saved the user's file.
        if ((!info.exists() && !info.isSymLink()) || QFileInfo::exists(copy))
            continue;
        // The loop stops at the first failure; copies made before it stay listed in `made`.
        if (!saveCopy(source, copy, made))
            return false;
    }
    return true;
}

bool PreserveAndBackup::isPreserved(const Models::PackageVersion &version, const QString &key)
{
    // Both the entries and `key` pass through entryKey(), so their forms compare equal. A key
    // inside a preserved folder also counts.
    const QStringList preserved = version.install->preserve;
    QSet<QString> keys;
    for (const QString &entry : preserved)
        keys.insert(Managers::entryKey(entry));
    return coveredBy(Managers::entryKey(key), keys);
}

QString PreserveAndBackup::changedFilesFolder(const FileContext &context, int packageId)
{
    // The preserve folder is joined without a separator, so it is expected to end with one. The
    // name has the form "package-<id>-<yyyyMMdd-HHmmss>".
    const QString base = context.preserveFolder + QStringLiteral("changed") + QDir::separator()
                         + QStringLiteral("package-%1-%2")
                               .arg(packageId)
                               .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    // A folder of its own for each change, even for two in the same second.
    QString folder = base;
    // Tried in the order base, base-2, base-3 and so on, until a name is free.
    for (int n = 2; QFileInfo::exists(folder); ++n)
        folder = base + QStringLiteral("-%1").arg(n);
    // The trailing separator lets keepChangedFiles() append each relative file directly.
    return folder + QDir::separator();
}

bool PreserveAndBackup::keepChangedFiles(const QStringList &files, const FileContext &context,
                                         const QString &folder, QStringList *made)
{
    for (const QString &file : files) {
        // The copy keeps the file's path below the X-Plane folder, and the loop stops at the first
        // failure.
        if (!saveCopy(context.root + QLatin1Char('/') + file, folder + file, made))
            return false;
        qCInfo(lcInstall) << "Your changed file kept : " << file << " in " << folder;
    }
    return true;
}

QStringList PreserveAndBackup::filesToBackUp(const Models::PackageVersion &target, const FileContext &context,
                                             const QStringList &listed)
{
    QStringList files;
    const QStringList ownFiles = context.ownFiles();
    // A set of the package's own files, so that each archive file is looked up quickly.
    const QSet<QString> own(ownFiles.cbegin(), ownFiles.cend());
    for (const QString &entry : target.install->backup) {
        const QString key = Managers::entryKey(entry);
        for (const QString &file : listed) {
            // The file must lie under this backup entry and must not be the package's own. Files
            // already taken through an overlapping entry are skipped.
            if (!PackagePaths::isWithin(file, key) || own.contains(file) || files.contains(file))
                continue;
            // Only what is there now is X-Plane's, and only its first copy.
            const QFileInfo info(context.root + QLatin1Char('/') + file);
            // A file already in the backup folder keeps its first copy, which is the original; a
            // later run would otherwise save the package's version over it.
            if ((info.isFile() || info.isSymLink())
                && !QFileInfo::exists(context.backupFolder + QDir::separator() + file))
                files << file;
        }
    }
    return files;
}

bool PreserveAndBackup::backupFiles(const QStringList &files, const FileContext &context, QStringList *made)
{
    for (const QString &file : files) {
        const QString source = context.root + QLatin1Char('/') + file;
        // Nothing is re-checked here; `files` is expected to come from filesToBackUp().
        if (!saveCopy(source, context.backupFolder + QDir::separator() + file, made))
            return false;
    }
    return true;
}

QStringList PreserveAndBackup::backupKeys(const QSharedPointer<Models::Package> &package,
                                          const QString &version)
{
    QStringList keys;
    // Guards the at() below against a package with no versions.
    if (package->versions().isEmpty())
        return keys;
    for (const QString &entry :
         package->versions().at(Models::versionIndex(package, version))->install->backup)
        keys << Managers::entryKey(entry);
    return keys;
}

QStringList PreserveAndBackup::copiesToMake(const Models::PackageVersion &target, const FileContext &context,
                                            const QStringList &backups)
{
    QStringList copies;
    for (const QString &entry : target.install->preserve) {
        const QString copy = context.preserveFolder + QDir::separator() + entry;
        // This skips the existence check on the source that preserveFiles() makes, so the list can
        // name a copy that is then not made.
        if (!Managers::entryLocation(context.root, entry).isEmpty() && !QFileInfo::exists(copy))
            copies << copy;
    }
    for (const QString &file : backups)
        copies << context.backupFolder + QDir::separator() + file;
    return copies;
}

qint64 PreserveAndBackup::preserveSize(const Models::PackageVersion &target, const FileContext &context)
{
    qint64 size = 0;
    for (const QString &entry : target.install->preserve) {
        const QString source = Managers::entryLocation(context.root, entry);
        // Uses the same skips as preserveFiles(), so entries whose copy already exists add
        // nothing.
        if (!source.isEmpty() && !QFileInfo::exists(context.preserveFolder + QDir::separator() + entry))
            size += Managers::pathSize(source);
    }
    return size;
}

qint64 PreserveAndBackup::backupSize(const QStringList &files, const FileContext &context)
{
    qint64 size = 0;
    for (const QString &file : files)
        size += Managers::pathSize(context.root + QLatin1Char('/') + file);
    return size;
}

bool PreserveAndBackup::restorePreservedFiles(const Models::PackageVersion &target,
                                              const FileContext &context,
                                              Managers::FileTransaction &transaction, QStringList *restored)
{
    for (const QString &entry : qAsConst(target.install->preserve)) {
        if (Managers::entryLocation(context.root, entry).isEmpty())
            continue;
        // A saved folder is merged file by file rather than swapped whole, which keeps files that
        // only the new version has.
        const QStringList files = savedFiles(context.preserveFolder, entry);
        // The user's files replace what the archive brought in their place; the rest of the new version
        // stays.
        for (const QString &file : files) {
            if (!transaction.copyInto(context.preserveFolder + QDir::separator() + file,
                                      context.root + QLatin1Char('/') + file))
                return false;
        }
        // The entry's copy is reported only when it held files, and as the whole entry rather than
        // each file.
        if (!files.isEmpty())
            restored->append(context.preserveFolder + QDir::separator() + entry);
    }
    return true;
}

bool PreserveAndBackup::restoreBackupFiles(const FileContext &context, const QSet<QString> &keep,
                                           Managers::FileTransaction &transaction, QStringList *restored)
{
    // A first installation has no installed version and no backups of its own, which counts as
    // success.
    if (!context.installed)
        return true;
    const QStringList ownFiles = context.ownFiles();
    const QSet<QString> own(ownFiles.cbegin(), ownFiles.cend());
    for (const QString &entry : qAsConst(context.installed->install->backup)) {
        if (Managers::entryLocation(context.root, entry).isEmpty())
            continue;
        for (const QString &file : savedFiles(context.backupFolder, entry)) {
            // Files another package's backup entries cover, or that `keep` covers, stay as the
            // package left them.
            if (coveredBy(file, context.sharedBackups) || coveredBy(file, keep))
                continue;
            // Of an older copy of a whole folder, only what this package replaced goes back.
            if (!own.isEmpty() && !own.contains(file))
                continue;
            // X-Plane's own file goes back over the package's version of it.
            const QString copy = context.backupFolder + QDir::separator() + file;
            // The files here are not filtered for presence on disk, so existing files are
            // overwritten.
            if (!transaction.copyInto(copy, context.root + QLatin1Char('/') + file))
                return false;
            // Unlike restorePreservedFiles(), each file's copy is reported on its own.
            restored->append(copy);
        }
    }
    return true;
}

bool PreserveAndBackup::restoreMissingBackups(const Models::PackageVersion &target,
                                              const FileContext &context,
                                              Managers::FileTransaction &transaction)
{
    for (const QString &entry : qAsConst(target.install->backup)) {
        if (Managers::entryLocation(context.root, entry).isEmpty())
            continue;
        for (const QString &file : savedFiles(context.backupFolder, entry)) {
            const QString path = context.root + QLatin1Char('/') + file;
            const QFileInfo info(path);
            // Short-circuit evaluation means copyInto() runs only for files that are absent,
            // including dangling links. Files present on disk are left untouched.
            if (!info.exists() && !info.isSymLink()
                && !transaction.copyInto(context.backupFolder + QDir::separator() + file, path))
                return false;
        }
    }
    return true;
}

QStringList PreserveAndBackup::orphanedBackups(
    const QString &backupFolder, const QVector<QSharedPointer<Models::Package>> &packages,
    const std::function<QString(const QSharedPointer<Models::Package> &)> &installedVersion)
{
    // The lowest int is passed as excludeId, so every package is considered unless one has exactly
    // that id.
    const QSet<QString> relied = sharedBackups(packages, std::numeric_limits<int>::min(), installedVersion);
    QSet<QString> named;
    for (const QSharedPointer<Models::Package> &package : packages) {
        for (const QSharedPointer<Models::PackageVersion> &version : package->versions()) {
            for (const QString &entry : qAsConst(version->install->backup)) {
                // Only entries that staysInside() accepts are looked for in the backup folder.
                if (staysInside(entry))
                    named.insert(Managers::entryKey(entry));
            }
        }
    }
    QStringList orphans;
    for (const QString &entry : qAsConst(named)) {
        for (const QString &file : savedFiles(backupFolder, entry)) {
            // Overlapping entries can yield the same file twice; it is listed once.
            if (!coveredBy(file, relied) && !orphans.contains(file))
                orphans << file;
        }
    }
    // Sorted so that the list is shown in a stable order.
    orphans.sort();
    return orphans;
}

QStringList PreserveAndBackup::putBack(const QString &backupFolder, const QString &root,
                                       const QStringList &files)
{
    QStringList failed;
    for (const QString &file : files) {
        const QString copy = backupFolder + QDir::separator() + file;
        const QString target = root + QDir::separator() + file;
        // X-Plane's own file goes back over whatever a package left there.
        const bool back = QDir().mkpath(Managers::parentFolder(target)) && Managers::removePath(target)
                          && (QDir().rename(copy, target)
                              || (Managers::copyPath(copy, target) && Managers::removePath(copy)));
        if (back)
            qCInfo(lcInstall) << "Put back X-Plane's original : " << file;
        else
            failed << file;
    }
    return failed;
}

QSet<QString> PreserveAndBackup::sharedBackups(
    const QVector<QSharedPointer<Models::Package>> &packages, int excludeId,
    const std::function<QString(const QSharedPointer<Models::Package> &)> &installedVersion)
{
    using Models::Package;
    QSet<QString> shared;
    for (const QSharedPointer<Package> &other : packages) {
        // Packages with no versions are skipped, since versionIndex() below would have nothing to
        // index.
        if (other->id() == excludeId || other->versions().isEmpty())
            continue;
        // Most packages back nothing up: their records need not be read.
        const auto versions = other->versions();
        // A cheap test that skips packages none of whose versions has a backup entry.
        if (std::none_of(versions.cbegin(), versions.cend(),
                         [](const auto &version) { return !version->install->backup.isEmpty(); }))
            continue;
        QVector<QSharedPointer<Models::PackageVersion>> relied;
        if (other->state() == Package::INSTALLED) {
            // An installed package relies only on the copies its installed version backed up.
            relied << other->versions().at(Models::versionIndex(other, installedVersion(other)));
        } else if (other->state() == Package::PREPARING || other->state() == Package::DOWNLOADING
                   || other->state() == Package::INSTALLING) {
            // Which version it brings is not known here: all of them may rely on the copy.
            relied = other->versions();
        }
        for (const QSharedPointer<Models::PackageVersion> &version : qAsConst(relied)) {
            for (const QString &entry : qAsConst(version->install->backup))
                shared.insert(Managers::entryKey(entry));
        }
    }
    return shared;
}

} // namespace KOV::Controllers
