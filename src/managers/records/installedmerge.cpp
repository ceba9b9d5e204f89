#include "managers/records/installedmerge.h"

namespace KOV::Managers {

using Models::Package;

InstalledMerge::InstalledMerge(QHash<int, PackageDatabase::Record> records, QString root, bool lookForFiles,
                               QByteArray stamp)
    : m_records(std::move(records))
    , m_root(std::move(root))
    , m_lookForFiles(lookForFiles)
    , m_stamp(std::move(stamp))
{
}

void InstalledMerge::apply(const QSharedPointer<Package> &package)
{
    if (!package || package->versions().isEmpty())
        return;
    const auto row = m_records.constFind(package->id());
    if (row == m_records.constEnd()) {
        // Installed by hand, or before records were kept: only its version file can say, once its folder is
        // there.
        if (!m_lookForFiles)
            return;
        const std::lock_guard<std::mutex> locker(m_lock);
        if (m_folders.exists(m_root, package->versions().constFirst()->install->extract))
            m_deferred.append(package);
        return;
    }
    // An unknown state is repaired from the disk, on the database's thread.
    if (!PackageDatabase::isKnownState(row->status)) {
        const std::lock_guard<std::mutex> locker(m_lock);
        m_deferred.append(package);
        return;
    }
    if (row->status != Package::INSTALLED)
        return;
    if (row->version.isEmpty()) {
        const std::lock_guard<std::mutex> locker(m_lock);
        m_deferred.append(package);
        return;
    }
    PackageDatabase::markInstalled(*package, PackageDatabase::spelling(*package, row->version));
}

QVector<QWeakPointer<Package>> InstalledMerge::takeDeferred()
{
    const std::lock_guard<std::mutex> locker(m_lock);
    return std::exchange(m_deferred, {});
}

} // namespace KOV::Managers
