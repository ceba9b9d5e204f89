#include "ui/shared/actionlook.h"

#include <QLocale>

#include <cmath>

namespace KOV::Ui {

using Models::Package;

ActionLook ActionLook::of(const Package &package)
{
    const QString busy = QStringLiteral("Busy");
    const QString error = QStringLiteral("Error");
    switch (package.state()) {
    case Package::INSTALLED:
        if (package.offersUpdate())
            return { false,    resumeText(package, tr("Update")), QStringLiteral("Update"), true, 0xF0ED,
                     QString() };
        // A held package shows that an update waits for its release, not that it is up to date.
        if (package.isHeld() && package.hasUpdate())
            return { false,
                     tr("Held"),
                     QStringLiteral("Installed"),
                     false,
                     0xF023,
                     tr("Held at its installed version: Update all leaves it alone until it is released on "
                        "its page.") };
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
    // A failure is tried again from where it stopped, without a refresh in between; the reason stays at hand.
    case Package::INSTALL_ERROR:
        return { false, tr("Retry"), error, true, 0xF071, withReason(package, tr("Install Error")) };
    case Package::DOWNLOAD_ERROR:
        return { false, tr("Retry"), error, true, 0xF071, withReason(package, tr("Download Error")) };
    case Package::DEPENDENCY_ERROR:
        return { false, tr("Retry"), error, true, 0xF071, withReason(package, tr("Dependency Error")) };
    case Package::AVAILABLE:
    case Package::UNKNOWN:
        break;
    }
    return {
        false, resumeText(package, tr("Download")), QStringLiteral("Download"), true, 0xF0ED, QString()
    };
}

QString ActionLook::withReason(const Package &package, const QString &title)
{
    return package.failureReason().isEmpty() ? title : title + QLatin1Char('\n') + package.failureReason();
}

QString ActionLook::resumeText(const Package &package, const QString &otherwise)
{
    const qint64 kept = package.keptDownload();
    const qint64 total = package.versions().isEmpty() ? 0 : package.versions().constFirst()->size;
    if (kept <= 0 || (total > 0 && kept >= total))
        return otherwise;
    const QLocale locale;
    if (total <= 0)
        return tr("Resume: %1").arg(locale.formattedDataSize(kept, 1));
    // Both figures in the unit of the whole: "2.0 of 3.0 MiB".
    const QString whole = locale.formattedDataSize(total, 1);
    const int power = total < 1024 ? 0 : int(std::log2(double(total)) / 10);
    const QString part = power == 0 ? locale.toString(kept)
                                    : locale.toString(double(kept) / std::pow(1024.0, power), 'f', 1);
    return tr("Resume: %1 of %2").arg(part, whole);
}

} // namespace KOV::Ui
