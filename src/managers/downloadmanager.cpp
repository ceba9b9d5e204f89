#include "managers/downloadmanager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslError>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "app/environment.h"
#include "app/logging.h"
#include "app/settings.h"
#include "managers/backgroundhash.h"
#include "managers/httpresume.h"
#include "managers/transfer.h"
#include "models/download.h"

namespace KOV::Managers {

using Models::Download;

DownloadManager::DownloadManager(QSharedPointer<KOV::Settings> settings,
                                 QSharedPointer<QNetworkAccessManager> network, QObject *parent)
    : DownloadManager(std::move(settings), std::move(network), dataDir() + QStringLiteral("download.db"),
                      parent)
{
}

DownloadManager::DownloadManager(QSharedPointer<KOV::Settings> settings,
                                 QSharedPointer<QNetworkAccessManager> network, const QString &recordsFile,
                                 QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_network(std::move(network))
    , m_cacheFolder(m_settings->current().cache.value)
{
    ensureDir(m_cacheFolder, true);
    m_records.open(recordsFile);
}

void DownloadManager::removeDatabase()
{
    m_records.remove();
}

DownloadManager::~DownloadManager() = default;

QSharedPointer<Download> DownloadManager::find(const QString &url) const
{
    return m_byUrl.value(QUrl(url, QUrl::TolerantMode));
}

void DownloadManager::add(QSharedPointer<Download> download, bool deferStart)
{
    if (m_downloads.contains(download->id()))
        return;
    if (download->path().isEmpty())
        download->setPath(QDir(m_cacheFolder).filePath(download->fileName()));
    m_downloads.insert(download->id(), download);
    // The first of two downloads of one URL is the one found.
    if (!m_byUrl.contains(download->link()))
        m_byUrl.insert(download->link(), download);
    if (!Download::isSupportedUrl(download->link())) {
        // Nothing is fetched; told from the event loop, as every other end is.
        const QString link = download->link().toString();
        QTimer::singleShot(0, this, [this, download, link] {
            if (!m_downloads.contains(download->id()) || download->isCancelled())
                return;
            download->raiseFailure(Download::unsupportedLinkText(link));
            finish(download);
        });
        return;
    }
    if (download->isResumable())
        adoptLegacyFile(*download);
    m_waiting.append(download);
    if (!deferStart)
        startPending();
}

void DownloadManager::adoptLegacyFile(Download &download)
{
    // A partial archive of an older run, named by the link's last component alone, is continued under
    // its new name when this link alone wrote it.
    const QUrl url = download.link();
    const QString legacy = QDir(m_cacheFolder).filePath(Download::legacyFileNameForUrl(url));
    if (QFileInfo::exists(download.path()) || !QFileInfo(legacy).isFile() || !m_records.ownsLegacyFile(url))
        return;
    if (QFile::rename(legacy, download.path()))
        qCInfo(lcDownload) << "Continuing an older partial file : " << legacy << " as " << download.path();
}

void DownloadManager::startPending()
{
    // Only the downloads that wait are looked at, so that a list of thousands of icons costs no more per
    // addition; one transfer at a time writes a cache file.
    const QVector<QSharedPointer<Download>> waiting = std::exchange(m_waiting, {});
    for (const QSharedPointer<Download> &download : waiting) {
        if (download->process() != Download::QUEUED || !m_downloads.contains(download->id()))
            continue;
        if (m_busyFiles.contains(download->path())) {
            m_waiting.append(download);
            continue;
        }
        m_busyFiles.insert(download->path(), download->id());
        if (download->isResumable())
            checkSize(download);
        else
            transfer(download);
    }
}

void DownloadManager::checkSize(const QSharedPointer<Download> &download)
{
    download->setProcess(Download::CHECKING);
    QPointer<QNetworkReply> reply = start(download, true);
    connect(reply, &QNetworkReply::finished, this, [this, download, reply] {
        if (!reply)
            return;
        reply->deleteLater();
        if (download->isCancelled())
            return;
        const QString path = download->path();
        const QString url = download->request().url().toString();
        // A partial file is only continued by the URL that wrote it.
        if (QFileInfo(path).isFile() && !m_records.ownsFile(download->link()))
            QFile::remove(path);
        const QByteArray stored = download->isOnMirror() ? QByteArray() : m_records.validator(url);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

        if (reply->error() != QNetworkReply::NoError) {
            // A server that does not do HEAD: the GET and its Content-Range decide instead.
            if (status == 405 || status == 501) {
                qCWarning(lcDownload) << "HEAD refused (" << status << "), asking with GET : " << url;
                const QFileInfo file(path);
                if (file.isFile() && file.size() > 0 && !stored.isEmpty())
                    HttpResume::askForRest(*download, file.size(),
                                           m_records.validator(download->link().toString()));
                else if (file.isFile())
                    QFile::remove(path);
                transfer(download);
                return;
            }
            // No GET after a failed HEAD: the error is the end of this download, or of this mirror.
            const QString error = reply->errorString();
            qCWarning(lcDownload) << "Network Error : " << error;
            if (tryNextMirror(download, error))
                return;
            download->raiseError(error, Transfer::describe(*reply));
            finish(download);
            return;
        }

        // An error page carries a length too, but not the archive's.
        const QByteArray validator = HttpResume::validatorOf(*reply);
        const bool known = reply->hasRawHeader("Content-Length") && !validator.isEmpty();
        const qlonglong remote = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        // Another file on the server than the one the partial file began: never continued.
        if (QFileInfo(path).isFile() && !stored.isEmpty() && !validator.isEmpty() && stored != validator) {
            qCWarning(lcDownload) << "The file changed on the server, starting afresh : " << url;
            QFile::remove(path);
        }
        if (known && remote >= 0) {
            download->setFileSize(remote);
            const QFileInfo file(path);
            if (file.isFile()) {
                if (file.size() == remote) {
                    // Already whole: checked once here, as nothing more arrives.
                    checkWhole(download, remote);
                    return;
                }
                // Rows of older runs have no validator: they resume as they always did.
                if (file.size() < remote)
                    HttpResume::askForRest(*download, file.size(),
                                           m_records.validator(download->link().toString()));
                else
                    QFile::remove(path);
            }
        }
        transfer(download);
    });
}

void DownloadManager::checkWhole(const QSharedPointer<Download> &download, qint64 size)
{
    if (download->expectedSha256().isEmpty())
        return keepIfExpected(download, size, QByteArray());
    // On a thread of its own, with progress: a large archive takes a while, and the window stays alive.
    auto hash = QSharedPointer<BackgroundHash>::create();
    hash->addFile(download->path(), size, this,
                  [download](qint64 hashed) { download->setCurrentSize(hashed); });
    hash->finish(this, [this, download, size, hash](const QByteArray &digest) mutable {
        hash.reset();
        if (download->isCancelled())
            return;
        keepIfExpected(download, size, digest);
    });
}

void DownloadManager::transfer(const QSharedPointer<Download> &download)
{
    if (download->process() == Download::QUEUED && QFileInfo(download->path()).isFile())
        QFile::remove(download->path());
    const qint64 rangeStart
        = download->request().hasRawHeader("Range") ? QFileInfo(download->path()).size() : qint64(-1);
    auto state = QSharedPointer<Transfer>::create(download, rangeStart, m_records, m_cacheFolder);
    download->setBlake2b(QByteArray());
    m_records.claimFile(download->link(), download->isResumable());

    download->setProcess(Download::DOWNLOADING);
    QNetworkReply *reply = start(download, false);
    reply->setReadBufferSize(readBufferSize);
    state->reply = reply;

    // Each handler holds the transfer for as long as it runs: the reply may go while it does.
    connect(reply, &QNetworkReply::readyRead, this, [state] {
        const Transfer::InReplySignal inSignal(*state);
        state->writeAvailable();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [state](qint64, qint64 total) {
        const QSharedPointer<Transfer> hold = state;
        const Transfer::InReplySignal inSignal(*hold);
        // The length of an error page is not the size of the file; that of a 206 is what is left.
        if (!hold->failure.isEmpty() || hold->mode == Transfer::Discard || !hold->reply
            || hold->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400)
            return;
        if (hold->download->fileSize() == 0
            && hold->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 206 && total > 0)
            hold->download->setFileSize(total);
    });
    connect(reply, &QNetworkReply::errorOccurred, this, [state](QNetworkReply::NetworkError) {
        // Only noted: the end is told once, when the reply has finished.
        if (state->failure.isEmpty() && state->reply && !state->download->isCancelled()) {
            state->failure = state->reply->errorString();
            state->serverReason = Transfer::describe(*state->reply);
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, state] {
        const Transfer::InReplySignal inSignal(*state);
        conclude(state);
    });

    // Like curl's --speed-limit and --speed-time: a trickle that never stops is a stall too.
    if (m_speedLimit > 0 && m_speedTime > 0) {
        state->speedCheck.reset(new QTimer);
        state->speedCheck->setInterval(qBound(10, m_speedTime / 4, 1000));
        QWeakPointer<Transfer> weak = state;
        connect(state->speedCheck.data(), &QTimer::timeout, this, [this, weak] {
            if (const QSharedPointer<Transfer> transfer = weak.toStrongRef())
                transfer->keepsPace(m_speedLimit, m_speedTime);
        });
        state->speedCheck->start();
    }
}

void DownloadManager::conclude(const QSharedPointer<Transfer> &transfer)
{
    if (transfer->concluded)
        return;
    transfer->settle();
    Download &download = *transfer->download;
    // Asked to stop: what arrived stays for the next try, and nobody is told anything.
    if (download.isCancelled())
        return;
    // Nothing above told anybody anything: from here on the listeners may do what they like.
    const QSharedPointer<Download> keep = transfer->download;
    if (!transfer->failure.isEmpty()) {
        // What a catalogue or an image left is of no use to anyone.
        if (!download.isResumable() && QFileInfo(download.path()).isFile())
            QFile::remove(download.path());
        qCWarning(lcDownload) << "Network Error : " << transfer->failure;
        if (download.isResumable()
            && tryNextMirror(keep, transfer->reason.isEmpty() ? transfer->failure : transfer->reason))
            return;
        if (transfer->reason.isEmpty())
            download.raiseError(transfer->failure,
                                transfer->serverReason.isEmpty()
                                    ? tr("the transfer broke off (%1)").arg(transfer->failure)
                                    : transfer->serverReason);
        else
            download.raiseFailure(transfer->reason);
        finish(keep);
        return;
    }
    checkAndFinish(transfer);
}

void DownloadManager::checkAndFinish(const QSharedPointer<Transfer> &transfer)
{
    const QSharedPointer<Download> download = transfer->download;
    if (download->isCancelled())
        return;
    // The last bytes may still be on their way through the hashes; each tells when it has them all.
    if (download->isBlake2bWanted() && download->blake2b().isEmpty()) {
        transfer->blake2b.finish(this, [this, transfer](const QByteArray &digest) {
            transfer->download->setBlake2b(digest);
            checkAndFinish(transfer);
        });
        return;
    }
    const qint64 onDisk = QFileInfo(download->path()).size();
    if (download->expectedSha256().isEmpty())
        return keepIfExpected(download, onDisk, QByteArray());
    // The transfer, and with it the hash, lives until the answer comes.
    transfer->hash.finish(this, [this, transfer, onDisk](const QByteArray &digest) {
        const QSharedPointer<Download> download = transfer->download;
        if (download->isCancelled())
            return;
        keepIfExpected(download, onDisk, digest);
    });
}

void DownloadManager::keepIfExpected(const QSharedPointer<Download> &download, qint64 size,
                                     const QByteArray &digest)
{
    download->isExpected(size, digest.toHex()) ? finish(download) : restartOrFail(download);
}

void DownloadManager::restartOrFail(const QSharedPointer<Download> &download)
{
    // Not the archive the catalogue describes (a spliced resume, a file replaced on the server): never kept.
    qCWarning(lcDownload) << "Checksum mismatch : " << download->path();
    QFile::remove(download->path());
    if (!download->isRetried()) {
        download->setRetried();
        download->request().setRawHeader("Range", QByteArray());
        download->request().setRawHeader("If-Range", QByteArray());
        transfer(download);
        return;
    }
    if (tryNextMirror(download, QStringLiteral("checksum mismatch")))
        return;
    download->raiseChecksumError();
    finish(download);
}

bool DownloadManager::tryNextMirror(const QSharedPointer<Download> &download, const QString &why)
{
    const QString from = download->request().url().toString();
    if (download->isCancelled() || !download->nextMirror())
        return false;
    // What arrived stays: the next server continues it where it can, and the checksum decides.
    qCWarning(lcDownload) << "Trying the next mirror : " << download->request().url().toString() << " after "
                          << from << " : " << why;
    if (download->isResumable())
        checkSize(download);
    else
        transfer(download);
    return true;
}

QNetworkReply *DownloadManager::start(const QSharedPointer<Download> &download, bool head)
{
    // A stalled server would otherwise keep a transfer "downloading" for ever.
    download->request().setTransferTimeout(m_transferTimeout);
    QNetworkReply *reply = head ? m_network->head(download->request()) : m_network->get(download->request());
    // Never ignored: each reason goes to log.txt, and the reply fails with the handshake.
    connect(reply, &QNetworkReply::sslErrors, this,
            [url = download->request().url()](const QList<QSslError> &errors) {
                for (const QSslError &error : errors)
                    qCWarning(lcDownload) << "TLS Error : " << url.toString() << " : " << error.errorString();
            });
    m_replies.insert(download.data(), reply);
    return reply;
}

void DownloadManager::removeFromList(const QSharedPointer<Download> &download)
{
    m_replies.remove(download.data());
    m_downloads.remove(download->id());
    const auto byUrl = m_byUrl.find(download->link());
    if (byUrl != m_byUrl.end() && *byUrl == download)
        m_byUrl.erase(byUrl);
    const auto busy = m_busyFiles.find(download->path());
    if (busy != m_busyFiles.end() && *busy == download->id())
        m_busyFiles.erase(busy);
    m_waiting.removeAll(download);
}

void DownloadManager::cancel(const QSharedPointer<Download> &download)
{
    if (!download || download->isCancelled())
        return;
    download->setCancelled();
    const QPointer<QNetworkReply> reply = m_replies.value(download.data());
    removeFromList(download);
    qCInfo(lcDownload) << "Cancelled : " << download->request().url().toString();
    if (reply)
        reply->abort();
    startPending();
}

QHash<QString, qint64> DownloadManager::keptArchives() const
{
    // The cache folder holds a few files; the records may name many more that are long gone.
    QHash<QString, qint64> kept;
    const QFileInfoList files = QDir(m_cacheFolder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : files) {
        const QString link = m_records.owner(file.fileName());
        if (!link.isEmpty() && file.size() > 0 && !find(link))
            kept.insert(link, file.size());
    }
    return kept;
}

bool DownloadManager::hasRunningDownloads() const
{
    return std::any_of(m_downloads.cbegin(), m_downloads.cend(),
                       [](const QSharedPointer<Download> &download) { return download->isResumable(); });
}

void DownloadManager::finish(const QSharedPointer<Download> &download)
{
    // Out of the list before anybody hears of the end, so that find() never hands out a finished download.
    removeFromList(download);
    download->setProcess(Download::FINISHED);
    startPending();
}

} // namespace KOV::Managers
