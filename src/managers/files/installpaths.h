#pragma once

#include <QString>

// Where an instruction entry lives in the X-Plane folder and in the preserve and backup folders.
namespace KOV::Managers {

/** An entry below `base`; empty (and logged) when it would leave it or name the base itself. */
QString entryLocation(const QString &base, const QString &entry);
/** The folder that holds `path`. */
QString parentFolder(const QString &path);
/** The form of an entry that two packages naming the same file share. */
QString entryKey(const QString &entry);
/** Where an archive entry lands, relative to the X-Plane folder: an empty extract folder adds no slash. */
QString archiveKey(const QString &extract, const QString &path);
/** Copies a file, link or folder tree to `destination` (which must not exist); nothing is left on failure. */
bool copyPath(const QString &source, const QString &destination);
/** Deletes a file, link (never what it points at) or folder tree; true when nothing is left. */
bool removePath(const QString &path);
/**
 * Makes a file, or every file and folder of a tree, reach the disk, and with it the folder that names it
 * (fsync); true when all of it did. A folder's own flush is a no-op where the system offers none (Windows).
 */
bool syncToDisk(const QString &path);
/**
 * Makes a whole tree reach the disk, as syncToDisk() does, at the cost of one call where the system has one
 * for the file system that holds it (Linux's syncfs).
 */
bool syncTree(const QString &path);
/** Makes a folder's list of names reach the disk: a rename into it is durable once this returns. */
bool syncFolder(const QString &folder);
/** The bytes of a file or of every file below a folder. */
qint64 pathSize(const QString &path);

} // namespace KOV::Managers
