#include "app/environment.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QTranslator>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/statvfs.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace KOV {

QString withSeparator(const QString &path)
{
    return QDir::toNativeSeparators(path) + QDir::separator();
}

QString applicationDir()
{
    return withSeparator(QCoreApplication::applicationDirPath());
}

bool ensureDir(const QString &path, bool recursive)
{
    QDir dir(path);
    if (dir.exists())
        return true;
    return recursive ? dir.mkpath(QStringLiteral(".")) : QDir().mkdir(path);
}

namespace {

QString existingFolder(QString folder)
{
    while (!QFileInfo(folder).isDir()) {
        const QString up = QFileInfo(folder).absolutePath();
        if (up == folder)
            break;
        folder = up;
    }
    return folder;
}

} // namespace

QString lackOfRoom(const QString &folder, qint64 bytes)
{
    const QStorageInfo storage(existingFolder(folder));
    // Unknown is no reason to refuse: the checked writes still catch a full disk.
    if (!storage.isValid() || storage.bytesAvailable() < 0)
        return QString();
    // A little room for the file system's own bookkeeping of many small files.
    const qint64 needed = bytes + bytes / 50;
    return storage.bytesAvailable() >= needed ? QString() : notEnoughSpaceText(folder, needed);
}

bool isDiskFull(const QString &folder)
{
    const QStorageInfo storage(existingFolder(folder));
    return storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < 64 * 1024;
}

bool hasNoFreeInodes(const QString &folder)
{
#ifdef Q_OS_LINUX
    struct statvfs info;
    // A file system without a fixed number of inodes reports none at all.
    return ::statvfs(QFile::encodeName(existingFolder(folder)).constData(), &info) == 0 && info.f_files > 0
           && info.f_favail == 0;
#else
    Q_UNUSED(folder)
    return false;
#endif
}

QString notEnoughSpaceText(const QString &folder, qint64 needed)
{
    const QStorageInfo storage(existingFolder(folder));
    const QLocale locale;
    const QString path = QDir::toNativeSeparators(QDir::cleanPath(folder));
    const QString free = locale.formattedDataSize(qMax<qint64>(0, storage.bytesAvailable()));
    if (needed < 0)
        return QCoreApplication::translate("KOV::Controllers::PackageInstaller",
                                           "Not enough disk space in %1: only %2 free.")
            .arg(path, free);
    return QCoreApplication::translate("KOV::Controllers::PackageInstaller",
                                       "Not enough disk space in %1: %2 needed, %3 free.")
        .arg(path, locale.formattedDataSize(needed), free);
}

QString writeFailureReason(const QString &folder)
{
    if (isDiskFull(folder))
        return notEnoughSpaceText(folder);
    return QCoreApplication::translate("KOV::Controllers::PackageInstaller", "Cannot write to %1")
        .arg(QDir::toNativeSeparators(folder));
}

QString workingFolderRefusal(const QString &folder)
{
    const QString shown = QDir::toNativeSeparators(QDir::cleanPath(folder));
    // Without the separator at its end: "a file/" names no file.
    const QFileInfo info(QDir::cleanPath(folder));
    if (info.exists() && !info.isDir())
        return QCoreApplication::translate("KOV", "%1 is a file, not a folder.").arg(shown);
    if (!ensureDir(folder, true))
        return QCoreApplication::translate("KOV", "The folder %1 cannot be made.").arg(shown);
    // Made or there, it must take a file: a read-only disk or a system folder does not.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".kov-probe-XXXXXX")));
    if (!probe.open() || probe.write("x", 1) != 1 || !probe.flush())
        return writeFailureReason(folder);
    return QString();
}

void setWorkingDirectory()
{
    QDir::setCurrent(applicationDir());
    // QGuiApplication's own property, set by name so that this library needs no GUI module.
    QCoreApplication::instance()->setProperty("quitOnLastWindowClosed", true);
}

QString dataDir()
{
    const QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (location.isEmpty())
        return QString();
    ensureDir(location, true);
#ifndef Q_OS_WIN
    // Made so by earlier versions too: what is in it (log, records, settings) is no other user's business.
    // Windows keeps a user's roaming folder to that user.
    constexpr QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                          | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if (QFileInfo(location).permissions() & others)
        QFile::setPermissions(location, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#endif
    return withSeparator(location);
}

bool makePrivate(const QString &file)
{
    return QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}

bool saveWholeFile(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
           && file.write(content) == content.size() && file.commit();
}

QString defaultCacheDir()
{
    return dataDir() + QStringLiteral("cache") + QDir::separator();
}

QString defaultPreserveDir()
{
    return dataDir() + QStringLiteral("preserve") + QDir::separator();
}

QString defaultBackupDir()
{
    return dataDir() + QStringLiteral("backup") + QDir::separator();
}

bool staysInside(const QString &relativePath)
{
    QString path = relativePath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (path.startsWith(QLatin1Char('/')) || path.contains(drive))
        return false;
    return !path.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

QString caseKey(const QString &path)
{
#ifdef Q_OS_WIN
    return path.toCaseFolded();
#else
    return path;
#endif
}

void setupLanguage(const QString &language)
{
    if (language == QLatin1String("en"))
        return;
    // Numbers and sizes read as the chosen language writes them ("1,5 MiB").
    QLocale::setDefault(QLocale(language));
    // One translator for the whole process; it is never destroyed.
    static QTranslator *translator = new QTranslator();
    // Beside the program in a build, in share/kovvazuv/ when it is installed.
    const QStringList folders { QStringLiteral("translations"),
                                applicationDir() + QStringLiteral("../share/kovvazuv/translations") };
    for (const QString &folder : folders) {
        if (translator->load(QStringLiteral("qt_") + language, folder)) {
            QCoreApplication::installTranslator(translator);
            break;
        }
    }
    // Qt's own texts (Yes, No, Cancel, the folder dialog) from Qt's translations, else from a copy beside
    // ours.
    static QTranslator *qtTranslator = new QTranslator();
    for (const QString &folder :
         QStringList { QLibraryInfo::location(QLibraryInfo::TranslationsPath) } + folders) {
        if (qtTranslator->load(QStringLiteral("qtbase_") + language, folder)) {
            QCoreApplication::installTranslator(qtTranslator);
            break;
        }
    }
}

void setUpAllocator()
{
#ifdef __GLIBC__
    // No fast bins: their blocks wait unmerged for a large request, which then merges them all at once.
    mallopt(M_MXFAST, 0);
#endif
}

qint64 physicalMemory()
{
#ifdef Q_OS_WIN
    MEMORYSTATUSEX status;
    status.dwLength = sizeof(status);
    return GlobalMemoryStatusEx(&status) ? qint64(status.ullTotalPhys) : 0;
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
#endif
}

} // namespace KOV
