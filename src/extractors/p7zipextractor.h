#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QStringList>
#include <QVector>

class QProcess;

namespace KOV::Extractors {

/** One file or folder of an archive, as 7-Zip lists it. */
struct ArchiveEntry
{
    QString path;
    qint64 size = 0;
    quint32 crc = 0;
    /** The listing gave its size (a stream compressor's may not). */
    bool sized = false;
    bool folder = false;
    /** The listing gave its CRC (tar gives none). */
    bool hasCrc = false;
    /** A symbolic link: what it points at is known only once it is unpacked, unless the listing says. */
    bool link = false;
    /** What the link points at, as the listing gives it (tar does, 7z does not); empty when unknown. */
    QString linkTarget;
};

/** What 7-Zip says about an archive before anything is unpacked. */
struct ArchiveListing
{
    bool readable = false;
    /** An entry would land outside the destination ("../", absolute, or below a link of the archive). */
    bool unsafe = false;
    /** The unsafe entries, each with why, as the user is told. */
    QStringList unsafeEntries;
    QVector<ArchiveEntry> entries;
    qint64 unpackedSize = 0;
    /** The archive's format as 7-Zip names it ("7z", "zip", "gzip", ...). */
    QString type;
    /**
     * Whether unpackedSize can be believed: every file's size was listed, and the format is no single
     * compressed stream (gzip, bzip2, xz, ...), whose listed size is missing or taken from a trailer that may
     * lie.
     */
    bool sizesTrusted() const;
};

/** Unpacks an archive with the external 7-Zip program, on the calling thread. */
class P7ZipExtractor final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(P7ZipExtractor)
public:
    explicit P7ZipExtractor(QObject *parent = nullptr);
    ~P7ZipExtractor() override;

    /** Lists, refuses unsafe archives, then unpacks. */
    bool extract(const QString &archive, const QString &destination);
    /** Reads the archive's table of contents without unpacking anything. */
    ArchiveListing list(const QString &archive);
    /** Unpacks an archive that list() found safe. */
    bool unpack(const QString &archive, const QString &destination);
    /** What unpacking the archive writes, found by 7-Zip's test, which decompresses without writing; -1 when
     * it fails. */
    qint64 testedSize(const QString &archive);
    bool isAvailable() const;
    /** How the last run failed: 7-Zip did not start, was stopped before it ended, or refused the archive. */
    /** OutOfRoom: stopped by us when the disk it writes to was nearly full. */
    enum class Failure { None, NotStarted, Stopped, Refused, OutOfRoom };
    Failure lastFailure() const { return m_lastFailure; }
    /** What 7-Zip printed on its error stream for the last failed run. */
    QString lastError() const { return m_lastError; }
    /** Parses the output of "7z l -slt". */
    static ArchiveListing parseListing(const QByteArray &output);
    /** The links of `listing`, unpacked into `folder`, that point out of it. */
    static QStringList linksLeaving(const ArchiveListing &listing, const QString &folder);
    /** The entry 7-Zip refused to unpack as a link pointing out ("Dangerous link path"), from its error; or
     * empty. */
    static QString dangerousLink(const QString &error);

    /**
     * The free space below which unpacking is stopped: the smaller of 16 MiB and 1% of the file system. An
     * archive whose listing gives no sizes (a gzip or bzip2 stream named .7z) passes the check made before
     * unpacking; watched, it never fills the disk to its last byte.
     */
    static qint64 freeSpaceFloor(qint64 totalBytes);
    /** The program this platform runs: /usr/bin/7z, or 7z.exe beside the program on Windows. */
    static QString programPath();
    /**
     * The arguments on Linux, run in the folder to unpack into: 7-Zip reads "*" in an -o folder as the
     * archive's name, so the folder is never named, and -spd takes the archive's path literally, not as a
     * wildcard. Other switches keep 7-Zip from ever asking a question.
     */
    static QStringList extractArguments(const QString &archive);
    /**
     * The Windows command line, run in the program's folder and naming `destination` (Windows lets a folder
     * go only once no process runs in it); each path quoted as the C runtime reads it back.
     */
    static QString windowsExtractCommandLine(const QString &archive, const QString &destination);
    static QString windowsListCommandLine(const QString &archive);
    /** Quotes one argument for a Windows command line. */
    static QString windowsQuote(const QString &argument);

signals:
    void finished();
    void error();

private:
    bool run(QProcess &process, const QStringList &arguments, const QString &nativeCommandLine);

    QSharedPointer<QProcess> m_process;
    QString m_lastError;
    Failure m_lastFailure = Failure::None;
    // Watched while 7-Zip unpacks into it: it is stopped before the disk is full.
    QString m_watchedFolder;
};

} // namespace KOV::Extractors
