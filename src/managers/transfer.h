#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QScopedPointer>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

#include "managers/backgroundhash.h"

class QNetworkReply;

namespace KOV::Models {
class Download;
}

namespace KOV::Managers {

class DownloadDatabase;

/**
 * One GET of a download into its cache file: how the answer's bytes are taken (appended, replacing the file,
 * or not at all) is decided from its status and headers, they are written and hashed as they arrive, and a
 * trickle is stopped like a stall. The download manager tells the end, once, after the reply is settled.
 */
class Transfer final
{
    Q_DECLARE_TR_FUNCTIONS(KOV::Managers::DownloadManager)
    Q_DISABLE_COPY_MOVE(Transfer)
public:
    enum Mode { Undecided, Append, Replace, Discard };

    /** `rangeStart` is the size of the part continued, or -1 for the whole file. */
    Transfer(QSharedPointer<Models::Download> download, qint64 rangeStart, DownloadDatabase &records,
             QString cacheFolder);
    ~Transfer();

    /** Takes and writes what the reply holds; on the first bytes, decides how. */
    void writeAvailable();
    /** After `milliseconds` below `bytesPerSecond` the transfer fails as stalled; true while it goes on. */
    bool keepsPace(int bytesPerSecond, int milliseconds);
    /** Notes why the transfer failed and aborts its reply; the manager tells the listeners. */
    void fail(const QString &failure, const QString &reason);
    /**
     * The reply has finished: its last bytes are written, the reply goes, the file is closed, and an answer
     * shorter than the file counts as a failure. Only after this may anybody hear of the end.
     */
    void settle();

    /**
     * Held by a handler of one of the reply's signals. A listener may run an event loop of its own (a message
     * box) in which the reply ends; Qt still uses the reply once the handler returns, so it is deleted only
     * after the outermost handler has returned.
     */
    class InReplySignal final
    {
        Q_DISABLE_COPY_MOVE(InReplySignal)
    public:
        explicit InReplySignal(Transfer &transfer);
        ~InReplySignal();

    private:
        Transfer &m_transfer;
    };

    /** The server's answer, or what went wrong on the way, in words. */
    static QString describe(const QNetworkReply &reply);
    /** "The file is larger than %1." */
    static QString tooLarge(qint64 limit);

    QSharedPointer<Models::Download> download;
    QPointer<QNetworkReply> reply;
    Mode mode = Undecided;
    // Why it failed, for log.txt; `reason` too when it is the user's to act on (else "Server Error").
    QString failure;
    QString reason;
    // The server's answer in words, for the user, when it was the server's.
    QString serverReason;
    bool concluded = false;
    /** Fed with the part already on disk when continuing, then with the bytes as they arrive. */
    BackgroundHash hash;
    /** Fed with the bytes as they arrive when the download wants their BLAKE2b-512 too. */
    BackgroundHash blake2b { Digest::Algorithm::Blake2b512 };
    QScopedPointer<QTimer> speedCheck;

private:
    void decide();
    void failOnDisk();
    void deleteReply();

    qint64 m_rangeStart;
    DownloadDatabase &m_records;
    QString m_cacheFolder;
    QScopedPointer<QFile> m_file;
    // The pace: bytes read, and those read when the current window began.
    QElapsedTimer m_window;
    qint64 m_received = 0;
    qint64 m_windowStart = 0;
    // How many handlers of the reply's signals are running, and a settled reply that waits for them.
    int m_inReplySignal = 0;
    QPointer<QNetworkReply> m_settledReply;
};

} // namespace KOV::Managers
