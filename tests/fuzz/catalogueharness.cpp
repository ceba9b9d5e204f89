/*
 * Feeds one fuzz input at a time to the catalogue parser of a package controller, then walks each
 * parsed package through the queries that read its versions, dependency entries and change logs.
 * The constructor commits settings whose folders all sit under the given folder, builds the
 * controller over them and opens its database once. Each run writes the input there as
 * packages.json, parses it, and marks every other package installed with its state saved. Later
 * queries therefore meet both installed and uninstalled packages. The controller and its database
 * live as long as the harness, so every run reuses them.
 */
#include "catalogueharness.h"

#include <QFile>
#include <QNetworkAccessManager>

#include "app/settings.h"
#include "controllers/packagecontroller.h"
#include "managers/downloadmanager.h"
#include "ui/shared/changelogmarkup.h"

namespace KOVFuzz {

using KOV::Models::Package;

CatalogueHarness::CatalogueHarness(const QString &folder)
    : m_folder(folder)
{
    m_settings = QSharedPointer<KOV::Settings>::create();
    auto &edited = m_settings->edited();
    edited.installation.value = folder + QStringLiteral("/X-Plane/");
    edited.language.value = QStringLiteral("de");
    edited.cache.value = folder + QStringLiteral("/cache/");
    edited.preserve.value = folder + QStringLiteral("/preserve/");
    edited.backup.value = folder + QStringLiteral("/backup/");
    // Committed before the download manager and controller are built, so both are handed settings
    // that already hold these folders.
    m_settings->commit();
    auto downloads = QSharedPointer<KOV::Managers::DownloadManager>::create(
        m_settings, QSharedPointer<QNetworkAccessManager>::create());
    m_controller = QSharedPointer<KOV::Controllers::PackageController>::create(m_settings, downloads);
    m_controller->openDatabase();
}

CatalogueHarness::~CatalogueHarness() = default;

void CatalogueHarness::run(const QByteArray &document)
{
    const QString path = m_folder + QStringLiteral("/packages.json");
    QFile file(path);
    // When the file cannot be written the input is dropped, so the parser never reads a file left
    // by an earlier run.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(document);
    file.close();

    m_controller->parseCatalogue(path);
    const auto packages = m_controller->packages();
    // Indexes 0, 2, 4 and so on are the ones marked below: with three packages, the first and
    // third count as installed and the second does not.
    for (int i = 0; i < packages.size(); ++i) {
        const auto &package = packages.at(i);
        // Every other package counts as installed, in its oldest version.
        if (i % 2 == 0) {
            package->setState(Package::INSTALLED);
            m_controller->saveState(package, package->versions().last()->version);
        }
        for (const auto &version : package->versions()) {
            for (const QString &entry : version->depends)
                KOV::Controllers::DependencyResolver::parse(entry);
            KOV::Models::versionIndex(package, version->version);
            KOV::Ui::ChangeLogMarkup::between(package, m_controller->installedVersion(package),
                                              version->version);
        }
        // Starts empty; dependents is then asked both with an empty version and with whatever this
        // holds after dependencies, so both cases run for every package.
        QString version;
        m_controller->dependencies(package, version);
        m_controller->dependents(package, QString());
        m_controller->dependents(package, version);
        // A change log toward an empty version, covering the case with no target version.
        KOV::Ui::ChangeLogMarkup::between(package, m_controller->installedVersion(package), QString());
        m_controller->installedVersion(package);
    }
}

} // namespace KOVFuzz
