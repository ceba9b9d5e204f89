#pragma once

#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <string>

#include "managers/catalogue/jsonreader.h"
#include "models/package.h"

namespace KOV::Managers {

/** The packages of a catalogue as the program knows them, read from simdjson's values. */
class PackageReader final : public JsonReader
{
public:
    /** `end` is where the document's bytes end; `depth` the nesting its packages start at. */
    PackageReader(const QString &language, const char *end, int depth);

    /** A package with at least one version, its versions newest first; none for an object without. */
    Error readPackage(Value &value, QSharedPointer<Models::Package> *package);

private:
    /** The text under the interface language, else under "en", else nothing. */
    Error readLocalized(Value &value, std::string_view *text);
    Error readLog(Value &value, Models::ChangeLog *log);
    Error readInstall(Value &value, Models::InstallInstructions *install);
    Error readUninstall(Value &value, Models::UninstallInstructions *uninstall);
    Error readVersion(Value &value, Models::PackageVersion *version);
    Error readVersionMembers(Value &value, Models::PackageVersion *version,
                             Models::InstallInstructions *install, Models::UninstallInstructions *uninstall);
    Error readVersions(Value &value, QVector<QSharedPointer<Models::PackageVersion>> *versions);

    std::string m_language;
    // The instructions of the last version read, for the next version of the same package to share.
    QSharedPointer<Models::InstallInstructions> m_install;
    QSharedPointer<Models::UninstallInstructions> m_uninstall;
};

} // namespace KOV::Managers
