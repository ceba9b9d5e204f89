/*
 * Hands widgets picture downloads through the shared download manager, counting the waiters per
 * download id. fetch reuses a listed transfer of the same address unless it is resumable. release
 * decrements the count and, at zero, cancels the transfer if it is unfinished.
 */
#include "managers/imagefetcher.h"

#include "managers/downloadmanager.h"
#include "models/download.h"

namespace KOV::Managers {

ImageFetcher::ImageFetcher(QSharedPointer<DownloadManager> downloads)
    : m_downloads(std::move(downloads))
{
}

QSharedPointer<Models::Download> ImageFetcher::fetch(const QString &url, qint64 maximumSize,
                                                     QObject *receiver,
                                                     const std::function<void(const QString &)> &arrived)
{
    // An archive of the same address is not a picture to share.
    QSharedPointer<Models::Download> download = m_downloads->find(url);
    // A found download that is resumable is not shared, so a fresh, size-limited transfer is made
    // instead.
    const bool shared = download && !download->isResumable();
    if (!shared) {
        download = QSharedPointer<Models::Download>::create(url, false);
        download->setMaximumSize(maximumSize);
    }
    // Heard before the transfer starts: a quick one must not end unheard.
    QObject::connect(download.data(), &Models::Download::finished, receiver, arrived);
    // Each fetch adds one waiter, and each needs a matching release.
    ++m_waiting[download->id()];
    if (!shared)
        m_downloads->add(download, false);
    return download;
}

void ImageFetcher::release(const QSharedPointer<Models::Download> &download)
{
    if (!download || !m_waiting.contains(download->id()))
        return;
    // The transfer is stopped only when the count reaches zero. Other waiters still hold it until
    // then.
    if (--m_waiting[download->id()] > 0)
        return;
    m_waiting.remove(download->id());
    if (download->process() != Models::Download::FINISHED)
        m_downloads->cancel(download);
}

} // namespace KOV::Managers
