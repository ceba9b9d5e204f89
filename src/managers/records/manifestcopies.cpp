/*
 * Mirrors each package's manifest into a JSON file package-<id>.json in m_folder, holding the id,
 * the version and a files array of [path, size, crc] triples. save() and remove() write or delete
 * one package's file, follow() makes it match what the database holds, and restoreInto() reads
 * every file back into a rebuilt database. m_folder is joined to the file name with no separator,
 * so it must end with one.
 */
#include "managers/records/manifestcopies.h"

#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/environment.h"
#include "app/logging.h"
#include "managers/records/packagedatabase.h"

namespace KOV::Managers {

ManifestCopies::ManifestCopies(QString folder)
    : m_folder(std::move(folder))
{
}

QString ManifestCopies::fileOf(int packageId) const
{
    // For example a folder "/data/copies/" and id 42 give "/data/copies/package-42.json".
    return m_folder + QStringLiteral("package-%1.json").arg(packageId);
}

bool ManifestCopies::save(int packageId, const QString &version, const QVector<ManifestEntry> &entries) const
{
    QJsonArray files;
    for (const ManifestEntry &entry : entries)
        files.append(QJsonArray { entry.path, entry.size, qint64(entry.crc) });
    const QByteArray content = QJsonDocument(QJsonObject { { QStringLiteral("id"), packageId },
                                                           { QStringLiteral("version"), version },
                                                           { QStringLiteral("files"), files } })
                                   .toJson(QJsonDocument::Compact);
    const bool saved = QDir().mkpath(m_folder) && saveWholeFile(fileOf(packageId), content);
    if (!saved)
        qCWarning(lcDatabase) << "Cannot keep a copy of the installed files of package " << packageId
                              << " in " << m_folder;
    return saved;
}

void ManifestCopies::remove(int packageId) const
{
    QFile::remove(fileOf(packageId));
}

void ManifestCopies::follow(PackageDatabase &database, int packageId) const
{
    const QVector<ManifestEntry> entries = database.manifest(packageId);
    // A package without manifest rows keeps no copy, so a rebuild cannot bring it back as
    // installed.
    if (entries.isEmpty())
        remove(packageId);
    else
        save(packageId, database.manifestVersion(packageId), entries);
}

int ManifestCopies::restoreInto(PackageDatabase &database) const
{
    int restored = 0;
    const QStringList names = QDir(m_folder).entryList({ QStringLiteral("package-*.json") }, QDir::Files);
    for (const QString &name : names) {
        QFile file(m_folder + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // A file that is not a JSON object yields an empty object: its id reads -1 and it is
        // skipped.
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        const int id = object.value(QStringLiteral("id")).toInt(-1);
        const QString version = object.value(QStringLiteral("version")).toString();
        // The name must match the id it holds: a package-7.json that says id 8 is skipped.
        if (id < 0 || version.isEmpty() || fileOf(id) != m_folder + name)
            continue;
        QVector<ManifestEntry> entries;
        for (const QJsonValue &value : object.value(QStringLiteral("files")).toArray()) {
            const QJsonArray entry = value.toArray();
            entries.append(
                { entry.at(0).toString(), qint64(entry.at(1).toDouble()), quint32(entry.at(2).toDouble()) });
        }
        // Only manifests that were written count, and an empty list writes nothing.
        if (!entries.isEmpty() && database.saveManifest(id, entries, version))
            ++restored;
    }
    if (restored > 0)
        qCWarning(lcDatabase) << "The installed files of " << restored << " packages were read back from "
                              << m_folder;
    return restored;
}

} // namespace KOV::Managers
