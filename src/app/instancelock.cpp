#include "app/instancelock.h"

#include <QDebug>
#include <QDir>
#include <QThread>

#include "app/environment.h"

namespace KOV {

InstanceLock::InstanceLock(const QString &folder)
    : m_folder(folder)
    , m_lock(folder + QStringLiteral("KovVazuv.lock"))
{
    // A running first instance is never stale, however long it runs; a gone one is found by its PID.
    m_lock.setStaleLockTime(0);
}

InstanceLock::Result InstanceLock::acquire()
{
    const QString folder = QDir::toNativeSeparators(QDir::cleanPath(m_folder));
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (m_lock.tryLock(0))
            return Result::Acquired;
        switch (m_lock.error()) {
        case QLockFile::NoError:
            return Result::Acquired;
        case QLockFile::LockFailedError: {
            qint64 pid = 0;
            QString host;
            QString application;
            // QLockFile frees the lock of a holder that has ended by itself; one it cannot read it never
            // does.
            if (m_lock.getLockInfo(&pid, &host, &application))
                return Result::HeldByAnother;
            // Another start may be writing it this moment; still unreadable after that, it is left from a
            // start that was killed while it wrote it (or by a full disk), and holds nobody.
            QThread::msleep(250);
            if (m_lock.getLockInfo(&pid, &host, &application))
                continue;
            qWarning() << "Removing the lock of a program that is gone in : " << m_folder;
            m_lock.removeStaleLockFile();
            continue;
        }
        case QLockFile::PermissionError:
            m_failure = tr("KovVazuv cannot create its lock file in %1: permission denied.").arg(folder);
            return Result::Failed;
        case QLockFile::UnknownError:
            m_failure = isDiskFull(m_folder)
                            ? tr("KovVazuv cannot create its lock file in %1: the disk is full.").arg(folder)
                            : tr("KovVazuv cannot create its lock file in %1.").arg(folder);
            return Result::Failed;
        }
    }
    return Result::HeldByAnother;
}

} // namespace KOV
