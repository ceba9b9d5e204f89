#pragma once

#include <QStringList>

namespace KOV::Controllers {

/**
 * Replaced files that a finished change could not delete (a file held or protected), and unpacked files a
 * failed change could not reach (its folder moved away): written down in a list and tried again at each
 * start, until they are gone, so that no hidden copy of a version stays behind for good.
 */
class LeftoverFiles final
{
public:
    /** Adds `paths` (absolute) to the list in the file `list`. */
    static void remember(const QString &list, const QStringList &paths);
    /** Deletes what the list names; what still cannot go stays on the list. */
    static void retry(const QString &list);
};

} // namespace KOV::Controllers
