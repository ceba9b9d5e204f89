/*
 * Keeps a newline-separated file of absolute paths. remember() reads it, adds the paths not yet on
 * it and writes it back whole. retry() reads it, deletes each named entry whose name carries one
 * of the two prefixes, and writes back only the entries that are still there. Entries without
 * either prefix drop off the list.
 */
#include "controllers/install/leftoverfiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/environment.h"
#include "app/logging.h"
#include "managers/files/installpaths.h"

namespace KOV::Controllers {

namespace {

// A list that cannot be opened, because it was never written or was removed once empty, reads as
// empty; blank lines, such as the one after the last newline, are skipped.
QStringList read(const QString &list)
{
    QFile file(list);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList paths;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            paths << QFile::decodeName(line);
    }
    return paths;
}

bool write(const QString &list, const QStringList &paths)
{
    // An empty list is not kept as an empty file: the file goes, and success means it is absent
    // afterwards.
    if (paths.isEmpty())
        return !QFileInfo::exists(list) || QFile::remove(list);
    QByteArray content;
    for (const QString &path : paths)
        content += QFile::encodeName(path) + '\n';
    return saveWholeFile(list, content);
}

} // namespace

void LeftoverFiles::remember(const QString &list, const QStringList &paths)
{
    QStringList all = read(list);
    // Paths are matched as exact strings, so a path remembered twice appears once.
    for (const QString &path : paths) {
        if (!all.contains(path))
            all << path;
    }
    if (!write(list, all))
        qCWarning(lcInstall) << "Cannot write the list of replaced files to delete later : " << list;
}

void LeftoverFiles::retry(const QString &list)
{
    QStringList left;
    for (const QString &path : read(list)) {
        // Only what a change moved aside or unpacked, never anything else a damaged list might name.
        const QFileInfo info(path);
        if (!info.fileName().startsWith(QLatin1String(".KOV_replaced_"))
            && !info.fileName().startsWith(QLatin1String(".KOV_staging_")))
            continue;
        // Its folder moved away or on a disk not mounted now: tried again when it is back.
        if (!info.dir().exists())
            left << path;
        else if (Managers::removePath(path))
            qCInfo(lcInstall) << "Deleted replaced files left by an earlier change : " << path;
        else
            left << path;
    }
    // An empty remainder removes the file, so a finished retry leaves no list behind.
    write(list, left);
}

} // namespace KOV::Controllers
