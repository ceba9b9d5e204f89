#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QSharedPointer>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

#include "managers/records/manifestentry.h"
#include "managers/records/sqlitefile.h"
#include "models/package.h"

namespace KOV {
class Settings;
}

namespace KOV::Managers {

class FolderPresence;
class InstalledMerge;

/** packages.db: the state and version last recorded per package, and the version files of the X-Plane folder.
 */
class PackageDatabase final
{
    Q_DECLARE_TR_FUNCTIONS(KOV::Controllers::PackageDatabase)
    Q_DISABLE_COPY_MOVE(PackageDatabase)
public:
    explicit PackageDatabase(QSharedPointer<KOV::Settings> settings);
    ~PackageDatabase();

    void open();
    bool isOpen() const { return m_database.isOpen(); }
    /** Records the package's state as it is now (or `status` when given), with `version`. */
    void saveState(const QSharedPointer<Models::Package> &package, const QString &version, int status = -1);
    int status(const QSharedPointer<Models::Package> &package);
    QString version(const QSharedPointer<Models::Package> &package);
    /** The recorded version in the catalogue's spelling, else the version file's. */
    QString installedVersion(const QSharedPointer<Models::Package> &package);
    /** The third line of the package's version file; a package found this way is recorded as installed. */
    QString versionFromFile(const QSharedPointer<Models::Package> &package);
    /** A package's row: its status and version. */
    struct Record
    {
        int status = -1;
        QString version;
    };
    /** Every row, in one query. */
    QHash<int, Record> records();
    /**
     * Sets INSTALLED and the update flag on the freshly read packages that packages.db says are installed, in
     * one query; only a package without a row whose folder exists has its version file probed.
     */
    void mergeInstalledState(const QVector<QSharedPointer<Models::Package>> &packages);
    /** A merge for a catalogue about to be read, with what packages.db records now. */
    QSharedPointer<InstalledMerge> startMerge();
    /**
     * Completes `merge` on the packages read with it: the packages it left to this thread are merged here;
     * when packages.db changed since it began (or there was none), all are merged afresh.
     */
    void finishMerge(const QVector<QSharedPointer<Models::Package>> &packages, InstalledMerge *merge);
    /** Closes and deletes the file. */
    void reset();
    /** Forgets every package's recorded state and version, to be rebuilt from the version files. */
    bool resetRecords();
    /** Replaces the package's recorded files with `entries`, in one transaction. */
    bool saveManifest(int packageId, const QVector<ManifestEntry> &entries, const QString &version);
    QVector<ManifestEntry> manifest(int packageId);
    /** The version whose files manifest(packageId) lists; empty when none is recorded. */
    QString manifestVersion(int packageId);
    void removeManifest(int packageId);
    /** Every file any package recorded as its own. */
    QSet<QString> recordedPaths();
    /** The packages the user holds at their installed version. */
    QSet<int> heldPackages();
    /** Holds or releases a package; false when it could not be written. */
    bool setHeld(int packageId, bool held);
    /** Every recorded file of the packages other than `packageId`: its caseKey() -> its package's id. */
    QHash<QString, int> ownedFiles(int packageId);
    /** The connection of the thread that opened it. */
    QSqlDatabase &connection() { return m_database; }
    QString fileName() const { return m_file.fileName(); }
    /** Where a damaged file was moved by the last open(), once; empty when it was fine. */
    QString takeBrokenFile() { return m_file.takeBrokenFile(); }
    /** Why the last open() left a file that is not damaged closed and in place, in SQLite's words. */
    Managers::SqliteFile::Problem openProblem() const { return m_file.problem(); }
    QString openProblemDetail() const { return m_file.problemDetail(); }

    /** Inserts or updates a package's row. */
    static bool writeStatus(QSqlDatabase &database, int packageId, const QString &version, int status);
    /**
     * Replaces a package's recorded files with `entries` of `version` (none when null); the caller holds the
     * transaction.
     */
    static bool writeManifest(QSqlDatabase &database, int packageId, const QVector<ManifestEntry> *entries,
                              const QString &version = QString());
    /** Whether a row's status is one of the states the program writes. */
    static bool isKnownState(int status);
    /** What the merges since the last call repaired from the disk, a line for each package. */
    QStringList takeRepairs() { return std::exchange(m_repairs, {}); }
    /** The third line of a version file; empty when there is none. */
    static QString readVersionFile(const QString &path);
    /** The path of a package's KOV_version.txt below the X-Plane root. */
    static QString versionFilePath(const QString &root, const QSharedPointer<Models::Package> &package);
    /** `recorded` in the catalogue's spelling: "2.0" for a recorded 2, as rows written long ago hold it. */
    static QString spelling(const Models::Package &package, const QString &recorded);
    /** Marks the package installed in version `installed`, with an update when the catalogue has a newer one.
     */
    static void markInstalled(Models::Package &package, const QString &installed);

private:
    bool prepareSchema(Managers::SqliteFile &file);
    /** `recorded` in the catalogue's spelling; the version file's when nothing is recorded. */
    QString spelledVersion(const QSharedPointer<Models::Package> &package, const QString &recorded);
    bool migrateVersionToText();
    /** The version the manifest records, when its files are there; the row is written anew. Empty when not.
     */
    QString versionFromManifest(const QSharedPointer<Models::Package> &package);
    /** Tells packages.db's contents apart: changes of this connection and commits of any other. */
    QByteArray changeStamp();
    void mergeInstalledState(const QSharedPointer<Models::Package> &package,
                             const QHash<int, Record> &records, FolderPresence &folders);

    QSharedPointer<KOV::Settings> m_settings;
    Managers::SqliteFile m_file;
    QSqlDatabase &m_database; // m_file's
    QStringList m_repairs;
};

} // namespace KOV::Managers
