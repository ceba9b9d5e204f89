#include "managers/transfer.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkReply>

#include <utility>

#include "app/environment.h"
#include "managers/downloadmanager.h"
#include "managers/httpresume.h"
#include "managers/records/downloaddatabase.h"
#include "models/download.h"

namespace KOV::Managers {

using Models::Download;

Transfer::Transfer(QSharedPointer<Download> download, qint64 rangeStart, DownloadDatabase &records,
                   QString cacheFolder)
    : download(std::move(download))
    , m_rangeStart(rangeStart)
    , m_records(records)
    , m_cacheFolder(std::move(cacheFolder))
    , m_file(new QFile(this->download->path()))
{
    m_window.start();
}

Transfer::~Transfer() = default;

bool Transfer::keepsPace(int bytesPerSecond, int milliseconds)
{
    if (m_window.elapsed() < milliseconds)
        return true;
    const qint64 bytes = m_received - m_windowStart;
    if (bytes * 1000 < qint64(bytesPerSecond) * m_window.elapsed()) {
        if (failure.isEmpty())
            serverReason = tr("the server sent less than %1 a second for %2 seconds")
                               .arg(QLocale().formattedDataSize(bytesPerSecond, 0))
                               .arg(milliseconds / 1000);
        fail(QStringLiteral("%1 bytes in %2 ms, slower than %3 bytes/s")
                 .arg(bytes)
                 .arg(m_window.elapsed())
                 .arg(bytesPerSecond),
             QString());
        return false;
    }
    m_windowStart = m_received;
    m_window.restart();
    return true;
}

void Transfer::fail(const QString &why, const QString &forTheUser)
{
    if (failure.isEmpty()) {
        failure = why;
        reason = forTheUser;
    }
    mode = Discard;
    // abort() finishes the reply at once, and the manager tells the end; the caller touches nothing more.
    if (reply && reply->isRunning())
        reply->abort();
}

void Transfer::decide()
{
    // Only bytes that belong at the end of the local file may go there.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400 || reply->error() != QNetworkReply::NoError) {
        mode = Discard;
        return;
    }
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (download->isResumable() && !encoding.isEmpty() && encoding != "identity") {
        fail(QStringLiteral("Content-Encoding %1").arg(QString::fromLatin1(encoding)),
             tr("The server compressed the archive in transit."));
        return;
    }
    qint64 total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (status == 206) {
        const QByteArray range = reply->rawHeader("Content-Range");
        // A 206 to a plain GET is the file only when it starts at its first byte.
        if (HttpResume::contentRangeStart(range) != qMax<qint64>(0, m_rangeStart)) {
            if (failure.isEmpty())
                serverReason = tr("the server sent another part of the file than was asked for");
            fail(QStringLiteral("Content-Range %1 does not continue a file of %2 bytes")
                     .arg(QString::fromLatin1(range))
                     .arg(qMax<qint64>(0, m_rangeStart)),
                 QString());
            return;
        }
        mode = m_rangeStart < 0 ? Replace : Append;
        total = HttpResume::contentRangeTotal(range);
        if (download->fileSize() == 0 && total > 0)
            download->setFileSize(total);
    } else {
        mode = Replace;
    }
    if (download->maximumSize() > 0 && total > download->maximumSize()) {
        fail(QStringLiteral("%1 bytes announced, at most %2 taken").arg(total).arg(download->maximumSize()),
             tooLarge(download->maximumSize()));
        return;
    }
    // A mirror's validator says nothing of the link's server: a later run continues without one.
    if (download->isResumable())
        m_records.recordValidator(download->link().toString(),
                                  download->isOnMirror() ? QByteArray() : HttpResume::validatorOf(*reply));
}

QString Transfer::describe(const QNetworkReply &reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        return tr("the server answered %1 %2")
            .arg(status)
            .arg(reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    // Qt's transfer time-out aborts the reply: it is no cancel of the user's.
    if (reply.error() == QNetworkReply::OperationCanceledError)
        return tr("the server sent nothing for too long");
    return reply.errorString();
}

QString Transfer::tooLarge(qint64 limit)
{
    return tr("The file is larger than %1.").arg(QLocale().formattedDataSize(limit, 0));
}

void Transfer::writeAvailable()
{
    if (concluded || !reply)
        return;
    if (mode == Undecided)
        decide();
    if (concluded || !reply)
        return;
    if (mode == Discard) {
        // An aborted reply is closed: nothing is left to drain.
        if (reply->isOpen())
            m_received += reply->readAll().size();
        return;
    }
    const bool hashed = !download->expectedSha256().isEmpty();
    if (!m_file->isOpen()) {
        const QIODevice::OpenMode openMode = mode == Append ? QIODevice::WriteOnly | QIODevice::Append
                                                            : QIODevice::WriteOnly | QIODevice::Truncate;
        // Unbuffered: each piece goes to the kernel in one write, with no copy into a buffer of QFile's.
        if (QFileInfo(download->path()).isDir() || !m_file->open(openMode | QIODevice::Unbuffered)) {
            failOnDisk();
            return;
        }
        if (mode == Append && hashed)
            hash.addFile(download->path(), m_rangeStart);
    }
    qint64 onDisk = m_file->pos();
    while (reply->bytesAvailable() > 0) {
        const QByteArray chunk
            = reply->read(qMin<qint64>(reply->bytesAvailable(), DownloadManager::readBufferSize));
        m_received += chunk.size();
        if (download->maximumSize() > 0 && onDisk + chunk.size() > download->maximumSize()) {
            fail(QStringLiteral("more than %1 bytes arrived").arg(download->maximumSize()),
                 tooLarge(download->maximumSize()));
            return;
        }
        if (m_file->write(chunk) != chunk.size()) {
            failOnDisk();
            return;
        }
        onDisk += chunk.size();
        if (hashed)
            hash.addData(chunk);
        // A signed catalogue is fetched whole, never continued: its bytes all pass here.
        if (download->isBlake2bWanted())
            blake2b.addData(chunk);
    }
    // downloadProgress() comes at most every 100 ms: the last bytes before a pause would go unseen.
    download->setCurrentSize(onDisk);
}

void Transfer::failOnDisk()
{
    // What reached the disk stays for a later resume; the rest of the answer is not wanted.
    const QString path = QDir::cleanPath(m_file->fileName());
    const QString folder = QFileInfo(path).isDir() ? path : m_cacheFolder;
    fail(QStringLiteral("Cannot write : %1 : %2").arg(path, m_file->errorString()),
         writeFailureReason(folder));
}

void Transfer::settle()
{
    if (reply) {
        writeAvailable();
        m_settledReply = reply;
        reply = nullptr;
        if (m_inReplySignal == 0)
            deleteReply();
    }
    concluded = true;
    speedCheck.reset();
    if (m_file->isOpen())
        m_file->close();
    // A short answer is not the archive, whatever the connection said about it.
    const qint64 onDisk = QFileInfo(download->path()).size();
    if (failure.isEmpty() && !download->isCancelled() && download->isResumable() && download->fileSize() > 0
        && onDisk != download->fileSize())
        failure = QStringLiteral("%1 of %2 bytes arrived").arg(onDisk).arg(download->fileSize());
}

void Transfer::deleteReply()
{
    if (m_settledReply)
        m_settledReply->deleteLater();
    m_settledReply = nullptr;
}

Transfer::InReplySignal::InReplySignal(Transfer &transfer)
    : m_transfer(transfer)
{
    ++m_transfer.m_inReplySignal;
}

Transfer::InReplySignal::~InReplySignal()
{
    if (--m_transfer.m_inReplySignal == 0)
        m_transfer.deleteReply();
}

} // namespace KOV::Managers
