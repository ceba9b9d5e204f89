#include "controllers/install/removalplan.h"

#include <QDebug>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

#include "app/environment.h"
#include "app/logging.h"
#include "controllers/install/installtypes.h"
#include "controllers/install/manifestverifier.h"
#include "controllers/install/packagepaths.h"
#include "managers/files/installpaths.h"
#include "managers/files/linkguard.h"

namespace KOV::Controllers {

namespace {

// "a/b/c" -> "a/b" -> "a" -> "".
QString parentKey(const QString &key)
{
    const int slash = key.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : key.left(slash);
}

bool isThere(const QFileInfo &info)
{
    return info.exists() || info.isSymLink();
}

// A file another installed package recorded too stays for that one.
bool sharedWithAnother(const FileContext &context, const QString &key)
{
    const auto other = context.ownedFiles.constFind(caseKey(key));
    if (other == context.ownedFiles.constEnd())
        return false;
    qCInfo(lcInstall) << "Left in place for package" << *other << ":" << key;
    return true;
}

// Whether the file on disk is still the one the archive put there: its size, then its CRC32.
bool isAsInstalled(const QString &path, const Managers::ManifestEntry &entry)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return true;
    quint32 crc = 0;
    return info.size() == entry.size && ManifestVerifier::fileCrc(path, &crc) && crc == entry.crc;
}

} // namespace

RemovalPlan RemovalPlan::of(const FileContext &context)
{
    RemovalPlan plan;
    if (!context.installed)
        return plan;
    const QStringList entries = context.installed->uninstall->remove;
    if (context.manifest.isEmpty()) {
        for (const QString &entry : entries) {
            const QString path = Managers::entryLocation(context.root, entry);
            if (!path.isEmpty() && !sharedWithAnother(context, Managers::entryKey(entry)))
                plan.paths << path;
        }
        return plan;
    }

    // Files are changed only where they really lie inside the X-Plane folder or the package's own folder.
    const Managers::LinkGuard guard(context.root,
                                    context.root + QLatin1Char('/') + context.installed->install->extract);
    QSet<QString> recorded;
    for (const Managers::ManifestEntry &file : context.manifest)
        recorded.insert(Managers::entryKey(file.path));
    QSet<QString> taken;
    QSet<QString> kept;
    QSet<QString> folders;
    for (const QString &entry : entries) {
        if (Managers::entryLocation(context.root, entry).isEmpty())
            continue;
        const QString key = Managers::entryKey(entry);
        const QString location = context.root + QLatin1Char('/') + key;
        const QFileInfo info(location);
        // A link goes itself, never what it points at.
        if (info.isSymLink()) {
            if (!sharedWithAnother(context, key))
                plan.paths << location;
            continue;
        }
        // In the manifest's order, so that what is reported comes in a stable order.
        for (const Managers::ManifestEntry &installed : context.manifest) {
            const QString file = Managers::entryKey(installed.path);
            const QString path = context.root + QLatin1Char('/') + file;
            if (taken.contains(file) || !PackagePaths::isWithin(file, key) || !isThere(QFileInfo(path))
                || !guard.allowsPath(path) || sharedWithAnother(context, file))
                continue;
            taken.insert(file);
            plan.paths << path;
            if (!isAsInstalled(path, installed))
                plan.changed << file;
            // The folders between the file and the entry go with it when nothing else is left in them.
            for (QString folder = parentKey(file); !folder.isEmpty() && PackagePaths::isWithin(folder, key);
                 folder = parentKey(folder))
                folders.insert(folder);
        }
        // The folders that held the entry go too once it leaves them empty, up to X-Plane's own.
        for (QString folder = parentKey(key); !folder.isEmpty() && !PackagePaths::isXPlaneFolder(folder);
             folder = parentKey(folder))
            folders.insert(folder);
        // What else lies below the entry is somebody else's: it stays, and log.txt names it.
        if (!info.isDir())
            continue;
        QDirIterator below(location, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (below.hasNext()) {
            const QString file = key + QLatin1Char('/') + QDir(location).relativeFilePath(below.next());
            if (!recorded.contains(file) && !kept.contains(file)) {
                qCInfo(lcInstall) << "Left in place, not the package's own :" << file;
                kept.insert(file);
                plan.kept << file;
            }
        }
    }
    QStringList deepestFirst(folders.cbegin(), folders.cend());
    std::sort(deepestFirst.begin(), deepestFirst.end(), [](const QString &a, const QString &b) {
        const int depthA = a.count(QLatin1Char('/'));
        const int depthB = b.count(QLatin1Char('/'));
        return depthA != depthB ? depthA > depthB : a < b;
    });
    for (const QString &folder : qAsConst(deepestFirst)) {
        if (!PackagePaths::isXPlaneFolder(folder))
            plan.folders << context.root + QLatin1Char('/') + folder;
    }
    return plan;
}

} // namespace KOV::Controllers
