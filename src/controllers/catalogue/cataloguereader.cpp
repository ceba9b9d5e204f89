/*
 * Validates a packages.json document and turns it into packages, cutting texts that are too long,
 * and writes the change-log markup shown for an update. The document is checked for size, read by
 * CatalogueScanner, and only on success are descriptions and change logs cut to maximumTextSize.
 * changeLogHtml walks a package's version list by index between two versions and joins
 * changeLogEntryHtml for each one.
 */
#include "controllers/catalogue/cataloguereader.h"

#include <QDebug>

#include "app/logging.h"
#include "controllers/catalogue/cataloguescanner.h"

namespace KOV::Controllers {

using Models::Package;
using Models::PackageVersion;

// Any parse error is dropped here; since the scanner fills the vector only on success, a refused
// document gives an empty list.
QVector<QSharedPointer<Package>> CatalogueReader::read(const QByteArray &document, const QString &language)
{
    QVector<QSharedPointer<Package>> packages;
    QString error;
    read(document, language, &packages, &error);
    return packages;
}

namespace {

// A text that would take the detail page's layout minutes and gigabytes is cut, with a line in log.txt.
void boundTexts(const QVector<QSharedPointer<Package>> &packages)
{
    // The same limit serves descriptions, counted in QChars, and whole change logs, counted as the
    // sum of their lines' lengths.
    const int limit = CatalogueReader::maximumTextSize;
    for (const QSharedPointer<Package> &package : packages) {
        if (package->description().size() > limit) {
            qCWarning(lcCatalogue) << "Catalogue Warning : the description of package" << package->id()
                                   << "is cut to" << limit << "characters of" << package->description().size();
            package->setDescription(package->description().left(limit));
        }
        for (const QSharedPointer<PackageVersion> &version : package->versions()) {
            int size = 0;
            for (int line = 0; line < version->log.size(); ++line) {
                size += version->log.at(line).size();
                if (size <= limit)
                    continue;
                qCWarning(lcCatalogue) << "Catalogue Warning : the change log of package" << package->id()
                                       << "version" << version->version << "is cut to" << limit << "characters";
                // The line that crosses the limit goes too, so a first line over the limit leaves
                // an empty log, which changeLogEntryHtml writes as "Not available".
                version->log = version->log.mid(0, line);
                break;
            }
        }
    }
}

} // namespace

bool CatalogueReader::read(const QByteArray &document, const QString &language,
                           QVector<QSharedPointer<Package>> *packages, QString *error)
{
    // The size is checked before any byte is scanned, so an oversized file costs no parsing.
    if (document.size() > maximumDocumentSize) {
        *error = QStringLiteral("The catalogue is larger than %1 bytes").arg(maximumDocumentSize);
        return false;
    }
    if (!CatalogueScanner(document, language).read(packages, error))
        return false;
    // Cutting runs only after a successful read, on packages that nothing else holds yet.
    boundTexts(*packages);
    return true;
}

QString CatalogueReader::changeLogHtml(const QSharedPointer<Package> &package, const QString &installed,
                                       const QString &version)
{
    if (package->state() != Package::INSTALLED || installed.isEmpty())
        return QString();
    const int installedIndex = Models::versionIndex(package, installed);
    const int targetIndex = Models::versionIndex(package, version);
    // The scanner keeps versions newest first, so a newer target sits at a lower index. With
    // versions [3.0, 2.0, 1.0], installed 1.0 at index 2 and target 3.0 at index 0, the loop
    // writes entries 0 and 1.
    if (installedIndex <= targetIndex)
        return QString();

    const QVector<QSharedPointer<PackageVersion>> versions = package->versions();
    QString html;
    for (int k = targetIndex; k < installedIndex; ++k)
        html += changeLogEntryHtml(*versions.at(k));
    return html;
}

QString CatalogueReader::changeLogEntryHtml(const PackageVersion &version)
{
    QString html = QStringLiteral("<strong>") + version.version + QStringLiteral("</strong>");
    // The stray ">" is how the program has always written it.
    if (version.log.isEmpty())
        return html + QStringLiteral("<p>") + tr("Not available") + QStringLiteral("></p>");
    html += QStringLiteral("<ul>");
    for (const QString &line : version.log)
        html += QStringLiteral("<li>") + line + QStringLiteral("</li>");
    return html + QStringLiteral("</ul>");
}

} // namespace KOV::Controllers
