#pragma once

#include <QCoreApplication>
#include <QSharedPointer>
#include <QString>

#include "models/package.h"

namespace KOV::Ui {

/** The change log as the detail page and the update question show it: each version's number, then its lines.
 */
class ChangeLogMarkup final
{
    Q_DECLARE_TR_FUNCTIONS(KOV::Ui::ChangeLogMarkup)
public:
    /** The versions from just above `installed` up to `version`, newest first; empty when it is not newer. */
    static QString between(const QSharedPointer<Models::Package> &package, const QString &installed,
                           const QString &version);
    /** Every version of the package, newest first. */
    static QString all(const QSharedPointer<Models::Package> &package);
    /** One version: its number in bold, then its lines. */
    static QString entry(const Models::PackageVersion &version);
};

} // namespace KOV::Ui
