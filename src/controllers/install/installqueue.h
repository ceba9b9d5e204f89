#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QVector>

#include <atomic>
#include <functional>

#include "controllers/install/packagechange.h"
#include "models/package.h"

namespace KOV::Controllers {

class DependencyResolver;

/**
 * Changes waiting for their turn: downloaded archives waiting for their dependencies, packages to uninstall,
 * checks of installed files. One at a time on the thread pool, uninstallations first.
 */
class InstallQueue final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InstallQueue)
public:
    /** Called on this thread when a change's turn comes; the task it gives runs on the pool. */
    using TaskFactory = std::function<ChangeTask(PackageChange &)>;

    InstallQueue(const DependencyResolver &resolver, TaskFactory taskFactory, QObject *parent = nullptr);
    ~InstallQueue() override;

    bool isInstalling() const { return m_installing.load(); }
    bool contains(int id) const;
    /** Whether a change waiting for its turn installs from the archive at `path`. */
    bool waitsForArchive(const QString &path) const;
    /**
     * Queues a change unless one of the same kind (a change of files, or a check) for its package is there
     * already; an uninstallation goes before every installation that waits.
     */
    void enqueue(const QSharedPointer<PackageChange> &change);
    /**
     * Starts the first change whose dependencies are installed; drops those whose dependencies failed. A
     * change that ran tells through its finished(), then the next pass follows.
     */
    void process();

signals:
    /** Each pass reports every change it looked at; `dropped` when a dependency is missing or failed. */
    void examined(const QSharedPointer<KOV::Controllers::PackageChange> &change, bool dropped);

private:
    bool waitsOn(int waitingId, int targetId, QSet<int> &visited) const;
    bool isReady(const PackageChange &change, bool &failed) const;
    void start(const QSharedPointer<PackageChange> &change);

    const DependencyResolver &m_resolver;
    TaskFactory m_taskFactory;
    QVector<QSharedPointer<PackageChange>> m_pending;
    std::atomic<bool> m_installing { false };
    // Held until its task has ended and it has told so.
    QSharedPointer<PackageChange> m_running;
    QFuture<InstallOutcome> m_future;
    QFutureWatcher<InstallOutcome> m_watcher;
};

} // namespace KOV::Controllers
