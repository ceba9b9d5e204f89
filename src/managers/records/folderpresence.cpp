#include "managers/records/folderpresence.h"

#include <QDir>

#include "app/environment.h"

namespace KOV::Managers {

namespace {

// Whether cleaning would leave `path` as it is: no backslash, no "//", no "/." and no separator at the end.
// One pass over it, as thousands of paths are looked at for each list.
bool isClean(const QString &path)
{
    const QChar *character = path.constData();
    const QChar *end = character + path.size();
    for (QChar previous; character != end; previous = *character++) {
        const char16_t c = character->unicode();
        if (c == u'\\' || (previous == QLatin1Char('/') && (c == u'/' || c == u'.')))
            return false;
    }
    return !path.endsWith(QLatin1Char('/'));
}

} // namespace

bool FolderPresence::exists(const QString &path)
{
    // Most paths are clean already: the work of cleaning them, thousands of times, is spared.
    if (!isClean(path))
        return existsClean(QDir::cleanPath(QDir::fromNativeSeparators(path)));
    return existsClean(path);
}

bool FolderPresence::exists(const QString &root, const QString &relative)
{
    // A clear() would give the buffer back; resize() keeps it for the next package.
    m_path.resize(0);
    m_path += root;
    if (!m_path.endsWith(QLatin1Char('/')) && !m_path.endsWith(QLatin1Char('\\')))
        m_path += QLatin1Char('/');
    m_path += relative;
    return exists(m_path);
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
                = QDir(parent.toString())
                      .entryList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QString &entry : entries)
                names.insert(caseKey(entry));
            children = m_children.insert(parent.toString(), names);
        }
        m_lastParent = children.key();
        m_last = &children.value();
    }
    return !m_last->isEmpty() && m_last->contains(caseKey(path.mid(slash + 1)));
}

} // namespace KOV::Managers
