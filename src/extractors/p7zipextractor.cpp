#include "extractors/p7zipextractor.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStorageInfo>

#ifdef Q_OS_LINUX
#include <algorithm>
#include <csignal>
#include <sys/prctl.h>
#endif
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "app/environment.h"
#include "app/logging.h"
#include "extractors/archivenames.h"

namespace KOV::Extractors {

namespace {

// No question may ever wait for an answer: overwrite what is there, and an empty password
// makes an encrypted archive fail at once.
const QStringList quietSwitches { QStringLiteral("-aoa"), QStringLiteral("-p") };

// 7-Zip ends with us: one left running after a crash would go on writing into the folder that the next
// start cleans up. On Linux the kernel kills it when we die; on Windows a job object that closes with the
// program does.
class ChildProcess final : public QProcess
{
public:
    ChildProcess()
    {
#ifdef Q_OS_WIN
        connect(this, &QProcess::started, this, [this] { joinKillOnCloseJob(processId()); });
#endif
    }

protected:
    void setupChildProcess() override
    {
#ifdef Q_OS_LINUX
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    }

private:
#ifdef Q_OS_WIN
    static void joinKillOnCloseJob(qint64 pid)
    {
        // One job for the program's lifetime: its handle is never closed, so the system closes it when the
        // program ends, however it ends, and kills what is in it.
        static const HANDLE job = [] {
            const HANDLE created = CreateJobObjectW(nullptr, nullptr);
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            if (created)
                SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
            return created;
        }();
        const HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(pid));
        if (!job || !child || !AssignProcessToJobObject(job, child))
            qCWarning(lcExtractor) << "Extractor Error : 7-Zip does not end with the program : "
                                   << GetLastError();
        if (child)
            CloseHandle(child);
    }
#endif
};

// Whether the link at `path` names its target from the root; an unreadable link counts as one.
bool isAbsoluteLink(const QString &path)
{
#ifdef Q_OS_UNIX
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t length
        = ::readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
    return length <= 0 || target.at(0) == '/';
#else
    // Windows keeps a link's target as given only in its reparse data; 7-Zip makes no links there unasked.
    Q_UNUSED(path)
    return false;
#endif
}

} // namespace

P7ZipExtractor::P7ZipExtractor(QObject *parent)
    : QObject(parent)
    , m_process(new ChildProcess)
{
    const QString program = programPath();
    if (QFileInfo::exists(program)) {
        m_process->setProgram(program);
        m_process->setWorkingDirectory(applicationDir());
    }
    connect(m_process.data(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int exitCode, QProcess::ExitStatus) {
                if (exitCode == 0)
                    emit finished();
                else
                    emit error();
            });
}

P7ZipExtractor::~P7ZipExtractor() = default;

QString P7ZipExtractor::programPath()
{
#ifdef Q_OS_WIN
    return applicationDir() + QStringLiteral("7z.exe");
#else
    return QStringLiteral("/usr/bin/7z");
#endif
}

QStringList P7ZipExtractor::extractArguments(const QString &archive)
{
    return QStringList { QStringLiteral("x"), QStringLiteral("-spd"), QFileInfo(archive).absoluteFilePath(),
                         QStringLiteral("-o.") }
           + quietSwitches;
}

QString P7ZipExtractor::windowsQuote(const QString &argument)
{
    // Backslashes are literal unless they precede a quote; there each one must be doubled.
    QString quoted = QStringLiteral("\"");
    int backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted += QString(backslashes * 2 + 1, QLatin1Char('\\'));
        } else {
            quoted += QString(backslashes, QLatin1Char('\\'));
        }
        backslashes = 0;
        quoted += c;
    }
    quoted += QString(backslashes * 2, QLatin1Char('\\'));
    return quoted + QLatin1Char('"');
}

QString P7ZipExtractor::windowsExtractCommandLine(const QString &archive, const QString &destination)
{
    const QString absolute = QDir::toNativeSeparators(QFileInfo(archive).absoluteFilePath());
    const QString folder
        = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(destination).absoluteFilePath()));
    return QStringLiteral("x -spd ") + windowsQuote(absolute) + QStringLiteral(" -o") + windowsQuote(folder)
           + QLatin1Char(' ') + quietSwitches.join(QLatin1Char(' '));
}

QString P7ZipExtractor::windowsListCommandLine(const QString &archive)
{
    const QString absolute = QDir::toNativeSeparators(QFileInfo(archive).absoluteFilePath());
    return QStringLiteral("l -slt -p -spd ") + windowsQuote(absolute);
}

bool P7ZipExtractor::run(QProcess &process, const QStringList &arguments, const QString &nativeCommandLine)
{
#ifdef Q_OS_WIN
    Q_UNUSED(arguments)
    process.setArguments({});
    process.setNativeArguments(nativeCommandLine);
#else
    Q_UNUSED(nativeCommandLine)
    process.setArguments(arguments);
#endif
    m_lastError.clear();
    m_lastFailure = Failure::None;
    // Closed, not an open pipe: a question on standard input reads end-of-file and fails.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1)) {
        m_lastFailure = Failure::NotStarted;
        m_lastError = process.errorString();
        qCWarning(lcExtractor) << "Extractor Error : " << m_lastError;
        return false;
    }
    // No time-out: a large archive takes as long as it takes. Where it writes is watched meanwhile.
    bool outOfRoom = false;
    while (!process.waitForFinished(m_watchedFolder.isEmpty() ? -1 : 200)) {
        const QStorageInfo storage(m_watchedFolder);
        if (storage.isValid() && storage.bytesAvailable() >= 0
            && storage.bytesAvailable() < freeSpaceFloor(storage.bytesTotal())) {
            outOfRoom = true;
            process.kill();
            process.waitForFinished(-1);
            break;
        }
    }
    if (outOfRoom) {
        m_lastFailure = Failure::OutOfRoom;
        m_lastError = QStringLiteral("Stopped: the disk of %1 is nearly full").arg(m_watchedFolder);
        qCWarning(lcExtractor) << "Extractor Error : " << m_lastError;
        return false;
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    // Killed or crashed is not the archive's fault; what it printed says nothing then.
    m_lastFailure = process.exitStatus() == QProcess::CrashExit ? Failure::Stopped : Failure::Refused;
    m_lastError = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    qCWarning(lcExtractor) << "Extractor Error : " << m_lastError;
    qCWarning(lcExtractor) << "Extractor Error : "
                           << (process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1);
    return false;
}

bool ArchiveListing::sizesTrusted() const
{
    static const QStringList streams { QStringLiteral("gzip"),   QStringLiteral("bzip2"),
                                       QStringLiteral("xz"),     QStringLiteral("lzma"),
                                       QStringLiteral("lzma86"), QStringLiteral("zstd"),
                                       QStringLiteral("Z"),      QStringLiteral("lz4"),
                                       QStringLiteral("lzip") };
    if (streams.contains(type, Qt::CaseInsensitive))
        return false;
    return std::all_of(entries.cbegin(), entries.cend(),
                       [](const ArchiveEntry &entry) { return entry.folder || entry.link || entry.sized; });
}

qint64 P7ZipExtractor::testedSize(const QString &archive)
{
    if (!isAvailable())
        return -1;
    const QString absolute = QFileInfo(archive).absoluteFilePath();
    ChildProcess test;
    test.setProgram(m_process->program());
    test.setWorkingDirectory(m_process->workingDirectory());
    if (!run(test, { QStringLiteral("t"), QStringLiteral("-p"), QStringLiteral("-spd"), absolute },
             QStringLiteral("t -p -spd ") + windowsQuote(QDir::toNativeSeparators(absolute))))
        return -1;
    for (const QByteArray &raw : test.readAllStandardOutput().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("Size:")) {
            bool number = false;
            const qint64 size = line.mid(5).trimmed().toLongLong(&number);
            return number ? size : -1;
        }
    }
    return -1;
}

qint64 P7ZipExtractor::freeSpaceFloor(qint64 totalBytes)
{
    return qMin<qint64>(16 * 1024 * 1024, totalBytes / 100);
}

bool P7ZipExtractor::isAvailable() const
{
    return !m_process->program().isEmpty();
}

ArchiveListing P7ZipExtractor::parseListing(const QByteArray &output)
{
    ArchiveListing listing;
    listing.readable = true;
    // Entries follow the "----------" line; the lines above describe the archive itself.
    bool inEntries = false;
    ArchiveEntry entry;
    const auto refuse = [&listing](const QString &path, const QString &why) {
        qCWarning(lcExtractor) << "Extractor Error : " << path << why;
        listing.unsafe = true;
        listing.unsafeEntries << QStringLiteral("%1: %2").arg(path, why);
    };
    const auto flush = [&listing, &entry, &refuse] {
        if (entry.path.isEmpty())
            return;
        if (!staysInside(entry.path))
            refuse(entry.path, tr("it leaves the folder it is unpacked into"));
        else if (const QString why = ArchiveNames::refusal(entry.path); !why.isEmpty())
            refuse(entry.path, why);
        // A link may point only at what the package itself installs, from where it lies.
        if (entry.link && !entry.linkTarget.isEmpty()) {
            const QString from = QFileInfo(QDir::fromNativeSeparators(entry.path)).path();
            const QString target = QDir::fromNativeSeparators(entry.linkTarget);
            const bool absolute
                = target.startsWith(QLatin1Char('/')) || target.indexOf(QLatin1Char(':')) == 1;
            if (absolute || !staysInside(QDir::cleanPath(from + QLatin1Char('/') + target)))
                refuse(entry.path, tr("a link to %1, outside the package's folder").arg(entry.linkTarget));
        }
        if (!entry.folder)
            listing.unpackedSize += entry.size;
        listing.entries.append(entry);
        entry = ArchiveEntry();
    };
    for (const QByteArray &raw : output.split('\n')) {
        QString text = QString::fromUtf8(raw);
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        const QString line = text.trimmed();
        if (line.startsWith(QLatin1String("----------"))) {
            inEntries = true;
            continue;
        }
        if (!inEntries) {
            if (line.startsWith(QLatin1String("Type = ")))
                listing.type = line.mid(7);
            continue;
        }
        if (line.startsWith(QLatin1String("Path = "))) {
            flush();
            // Untrimmed: a blank at a name's end is the name's.
            entry.path = text.mid(text.indexOf(QLatin1String("Path = ")) + 7);
        } else if (line.startsWith(QLatin1String("Size = "))) {
            entry.size = line.mid(7).toLongLong(&entry.sized);
        } else if (line.startsWith(QLatin1String("CRC = "))) {
            entry.crc = line.mid(6).toUInt(&entry.hasCrc, 16);
        } else if (line.startsWith(QLatin1String("Symbolic Link = "))) {
            entry.linkTarget = line.mid(16);
            entry.link = entry.link || !entry.linkTarget.isEmpty();
        } else if (line.startsWith(QLatin1String("Mode = l"))) {
            entry.link = true;
        } else if (line == QLatin1String("Folder = +")
                   || (line.startsWith(QLatin1String("Attributes = "))
                       && line.mid(13).startsWith(QLatin1Char('D')))) {
            entry.folder = true;
        } else if (line.startsWith(QLatin1String("Attributes = ")) && line.contains(QLatin1String(" l"))) {
            // The Unix mode after the Windows attributes: "A lrwxrwxrwx".
            entry.link = line.section(QLatin1Char(' '), -1).startsWith(QLatin1Char('l'));
        }
    }
    flush();
    QStringList paths;
    for (const ArchiveEntry &each : qAsConst(listing.entries))
        paths << each.path;
    const QString same = ArchiveNames::sameFile(paths);
    if (!same.isEmpty()) {
        qCWarning(lcExtractor) << "Extractor Error : "
                               << "two entries are one file here:" << same;
        listing.unsafe = true;
        listing.unsafeEntries << tr("%1 are one file on Windows, which ignores letter case").arg(same);
    }
    // An entry below a link of the same archive would be written wherever the link points.
    QSet<QString> links;
    for (const ArchiveEntry &candidate : qAsConst(listing.entries)) {
        if (candidate.link)
            links.insert(QDir::cleanPath(QDir::fromNativeSeparators(candidate.path)));
    }
    for (const ArchiveEntry &candidate : qAsConst(listing.entries)) {
        QString folder = QDir::cleanPath(QDir::fromNativeSeparators(candidate.path));
        for (int slash = folder.lastIndexOf(QLatin1Char('/')); slash > 0 && !links.isEmpty();
             slash = folder.lastIndexOf(QLatin1Char('/'))) {
            folder.truncate(slash);
            if (links.contains(folder)) {
                qCWarning(lcExtractor) << "Extractor Error : "
                                       << "entry below a link of the archive:" << candidate.path;
                listing.unsafe = true;
                listing.unsafeEntries << QStringLiteral("%1: %2").arg(
                    candidate.path, tr("it lies below the link %1").arg(folder));
                break;
            }
        }
    }
    return listing;
}

QStringList P7ZipExtractor::linksLeaving(const ArchiveListing &listing, const QString &folder)
{
    QStringList leaving;
    const QString base = QFileInfo(folder).canonicalFilePath();
    for (const ArchiveEntry &entry : listing.entries) {
        if (!entry.link)
            continue;
        const QFileInfo link(folder + QLatin1Char('/') + entry.path);
        const QString target = QDir::cleanPath(link.symLinkTarget());
        // Pointing into this folder is not enough: an absolute link would point into it after it is gone.
        if (link.isSymLink() && (target == base || target.startsWith(base + QLatin1Char('/')))
            && !isAbsoluteLink(link.filePath()))
            continue;
        leaving << entry.path;
    }
    return leaving;
}

QString P7ZipExtractor::dangerousLink(const QString &error)
{
    const int dangerous = error.indexOf(QLatin1String("Dangerous link path was ignored : "));
    return dangerous < 0 ? QString() : error.mid(dangerous).section(QStringLiteral(" : "), 1, 1).trimmed();
}

ArchiveListing P7ZipExtractor::list(const QString &archive)
{
    if (!isAvailable())
        return {};
    const QStringList arguments { QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-p"),
                                  QStringLiteral("-spd"), QFileInfo(archive).absoluteFilePath() };
    ChildProcess listing;
    listing.setProgram(m_process->program());
    listing.setWorkingDirectory(m_process->workingDirectory());
    if (!run(listing, arguments, windowsListCommandLine(archive)))
        return {};
    return parseListing(listing.readAllStandardOutput());
}

bool P7ZipExtractor::unpack(const QString &archive, const QString &destination)
{
    if (!isAvailable())
        return false;
    const QStringList arguments = extractArguments(archive);
#ifdef Q_OS_WIN
    // A folder can be removed or renamed only once no process runs in it or below it, and a finished 7-Zip
    // leaves its folder a moment late: it runs in the program's folder and is told where to unpack, a path
    // that cannot hold a "*" or "?" on Windows.
    const QString commandLine = windowsExtractCommandLine(archive, destination);
    const QString workingFolder = applicationDir();
    qDebug() << "Extract paramenter : " << commandLine;
#else
    const QString commandLine;
    const QString workingFolder = destination;
    qDebug() << "Extract paramenter : " << arguments << " in " << destination;
#endif
    // Unpacked where it runs: see extractArguments().
    if (!QDir().mkpath(destination)) {
        m_lastError = QStringLiteral("Cannot make the folder %1").arg(destination);
        qCWarning(lcExtractor) << "Extractor Error : " << m_lastError;
        return false;
    }
    m_process->setWorkingDirectory(workingFolder);
    m_watchedFolder = destination;
    const bool unpacked = run(*m_process, arguments, commandLine);
    m_watchedFolder.clear();
    return unpacked;
}

bool P7ZipExtractor::extract(const QString &archive, const QString &destination)
{
    // Some 7-Zip builds unpack "../" and absolute entries where they say; such an archive is refused.
    const ArchiveListing listing = list(archive);
    if (!listing.readable || listing.unsafe)
        return false;
    return unpack(archive, destination);
}

} // namespace KOV::Extractors
