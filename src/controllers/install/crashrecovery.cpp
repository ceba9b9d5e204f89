/*
 * Settles, at start, every journal row that an interrupted change left behind. For each row it
 * finishes or undoes the file transaction its log records, removes the saved copies and the
 * staging folder, and works out the version and state from what is on disk. It then writes that
 * state and deletes the row in one database transaction. A row whose files could not be settled
 * stays, marked as an install error, and the next start tries it again.
 */
#include "controllers/install/crashrecovery.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSqlQuery>

#include "app/logging.h"
#include "controllers/install/installjournal.h"
#include "managers/files/filetransaction.h"
#include "managers/files/installpaths.h"
#include "managers/records/packagedatabase.h"
#include "managers/records/sqlitefile.h"
#include "models/package.h"

namespace KOV::Controllers {

using Models::Package;

namespace {

bool removeListed(const QJsonValue &paths)
{
    bool removed = true;
    // The removal comes first in the expression, so every path is tried even after one fails; the
    // result is false if any removal failed.
    for (const QJsonValue &path : paths.toArray())
        removed = Managers::removePath(path.toString()) && removed;
    return removed;
}

// A manifest none of whose files are there says the package is not.
bool manifestGone(QSqlDatabase &database, int packageId, const QString &root)
{
    QSqlQuery query(database);
    query.prepare(QStringLiteral("SELECT path FROM manifest WHERE package_id = ?"));
    query.addBindValue(packageId);
    if (!Managers::SqliteFile::execLogged(query))
        return false;
    bool any = false;
    while (query.next()) {
        any = true;
        if (QFileInfo::exists(root + QLatin1Char('/') + query.value(0).toString()))
            return false;
    }
    // With no rows nothing proves the package is gone, so the result is false, as when the query
    // fails, and the recorded status stays installed.
    return any;
}

} // namespace

QStringList CrashRecovery::resolve(QSqlDatabase &database)
{
    QStringList done;
    // Each row is settled on its own; one that fails does not stop the rest, and every line is
    // also written to the log.
    for (const JournalEntry &entry : InstallJournal::entries(database)) {
        const QString line = resolveEntry(database, entry);
        qCWarning(lcInstall).noquote() << line;
        done << line;
    }
    return done;
}

QString CrashRecovery::resolveEntry(QSqlDatabase &database, const JournalEntry &entry)
{
    const bool uninstall = entry.data.value(QLatin1String("kind")).toString() == QLatin1String("uninstall");
    const QString what
        = QStringLiteral("Interrupted %1 of package %2 (version %3) at \"%4\": ")
              .arg(uninstall ? QStringLiteral("uninstallation") : QStringLiteral("installation"))
              .arg(entry.packageId)
              .arg(entry.version, entry.step);
    const QString log = InstallJournal::transactionLog(database.databaseName(), entry.row);
    // The final step was recorded: the change stands, only its clean-up is left.
    const bool final = entry.step == QLatin1String("cleaning");
    bool filesDone;
    if (final) {
        filesDone = Managers::FileTransaction::finishLog(log);
        // The copies that went back served their purpose.
        removeListed(entry.data.value(QLatin1String("restored")));
    } else {
        // Undone first: the copies this run saved go only once the originals are back.
        filesDone = Managers::FileTransaction::undoLog(log);
        if (filesDone)
            removeListed(entry.data.value(QLatin1String("copies")));
    }
    const QString staging = entry.data.value(QLatin1String("staging")).toString();
    if (filesDone && !staging.isEmpty())
        filesDone = Managers::removePath(staging);

    // Not at the final step, the version from before the change stands: an update from 1.2 to 1.3
    // cut off at "starting" is recorded as 1.2 installed. A finished uninstallation leaves no
    // version.
    QString version = final ? (uninstall ? QString() : entry.version)
                            : entry.data.value(QLatin1String("oldVersion")).toString();
    int status = version.isEmpty() ? Package::AVAILABLE : Package::INSTALLED;
    // What is on disk decides: the version file first, else whether the recorded files are there.
    const QString fileVersion = Managers::PackageDatabase::readVersionFile(
        entry.data.value(QLatin1String("versionFile")).toString());
    // A version file reading 1.3 outweighs the journal: the package is recorded as installed in
    // 1.3.
    if (!fileVersion.isEmpty()) {
        version = fileVersion;
        status = Package::INSTALLED;
    } else if (status == Package::INSTALLED
               && manifestGone(database, entry.packageId,
                               entry.data.value(QLatin1String("root")).toString())) {
        status = Package::AVAILABLE;
    }
    if (!filesDone) {
        // Nothing more is deleted; the next start tries again.
        Managers::PackageDatabase::writeStatus(database, entry.packageId, entry.version,
                                               Package::INSTALL_ERROR);
        return what + QStringLiteral("could not be resolved; the files moved aside stay, listed in ") + log;
    }
    // The status, the manifest of a package that is not installed, and the deletion of the row are
    // written together. On any failure all of them roll back, and the row is resolved again at the
    // next start.
    if (!database.transaction())
        return what + QStringLiteral("could not be recorded");
    QSqlQuery remove(database);
    remove.prepare(QStringLiteral("DELETE FROM journal WHERE id = ?"));
    remove.addBindValue(entry.row);
    const bool recorded = Managers::PackageDatabase::writeStatus(database, entry.packageId, version, status)
                          && (status == Package::INSTALLED
                              || Managers::PackageDatabase::writeManifest(database, entry.packageId, nullptr))
                          && Managers::SqliteFile::execLogged(remove);
    // Releases the statement before the commit, so no query is left active on the connection.
    remove.finish();
    if (!recorded || !database.commit()) {
        database.rollback();
        return what + QStringLiteral("could not be recorded");
    }
    // The log is removed only after the commit. Removing it first would leave a rolled-back row
    // with no log to replay.
    QFile::remove(log);
    const QString change = final ? QStringLiteral("finished") : QStringLiteral("undone");
    return what + change
           + (status == Package::INSTALLED ? QStringLiteral(", version %1 is installed").arg(version)
                                           : QStringLiteral(", the package is not installed"));
}

} // namespace KOV::Controllers
