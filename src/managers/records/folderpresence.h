#pragma once

#include <QHash>
#include <QSet>
#include <QString>

namespace KOV::Managers {

/**
 * Tells whether folders exist by listing each parent folder once: a catalogue of thousands of packages
 * below a few folders costs a few listings instead of a probe per package.
 */
class FolderPresence final
{
public:
    bool exists(const QString &path);
    /** Whether `relative` exists below `root`, a folder with or without its separator. */
    bool exists(const QString &root, const QString &relative);

private:
    bool existsClean(const QString &path);

    // Parent folder -> the names of its subfolders; the last one asked for, and its names.
    QHash<QString, QSet<QString>> m_children;
    QString m_lastParent;
    const QSet<QString> *m_last = nullptr;
    // The path being looked at, built in a buffer kept from call to call.
    QString m_path;
};

} // namespace KOV::Managers
