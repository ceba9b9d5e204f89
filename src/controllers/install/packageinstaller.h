#pragma once

#include <QCoreApplication>
#include <QSharedPointer>

#include "controllers/install/installtypes.h"
#include "models/package.h"

namespace KOV::Controllers {

class InstallJournal;

/**
 * The file steps of an installation and an uninstallation on the X-Plane folder. Each one either
 * completes or leaves the folder as it found it.
 */
class PackageInstaller final
{
    Q_DECLARE_TR_FUNCTIONS(KOV::Controllers::PackageInstaller)
public:
    /**
     * Lists and checks the archive, checks the free space, saves preserved and backed-up files, unpacks into
     * a staging folder and only then swaps the old version's files for the new ones. With a journal, each
     * step is recorded before it is taken.
     */
    static InstallOutcome install(const QSharedPointer<Models::Package> &package, const QString &version,
                                  const QString &archivePath, const FileContext &context,
                                  InstallJournal *journal = nullptr);
    /** Removes the installed version's remove entries and puts X-Plane's backed-up files back, or nothing. */
    static InstallOutcome removeInstalledFiles(const FileContext &context, InstallJournal *journal = nullptr);
};

} // namespace KOV::Controllers
