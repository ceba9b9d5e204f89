#pragma once

#include <QHash>
#include <QSharedPointer>
#include <QString>
#include <QUuid>

#include <functional>

class QObject;

namespace KOV::Models {
class Download;
}

namespace KOV::Managers {

class DownloadManager;

/**
 * Fetches the pictures the screens show (icons, banners) for the widgets, which never hold the download
 * manager: one transfer per address however many wait for it, none larger than a picture may be, stopped once
 * nobody waits for it any more.
 */
class ImageFetcher final
{
    Q_DISABLE_COPY_MOVE(ImageFetcher)
public:
    explicit ImageFetcher(QSharedPointer<DownloadManager> downloads);

    /**
     * The transfer of `url`, shared with those who asked before; `arrived` is called in `receiver`'s thread
     * with the file once it is there.
     */
    QSharedPointer<Models::Download> fetch(const QString &url, qint64 maximumSize, QObject *receiver,
                                           const std::function<void(const QString &path)> &arrived);
    /** One who asked no longer waits; when none does, a transfer that has not finished stops. */
    void release(const QSharedPointer<Models::Download> &download);

private:
    QSharedPointer<DownloadManager> m_downloads;
    QHash<QUuid, int> m_waiting;
};

} // namespace KOV::Managers
