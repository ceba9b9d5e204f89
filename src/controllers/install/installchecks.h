#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include "controllers/install/installtypes.h"

namespace KOV::Extractors {
struct ArchiveListing;
}

namespace KOV::Controllers {

/**
 * What an installation or an uninstallation asks of the X-Plane folder, checked against the disk before
 * anything changes: paths that stay inside it, through every link the user made, and a remove list that takes
 * only the package's own.
 */
class InstallChecks final
{
    Q_DECLARE_TR_FUNCTIONS(KOV::Controllers::InstallChecks)
public:
    /**
     * "The X-Plane folder %1 is gone." when `root` no longer holds X-Plane (renamed, moved, a disk not
     * mounted), else empty: nothing may be created in its place.
     */
    static QString rootRefusal(const QString &root);
    /**
     * Why the installed version's remove list may not be applied, or empty. `listed` is what the archive on
     * its way brings (relative to the root); an uninstallation has none.
     */
    static QString removeRefusal(const FileContext &context, const QStringList &listed);
    /** Why installing `target` from an archive listed as `listing` may not happen, or empty. */
    static QString installRefusal(const Models::PackageVersion &target, const FileContext &context,
                                  const Extractors::ArchiveListing &listing, const QStringList &listed);
    /**
     * "%1 is in use by another program..." for the first file of `paths` (files, or folders and all below
     * them) that another program holds open so that it can be neither renamed nor deleted (Windows: X-Plane
     * running), else empty. Elsewhere an open file never stops a rename, and this is always empty.
     */
    static QString inUseRefusal(const QStringList &paths);
};

} // namespace KOV::Controllers
