/*
 * Builds HTML change log text from a package's versions, one entry per version: its number in
 * bold, then its log lines as a bulleted list. between takes the slice from the target version up
 * to but not including the installed one, using versionIndex for both; all joins every version.
 * Entries come in the order of the package's versions list.
 */
#include "ui/shared/changelogmarkup.h"

namespace KOV::Ui {

using Models::Package;
using Models::PackageVersion;

QString ChangeLogMarkup::between(const QSharedPointer<Package> &package, const QString &installed,
                                 const QString &version)
{
    // Only an installed package with a known installed version has a log to show.
    if (package->state() != Package::INSTALLED || installed.isEmpty())
        return QString();
    const int installedIndex = Models::versionIndex(package, installed);
    const int targetIndex = Models::versionIndex(package, version);
    // A lower index counts as newer: installed at 3 and target at 0 give entries 0, 1 and 2; an
    // equal index, or installed above the target, gives nothing.
    if (installedIndex <= targetIndex)
        return QString();

    const QVector<QSharedPointer<PackageVersion>> versions = package->versions();
    QString html;
    for (int k = targetIndex; k < installedIndex; ++k)
        html += entry(*versions.at(k));
    return html;
}

QString ChangeLogMarkup::all(const QSharedPointer<Package> &package)
{
    QString html;
    // A null package gives an empty string.
    if (!package)
        return html;
    for (const QSharedPointer<PackageVersion> &version : package->versions())
        html += entry(*version);
    return html;
}

QString ChangeLogMarkup::entry(const PackageVersion &version)
{
    QString html = QStringLiteral("<strong>") + version.version + QStringLiteral("</strong>");
    // The stray ">" is how the program has always written it.
    if (version.log.isEmpty())
        return html + QStringLiteral("<p>") + tr("Not available") + QStringLiteral("></p>");
    html += QStringLiteral("<ul>");
    for (const QString &line : version.log.lines())
        html += QStringLiteral("<li>") + line + QStringLiteral("</li>");
    return html + QStringLiteral("</ul>");
}

} // namespace KOV::Ui
