#pragma once

#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <string>

#include "managers/catalogue/jsonreader.h"
#include "models/package.h"

namespace KOV::Managers {

/** Told also of each package as it was written, before its versions are put newest first. */
class PackageObserver : public ReadingObserver
{
public:
    /**
     * The package at `offset` and its versions in the document's order; told also of a package without
     * versions, which the program leaves out.
     */
    virtual void packageRead(qint64 offset, const Models::Package &package,
                             const QVector<QSharedPointer<Models::PackageVersion>> &versions)
        = 0;
};

/** The packages of a catalogue as the program knows them, read from simdjson's values. */
class PackageReader final : public JsonReader
{
public:
    /** `end` is where the document's bytes end; `depth` the nesting its packages start at. */
    PackageReader(const QString &language, const char *end, int depth);

    /** A package with at least one version, its versions newest first; none for an object without. */
    Error readPackage(Value &value, QSharedPointer<Models::Package> *package);
    /** Tells `observer` of every package and value read from now on; see JsonReader::observe(). */
    void observe(PackageObserver *observer, const char *origin, qint64 originOffset = 0);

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

    /** A number; the observer hears `text` when it is none or `fits` refuses it. */
    template<typename Fits>
    Error readNumberNoted(Value &value, double *number, Fits fits, const QString &text);

    std::string m_language;
    PackageObserver *m_observer = nullptr;
    // The instructions of the last version read, for the next version of the same package to share.
    QSharedPointer<Models::InstallInstructions> m_install;
    QSharedPointer<Models::UninstallInstructions> m_uninstall;
};

} // namespace KOV::Managers
