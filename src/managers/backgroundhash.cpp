#include "managers/backgroundhash.h"

#include <QFile>

namespace KOV::Managers {

namespace {

// Bytes handed over but not yet hashed; more waits, so that a slow disk or processor cannot make the
// transfer pile up in memory.
constexpr qint64 queueLimit = 16 * 1024 * 1024;

} // namespace

BackgroundHash::BackgroundHash(Digest::Algorithm algorithm)
    : m_algorithm(algorithm)
{
}

BackgroundHash::~BackgroundHash()
{
    {
        const std::lock_guard<std::mutex> locker(m_lock);
        m_stopping = true;
    }
    m_work.notify_all();
    m_room.notify_all();
    if (!m_thread.joinable())
        return;
    // Let go of from its own thread (a callback that never ran held the last reference): it ends by itself,
    // touching nothing of this object after the piece that held it.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void BackgroundHash::addFile(const QString &path, qint64 length, QObject *context, Progress progress)
{
    Piece piece;
    piece.path = path;
    piece.length = length;
    piece.context = context;
    piece.progress = std::move(progress);
    add(std::move(piece));
}

void BackgroundHash::addData(const QByteArray &data)
{
    Piece piece;
    piece.data = data;
    add(std::move(piece));
}

void BackgroundHash::finish(QObject *context, Done done)
{
    Piece piece;
    piece.context = context;
    piece.done = std::move(done);
    piece.last = true;
    add(std::move(piece));
}

void BackgroundHash::add(Piece piece)
{
    std::unique_lock<std::mutex> locker(m_lock);
    if (m_queuedBytes >= queueLimit) {
        m_producerWaits = true;
        m_room.wait(locker, [this] { return m_queuedBytes < queueLimit || m_stopping; });
        m_producerWaits = false;
    }
    m_queuedBytes += piece.data.size();
    m_pieces.push_back(std::move(piece));
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    // Woken only when it waits: a wake-up per piece would cost more than the piece's hash.
    const bool wake = m_workerWaits;
    locker.unlock();
    if (wake)
        m_work.notify_one();
}

void BackgroundHash::run()
{
    Digest hash(m_algorithm);
    bool readable = true;
    for (;;) {
        Piece piece;
        {
            std::unique_lock<std::mutex> locker(m_lock);
            m_workerWaits = true;
            m_work.wait(locker, [this] { return !m_pieces.empty() || m_stopping; });
            m_workerWaits = false;
            if (m_stopping)
                return;
            piece = std::move(m_pieces.front());
            m_pieces.pop_front();
        }
        if (!piece.path.isEmpty()) {
            QFile file(piece.path);
            readable = readable && file.open(QIODevice::ReadOnly);
            QByteArray buffer(1024 * 1024, Qt::Uninitialized);
            qint64 left = piece.length;
            qint64 sinceReport = 0;
            while (readable && left > 0) {
                const qint64 read = file.read(buffer.data(), qMin<qint64>(left, buffer.size()));
                if (read <= 0) {
                    readable = false;
                    break;
                }
                hash.addData(buffer.constData(), read);
                left -= read;
                sinceReport += read;
                // Now and then, not for every megabyte: each report is a queued call.
                if (piece.progress && (sinceReport >= 32 * 1024 * 1024 || left == 0)) {
                    sinceReport = 0;
                    QMetaObject::invokeMethod(
                        piece.context,
                        [progress = piece.progress, done = piece.length - left] { progress(done); });
                }
            }
        } else if (!piece.last) {
            hash.addData(piece.data);
            bool wake = false;
            {
                const std::lock_guard<std::mutex> locker(m_lock);
                m_queuedBytes -= piece.data.size();
                wake = m_producerWaits && m_queuedBytes < queueLimit;
            }
            if (wake)
                m_room.notify_one();
        } else {
            const QByteArray digest = readable ? hash.result() : QByteArray();
            // Moved, not copied: what `done` holds (the transfer, and so this hash) must never be let go of
            // last on this thread, which cannot wait for itself.
            if (piece.context)
                QMetaObject::invokeMethod(piece.context,
                                          [done = std::move(piece.done), digest] { done(digest); });
            return;
        }
    }
}

} // namespace KOV::Managers
