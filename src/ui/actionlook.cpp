#include "ui/actionlook.h"

namespace KOV::Ui {

using Models::Package;

ActionLook ActionLook::of(const Package &package)
{
    const QString busy = QStringLiteral("Busy");
    const QString error = QStringLiteral("Error");
    switch (package.state()) {
    case Package::INSTALLED:
        if (package.hasUpdate())
            return { false, tr("Update"), QStringLiteral("Update"), true, 0xF0ED, QString() };
        return { false, tr("Installed"), QStringLiteral("Installed"), false, 0xF00C, QString() };
    // A transfer can be stopped; what it has is kept for the next try.
    case Package::PREPARING:
        return { true, tr("Cancel"), busy, true, 0xF00D, tr("Preparing") };
    case Package::DOWNLOADING:
        return { true, tr("Cancel"), busy, true, 0xF00D, tr("Downloading") };
    case Package::INSTALLING:
        return { true, tr("Installing"), busy, false, 0xF254, QString() };
    case Package::UNINSTALLING:
        return { true, tr("Uninstalling"), busy, false, 0xF254, QString() };
    // A failure is tried again from where it stopped, without a refresh in between.
    case Package::INSTALL_ERROR:
        return { false, tr("Retry"), error, true, 0xF071, tr("Install Error") };
    case Package::DOWNLOAD_ERROR:
        return { false, tr("Retry"), error, true, 0xF071, tr("Download Error") };
    case Package::DEPENDENCY_ERROR:
        return { false, tr("Retry"), error, true, 0xF071, tr("Dependency Error") };
    case Package::AVAILABLE:
    case Package::UNKNOWN:
        break;
    }
    return { false, tr("Download"), QStringLiteral("Download"), true, 0xF0ED, QString() };
}

} // namespace KOV::Ui
