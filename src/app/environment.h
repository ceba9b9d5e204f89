#pragma once

#include <QString>
#include <QStringList>

// Where the program keeps its files, where X-Plane is, and how the interface is localised.
namespace KOV {

#ifdef Q_OS_WIN
inline const QString xplaneExecutableName = QStringLiteral("X-Plane.exe");
#else
inline const QString xplaneExecutableName = QStringLiteral("X-Plane-x86_64");
#endif

/** `path` in the platform's spelling, ending with a separator. */
QString withSeparator(const QString &path);
QString applicationDir();
bool ensureDir(const QString &path, bool recursive);
/** Empty when the file system that holds `folder` (or its nearest existing parent) has room for
    `bytes`, else notEnoughSpaceText() with what is needed. */
QString lackOfRoom(const QString &folder, qint64 bytes);
/** Whether the file system that holds `folder` has (nearly) no room left. */
bool isDiskFull(const QString &folder);
/** "Not enough disk space in <folder>: <needed> needed, <free> free."; without the need when it is negative.
 */
QString notEnoughSpaceText(const QString &folder, qint64 needed = -1);
/** Whether the file system holding `folder` can take no more files, whatever its free bytes. */
bool hasNoFreeInodes(const QString &folder);
/** notEnoughSpaceText() when the file system of `folder` is full, else "Cannot write to <folder>". */
QString writeFailureReason(const QString &folder);
/**
 * Why `folder` cannot serve as a working folder (a file, or a folder that cannot be made or written: a
 * device, a path below /proc), or empty; it is made when missing.
 */
QString workingFolderRefusal(const QString &folder);
void setWorkingDirectory();
/** The program's data folder, readable by the user alone; made when missing. */
QString dataDir();
/** Makes `file` readable and writable by the user alone: the data folder's files may hold what is private. */
bool makePrivate(const QString &file);
/** Replaces `path` with `content` at once (a crash leaves the old file or the new one), readable by the user
 * alone. */
bool saveWholeFile(const QString &path, const QByteArray &content);
QString defaultCacheDir();
QString defaultPreserveDir();
QString defaultBackupDir();

/** True when a relative path can only name something below its base: not absolute, no drive, no "..". */
bool staysInside(const QString &relativePath);
/** A path as this file system tells names apart: on Windows "Resources" and "resources" are one folder. */
QString caseKey(const QString &path);

// The X-Plane probes live in xplanedetection.cpp, with nearly all of the Windows code.

/** True when an entry named like the X-Plane executable exists directly inside `folder`. */
bool containsXPlaneExecutable(const QString &folder);

/** Runs detection probe 1 to 4 of this platform; the X-Plane root with a separator, or empty. */
QString detectionProbe(int number);

QString locateXPlane();
QString findXPlaneOnDesktop();
QString findXPlaneOnDesktop(const QString &desktopFolder);
QString findXPlaneInFirewallRules();

/** The application path of the last firewall rule that names the Windows X-Plane executable. */
QString lastXPlaneRuleApplication(const QStringList &applicationNames);
/** The folder (with separator) that holds `executable` when that file exists, else empty. */
QString folderOfExistingExecutable(const QString &executable);

void setupLanguage(const QString &language);

/** Has the allocator merge a freed block with its free neighbours at once. A catalogue's list is made and
    dropped as hundreds of thousands of small blocks: kept aside unmerged, those of a replaced list were all
    merged at the next read's first large request, which made reading a catalogue again a fifth slower. */
void setUpAllocator();
/** The machine's physical memory in bytes; 0 when it cannot be told. */
qint64 physicalMemory();

} // namespace KOV
