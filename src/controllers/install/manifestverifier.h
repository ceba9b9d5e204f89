#pragma once

#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>

#include "controllers/install/installtypes.h"

namespace KOV::Controllers {

/** Checks the files a package put in place against its manifest: the size first, then the CRC32. */
class ManifestVerifier final
{
public:
    /** Called with the number of files checked so far; may come from any thread. */
    using Progress = std::function<void(int done, int total)>;

    static VerifyResult verify(const QString &root, const QVector<Managers::ManifestEntry> &manifest,
                               const QStringList &preserved, const Progress &progress = {},
                               const std::atomic<bool> *cancelled = nullptr);
    /**
     * Tells log.txt of each of the manifest's files still below `root` after an uninstallation, except the
     * `expected` ones (X-Plane's own that went back): the remove list decides what goes, what it missed is
     * worth a line.
     */
    static void logStillPresent(const QString &root, const QVector<Managers::ManifestEntry> &manifest,
                                const QStringList &expected);
    /** The CRC32 of a file's contents, as zip and 7z record it; false when it cannot be read. */
    static bool fileCrc(const QString &path, quint32 *crc);
};

} // namespace KOV::Controllers
