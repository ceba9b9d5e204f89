#pragma once

#include <QString>
#include <QVector>

#include "managers/records/manifestentry.h"

namespace KOV::Managers {

class PackageDatabase;

/**
 * A copy of each installed package's manifest, one file per package beside packages.db: when packages.db is
 * damaged and rebuilt, what the packages installed is read back from here, so that they stay installed and
 * their files and backups stay theirs.
 */
class ManifestCopies final
{
public:
    explicit ManifestCopies(QString folder);

    /** Keeps `entries`, the files of `version` of package `packageId`. */
    bool save(int packageId, const QString &version, const QVector<ManifestEntry> &entries) const;
    void remove(int packageId) const;
    /** Makes the copy of package `packageId` what `database` records for it (after crash recovery). */
    void follow(PackageDatabase &database, int packageId) const;
    /** Writes every copy into `database` (rebuilt, so empty); the number of packages read back. */
    int restoreInto(PackageDatabase &database) const;

private:
    QString fileOf(int packageId) const;

    QString m_folder;
};

} // namespace KOV::Managers
