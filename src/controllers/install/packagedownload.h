#pragma once

#include <QSharedPointer>

#include <functional>

class QObject;

#include "models/package.h"

namespace KOV {
namespace Managers {
class DownloadManager;
}
namespace Models {
class Download;
}
} // namespace KOV

namespace KOV::Controllers {

/** Ties an archive download to the package that waits for it: sizes, the end, and each change of process. */
class PackageDownload final
{
public:
    using ProcessHandler = std::function<void(const QSharedPointer<Models::Download> &download, int process)>;
    using ErrorHandler = std::function<void(const QString &reason)>;

    /** The download of `version`'s archive: the one on its way for its link, else a new one. */
    static QSharedPointer<Models::Download> of(Managers::DownloadManager &manager,
                                               const Models::PackageVersion &version);

    /**
     * The package follows the download's sizes; the handlers, called in `receiver`'s thread while it lives,
     * its process and its end. After an error the process handler hears nothing more of this download. The
     * download is held weakly, as it holds the connections.
     */
    static void attach(const QSharedPointer<Models::Download> &download,
                       const QSharedPointer<Models::Package> &package, QObject *receiver,
                       ProcessHandler onProcess, ErrorHandler onError);
};

} // namespace KOV::Controllers
