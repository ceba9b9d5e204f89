#pragma once

#include <QCoreApplication>
#include <QString>

#include "models/package.h"

namespace KOV::Ui {

/** What a package's state shows on its action button and progress bar, the same on the tile and the detail
 * page. */
class ActionLook final
{
    Q_DECLARE_TR_FUNCTIONS(KOV::Ui::ActionLook)
public:
    /** The look of `package` as it stands now. */
    static ActionLook of(const Models::Package &package);

    /** "Resume: 2.0 of 3.0 MiB" when earlier runs left part of the newest archive, else `otherwise`. */
    static QString resumeText(const Models::Package &package, const QString &otherwise);

    /** `title`, then why the package's last change failed when it did. */
    static QString withReason(const Models::Package &package, const QString &title);

    /** A progress bar shows: a transfer, an installation or an uninstallation under way. */
    bool progress = false;
    QString text;
    /** The style sheet's selector ("Download", "Update", "Installed", "Busy", "Error"). */
    QString objectName;
    bool enabled = false;
    /** The Font Awesome glyph. */
    int icon = 0;
    QString toolTip;
};

} // namespace KOV::Ui
