#pragma once

#include <QString>

namespace KOV::Managers {

/** One file an installation put into the X-Plane folder, as the archive listed it. */
struct ManifestEntry
{
    QString path; // relative to the X-Plane folder
    qint64 size = 0;
    quint32 crc = 0;
};

} // namespace KOV::Managers
