#pragma once

#include <QCoreApplication>
#include <QSet>
#include <QStringList>
#include <QVector>

namespace KOV {
class Settings;
}

namespace KOV::Managers {

/**
 * Moves what the program saved in its preserve and backup folders when the settings give them new folders:
 * only its own files, never anything else that lies there. The move is written down first, then the settings
 * (synced), then the files go one by one; the next start finishes a move that a crash cut short, toward the
 * folder the settings name, so that every saved file is in one of the two folders and the settings point at
 * the one that holds them.
 */
class SavedFilesMove final
{
    Q_DECLARE_TR_FUNCTIONS(KOV::Controllers::SavedFilesMove)
public:
    /**
     * The files below `folder` (relative to it) that the program saved there: those whose path a package
     * recorded as its own (`recorded`; X-Plane's originals are saved under the paths the archives replaced),
     * those below `entries` (the packages' preserve and backup entries), and the user's changed files the
     * program copied into "changed".
     */
    static QStringList savedFiles(const QString &folder, const QSet<QString> &recorded,
                                  const QStringList &entries);

    /**
     * Commits the edited settings and, where the preserve or backup folder changed, moves the files the
     * program saved in the old one (`preserveFiles`, `backupFiles`). Empty when done; else why nothing
     * changed, and the settings are as they were.
     */
    static QString apply(KOV::Settings &settings, const QStringList &preserveFiles,
                         const QStringList &backupFiles, const QString &journal);
    /** At start: finishes a move that `journal` records, toward the folders the settings name. */
    static void resume(const KOV::Settings &settings, const QString &journal);

    /** "The saved files in %1 could not be moved to %2. The folder was not changed." */
    static QString notMovedText(const QString &from, const QString &to);
};

} // namespace KOV::Managers
