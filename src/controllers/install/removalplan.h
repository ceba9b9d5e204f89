#pragma once

#include <QStringList>

namespace KOV::Controllers {

struct FileContext;

/**
 * What the installed version's remove entries take at an update, an older version or an uninstallation. A
 * package owns exactly the files its installation recorded: the entries choose among those, the user's own
 * files beside them stay, and the folders left empty go. A package recorded before manifests existed has each
 * entry taken whole, as it always had.
 */
class RemovalPlan final
{
public:
    static RemovalPlan of(const FileContext &context);

    /** What goes, absolute: files and links, or whole entries for a package without a manifest. */
    QStringList paths;
    /** Folders that go when nothing is left in them afterwards, absolute, the deepest first. */
    QStringList folders;
    /** Files below the entries that are not the package's own: they stay (relative to the X-Plane folder). */
    QStringList kept;
    /** The package's files that differ from what it installed (relative): the user changed them. */
    QStringList changed;
};

} // namespace KOV::Controllers
