/*
 * Keeps packages.db: a state and version row per package, the manifest of installed files with its
 * version, and the held packages, all through one SqliteFile connection. Package states for a
 * catalogue come from merging these rows with the installation folder: mergeInstalledState() does
 * it on the database's thread, while startMerge() gives reading threads an InstalledMerge with a
 * snapshot of the rows and a change stamp, and finishMerge() either finishes the packages they
 * deferred or redoes the whole merge when the stamp moved. A package without a row is looked for
 * through its version file and then its manifest, and a version found either way is written back
 * as an INSTALLED row.
 */
#include "managers/records/packagedatabase.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <utility>

#include "app/environment.h"
#include "app/logging.h"
#include "app/settings.h"
#include "managers/records/folderpresence.h"
#include "managers/records/installedmerge.h"
#include "managers/records/sqlitefile.h"
#include "models/versionnumber.h"

namespace KOV::Managers {

using Managers::SqliteFile;
using Models::Package;
using Models::PackageVersion;

// m_database refers to m_file's connection, so m_file must be constructed first; the declaration
// order keeps it so.
PackageDatabase::PackageDatabase(QSharedPointer<KOV::Settings> settings)
    : m_settings(std::move(settings))
    , m_file(QStringLiteral("PackageDatabaseConnection"))
    , m_database(m_file.connection())
{
}

PackageDatabase::~PackageDatabase() = default;

void PackageDatabase::open()
{
    m_file.open(dataDir() + QStringLiteral("packages.db"),
                [this](SqliteFile &file) { return prepareSchema(file); });
}

bool PackageDatabase::prepareSchema(SqliteFile &file)
{
    QSqlQuery query(m_database);
    // Each state change is one durable commit: a power loss keeps the last one.
    if (!file.step(query, QStringLiteral("PRAGMA journal_mode=WAL"))
        || !file.step(query, QStringLiteral("PRAGMA synchronous=NORMAL")))
        return false;
    query.finish();
    if (!file.step(query,
                   QStringLiteral("CREATE TABLE IF NOT EXISTS packages (id         INTEGER     PRIMARY KEY "
                                  "AUTOINCREMENT,package_id INTEGER     UNIQUE,version TEXT,status     "
                                  "INTEGER (1) NOT NULL);")))
        return false;
    // Older files declared the version a STRING, which SQLite reads as a number: "2.0" came back as 2.
    if (!file.step(query, QStringLiteral("PRAGMA table_info(packages)")))
        return false;
    // True by default: a table just created declares TEXT. table_info gives the column name in
    // field 1 and its declared type in field 2.
    bool textVersion = true;
    while (query.next()) {
        if (query.value(1).toString() == QLatin1String("version"))
            textVersion = query.value(2).toString().compare(QLatin1String("TEXT"), Qt::CaseInsensitive) == 0;
    }
    query.finish();
    // After one migration the column reads TEXT, so it runs only once per file.
    if (!textVersion && !migrateVersionToText())
        return false;
    if (!file.step(query, QStringLiteral("CREATE TABLE IF NOT EXISTS manifest (package_id INTEGER NOT NULL,"
                                         "path TEXT NOT NULL,size INTEGER NOT NULL,crc INTEGER NOT NULL,"
                                         "PRIMARY KEY (package_id, path))")))
        return false;
    // The version the manifest's files are of: with them it says a package is installed when no row and no
    // version file does (after a change of language, or for an archive without a version file).
    if (!file.step(query, QStringLiteral("CREATE TABLE IF NOT EXISTS manifest_version (package_id INTEGER "
                                         "PRIMARY KEY,version TEXT NOT NULL)")))
        return false;
    // Packages held at their installed version, kept apart from the state rows a change of language resets.
    if (!file.step(query, QStringLiteral("CREATE TABLE IF NOT EXISTS held (package_id INTEGER PRIMARY KEY)")))
        return false;
    // A write, so that a file that can be read but not written is found now and not at the first install.
    return file.step(query, QStringLiteral("PRAGMA user_version = 1"));
}

// SQLite cannot change a column's type in place, so the table is rebuilt: rename, create, copy
// with CAST, drop, in one transaction so that any failure leaves the old table. CAST turns a
// stored 2 into "2"; spelling() restores the catalogue's form later.
bool PackageDatabase::migrateVersionToText()
{
    qInfo(lcDatabase) << "Storing package versions as text";
    if (!m_database.transaction())
        return false;
    QSqlQuery query(m_database);
    const bool migrated
        = SqliteFile::execLogged(query, QStringLiteral("ALTER TABLE packages RENAME TO packages_old"))
          && SqliteFile::execLogged(
              query, QStringLiteral("CREATE TABLE packages (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                    "package_id INTEGER UNIQUE,version TEXT,status INTEGER (1) NOT NULL)"))
          && SqliteFile::execLogged(
              query, QStringLiteral("INSERT INTO packages(id,package_id,version,status) SELECT "
                                    "id,package_id,CAST(version AS TEXT),status FROM packages_old"))
          && SqliteFile::execLogged(query, QStringLiteral("DROP TABLE packages_old"));
    query.finish();
    if (migrated && m_database.commit())
        return true;
    // A failed commit rolls back as well.
    m_database.rollback();
    return false;
}

bool PackageDatabase::saveManifest(int packageId, const QVector<ManifestEntry> &entries,
                                   const QString &version)
{
    // One transaction: old rows are replaced together with the new, and on failure the previous
    // manifest stays.
    if (!m_database.isOpen() || !m_database.transaction())
        return false;
    if (writeManifest(m_database, packageId, &entries, version) && m_database.commit())
        return true;
    m_database.rollback();
    qCWarning(lcDatabase) << "Could not record the installed files of package " << packageId;
    return false;
}

bool PackageDatabase::writeManifest(QSqlDatabase &database, int packageId,
                                    const QVector<ManifestEntry> *entries, const QString &version)
{
    QSqlQuery query(database);
    // Both tables are cleared first; after a failed delete the rest are skipped, and with no
    // entries this only deletes, as removeManifest() needs.
    bool saved = true;
    for (const QString &table : { QStringLiteral("manifest"), QStringLiteral("manifest_version") }) {
        query.prepare(QStringLiteral("DELETE FROM %1 WHERE package_id = :id").arg(table));
        query.bindValue(QStringLiteral(":id"), packageId);
        saved = saved && SqliteFile::execLogged(query);
    }
    if (!entries || !saved)
        return saved;
    query.prepare(QStringLiteral("INSERT INTO manifest_version(package_id,version) VALUES (?,?)"));
    query.bindValue(0, packageId);
    query.bindValue(1, version);
    // The version row goes in before the files; a failure ends the loop and the caller rolls back.
    saved = SqliteFile::execLogged(query);
    // One statement prepared once for all rows: a package may bring thousands of files.
    query.prepare(
        QStringLiteral("INSERT OR REPLACE INTO manifest(package_id,path,size,crc) VALUES (?,?,?,?)"));
    for (int i = 0; saved && i < entries->size(); ++i) {
        query.bindValue(0, packageId);
        query.bindValue(1, entries->at(i).path);
        query.bindValue(2, entries->at(i).size);
        // Widened so that crcs of 2^31 and above stay positive; manifest() casts them back to
        // quint32.
        query.bindValue(3, qint64(entries->at(i).crc));
        saved = SqliteFile::execLogged(query);
    }
    return saved;
}

QVector<ManifestEntry> PackageDatabase::manifest(int packageId)
{
    QVector<ManifestEntry> entries;
    if (!m_database.isOpen())
        return entries;
    QSqlQuery query(m_database);
    query.prepare(
        QStringLiteral("SELECT path, size, crc FROM manifest WHERE package_id = :id ORDER BY path"));
    query.bindValue(QStringLiteral(":id"), packageId);
    if (!SqliteFile::execLogged(query))
        return entries;
    while (query.next())
        entries.append(
            { query.value(0).toString(), query.value(1).toLongLong(), quint32(query.value(2).toLongLong()) });
    return entries;
}

QString PackageDatabase::manifestVersion(int packageId)
{
    if (!m_database.isOpen())
        return QString();
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT version FROM manifest_version WHERE package_id = :id"));
    query.bindValue(QStringLiteral(":id"), packageId);
    if (!SqliteFile::execLogged(query) || !query.next())
        return QString();
    return query.value(0).toString();
}

QSet<QString> PackageDatabase::recordedPaths()
{
    QSet<QString> paths;
    QSqlQuery query(m_database);
    // Paths of every package, as stored, without caseKey.
    if (!m_database.isOpen() || !SqliteFile::execLogged(query, QStringLiteral("SELECT path FROM manifest")))
        return paths;
    while (query.next())
        paths.insert(query.value(0).toString());
    return paths;
}

QSet<int> PackageDatabase::heldPackages()
{
    QSet<int> held;
    QSqlQuery query(m_database);
    if (!m_database.isOpen() || !SqliteFile::execLogged(query, QStringLiteral("SELECT package_id FROM held")))
        return held;
    while (query.next())
        held.insert(query.value(0).toInt());
    return held;
}

bool PackageDatabase::setHeld(int packageId, bool held)
{
    if (!m_database.isOpen())
        return false;
    QSqlQuery query(m_database);
    // INSERT OR IGNORE makes holding a package twice harmless.
    query.prepare(held ? QStringLiteral("INSERT OR IGNORE INTO held(package_id) VALUES (?)")
                       : QStringLiteral("DELETE FROM held WHERE package_id = ?"));
    query.bindValue(0, packageId);
    return SqliteFile::execLogged(query);
}

QHash<QString, int> PackageDatabase::ownedFiles(int packageId)
{
    QHash<QString, int> owners;
    if (!m_database.isOpen())
        return owners;
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT path, package_id FROM manifest WHERE package_id != :id"));
    query.bindValue(QStringLiteral(":id"), packageId);
    if (!SqliteFile::execLogged(query))
        return owners;
    while (query.next())
        owners.insert(caseKey(query.value(0).toString()), query.value(1).toInt());
    return owners;
}

void PackageDatabase::removeManifest(int packageId)
{
    if (m_database.isOpen())
        writeManifest(m_database, packageId, nullptr);
}

void PackageDatabase::saveState(const QSharedPointer<Package> &package, const QString &version, int status)
{
    if (m_database.isOpen())
        writeStatus(m_database, package->id(), version, status < 0 ? int(package->state()) : status);
}

bool PackageDatabase::writeStatus(QSqlDatabase &database, int packageId, const QString &version, int status)
{
    QSqlQuery write(database);
    // An upsert on the UNIQUE package_id: the first write inserts, later ones update status and
    // version in place.
    write.prepare(
        QStringLiteral("INSERT INTO packages(package_id,status,version) VALUES (?,?,?) ON CONFLICT"
                       "(package_id) DO UPDATE SET status = excluded.status, version = excluded.version"));
    write.addBindValue(packageId);
    write.addBindValue(status);
    write.addBindValue(version);
    return SqliteFile::execLogged(write);
}

int PackageDatabase::status(const QSharedPointer<Package> &package)
{
    if (!m_database.isOpen())
        return Package::UNKNOWN;
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT status FROM packages WHERE package_id = :package_id"));
    query.bindValue(QStringLiteral(":package_id"), package->id());
    if (!SqliteFile::execLogged(query))
        return -1;
    if (query.next())
        return query.value(0).toInt();
    // Reading the version file also writes an INSTALLED row when it finds a version.
    return versionFromFile(package).isEmpty() ? -1 : int(Package::INSTALLED);
}

QString PackageDatabase::version(const QSharedPointer<Package> &package)
{
    if (!m_database.isOpen())
        return QString();
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT version FROM packages WHERE package_id = :package_id"));
    query.bindValue(QStringLiteral(":package_id"), package->id());
    if (!SqliteFile::execLogged(query) || !query.next())
        return QString();
    return query.value(0).toString();
}

QString PackageDatabase::installedVersion(const QSharedPointer<Package> &package)
{
    return spelledVersion(package, version(package));
}

QString PackageDatabase::spelledVersion(const QSharedPointer<Package> &package, const QString &recorded)
{
    // An empty recorded version falls back to the version file, with its write-back.
    return recorded.isEmpty() ? versionFromFile(package) : spelling(*package, recorded);
}

QString PackageDatabase::spelling(const Package &package, const QString &recorded)
{
    // Rows written before the column was text hold "2.0" as 2; give back the catalogue's own spelling of it.
    QString spelled = recorded;
    // An exact match returns at once; otherwise the first offered version that sameNumber pairs
    // with the recorded one is given back, for example "2.0" for a recorded "2".
    for (const QSharedPointer<PackageVersion> &offered : package.versions()) {
        if (offered->version == recorded)
            return recorded;
        if (spelled == recorded && Models::VersionNumber::sameNumber(offered->version, recorded))
            spelled = offered->version;
    }
    return spelled;
}

void PackageDatabase::markInstalled(Package &package, const QString &installed)
{
    package.setState(Package::INSTALLED);
    const Models::VersionNumber number(installed);
    if (number.isNull()
        || Models::VersionNumber::compare(Models::VersionNumber(package.versions().constFirst()->version),
                                          number)
               > 0)
        package.setHasUpdate(true);
}

QHash<int, PackageDatabase::Record> PackageDatabase::records()
{
    QHash<int, Record> rows;
    QSqlQuery query(m_database);
    if (!m_database.isOpen()
        || !SqliteFile::execLogged(query, QStringLiteral("SELECT package_id, status, version FROM packages")))
        return rows;
    while (query.next())
        rows.insert(query.value(0).toInt(), { query.value(1).toInt(), query.value(2).toString() });
    return rows;
}

void PackageDatabase::mergeInstalledState(const QVector<QSharedPointer<Package>> &packages)
{
    // One snapshot of the rows and one FolderPresence for the whole list, so each parent folder is
    // listed once.
    const QHash<int, Record> rows = records();
    FolderPresence folders;
    for (const QSharedPointer<Package> &package : packages)
        mergeInstalledState(package, rows, folders);
}

void PackageDatabase::mergeInstalledState(const QSharedPointer<Package> &package,
                                          const QHash<int, Record> &records, FolderPresence &folders)
{
    const auto row = records.constFind(package->id());
    QString installed;
    if (row == records.constEnd()) {
        // Installed by hand, or before this program kept records: the version file says so.
        if (!m_database.isOpen() || package->versions().isEmpty())
            return;
        // The folder is checked before any file is opened: a package whose folder is absent costs
        // no read.
        if (!folders.exists(m_settings->current().installation.value,
                            package->versions().constFirst()->install->extract))
            return;
        installed = versionFromFile(package);
        // Both fallbacks write an INSTALLED row when they find a version.
        if (installed.isEmpty())
            installed = versionFromManifest(package);
        if (installed.isEmpty())
            return;
    } else if (!isKnownState(row->status)) {
        // A state no version of the program writes: what is on disk decides, and log.txt says so.
        installed = versionFromFile(package);
        if (installed.isEmpty())
            installed = versionFromManifest(package);
        qCWarning(lcDatabase) << "Unknown state" << row->status << "of package" << package->id()
                              << "repaired from the disk:"
                              << (installed.isEmpty() ? QStringLiteral("not installed") : installed);
        // m_repairs gathers one line per repaired package for the user, beside the log entry.
        m_repairs << (installed.isEmpty()
                          ? tr("%1: its record was unreadable; no files of it are on disk, so it is not "
                               "installed.")
                                .arg(package->name())
                          : tr("%1: its record was unreadable; version %2 is on disk and recorded again.")
                                .arg(package->name(), installed));
        if (installed.isEmpty()) {
            // Rewritten as AVAILABLE so that the next merge finds a known state.
            writeStatus(m_database, package->id(), QString(), Package::AVAILABLE);
            return;
        }
    } else if (row->status != Package::INSTALLED) {
        return;
    } else {
        installed = spelledVersion(package, row->version);
    }
    markInstalled(*package, installed);
}

QByteArray PackageDatabase::changeStamp()
{
    QSqlQuery query(m_database);
    QByteArray stamp;
    // data_version moves with what other connections commit (the installer's); total_changes with this one's.
    for (const QString &statement :
         { QStringLiteral("PRAGMA data_version"), QStringLiteral("SELECT total_changes()") }) {
        // Any failure gives an empty stamp, which finishMerge() treats as a change.
        if (!query.exec(statement) || !query.next())
            return QByteArray();
        // Each value followed by a space, for example "5 12 ".
        stamp += query.value(0).toByteArray() + ' ';
    }
    return stamp;
}

QSharedPointer<InstalledMerge> PackageDatabase::startMerge()
{
    // The connection's state is passed as lookForFiles: a package found by its version file is
    // written to the database.
    return QSharedPointer<InstalledMerge>::create(records(), m_settings->current().installation.value,
                                                  m_database.isOpen(), changeStamp());
}

void PackageDatabase::finishMerge(const QVector<QSharedPointer<Package>> &packages, InstalledMerge *merge)
{
    const QByteArray stamp = changeStamp();
    // A missing merge or an unreadable or moved stamp throws away what the reading threads set.
    if (!merge || stamp.isEmpty() || merge->stamp() != stamp) {
        // What the reading threads set may be out of date: every package starts again from available.
        for (const QSharedPointer<Package> &package : packages) {
            package->setState(Package::AVAILABLE);
            package->setHasUpdate(false);
        }
        mergeInstalledState(packages);
        return;
    }
    const QVector<QWeakPointer<Package>> deferred = merge->takeDeferred();
    if (deferred.isEmpty())
        return;
    // Only packages of this list: a reading that was given up may have left some of its own.
    QSet<const Package *> listed;
    listed.reserve(packages.size());
    for (const QSharedPointer<Package> &package : packages)
        listed.insert(package.data());
    const QHash<int, Record> rows = records();
    FolderPresence folders;
    for (const QWeakPointer<Package> &weak : deferred) {
        // A package released meanwhile gives a null pointer and is skipped.
        const QSharedPointer<Package> package = weak.toStrongRef();
        if (package && listed.contains(package.data()))
            mergeInstalledState(package, rows, folders);
    }
}

QString PackageDatabase::versionFilePath(const QString &root, const QSharedPointer<Package> &package)
{
    const QChar separator = QDir::separator();
    // Needs at least one offered version. With "/" as separator, root "/X" and extract
    // "Aircraft/Foo" give "/X/Aircraft/Foo/KOV_version.txt".
    QString path = root + separator + package->versions().constFirst()->install->extract + separator;
    // The library keeps its version file one level deeper.
    if (package->id() == 1)
        path += QStringLiteral("lib") + separator + QStringLiteral("KOV_Library") + separator;
    return path + QStringLiteral("KOV_version.txt");
}

QString PackageDatabase::versionFromFile(const QSharedPointer<Package> &package)
{
    if (package->versions().isEmpty())
        return QString();
    const QString version
        = readVersionFile(versionFilePath(m_settings->current().installation.value, package));
    // A version found marks the package INSTALLED and writes its row, so a file read once is not
    // needed again.
    if (!version.isEmpty()) {
        package->setState(Package::INSTALLED);
        saveState(package, version);
    }
    return version;
}

QString PackageDatabase::versionFromManifest(const QSharedPointer<Package> &package)
{
    QSqlQuery query(m_database);
    // LIMIT 1: one recorded file stands for the whole manifest.
    query.prepare(QStringLiteral("SELECT v.version, m.path FROM manifest_version v JOIN manifest m "
                                 "ON m.package_id = v.package_id WHERE v.package_id = :id LIMIT 1"));
    query.bindValue(QStringLiteral(":id"), package->id());
    if (!SqliteFile::execLogged(query) || !query.next())
        return QString();
    const QString version = query.value(0).toString();
    // Its files gone, it is not installed, whatever was recorded.
    const QFileInfo file(m_settings->current().installation.value + QDir::separator()
                         + query.value(1).toString());
    // The result is released before saveState() runs another statement on the connection.
    query.finish();
    // A symbolic link counts as present even when its target is gone.
    if (version.isEmpty() || (!file.exists() && !file.isSymLink()))
        return QString();
    package->setState(Package::INSTALLED);
    saveState(package, version);
    return version;
}

bool PackageDatabase::isKnownState(int status)
{
    // Relies on the states from AVAILABLE to UNKNOWN being contiguous values.
    return status >= Package::AVAILABLE && status <= Package::UNKNOWN;
}

QString PackageDatabase::readVersionFile(const QString &path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream stream(&file);
    QString version;
    // The version is the third line; a file of fewer lines reads a null line there, so it counts
    // as no version.
    for (int line = 0; line < 3; ++line)
        version = stream.readLine();
    return version;
}

bool PackageDatabase::resetRecords()
{
    // Only the installed-package rows: the files' records, the journal and download.db stay.
    QSqlQuery query(m_database);
    // No check of the connection: a closed one makes the statement fail and this returns false.
    return SqliteFile::execLogged(query, QStringLiteral("DELETE FROM packages"));
}

void PackageDatabase::reset()
{
    m_file.remove();
}

} // namespace KOV::Managers
