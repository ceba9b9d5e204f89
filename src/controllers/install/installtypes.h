#pragma once

#include <QHash>
#include <QMap>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "managers/records/manifestentry.h"
#include "models/package.h"

// The records that the installer, the queue, the journal and the package database pass between them.
namespace KOV::Controllers {

/** What the file operations need, taken on the GUI thread: they never read the settings or the database. */
struct FileContext
{
    QString root;
    QString preserveFolder;
    QString backupFolder;
    QSharedPointer<Models::PackageVersion> installed; // as the database names it when the context is taken
    // Backup entries that other packages saved too, or may rely on soon: their copies stay.
    QSet<QString> sharedBackups;
    /** Files other installed packages put in place: caseKey(path) -> package id. */
    QHash<QString, int> ownedFiles;
    /**
     * The files this package's installation put in place, as recorded (relative to the root); empty for a
     * package recorded before manifests existed.
     */
    QVector<Managers::ManifestEntry> manifest;
    /** The user agreed to overwrite files of other packages. */
    bool overwriteOwned = false;
    int packageId = 0;

    /** The paths of `manifest`. */
    QStringList ownFiles() const
    {
        QStringList files;
        files.reserve(manifest.size());
        for (const Managers::ManifestEntry &file : manifest)
            files << file.path;
        return files;
    }
};

/** What a comparison of the X-Plane folder with a package's manifest found. */
struct VerifyResult
{
    QStringList missing;
    QStringList changed;
    /** Preserved files are the user's to change: listed apart, never a fault. */
    QStringList changedPreserved;
    bool isIntact() const { return missing.isEmpty() && changed.isEmpty(); }
};

/** How an installation, uninstallation or check of the X-Plane folder ended. */
struct InstallOutcome
{
    bool done = false;
    /** Why it failed, for the user and log.txt. */
    QString reason;
    /** Entries an uninstallation could not remove. */
    QStringList leftovers;
    /** Every file an installation put in place. */
    QVector<Managers::ManifestEntry> manifest;
    /** Files of the archive that other packages own, by owner: nothing was changed. */
    QMap<int, QStringList> conflicts;
    /** The journal recorded the new state and the manifest with the final step. */
    bool recorded = false;
    /** Files below the remove entries that were not the package's own: left in place. */
    QStringList kept;
    /** Where the package's files that the user had changed were copied before they went; empty for none. */
    QString keptCopies;
    /** Replaced files the finished change could not delete (absolute), tried again at a later start. */
    QStringList undeleted;
    /** The archive itself failed (damaged, unsafe): it is fetched anew; after a local fault it is kept. */
    bool archiveDamaged = false;
    /** What a check of the installed files found. */
    VerifyResult verified;
};

/** The part of a change that runs on the pool: the folder as its context tells it, and its journal steps. */
using ChangeTask = std::function<InstallOutcome()>;

} // namespace KOV::Controllers
