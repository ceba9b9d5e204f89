/*
 * Connects a package's archive download to the package and to the change that waits for it. of()
 * returns the manager's download for the version's link when there is one. Otherwise it returns a
 * new download, set up with the expected hash, size and mirrors but not yet added to the manager.
 * attach() wires the size and finish signals to the package, and the error and process signals to
 * the handlers in `receiver`'s thread. A shared flag makes any process change after an error go
 * unreported.
 */
#include "controllers/install/packagedownload.h"

#include "managers/downloadmanager.h"
#include "models/download.h"

namespace KOV::Controllers {

using Models::Download;
using Models::Package;

QSharedPointer<Download> PackageDownload::of(Managers::DownloadManager &manager,
                                             const Models::PackageVersion &version)
{
    // A found download keeps the expectations it was given; the hash, size and mirrors are set
    // only on a new one.
    QSharedPointer<Download> download = manager.find(version.link);
    if (!download) {
        download = QSharedPointer<Download>::create(version.link, true);
        download->setExpected(version.sha256, version.size);
        download->setMirrors(version.mirrors);
    }
    return download;
}

void PackageDownload::attach(const QSharedPointer<Download> &download, const QSharedPointer<Package> &package,
                             QObject *receiver, ProcessHandler onProcess, ErrorHandler onError)
{
    // The raw pointer serves connect(); Qt drops these connections when the download object is
    // destroyed.
    Download *source = download.data();
    package->resetDownloadProgress();
    QObject::connect(source, QOverload<qlonglong>::of(&Download::fileSize), package.data(),
                     &Package::reportTotalSize);
    QObject::connect(source, QOverload<qlonglong>::of(&Download::currentSize), package.data(),
                     &Package::reportDownloadedSize);
    QObject::connect(source, &Download::finished, package.data(), &Package::downloadFinished);
    // Set by the error handler; a download that failed is never installed.
    auto failed = QSharedPointer<bool>::create(false);
    // The signal's own text is set aside for failureReason().
    QObject::connect(source, &Download::error, receiver, [source, failed, onError](const QString &) {
        *failed = true;
        // A disk fault names its own reason; anything else is the server's.
        onError(source->failureReason());
    });
    // toStrongRef() yields null once no strong reference is left; PackageChange's handler checks
    // for that before it reads the path.
    QWeakPointer<Download> weak = download;
    QObject::connect(source, &Download::processChanged, receiver,
                     [weak, failed, onProcess](Download::Process process) {
                         if (!*failed)
                             onProcess(weak.toStrongRef(), process);
                     });
}

} // namespace KOV::Controllers
