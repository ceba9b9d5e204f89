#include "controllers/install/installqueue.h"

#include <QtConcurrent>

#include <algorithm>

#include "controllers/install/dependencyresolver.h"

namespace KOV::Controllers {

using Models::Package;

namespace {

bool isFailed(Package::State state)
{
    return state == Package::INSTALL_ERROR || state == Package::DOWNLOAD_ERROR
           || state == Package::DEPENDENCY_ERROR;
}

} // namespace

InstallQueue::InstallQueue(const DependencyResolver &resolver, TaskFactory taskFactory, QObject *parent)
    : QObject(parent)
    , m_resolver(resolver)
    , m_taskFactory(std::move(taskFactory))
{
}

InstallQueue::~InstallQueue()
{
    // The task works on the X-Plane folder and the package; it must end before its owners do.
    m_future.waitForFinished();
}

bool InstallQueue::contains(int id) const
{
    if (m_installing && m_running->packageId() == id)
        return true;
    return std::any_of(
        m_pending.cbegin(), m_pending.cend(),
        [id](const QSharedPointer<PackageChange> &change) { return change->packageId() == id; });
}

bool InstallQueue::waitsForArchive(const QString &path) const
{
    return std::any_of(m_pending.cbegin(), m_pending.cend(),
                       [&path](const QSharedPointer<PackageChange> &change) {
                           return change->installs() && change->archivePath() == path;
                       });
}

void InstallQueue::enqueue(const QSharedPointer<PackageChange> &change)
{
    if (change->isUninstall()) {
        if (contains(change->packageId()))
            return;
        // After the uninstallations queued before it: dependents are queued first and go first.
        const auto firstInstall = std::find_if(
            m_pending.begin(), m_pending.end(),
            [](const QSharedPointer<PackageChange> &pending) { return !pending->isUninstall(); });
        m_pending.insert(firstInstall, change);
        return;
    }
    // A change asked for twice is queued once; a check of the package's files waiting or running beside it is
    // no reason to drop it.
    const int id = change->packageId();
    const auto sameKind = [&change, id](const QSharedPointer<PackageChange> &other) {
        return other->packageId() == id && other->isVerify() == change->isVerify();
    };
    const bool queued = (m_installing && sameKind(m_running))
                        || std::any_of(m_pending.cbegin(), m_pending.cend(), sameKind);
    if (!queued)
        m_pending.append(change);
}

bool InstallQueue::waitsOn(int waitingId, int targetId, QSet<int> &visited) const
{
    if (visited.contains(waitingId))
        return false;
    visited.insert(waitingId);
    for (const QSharedPointer<PackageChange> &change : m_pending) {
        if (change->packageId() != waitingId || !change->installs())
            continue;
        QString version = change->version();
        for (const QString &text : DependencyResolver::resolve(change->package(), version)->depends) {
            const Dependency dependency = DependencyResolver::parse(text);
            if (dependency.valid && (dependency.id == targetId || waitsOn(dependency.id, targetId, visited)))
                return true;
        }
    }
    return false;
}

bool InstallQueue::isReady(const PackageChange &change, bool &failed) const
{
    if (!change.installs())
        return true;
    QString version = change.version();
    bool ready = true;
    for (const QString &text : DependencyResolver::resolve(change.package(), version)->depends) {
        const Dependency dependency = DependencyResolver::parse(text);
        const QSharedPointer<Package> needed = dependency.valid ? m_resolver.find(dependency.id) : nullptr;
        if (!needed || isFailed(needed->state())) {
            failed = true;
            return false;
        }
        if (needed->state() == Package::INSTALLED)
            continue;
        // Uninstalled after this change was asked for, and nothing brings it back.
        if (needed->state() == Package::AVAILABLE && !contains(needed->id())) {
            failed = true;
            return false;
        }
        // Two queued packages that need each other: the first in the queue goes first.
        QSet<int> visited;
        if (!(contains(needed->id()) && waitsOn(needed->id(), change.packageId(), visited)))
            ready = false;
    }
    return ready;
}

void InstallQueue::process()
{
    // A pass that drops a change looks again, so that a chain of waiting changes goes at once.
    bool dropped = true;
    while (dropped) {
        dropped = false;
        if (m_installing || m_pending.isEmpty())
            return;
        for (int i = 0; i < m_pending.size();) {
            const QSharedPointer<PackageChange> change = m_pending.at(i);
            bool failed = false;
            if (isReady(*change, failed)) {
                m_pending.removeAt(i);
                start(change);
                return;
            }
            const bool drop
                = change->installs() && (failed || change->package()->state() == Package::DEPENDENCY_ERROR);
            if (drop) {
                m_pending.removeAt(i);
                dropped = true;
            } else {
                ++i;
            }
            emit examined(change, drop);
        }
    }
}

void InstallQueue::start(const QSharedPointer<PackageChange> &change)
{
    // Raised here and lowered after the change has told its end: no second task can slip in between.
    m_installing = true;
    m_running = change;
    m_watcher.disconnect();
    connect(&m_watcher, &QFutureWatcher<InstallOutcome>::finished, this, [this] {
        const QSharedPointer<PackageChange> ended = m_running;
        ended->finish(m_future.result());
        m_running.reset();
        m_installing = false;
        process();
    });
    m_future = QtConcurrent::run(m_taskFactory(*change));
    m_watcher.setFuture(m_future);
}

} // namespace KOV::Controllers
