/*
 * Packs change-log lines into one UTF-8 block, each after its length, and reads them back; sets a
 * package's state and download figures through its atomics, emitting their signals; and finds a
 * version's place in a package's list.
 */
#include "models/package.h"

#include <cstring>

namespace KOV::Models {

ChangeLog::ChangeLog(const QStringList &lines)
{
    for (const QString &line : lines)
        append(line);
}

void ChangeLog::append(const char *utf8, int size)
{
    const quint32 length = quint32(size);
    // The length goes in as raw native-order bytes, read back the same way by lines(); "ab" adds
    // six bytes, four of length then two of text.
    m_bytes.append(reinterpret_cast<const char *>(&length), int(sizeof(length)));
    m_bytes.append(utf8, size);
    ++m_count;
}

void ChangeLog::append(const QString &line)
{
    const QByteArray utf8 = line.toUtf8();
    append(utf8.constData(), utf8.size());
}

QStringList ChangeLog::lines() const
{
    QStringList lines;
    lines.reserve(m_count);
    for (const char *at = m_bytes.constData(), *end = at + m_bytes.size(); at < end;) {
        quint32 length;
        // memcpy, because a prefix may sit at any offset and so need not be aligned for a quint32.
        std::memcpy(&length, at, sizeof(length));
        at += sizeof(length);
        lines.append(QString::fromUtf8(at, int(length)));
        at += length;
    }
    return lines;
}

Package::Package(QObject *parent)
    : QObject(parent)
{
}

void Package::registerMetaTypes()
{
    qRegisterMetaType<Package::State>("State");
    qRegisterMetaType<QSharedPointer<Package>>();
}

void Package::setState(State state)
{
    // exchange() keeps a change and its signal together when two threads set the state.
    if (m_state.exchange(state) == state)
        return;
    // Emitted only on a real change: setting the same state twice signals once.
    emit stateChanged(state);
}

void Package::resetDownloadProgress()
{
    m_downloadTotal.store(0);
    m_downloadDone.store(0);
}

void Package::reportTotalSize(qlonglong size)
{
    m_downloadTotal.store(size);
    emit totalSize(size);
}

void Package::reportDownloadedSize(qlonglong size)
{
    m_downloadDone.store(size);
    emit downloadedSize(size);
}

int versionIndex(const QSharedPointer<Package> &package, const QString &version)
{
    // A null package or an empty version gives 0, the same as a version not offered.
    if (!package || version.isEmpty())
        return 0;
    const QVector<QSharedPointer<PackageVersion>> versions = package->versions();
    for (int i = 0; i < versions.size(); ++i) {
        if (versions.at(i)->version == version)
            return i;
    }
    return 0;
}

} // namespace KOV::Models
