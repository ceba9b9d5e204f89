#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "managers/digest.h"

namespace KOV::Managers {

/**
 * A digest on a thread of its own: the part of a file already on disk, then the bytes of a transfer as they
 * arrive, in order. The interface thread only hands them over, so that hashing a large archive, or a partial
 * one that is continued, never freezes the window and runs beside the transfer on another core.
 */
class BackgroundHash final
{
    Q_DISABLE_COPY_MOVE(BackgroundHash)
public:
    using Progress = std::function<void(qint64 hashed)>;
    using Done = std::function<void(const QByteArray &digest)>;

    explicit BackgroundHash(Digest::Algorithm algorithm = Digest::Algorithm::Sha256);
    /** Waits for the thread, which stops at its next piece. */
    ~BackgroundHash();

    /** The first `length` bytes of the file at `path`; `progress` hears of them now and then. */
    void addFile(const QString &path, qint64 length, QObject *context = nullptr, Progress progress = {});
    void addData(const QByteArray &data);
    /**
     * Calls `done` on `context`'s thread once everything added so far is hashed, with the digest in
     * lower-case hex, or empty when a file could not be read. Nothing can be added afterwards.
     */
    void finish(QObject *context, Done done);

private:
    struct Piece
    {
        QByteArray data;
        QString path;
        qint64 length = 0;
        QPointer<QObject> context;
        Progress progress;
        Done done;
        bool last = false;
    };

    void add(Piece piece);
    void run();

    Digest::Algorithm m_algorithm;
    std::mutex m_lock;
    // The thread waits for work, the giver for room; each is woken only while it waits.
    std::condition_variable m_work;
    std::condition_variable m_room;
    bool m_workerWaits = false;
    bool m_producerWaits = false;
    std::deque<Piece> m_pieces;
    qint64 m_queuedBytes = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace KOV::Managers
