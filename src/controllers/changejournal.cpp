#include "controllers/changejournal.h"

#include "app/logging.h"
#include "controllers/install/installjournal.h"
#include "controllers/install/installqueue.h"
#include "managers/records/packagedatabase.h"

namespace KOV::Controllers {

using Models::Package;

ChangeJournal::ChangeJournal(Managers::PackageDatabase &database)
    : m_database(database)
{
}

bool ChangeJournal::prepare()
{
    return m_database.isOpen() && InstallJournal::createTable(m_database.connection());
}

void ChangeJournal::saveProgress(const QSharedPointer<Package> &package, const QString &version,
                                 const QString &root)
{
    const QString keptVersion = m_kept.value(package->id());
    // The first state a change records opens its row: a restart then knows which version stays.
    if (m_rows.value(package->id(), -1) < 0) {
        const qint64 row
            = InstallJournal::beginChange(m_database.connection(), package, version, false, keptVersion, root,
                                          package->state(), QStringLiteral("downloading"));
        m_rows.insert(package->id(), row);
        if (row > 0)
            return;
    }
    m_database.saveState(package, version);
}

qint64 ChangeJournal::begin(const PendingInstallation &entry, const QString &root)
{
    const int id = entry.package->id();
    const QString keptVersion = m_kept.value(id);
    const int status = entry.uninstall ? Package::UNINSTALLING : Package::INSTALLING;
    const QString step = QStringLiteral("starting");
    // The row that the download opened goes on; an uninstallation, or an answer to a question, opens one.
    qint64 row = m_rows.value(id, -1);
    if (row < 0 || !InstallJournal::advance(m_database.connection(), row, id, entry.version, status, step))
        row = InstallJournal::beginChange(m_database.connection(), entry.package, entry.version,
                                          entry.uninstall, entry.uninstall ? entry.version : keptVersion,
                                          root, status, step);
    if (row < 0)
        qCWarning(lcDatabase) << "No journal for the change of package " << id;
    m_rows.insert(id, row);
    return row;
}

void ChangeJournal::end(const QSharedPointer<Package> &package, const QString &version, int status)
{
    const qint64 row = m_rows.take(package->id());
    if (row > 0 && InstallJournal::end(m_database.connection(), row, package->id(), version, status))
        return;
    m_database.saveState(package, version, status);
}

void ChangeJournal::fail(const QSharedPointer<Package> &package, const QString &version)
{
    m_failed.insert(package->id(), version);
    // A failed update leaves the old version in place: the records say so, the tile shows the error.
    const auto kept = m_kept.constFind(package->id());
    if (kept != m_kept.constEnd())
        end(package, *kept, Package::INSTALLED);
    else
        end(package, QString(), package->state());
}

Package::State ChangeJournal::stopUnchanged(const QSharedPointer<Package> &package)
{
    const bool installed = m_kept.contains(package->id());
    const Package::State state = installed ? Package::INSTALLED : Package::AVAILABLE;
    // A first download stopped leaves the package as it was: not installed, no version on record.
    end(package, m_kept.value(package->id()), state);
    return state;
}

QString ChangeJournal::shownVersion(const QSharedPointer<Package> &package)
{
    switch (package->state()) {
    case Package::INSTALLED:
    case Package::UNINSTALLING:
        return m_database.installedVersion(package);
    case Package::AVAILABLE:
    case Package::UNKNOWN:
        return QString();
    default:
        // On its way or failed: the version that stays on disk, when one does.
        if (m_kept.contains(package->id()))
            return m_kept.value(package->id());
        return m_database.status(package) == Package::INSTALLED ? m_database.installedVersion(package)
                                                                : QString();
    }
}

} // namespace KOV::Controllers
