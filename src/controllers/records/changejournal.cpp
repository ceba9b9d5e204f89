/*
 * Keeps the journal row of each change in flight, keyed by package id in m_rows, and sends each
 * recorded state either to that row through InstallJournal or, when there is no usable row,
 * straight to PackageDatabase::saveState. saveProgress opens a row at a change's first state,
 * begin carries that row on or opens a new one, and end takes the id out and closes the row.
 */
#include "controllers/records/changejournal.h"

#include "app/logging.h"
#include "controllers/install/installjournal.h"
#include "controllers/install/installqueue.h"
#include "controllers/records/packagedatabase.h"

namespace KOV::Controllers {

using Models::Package;

ChangeJournal::ChangeJournal(PackageDatabase &database)
    : m_database(database)
{
}

bool ChangeJournal::prepare()
{
    // An unopened database fails at once, and createTable is then never called.
    return m_database.isOpen() && InstallJournal::createTable(m_database.connection());
}

void ChangeJournal::saveProgress(const QSharedPointer<Package> &package, const QString &version,
                                 const QString &keptVersion, const QString &root)
{
    // The first state a change records opens its row: a restart then knows which version stays.
    if (m_rows.value(package->id(), -1) < 0) {
        const qint64 row
            = InstallJournal::beginChange(m_database.connection(), package, version, false, keptVersion, root,
                                          package->state(), QStringLiteral("downloading"));
        m_rows.insert(package->id(), row);
        // A row above zero now holds this state. An id already in m_rows skips the block and saves
        // directly, so later progress states never reach the journal.
        if (row > 0)
            return;
    }
    m_database.saveState(package, version);
}

qint64 ChangeJournal::begin(const PendingInstallation &entry, const QString &keptVersion, const QString &root)
{
    const int id = entry.package->id();
    const int status = entry.uninstall ? Package::UNINSTALLING : Package::INSTALLING;
    const QString step = QStringLiteral("starting");
    // The row that the download opened goes on; an uninstallation, or an answer to a question, opens one.
    qint64 row = m_rows.value(id, -1);
    // When the row cannot be advanced, a fresh one is opened. For an uninstallation the kept
    // version is the entry's own.
    if (row < 0 || !InstallJournal::advance(m_database.connection(), row, id, entry.version, status, step))
        row = InstallJournal::beginChange(m_database.connection(), entry.package, entry.version,
                                          entry.uninstall, entry.uninstall ? entry.version : keptVersion,
                                          root, status, step);
    if (row < 0)
        qCWarning(lcDatabase) << "No journal for the change of package " << id;
    // A failed -1 is stored too, so end() later finds no row above zero and falls back to
    // saveState.
    m_rows.insert(id, row);
    return row;
}

void ChangeJournal::end(const QSharedPointer<Package> &package, const QString &version, int status)
{
    // take() removes the id whether or not the close works, and gives 0 for an id it does not
    // hold. The next change of the package therefore starts without a row.
    const qint64 row = m_rows.take(package->id());
    if (row > 0 && InstallJournal::end(m_database.connection(), row, package->id(), version, status))
        return;
    m_database.saveState(package, version, status);
}

} // namespace KOV::Controllers
