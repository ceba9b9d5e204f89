/*
 * Checks an archive before it is published, using the same 7-Zip extractor the installer uses. A
 * failed hash or listing ends the scan early, leaving readable false. Otherwise the scan hashes
 * the file with SHA-256, takes its size and lists its entries. It records each entry's cleaned
 * path and each distinct top-level folder, and carries over the entries the listing calls unsafe.
 * When any entry is a link, it unpacks into a temporary folder to find links that point out of it.
 * toJson then gives the hash, the sizes, the folders and the unsafe list.
 */
#include "catalogue/archivescan.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include "extractors/p7zipextractor.h"
#include "managers/digest.h"

namespace KOV::Publishing {

ArchiveScan ArchiveScan::scan(const QString &archive)
{
    // A default result stands for a missing or unhashable file, with readable false; an unreadable
    // listing returns it with only sha256 and size filled in.
    ArchiveScan result;
    const QFileInfo info(archive);
    Managers::Digest hash;
    if (!info.isFile() || !hash.addFile(archive))
        return result;
    result.sha256 = QString::fromLatin1(hash.hexResult());
    result.size = info.size();
    // The installer's own listing: what it refuses, this reports.
    Extractors::P7ZipExtractor extractor;
    const Extractors::ArchiveListing listing = extractor.list(archive);
    if (!listing.readable)
        return result;
    result.readable = true;
    result.unpackedSize = listing.unpackedSize;
    result.unsafe = listing.unsafeEntries;
    for (const Extractors::ArchiveEntry &entry : listing.entries) {
        // Paths are cleaned with forward slashes, so the first section is the top folder:
        // "Resources/plugins/P1/a.txt" gives "Resources", and a file at the root such as
        // "readme.txt" is its own top. Folders keep first-seen order without duplicates.
        const QString path = QDir::cleanPath(QDir::fromNativeSeparators(entry.path));
        result.paths << path;
        const QString top = path.section(QLatin1Char('/'), 0, 0);
        if (!top.isEmpty() && !result.folders.contains(top))
            result.folders << top;
    }
    // Where a link points is known only once it is unpacked, as the installer does it.
    const bool links = std::any_of(listing.entries.cbegin(), listing.entries.cend(),
                                   [](const Extractors::ArchiveEntry &entry) { return entry.link; });
    if (links && !listing.unsafe) {
        QTemporaryDir folder;
        if (!extractor.unpack(archive, folder.path())) {
            // When unpacking fails, the error text is checked for a refused link; if none is
            // named, the whole 7-Zip error is reported instead.
            const QString dangerous = Extractors::P7ZipExtractor::dangerousLink(extractor.lastError());
            result.unsafe << (dangerous.isEmpty()
                                  ? QStringLiteral("7-Zip cannot unpack it: ") + extractor.lastError()
                                  : dangerous + QStringLiteral(": a link that points out of its folder"));
        } else {
            for (const QString &path : Extractors::P7ZipExtractor::linksLeaving(listing, folder.path()))
                result.unsafe << path + QStringLiteral(": a link that points out of its folder");
        }
    }
    return result;
}

QJsonObject ArchiveScan::toJson() const
{
    // paths and readable stay out of the JSON; both sizes go in as JSON numbers.
    return { { QStringLiteral("sha256"), sha256 },
             { QStringLiteral("size"), double(size) },
             { QStringLiteral("unpacked_size"), double(unpackedSize) },
             { QStringLiteral("folders"), QJsonArray::fromStringList(folders) },
             { QStringLiteral("unsafe"), QJsonArray::fromStringList(unsafe) } };
}

} // namespace KOV::Publishing
