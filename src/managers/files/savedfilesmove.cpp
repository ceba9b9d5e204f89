#include "managers/files/savedfilesmove.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include "app/environment.h"
#include "app/logging.h"
#include "app/settings.h"
#include "managers/files/installpaths.h"

namespace KOV::Managers {

namespace {

const QString changedFolder = QStringLiteral("changed");

struct Move
{
    QString key; // the settings entry: "Preserve" or "Backup"
    QString from;
    QString to;
    QStringList files;
};

bool writeJournal(const QString &path, const QVector<Move> &moves)
{
    QJsonArray list;
    for (const Move &move : moves)
        list.append(QJsonObject { { QStringLiteral("key"), move.key },
                                  { QStringLiteral("from"), move.from },
                                  { QStringLiteral("to"), move.to },
                                  { QStringLiteral("files"), QJsonArray::fromStringList(move.files) } });
    // The file reaches the disk before it replaces the old one; the folder follows.
    return saveWholeFile(path, QJsonDocument(list).toJson(QJsonDocument::Compact))
           && syncFolder(parentFolder(path));
}

QVector<Move> readJournal(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QVector<Move> moves;
    for (const QJsonValue &value : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject object = value.toObject();
        QStringList files;
        for (const QJsonValue &file : object.value(QStringLiteral("files")).toArray())
            files << file.toString();
        moves.append({ object.value(QStringLiteral("key")).toString(),
                       object.value(QStringLiteral("from")).toString(),
                       object.value(QStringLiteral("to")).toString(), files });
    }
    return moves;
}

bool isThere(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Moves one saved file, making its folders. Across file systems it is copied under a name of its own first
// and renamed into place once it is on the disk, so that a file under its real name is always whole; then the
// original goes.
bool moveFile(const QString &from, const QString &to, const QString &file)
{
    const QString source = from + QLatin1Char('/') + file;
    const QString target = to + QLatin1Char('/') + file;
    const QString part = target + QStringLiteral(".kov-part");
    // A copy that a crash cut short is of no use.
    removePath(part);
    if (!isThere(source))
        return true;
    if (isThere(target))
        return removePath(source);
    if (!QDir().mkpath(parentFolder(target)))
        return false;
    bool moved = QDir().rename(source, target);
    if (!moved) {
        moved = copyPath(source, part) && syncToDisk(part) && QDir().rename(part, target)
                && syncFolder(parentFolder(target)) && removePath(source);
        removePath(part);
    }
    if (!moved)
        qCWarning(lcInstall) << "Cannot move a saved file : " << source << " to " << target;
    return moved;
}

// The folders below `folder` that the move emptied, the deepest first; rmdir leaves those that hold anything.
void removeEmptiedFolders(const QString &folder, const QStringList &files)
{
    QStringList folders;
    // Relative names, cut at their slashes: made absolute, "/a" would be "C:/a" on Windows.
    for (const QString &file : files) {
        for (QString parent = file.section(QLatin1Char('/'), 0, -2); !parent.isEmpty();
             parent = parent.section(QLatin1Char('/'), 0, -2)) {
            if (!folders.contains(parent))
                folders << parent;
        }
    }
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    for (const QString &parent : qAsConst(folders))
        QDir().rmdir(folder + QLatin1Char('/') + parent);
}

// Moves `files` from `from` to `to`; false (with those moved put back) when one cannot go.
bool moveAll(const QString &from, const QString &to, const QStringList &files)
{
    QStringList moved;
    for (const QString &file : files) {
        if (!moveFile(from, to, file)) {
            for (const QString &back : qAsConst(moved))
                moveFile(to, from, back);
            return false;
        }
        moved << file;
    }
    syncFolder(to);
    removeEmptiedFolders(from, moved);
    return true;
}

bool saveSettings(KOV::Settings &settings)
{
    return settings.writeNow() && syncFolder(parentFolder(settings.fileName()));
}

} // namespace

QStringList SavedFilesMove::savedFiles(const QString &folder, const QSet<QString> &recorded,
                                       const QStringList &entries)
{
    // Only the places the program may have written are looked at: the folder may be a home folder with a
    // million files of the user's.
    QStringList files;
    QSet<QString> seen;
    const auto add = [&files, &seen](const QString &file) {
        if (!seen.contains(file)) {
            seen.insert(file);
            files << file;
        }
    };
    QStringList keys { changedFolder };
    for (const QString &entry : entries) {
        if (staysInside(entry))
            keys << entryKey(entry);
    }
    const QDir base(folder);
    for (const QString &key : qAsConst(keys)) {
        const QFileInfo info(base.filePath(key));
        if (info.isSymLink() || info.isFile()) {
            add(key);
        } else if (info.isDir()) {
            QDirIterator it(info.filePath(), QDir::Files | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                add(base.relativeFilePath(it.next()));
        }
    }
    for (const QString &file : recorded) {
        const QFileInfo info(base.filePath(file));
        if (info.isSymLink() || info.isFile())
            add(file);
    }
    return files;
}

QString SavedFilesMove::apply(KOV::Settings &settings, const QStringList &preserveFiles,
                              const QStringList &backupFiles, const QString &journal)
{
    const Settings::Configuration current = settings.current();
    const Settings::Configuration &edited = settings.edited();
    QVector<Move> moves;
    if (current.preserve.value != edited.preserve.value)
        moves.append({ current.preserve.key, current.preserve.value, edited.preserve.value, preserveFiles });
    if (current.backup.value != edited.backup.value)
        moves.append({ current.backup.key, current.backup.value, edited.backup.value, backupFiles });
    // Nothing is moved over something that is there already.
    for (const Move &move : qAsConst(moves)) {
        for (const QString &file : move.files) {
            const QFileInfo taken(move.to + QLatin1Char('/') + file);
            if (QDir::cleanPath(move.from) != QDir::cleanPath(move.to)
                && (taken.exists() || taken.isSymLink())) {
                qCWarning(lcInstall) << "Cannot move saved files, the name is taken : " << taken.filePath();
                return notMovedText(move.from, move.to);
            }
        }
    }
    if (!moves.isEmpty() && !writeJournal(journal, moves))
        return writeFailureReason(parentFolder(journal));
    settings.commit();
    if (!saveSettings(settings)) {
        qCWarning(lcInstall) << "Cannot write the settings : " << settings.fileName();
        QFile::remove(journal);
        return writeFailureReason(parentFolder(settings.fileName()));
    }
    for (const Move &move : qAsConst(moves)) {
        if (QDir::cleanPath(move.from) == QDir::cleanPath(move.to) || moveAll(move.from, move.to, move.files))
            continue;
        // Back to the folders as they were: the files that moved are back already, the settings follow.
        for (const Move &done : qAsConst(moves)) {
            if (&done == &move)
                break;
            moveAll(done.to, done.from, done.files);
        }
        settings.edited().preserve.value = current.preserve.value;
        settings.edited().backup.value = current.backup.value;
        settings.commit();
        saveSettings(settings);
        QFile::remove(journal);
        return notMovedText(move.from, move.to);
    }
    QFile::remove(journal);
    return QString();
}

void SavedFilesMove::resume(const KOV::Settings &settings, const QString &journal)
{
    if (!QFileInfo::exists(journal))
        return;
    bool whole = true;
    for (const Move &move : readJournal(journal)) {
        const QString target = move.key == settings.current().backup.key ? settings.current().backup.value
                                                                         : settings.current().preserve.value;
        const bool forward = QDir::cleanPath(target) == QDir::cleanPath(move.to);
        const QString source = forward ? move.from : move.to;
        qCInfo(lcInstall) << "Finishing the move of saved files from " << source << " to " << target;
        for (const QString &file : move.files)
            whole = moveFile(source, target, file) && whole;
        removeEmptiedFolders(source, move.files);
    }
    // What could not move stays written down for the next start.
    if (whole)
        QFile::remove(journal);
}

QString SavedFilesMove::notMovedText(const QString &from, const QString &to)
{
    return tr("The saved files in %1 could not be moved to %2. The folder was not changed.")
        .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to));
}

} // namespace KOV::Managers
