/*
 * Keeps the journal table of packages.db, where each change to the X-Plane folder has a row from
 * before its first step until it ends. The static functions run on the caller's connection, and
 * each writes the package's status together with an insert, update or delete of a row inside one
 * write transaction. An object opens its own connection to one existing row, loads that row's
 * data, package id and version, and merges each step's data into it. The expected order is begin
 * or beginChange, then record or advance, then recordFinal, then end. The step hook runs only
 * after a write has succeeded.
 */
#include "controllers/install/installjournal.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include "app/logging.h"
#include "managers/records/packagedatabase.h"
#include "managers/records/sqlitefile.h"

namespace KOV::Controllers {

using Managers::SqliteFile;

namespace {

// A function-local static shared by every static function and object; it is empty until
// setStepHook sets it, so nothing is called by default.
std::function<void(const QString &)> &stepHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

// Compact JSON in a TEXT column; entries() and the constructor parse it back with
// QJsonDocument::fromJson.
QString serialised(const QJsonObject &data)
{
    return QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
}

// IMMEDIATE takes the write lock at once, so that the busy wait covers the whole transaction.
bool beginWrite(QSqlDatabase &database)
{
    QSqlQuery query(database);
    return Managers::SqliteFile::execLogged(query, QStringLiteral("BEGIN IMMEDIATE"));
}

// Commits only when every statement succeeded; otherwise, or when the commit itself fails, it
// rolls back, so the status and the journal row change together or not at all.
bool endWrite(QSqlDatabase &database, bool written)
{
    QSqlQuery query(database);
    if (written && Managers::SqliteFile::execLogged(query, QStringLiteral("COMMIT")))
        return true;
    Managers::SqliteFile::execLogged(query, QStringLiteral("ROLLBACK"));
    return false;
}

} // namespace

bool InstallJournal::createTable(QSqlDatabase &database)
{
    QSqlQuery query(database);
    return Managers::SqliteFile::execLogged(
        query, QStringLiteral("CREATE TABLE IF NOT EXISTS journal (id INTEGER PRIMARY KEY "
                              "AUTOINCREMENT,package_id INTEGER NOT NULL,version TEXT,"
                              "step TEXT NOT NULL,data TEXT NOT NULL)"));
}

// Returns -1 when the connection is closed or the write lock cannot be taken. writeStatus runs
// first, and && skips the insert when it fails.
qint64 InstallJournal::begin(QSqlDatabase &database, int packageId, const QString &version, int status,
                             const QJsonObject &data, const QString &step)
{
    if (!database.isOpen() || !beginWrite(database))
        return -1;
    QSqlQuery insert(database);
    insert.prepare(QStringLiteral("INSERT INTO journal(package_id,version,step,data) VALUES (?,?,?,?)"));
    insert.addBindValue(packageId);
    insert.addBindValue(version);
    insert.addBindValue(step);
    insert.addBindValue(serialised(data));
    const bool written = Managers::PackageDatabase::writeStatus(database, packageId, version, status)
                         && Managers::SqliteFile::execLogged(insert);
    // Read before finish() releases the query. When the insert did not run, this value is
    // discarded, because endWrite then fails and -1 is returned.
    const qint64 row = insert.lastInsertId().toLongLong();
    insert.finish();
    if (!endWrite(database, written))
        return -1;
    // Reached only after a committed transaction, so the hook sees only steps that are durable.
    if (stepHook())
        stepHook()(step);
    return row;
}

// The update runs first. Requiring exactly one affected row makes an id with no row (already
// ended, or never begun) fail and roll back without writing the status.
bool InstallJournal::advance(QSqlDatabase &database, qint64 row, int packageId, const QString &version,
                             int status, const QString &step)
{
    if (!database.isOpen() || !beginWrite(database))
        return false;
    QSqlQuery update(database);
    update.prepare(QStringLiteral("UPDATE journal SET step = ?, version = ? WHERE id = ?"));
    update.addBindValue(step);
    update.addBindValue(version);
    update.addBindValue(row);
    const bool written = Managers::SqliteFile::execLogged(update) && update.numRowsAffected() == 1
                         && Managers::PackageDatabase::writeStatus(database, packageId, version, status);
    update.finish();
    if (!endWrite(database, written))
        return false;
    if (stepHook())
        stepHook()(step);
    return true;
}

// A package with no versions gets an empty versionFile. The kind, the old version and the root let
// a restart judge what is on disk.
qint64 InstallJournal::beginChange(QSqlDatabase &database, const QSharedPointer<Models::Package> &package,
                                   const QString &version, bool uninstall, const QString &oldVersion,
                                   const QString &root, int status, const QString &step)
{
    const QJsonObject data {
        { QStringLiteral("kind"), uninstall ? QStringLiteral("uninstall") : QStringLiteral("install") },
        { QStringLiteral("oldVersion"), oldVersion },
        { QStringLiteral("root"), root },
        { QStringLiteral("versionFile"), package->versions().isEmpty()
                                             ? QString()
                                             : Managers::PackageDatabase::versionFilePath(root, package) },
    };
    return begin(database, package->id(), version, status, data, step);
}

// Deletes by id with no row count check; the status write and the delete commit or roll back
// together.
bool InstallJournal::end(QSqlDatabase &database, qint64 row, int packageId, const QString &version,
                         int status)
{
    if (!database.isOpen() || !beginWrite(database))
        return false;
    QSqlQuery remove(database);
    remove.prepare(QStringLiteral("DELETE FROM journal WHERE id = ?"));
    remove.addBindValue(row);
    const bool written = Managers::PackageDatabase::writeStatus(database, packageId, version, status)
                         && Managers::SqliteFile::execLogged(remove);
    remove.finish();
    return endWrite(database, written);
}

// AUTOINCREMENT ids make this the order in which the changes began. A closed connection or a
// failed query gives an empty vector, and unparseable data gives an empty object.
QVector<JournalEntry> InstallJournal::entries(QSqlDatabase &database)
{
    QVector<JournalEntry> found;
    QSqlQuery query(database);
    if (!database.isOpen()
        || !Managers::SqliteFile::execLogged(
            query, QStringLiteral("SELECT id, package_id, version, step, data FROM journal ORDER BY id")))
        return found;
    while (query.next()) {
        found.append({ query.value(0).toLongLong(), query.value(1).toInt(), query.value(2).toString(),
                       query.value(3).toString(),
                       QJsonDocument::fromJson(query.value(4).toString().toUtf8()).object() });
    }
    return found;
}

// For example, /x/packages.db and row 7 give /x/transaction-7.log.
QString InstallJournal::transactionLog(const QString &databaseFile, qint64 row)
{
    return QFileInfo(databaseFile).absolutePath() + QStringLiteral("/transaction-%1.log").arg(row);
}

void InstallJournal::setStepHook(std::function<void(const QString &)> hook)
{
    stepHook() = std::move(hook);
}

// The UUID gives each object a connection name of its own, so objects on different threads never
// share a Qt connection.
InstallJournal::InstallJournal(const QString &databaseFile, qint64 row)
    : m_databaseFile(databaseFile)
    , m_row(row)
    , m_connectionName(QStringLiteral("InstallJournal_") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_database.setDatabaseName(databaseFile);
    QSqlQuery query(m_database);
    // The journal is what a restart trusts: each of its commits reaches the disk before the next step.
    if (!m_database.open()
        || !Managers::SqliteFile::execLogged(query, QStringLiteral("PRAGMA synchronous=FULL"))) {
        qCCritical(lcDatabase) << "Cannot open the journal in " << databaseFile << " : "
                               << m_database.lastError().text();
        return;
    }
    // Each step adds to what the row holds already.
    query.prepare(QStringLiteral("SELECT data, package_id, version FROM journal WHERE id = ?"));
    query.addBindValue(row);
    // With no such row the connection is closed, so record and recordFinal refuse because isOpen()
    // is false.
    if (!Managers::SqliteFile::execLogged(query) || !query.next()) {
        qCCritical(lcDatabase) << "No journal row " << row << " in " << databaseFile;
        m_database.close();
        return;
    }
    // The package id and version are cached here for the status that recordFinal writes.
    m_data = QJsonDocument::fromJson(query.value(0).toString().toUtf8()).object();
    m_packageId = query.value(1).toInt();
    m_version = query.value(2).toString();
}

// The handle is dropped before removeDatabase, because Qt only removes a connection that no
// QSqlDatabase still refers to.
InstallJournal::~InstallJournal()
{
    m_database.close();
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

// Keys in `data` overwrite those of earlier steps, and every other key is kept. The whole merged
// object is written each time, and m_data keeps the merge even when the update fails.
bool InstallJournal::writeStep(const QString &step, const QJsonObject &data)
{
    for (auto it = data.constBegin(); it != data.constEnd(); ++it)
        m_data.insert(it.key(), it.value());
    QSqlQuery update(m_database);
    update.prepare(QStringLiteral("UPDATE journal SET step = ?, data = ? WHERE id = ?"));
    update.addBindValue(step);
    update.addBindValue(serialised(m_data));
    update.addBindValue(m_row);
    return Managers::SqliteFile::execLogged(update) && update.numRowsAffected() == 1;
}

// No explicit transaction is used here: the single UPDATE commits on its own.
bool InstallJournal::record(const QString &step, const QJsonObject &data)
{
    if (!m_database.isOpen() || !writeStep(step, data))
        return false;
    if (stepHook())
        stepHook()(step);
    return true;
}

// The step, the status and, when `manifest` is non-null, the manifest go in one transaction. A
// null manifest skips the manifest write.
bool InstallJournal::recordFinal(const QString &step, const QJsonObject &data, int status,
                                 const QVector<Managers::ManifestEntry> *manifest)
{
    if (!m_database.isOpen() || !beginWrite(m_database))
        return false;
    const bool written
        = writeStep(step, data)
          && Managers::PackageDatabase::writeStatus(m_database, m_packageId, m_version, status)
          && (!manifest
              || Managers::PackageDatabase::writeManifest(m_database, m_packageId, manifest, m_version));
    if (!endWrite(m_database, written))
        return false;
    if (stepHook())
        stepHook()(step);
    return true;
}

} // namespace KOV::Controllers
