#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

namespace KOV::Extractors {

/** The names an archive may hold: those the disk keeps as they are, on Linux or on Windows. */
class ArchiveNames final
{
    Q_DECLARE_TR_FUNCTIONS(KOV::Extractors::ArchiveNames)
public:
    enum class Rules { Posix, Windows };
#ifdef Q_OS_WIN
    static constexpr Rules thisSystem = Rules::Windows;
#else
    static constexpr Rules thisSystem = Rules::Posix;
#endif

    /** Why `path` (with / or \ between its names) cannot be unpacked as it is named, or empty. */
    static QString refusal(const QString &path, Rules rules = thisSystem);
    /**
     * Two of `paths` that name one file where letter case is ignored (Windows), as "A and B"; empty when
     * there are none or the rules tell letter case apart.
     */
    static QString sameFile(const QStringList &paths, Rules rules = thisSystem);
};

} // namespace KOV::Extractors
