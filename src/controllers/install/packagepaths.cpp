/*
 * Decides which paths of the X-Plane folder a package's remove list may delete. isXPlaneFolder and
 * isWithin are the shared tests. refuseRemoveEntry applies the checks that hold whatever is on
 * disk. refuseRemove runs those first, then weighs files recorded for other packages against the
 * package's own set. The text helpers return translated refusal messages that show the path with
 * the platform's native separators.
 */
#include "controllers/install/packagepaths.h"

#include <QDir>

#include "app/environment.h"
#include "managers/files/installpaths.h"

namespace KOV::Controllers {

const QStringList &PackagePaths::xplaneFolders()
{
    // The folders X-Plane itself keeps, the user's and other vendors' files among them.
    static const QStringList folders {
        QStringLiteral("Aircraft"),
        QStringLiteral("Aircraft/Extra Aircraft"),
        QStringLiteral("Aircraft/Laminar Research"),
        QStringLiteral("Airfoils"),
        QStringLiteral("Custom Data"),
        QStringLiteral("Custom Scenery"),
        QStringLiteral("Global Scenery"),
        QStringLiteral("Instructions"),
        QStringLiteral("Output"),
        QStringLiteral("Output/preferences"),
        QStringLiteral("Output/situations"),
        QStringLiteral("Output/replays"),
        QStringLiteral("Resources"),
        QStringLiteral("Resources/default data"),
        QStringLiteral("Resources/default scenery"),
        QStringLiteral("Resources/dlls"),
        QStringLiteral("Resources/fonts"),
        QStringLiteral("Resources/plugins"),
        QStringLiteral("Resources/shaders"),
        QStringLiteral("Resources/sounds"),
        QStringLiteral("Weapons"),
    };
    return folders;
}

bool PackagePaths::isXPlaneFolder(const QString &entry)
{
    const QString key = Managers::entryKey(entry);
    // An empty key or "." means the root. The folder list is matched case-insensitively, so
    // "aircraft" counts as "Aircraft".
    return key.isEmpty() || key == QLatin1String(".") || xplaneFolders().contains(key, Qt::CaseInsensitive);
}

bool PackagePaths::isWithin(const QString &key, const QString &folder)
{
    // An empty folder or "." is the root, so every key lies within it.
    if (folder.isEmpty() || folder == QLatin1String("."))
        return true;
    // The added slash stops prefix matches on names: key "Aircraft/B737" is not within folder
    // "Aircraft/B7".
    return key == folder || key.startsWith(folder + QLatin1Char('/'));
}

QSet<QString> PackagePaths::withFolders(const QStringList &files)
{
    QSet<QString> paths;
    for (const QString &file : files) {
        QString key = caseKey(Managers::entryKey(file));
        // Walks up through the parents, stopping at a key already present, since its ancestors
        // were added with it. For example, "a/b/c" adds "a/b/c", then "a/b", then "a", and stops
        // when no slash is left.
        while (!key.isEmpty() && key != QLatin1String(".") && !paths.contains(key)) {
            paths.insert(key);
            const int slash = key.lastIndexOf(QLatin1Char('/'));
            key = slash < 0 ? QString() : key.left(slash);
        }
    }
    return paths;
}

QString PackagePaths::refuseRemoveEntry(const QString &entry, const QString &extract)
{
    if (!staysInside(entry))
        return entryOutsideText(entry);
    const QString key = caseKey(Managers::entryKey(entry));
    const QString extractKey = caseKey(Managers::entryKey(extract));
    // Never X-Plane's own, never the folder a package lives in.
    if (isXPlaneFolder(key) || (key != extractKey && isWithin(extractKey, key)))
        return notOwnText(entry);
    return QString();
}

QString PackagePaths::refuseRemove(const QString &entry, const QString &extract, const QSet<QString> &own,
                                   const QHash<QString, int> &others)
{
    const QString refusal = refuseRemoveEntry(entry, extract);
    if (!refusal.isEmpty())
        return refusal;
    const QString key = caseKey(Managers::entryKey(entry));
    // A folder that holds a file recorded for another package is refused, unless that same path is
    // also in `own`.
    for (auto it = others.cbegin(); it != others.cend(); ++it) {
        const QString other = caseKey(it.key());
        if (isWithin(other, key) && !own.contains(other))
            return notOwnText(entry);
    }
    const QString extractKey = caseKey(Managers::entryKey(extract));
    // Anything inside the package's extract folder passes even if unrecorded, but only when that
    // folder is neither the root nor one of X-Plane's own.
    const bool ownFolder = !isXPlaneFolder(extractKey) && isWithin(key, extractKey);
    return own.contains(key) || ownFolder ? QString() : notOwnText(entry);
}

QString PackagePaths::extractOutsideText(const QString &path)
{
    return tr("The package's folder lies outside the X-Plane folder: %1").arg(QDir::toNativeSeparators(path));
}

QString PackagePaths::entryOutsideText(const QString &path)
{
    return tr("The package names a path outside the X-Plane folder: %1").arg(QDir::toNativeSeparators(path));
}

QString PackagePaths::notOwnText(const QString &path)
{
    return tr("The package wants to remove %1, which holds files that are not its own.")
        .arg(QDir::toNativeSeparators(path));
}

QString PackagePaths::linkOutsideText(const QString &path)
{
    return tr("%1 leads outside the X-Plane folder through a link.").arg(QDir::toNativeSeparators(path));
}

} // namespace KOV::Controllers
