#pragma once

#include <QEnableSharedFromThis>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include "controllers/install/installtypes.h"
#include "models/package.h"

namespace KOV {
namespace Managers {
class DownloadManager;
class PackageDatabase;
} // namespace Managers
namespace Models {
class Download;
}
} // namespace KOV

namespace KOV::Controllers {

/**
 * One change of one package, from the click to the disk: the version it brings, the version that stays on
 * disk until the files change, its download, its journal row and its result. It runs in the install queue's
 * turn and tells through its own signals; the controller creates it and answers what it reports.
 */
class PackageChange final : public QObject, public QEnableSharedFromThis<PackageChange>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PackageChange)
public:
    enum class Kind { Install, Update, Older, Repair, Uninstall, Verify };
    Q_ENUM(Kind)

    /**
     * A change of `package` to `version` with `onDisk` installed before it (none for a first installation);
     * for an uninstallation and a check both are the version installed.
     */
    static QSharedPointer<PackageChange> create(Kind kind, const QSharedPointer<Models::Package> &package,
                                                const QString &version, const QString &onDisk);
    /** The kind of change that brings `version` over `onDisk`. */
    static Kind kindOf(const QSharedPointer<Models::Package> &package, const QString &version,
                       const QString &onDisk);

    Kind kind() const { return m_kind; }
    const QSharedPointer<Models::Package> &package() const { return m_package; }
    int packageId() const { return m_package->id(); }
    QString version() const { return m_version; }
    QString versionOnDisk() const { return m_onDisk; }
    /** Whether it puts an archive's files in place: an installation, update, older version or repair. */
    bool installs() const { return m_kind != Kind::Uninstall && m_kind != Kind::Verify; }
    bool isUninstall() const { return m_kind == Kind::Uninstall; }
    bool isVerify() const { return m_kind == Kind::Verify; }

    /** Starts, or joins, the download of the version's archive. */
    void download(Managers::DownloadManager &manager);
    QSharedPointer<Models::Download> activeDownload() const { return m_download; }
    /** Stops the download; what arrived stays in the cache. */
    void stopDownload(Managers::DownloadManager &manager);
    QString archivePath() const { return m_archivePath; }
    void setArchivePath(const QString &path) { m_archivePath = path; }
    /** The user agreed to overwrite files of other packages. */
    void allowOverwrite() { m_overwriteOwned = true; }

    /**
     * What runs on the pool in the queue's turn, with the folder as `context` tells it. A change of files
     * records that it begins first; when that record cannot be written, the task only fails with
     * `unrecorded`.
     */
    ChangeTask task(Managers::PackageDatabase &database, FileContext context, const QString &unrecorded);
    /** The task ended with `outcome`: finished() tells. */
    void finish(const InstallOutcome &outcome);
    const InstallOutcome &outcome() const { return m_outcome; }

    /** Records the state the package has now, the version it is on its way to. */
    void recordState(Managers::PackageDatabase &database) const;
    /** Records a state on the way to the files (a download), opening the change's row. */
    void recordProgress(Managers::PackageDatabase &database, const QString &root);
    /** Records the state the change ends in, `version` on disk, and deletes its row, in one transaction. */
    void recordEnd(Managers::PackageDatabase &database, const QString &version, int status);
    /** The change failed: the version on disk stays recorded as installed, else the package's state is. */
    void recordFailure(Managers::PackageDatabase &database);
    /**
     * The change stopped before the files were touched: the package is back to the version on disk, or to not
     * installed with no version on record. The state it is back to.
     */
    Models::Package::State recordStop(Managers::PackageDatabase &database);

signals:
    /** Where its download is (a `Models::Download::Process`); nothing more after downloadFailed(). */
    void downloadProcess(int process);
    void downloadFailed(QString reason);
    /** How far a check of the installed files is. */
    void verifyProgress(int done, int total);
    /** Its task ended; outcome() tells how. */
    void finished();

private:
    PackageChange(Kind kind, QSharedPointer<Models::Package> package, QString version, QString onDisk);
    /** Records that the files are about to change; the row, or -1. */
    qint64 recordBegin(Managers::PackageDatabase &database, const QString &root);
    ChangeTask verifyTask(const FileContext &context);

    const Kind m_kind;
    const QSharedPointer<Models::Package> m_package;
    const QString m_version;
    const QString m_onDisk;
    QSharedPointer<Models::Download> m_download;
    QString m_archivePath;
    bool m_overwriteOwned = false;
    qint64 m_row = -1;
    InstallOutcome m_outcome;
};

} // namespace KOV::Controllers
