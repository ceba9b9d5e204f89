#pragma once

#include <QByteArray>
#include <QHash>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <mutex>

#include "managers/records/folderpresence.h"
#include "managers/records/packagedatabase.h"

namespace KOV::Managers {

/**
 * The installed state merged into a catalogue as it is read, on the threads that read it, while each package
 * is fresh in the processor's caches: what packages.db recorded when the reading began, and which folders the
 * X-Plane folder holds. What needs packages.db itself (a package found by its version file) is left for the
 * thread of the database, as is the whole merge when packages.db changed meanwhile.
 */
class InstalledMerge final
{
    Q_DISABLE_COPY_MOVE(InstalledMerge)
public:
    /** `stamp` tells packages.db's contents apart; `lookForFiles` when version files may be probed. */
    InstalledMerge(QHash<int, PackageDatabase::Record> records, QString root, bool lookForFiles,
                   QByteArray stamp);

    /** Sets the state of a package just read; any thread. */
    void apply(const QSharedPointer<Models::Package> &package);
    QByteArray stamp() const { return m_stamp; }
    /** The packages whose state is left to the database's thread; they are forgotten here. */
    QVector<QWeakPointer<Models::Package>> takeDeferred();

private:
    const QHash<int, PackageDatabase::Record> m_records;
    const QString m_root;
    const bool m_lookForFiles;
    const QByteArray m_stamp;
    std::mutex m_lock;
    FolderPresence m_folders; // guarded by m_lock
    // Not owned: the last reference to a package must never be let go of on a reading thread.
    QVector<QWeakPointer<Models::Package>> m_deferred; // guarded by m_lock
};

} // namespace KOV::Managers
