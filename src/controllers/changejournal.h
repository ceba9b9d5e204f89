#pragma once

#include <QHash>
#include <QSharedPointer>
#include <QString>

#include "models/package.h"

namespace KOV::Managers {
class PackageDatabase;
}

namespace KOV::Controllers {

struct PendingInstallation;

/**
 * The changes this run has on their way, kept on the interface thread: their journal rows (a row opens with
 * the first state a change records, goes on when the files are touched and closes with the state the change
 * ends in) and the versions each one involves.
 */
class ChangeJournal final
{
    Q_DISABLE_COPY_MOVE(ChangeJournal)
public:
    explicit ChangeJournal(Managers::PackageDatabase &database);

    /** Makes the journal's table in the opened packages.db, where it is missing. */
    bool prepare();

    /** An installed package's version stays on disk while another one is downloaded and installed. */
    void keep(int packageId, const QString &version) { m_kept.insert(packageId, version); }
    QString keptVersion(int packageId) const { return m_kept.value(packageId); }
    bool keepsVersion(int packageId) const { return m_kept.contains(packageId); }
    /** The version the download on its way brings. */
    void setDownloading(int packageId, const QString &version) { m_downloading.insert(packageId, version); }
    QString downloadingVersion(int packageId) const { return m_downloading.value(packageId); }
    const QHash<int, QString> &downloadingVersions() const { return m_downloading; }
    /** The version whose download or installation failed last, for a retry. */
    QString failedVersion(int packageId) const { return m_failed.value(packageId); }
    /** The version that is on disk as the user should see it: none while the package is not installed. */
    QString shownVersion(const QSharedPointer<Models::Package> &package);

    /** Records a state on the way to an installation (a download), opening the change's row. */
    void saveProgress(const QSharedPointer<Models::Package> &package, const QString &version,
                      const QString &root);
    /** Records that the files of `entry` are about to change; its row, or -1. */
    qint64 begin(const PendingInstallation &entry, const QString &root);
    /** Records the state the change ends in and deletes its row, in one transaction. */
    void end(const QSharedPointer<Models::Package> &package, const QString &version, int status);
    /** The change is done: the version kept beside it is no longer on disk, or is the one installed. */
    void finish(int packageId) { m_kept.remove(packageId); }
    /** The change failed: a kept version stays recorded as installed, else the package's state is. */
    void fail(const QSharedPointer<Models::Package> &package, const QString &version);
    /**
     * The change stopped before the files were touched: the package is back to its kept version, or to not
     * installed with no version on record. The state it is back to.
     */
    Models::Package::State stopUnchanged(const QSharedPointer<Models::Package> &package);

private:
    Managers::PackageDatabase &m_database;
    QHash<int, qint64> m_rows;
    QHash<int, QString> m_kept;
    QHash<int, QString> m_failed;
    QHash<int, QString> m_downloading;
};

} // namespace KOV::Controllers
