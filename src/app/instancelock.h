#pragma once

#include <QCoreApplication>
#include <QLockFile>
#include <QString>

namespace KOV {

/** One program per data folder: two would overwrite each other's archives, records and log. */
class InstanceLock final
{
    Q_DECLARE_TR_FUNCTIONS(QMessageBox)
    Q_DISABLE_COPY_MOVE(InstanceLock)
public:
    enum class Result { Acquired, HeldByAnother, Failed };

    /** The lock file KovVazuv.lock in `folder`, a folder path ending with a separator. */
    explicit InstanceLock(const QString &folder);

    /**
     * Takes the lock. A lock whose holder is gone (killed, crashed, or killed while it wrote the lock file)
     * is taken over; only a live holder makes it HeldByAnother.
     */
    Result acquire();
    /** Why acquire() failed, with the folder named; empty unless it returned Failed. */
    QString failure() const { return m_failure; }

private:
    QString m_folder;
    QLockFile m_lock;
    QString m_failure;
};

} // namespace KOV
