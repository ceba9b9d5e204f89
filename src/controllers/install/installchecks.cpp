#include "controllers/install/installchecks.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "app/environment.h"
#include "controllers/install/packagepaths.h"
#include "extractors/p7zipextractor.h"
#include "managers/files/installpaths.h"
#include "managers/files/linkguard.h"

namespace KOV::Controllers {

namespace {

#ifdef Q_OS_WIN
// Whether another handle on the file forbids the delete access that a rename or a deletion asks for.
bool heldOpen(const QString &file)
{
    const QString native = QStringLiteral("\\\\?\\")
                           + QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(file).absoluteFilePath()));
    HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(native.utf16()), DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(handle);
    return false;
}
#endif

// The root itself, in any spelling: never an entry of its own.
bool namesRoot(const QString &entry)
{
    const QString key = Managers::entryKey(entry);
    return key.isEmpty() || key == QLatin1String(".");
}

} // namespace

QString InstallChecks::rootRefusal(const QString &root)
{
    if (containsXPlaneExecutable(root))
        return QString();
    return tr("The X-Plane folder %1 is gone.").arg(QDir::toNativeSeparators(QDir::cleanPath(root)));
}

QString InstallChecks::removeRefusal(const FileContext &context, const QStringList &listed)
{
    if (!context.installed)
        return QString();
    const QString extract = context.installed->install->extract;
    if (!staysInside(extract))
        return PackagePaths::extractOutsideText(extract);
    QStringList owned = context.ownFiles() + listed;
    // X-Plane's files this package saved go back after they are removed: nothing of them is lost.
    for (const QString &entry : qAsConst(context.installed->install->backup)) {
        if (staysInside(entry) && QFileInfo::exists(context.backupFolder + QDir::separator() + entry))
            owned << Managers::entryKey(entry);
    }
    const QSet<QString> own = PackagePaths::withFolders(owned);
    const Managers::LinkGuard guard(context.root, context.root + QLatin1Char('/') + extract);
    for (const QString &entry : qAsConst(context.installed->uninstall->remove)) {
        QString refusal = PackagePaths::refuseRemoveEntry(entry, extract);
        const QString path = context.root + QLatin1Char('/') + entry;
        const QFileInfo info(path);
        // What is not there takes nothing from anybody. With a manifest, only the package's recorded files
        // go: whatever else the entry holds stays.
        if (refusal.isEmpty() && (info.exists() || info.isSymLink()) && context.manifest.isEmpty())
            refusal = PackagePaths::refuseRemove(entry, extract, own, context.ownedFiles);
        if (!refusal.isEmpty())
            return refusal;
        // The entry itself may be a link (it goes, not what it points at); the folders that hold it may not
        // lead elsewhere.
        if (!guard.allowsPath(path))
            return PackagePaths::linkOutsideText(entry);
    }
    return QString();
}

QString InstallChecks::installRefusal(const Models::PackageVersion &target, const FileContext &context,
                                      const Extractors::ArchiveListing &listing, const QStringList &listed)
{
    const QString extract = target.install->extract;
    const QString destination = context.root + QLatin1Char('/') + extract;
    const Managers::LinkGuard guard(context.root, destination);
    for (const QString &entry : target.install->preserve + target.install->backup) {
        if (!staysInside(entry) || namesRoot(entry))
            return PackagePaths::entryOutsideText(entry);
        if (!guard.allowsPath(context.root + QLatin1Char('/') + entry))
            return PackagePaths::linkOutsideText(entry);
    }
    const QString remove = removeRefusal(context, listed);
    if (!remove.isEmpty())
        return remove;
    // A folder of the archive that is a link on disk would take the files wherever it points.
    QSet<QString> folders;
    for (const Extractors::ArchiveEntry &entry : listing.entries) {
        QString folder = entry.folder ? Managers::entryKey(entry.path)
                                      : Managers::entryKey(entry.path).section(QLatin1Char('/'), 0, -2);
        while (!folder.isEmpty() && !folders.contains(folder)) {
            folders.insert(folder);
            const QString path = destination + QLatin1Char('/') + folder;
            if (QFileInfo(path).isSymLink() && !guard.allows(Managers::LinkGuard::resolvedFolder(path)))
                return PackagePaths::linkOutsideText(Managers::archiveKey(extract, folder));
            const int slash = folder.lastIndexOf(QLatin1Char('/'));
            folder = slash < 0 ? QString() : folder.left(slash);
        }
    }
    return QString();
}

QString InstallChecks::inUseRefusal(const QStringList &paths)
{
#ifdef Q_OS_WIN
    for (const QString &path : paths) {
        QStringList files { path };
        if (QFileInfo(path).isDir()) {
            QDirIterator below(path, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (below.hasNext())
                files << below.next();
        }
        for (const QString &file : qAsConst(files)) {
            if (heldOpen(file))
                return tr("%1 is in use by another program (X-Plane?). Close it, then try again.")
                    .arg(QDir::toNativeSeparators(QDir::cleanPath(file)));
        }
    }
#else
    Q_UNUSED(paths)
#endif
    return QString();
}

} // namespace KOV::Controllers
