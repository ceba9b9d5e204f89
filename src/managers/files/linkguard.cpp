/*
 * Decides whether a path may be changed by resolving links first. The constructor resolves the
 * root folder and the extract folder once. allowsPath resolves the folder that holds a path,
 * keeping the final name unresolved, and tests it against either folder with a prefix match.
 */
#include "managers/files/linkguard.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace KOV::Managers {

namespace {

bool isWithinFolder(const QString &path, const QString &folder)
{
    // An empty folder allows nothing, so an unresolvable folder grants no access.
    if (folder.isEmpty())
        return false;
    // The trailing slash keeps "/x/ab" from counting as inside "/x/a". A folder that already ends
    // in a slash, such as "/", gets no second one.
    return path == folder
           || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

} // namespace

LinkGuard::LinkGuard(const QString &root, const QString &extractFolder)
    : m_root(resolvedFolder(root))
    , m_own(resolvedFolder(extractFolder))
{
}

QString LinkGuard::resolvedLocation(const QString &path)
{
    const QFileInfo info(QDir::cleanPath(QDir::fromNativeSeparators(path)));
    QString folder = info.absolutePath();
    QStringList missing { info.fileName() };
    // Up to the nearest folder that is there: what is below it does not exist yet and holds no link.
    while (!QFileInfo(folder).isDir()) {
        const QFileInfo up(folder);
        // At the file system root absolutePath returns the same path, which ends the walk.
        if (up.absolutePath() == folder)
            break;
        missing.prepend(up.fileName());
        folder = up.absolutePath();
    }
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return QDir::cleanPath((canonical.isEmpty() ? folder : canonical) + QLatin1Char('/')
                           + missing.join(QLatin1Char('/')));
}

QString LinkGuard::resolvedFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so the nearest existing ancestor
    // is resolved instead.
    return canonical.isEmpty() ? resolvedLocation(clean) : canonical;
}

bool LinkGuard::allows(const QString &location) const
{
    return isWithinFolder(location, m_root) || isWithinFolder(location, m_own);
}

} // namespace KOV::Managers
