#include "controllers/records/folderpresence.h"

#include <QDir>

namespace KOV::Controllers {

namespace {

QString folded(const QString &name)
{
#ifdef Q_OS_WIN
    // Windows finds a folder whatever the case of its name.
    return name.toCaseFolded();
#else
    return name;
#endif
}

} // namespace

bool FolderPresence::exists(const QString &path)
{
    // Most paths are clean already: the work of cleaning them, thousands of times, is spared.
    const bool clean = !path.contains(QLatin1Char('\\')) && !path.contains(QLatin1String("//"))
                       && !path.contains(QLatin1String("/.")) && !path.endsWith(QLatin1Char('/'));
    if (!clean)
        return existsClean(QDir::cleanPath(QDir::fromNativeSeparators(path)));
    return existsClean(path);
}

bool FolderPresence::existsClean(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QDir(path).exists();
    // Packages below one folder come one after the other: the last folder's names are at hand.
    const QStringRef parent = path.leftRef(slash);
    if (!m_last || parent != m_lastParent) {
        auto children = m_children.find(parent.toString());
        if (children == m_children.end()) {
            QSet<QString> names;
            const QStringList entries
                = QDir(parent.toString()).entryList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QString &entry : entries)
                names.insert(folded(entry));
            children = m_children.insert(parent.toString(), names);
        }
        m_lastParent = children.key();
        m_last = &children.value();
    }
    return m_last->contains(folded(path.mid(slash + 1)));
}

} // namespace KOV::Controllers
