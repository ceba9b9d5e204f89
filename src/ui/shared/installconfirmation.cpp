/*
 * Asks the questions that come before a package changes, and reports its failures. act turns a
 * press of the action button into cancel, retry or run; run asks about the change log of an
 * update, then about dependencies, and installs only when both are accepted. runUpdateAll gathers
 * the updatable packages and what they pull in, shows one summary with the download size, hands
 * the whole set to UpdateAllReport and then installs each update. reportFailure puts the failure
 * box off to the event loop and drops it when Update all covers the package, another box is open,
 * the parent is hidden or the state has moved on.
 */
#include "ui/shared/installconfirmation.h"

#include <QLocale>
#include <QMessageBox>
#include <QTimer>

#include "controllers/packagecontroller.h"
#include "dialogs/disksettingswidget.h"
#include "models/package.h"
#include "ui/shared/changelogmarkup.h"
#include "ui/shared/messagebox.h"
#include "ui/shared/updateallreport.h"

namespace KOV::Ui {

void InstallConfirmation::run(Controllers::PackageController &controller,
                              const QSharedPointer<Models::Package> &package, QWidget *parent)
{
    // Without versions there is nothing to install, and nothing is asked.
    if (package->versions().isEmpty())
        return;
    // The first version listed is the one offered; both questions and the installation go by it.
    const QString newest = package->versions().constFirst()->version;
    // The dependency question comes only after the update question is accepted; declining either
    // returns without installing.
    if (!confirmUpdate(controller, package, newest, parent)
        || !confirmDependencies(controller, package, newest, parent))
        return;
    controller.installPackage(package);
}

bool InstallConfirmation::confirmUpdate(Controllers::PackageController &controller,
                                        const QSharedPointer<Models::Package> &package,
                                        const QString &version, QWidget *parent)
{
    // The change log of what is newer than the installed version, with the question of what changes.
    const QString log = ChangeLogMarkup::between(package, controller.installedVersion(package), version);
    // An empty log means the package is not installed, its installed version is unknown or the
    // target is not newer, so a first installation goes on without this question.
    if (log.isEmpty())
        return true;
    return MessageBox::askAboutHtml(
        parent, tr("Change Log"), log,
        tr("Update %1 from %2 to %3?").arg(package->name(), controller.shownVersion(package), version));
}

void InstallConfirmation::act(Controllers::PackageController &controller,
                              const QSharedPointer<Models::Package> &package, QWidget *parent)
{
    // The cases follow the button texts of ActionLook: Cancel while preparing or downloading,
    // Retry after any of the three errors, and run for every other state.
    switch (package->state()) {
    case Models::Package::PREPARING:
    case Models::Package::DOWNLOADING:
        controller.cancel(package);
        break;
    case Models::Package::INSTALL_ERROR:
    case Models::Package::DOWNLOAD_ERROR:
    case Models::Package::DEPENDENCY_ERROR:
        controller.retry(package);
        break;
    default:
        run(controller, package, parent);
        break;
    }
}

bool InstallConfirmation::confirmDependencies(Controllers::PackageController &controller,
                                              const QSharedPointer<Models::Package> &package,
                                              const QString &version, QWidget *parent)
{
    // A package without versions has nothing to depend on, and nothing to install either.
    if (package->versions().isEmpty())
        return false;
    const QStringList needed = package->versions().at(Models::versionIndex(package, version))->depends;
    if (needed.isEmpty())
        return true;
    const QVector<QSharedPointer<Models::Package>> resolved = controller.dependencies(package, version);
    // Any difference between the count of names needed and of packages resolved is taken as a
    // dependency that cannot be had, and the installation is refused.
    if (resolved.size() != needed.size()) {
        MessageBox::tell(parent, QMessageBox::Critical, tr("Dependencies Error"),
                         tr("This package cannot be installed.\n\nOne or more Dependencies for this package "
                            "are not available to install"));
        return false;
    }
    // Only what will be installed or updated is asked about; what is there already comes along silently.
    const QVector<QSharedPointer<Models::Package>> along = controller.comingAlong(package, version);
    // Nothing will be installed or updated along with it, so nothing is asked.
    if (along.isEmpty())
        return true;
    // Which package asks, and what the whole change downloads, where the catalogue gives every size.
    const Models::PackageVersion &target = *package->versions().at(Models::versionIndex(package, version));
    // The target's size starts the total: 3 MiB with dependencies of 1 and 2 MiB gives 6 MiB; any
    // size of 0 or below clears sizeKnown, and the total line is then left out.
    qint64 size = target.size;
    bool sizeKnown = target.size > 0;
    QString text = tr("Installing %1 %2.").arg(package->name(), target.version) + QStringLiteral("\n\n");
    text += tr("This package is dependent on following packages and will be installed if not already "
               "installed or upgraded if outdated along with this package\n\n");
    // Each dependency is listed at its first version, with the version it updates from when one is
    // installed.
    for (const QSharedPointer<Models::Package> &dependency : along) {
        const Models::PackageVersion &newest = *dependency->versions().constFirst();
        const QString installed = controller.shownVersion(dependency);
        text += installed.isEmpty()
                    ? tr("%1 %2").arg(dependency->name(), newest.version)
                    : tr("%1 %2 (update from %3)").arg(dependency->name(), newest.version, installed);
        text += QLatin1Char('\n');
        size += newest.size;
        sizeKnown = sizeKnown && newest.size > 0;
    }
    if (sizeKnown)
        text += QLatin1Char('\n') + tr("Download: %1 in all.").arg(QLocale().formattedDataSize(size, 1))
                + QLatin1Char('\n');
    text += tr("\nContinue?");
    return MessageBox::ask(parent, QMessageBox::Information, tr("Install Package"), text);
}

void InstallConfirmation::runUpdateAll(Controllers::PackageController &controller, QWidget *parent)
{
    const QVector<QSharedPointer<Models::Package>> updates = controller.updatable();
    if (updates.isEmpty())
        return;
    // The packages that the updates pull in, gathered for all of them at once.
    const QVector<QSharedPointer<Models::Package>> along = controller.comingAlong(updates);
    qint64 size = 0;
    bool sizeKnown = true;
    QString text = tr("These packages will be updated:") + QStringLiteral("\n\n");
    // The size runs over the updates and what comes along, so the total covers everything that
    // will be downloaded.
    for (const QSharedPointer<Models::Package> &package : updates + along) {
        const Models::PackageVersion &newest = *package->versions().constFirst();
        size += newest.size;
        sizeKnown = sizeKnown && newest.size > 0;
    }
    for (const QSharedPointer<Models::Package> &package : updates)
        text += QStringLiteral("%1: %2 \u2192 %3\n")
                    .arg(package->name(), controller.shownVersion(package),
                         package->versions().constFirst()->version);
    if (!along.isEmpty()) {
        text += QLatin1Char('\n') + tr("These packages come with them:") + QStringLiteral("\n\n");
        for (const QSharedPointer<Models::Package> &package : along)
            text += package->name() + QLatin1Char('\n');
    }
    // A partial total is still shown, marked "at least": 5 MiB and one size unknown give "at least
    // 5 MiB"; with no size known the line is dropped.
    if (size > 0)
        text += QLatin1Char('\n')
                + (sizeKnown ? tr("Download size: %1") : tr("Download size: at least %1"))
                      .arg(Dialogs::DiskSettingsWidget::formatSize(size))
                + QLatin1Char('\n');
    text += tr("\nContinue?");
    if (!MessageBox::ask(parent, QMessageBox::Question, tr("Update all"), text))
        return;
    // Registered before any installation starts, so covers() holds for every package of the set by
    // the time the first failure can come.
    UpdateAllReport::follow(updates + along, parent);
    // The usual path: dependencies first, one installation at a time.
    for (const QSharedPointer<Models::Package> &package : updates)
        controller.installPackage(package);
}

} // namespace KOV::Ui

namespace KOV::Ui {

void InstallConfirmation::reportFailure(const QSharedPointer<Models::Package> &package,
                                        Models::Package::State state, QWidget *parent)
{
    // Any other state has no failure to tell.
    if (state != Models::Package::INSTALL_ERROR && state != Models::Package::DOWNLOAD_ERROR
        && state != Models::Package::DEPENDENCY_ERROR)
        return;
    // Update all tells its failures together.
    if (UpdateAllReport::covers(package.data()))
        return;
    // The box's own event loop would otherwise run inside the handler of a reply or a task's result. A chain
    // that fails together (a dependency and everything waiting on it) shows one box: the others' tiles say
    // it.
    QTimer::singleShot(0, parent, [package, state, parent] {
        // Shared by every caller: while one box is open its own event loop can deliver further
        // deferred failures, and those are dropped.
        static bool showing = false;
        // A package retried or cancelled before the event loop got here no longer has this state,
        // and its stale failure is not shown; neither is one for a hidden page.
        if (showing || !parent->isVisible() || package->state() != state)
            return;
        // Set before the box and cleared only after showFailure returns, so it spans the whole
        // time the box is open.
        showing = true;
        showFailure(*package, state, parent);
        showing = false;
    });
}

void InstallConfirmation::showFailure(const Models::Package &package, Models::Package::State state,
                                      QWidget *parent)
{
    const QString name = package.name();
    // The reason names the fault on this machine (a full disk, a damaged archive) when there is one.
    const QString reason
        = package.failureReason().isEmpty() ? QString() : QStringLiteral("\n\n") + package.failureReason();
    // Any state other than the three errors shows nothing.
    switch (state) {
    case Models::Package::INSTALL_ERROR:
        MessageBox::tell(parent, QMessageBox::Critical, tr("Install Error"),
                         tr("Installation failed for package : ") + name + reason);
        break;
    case Models::Package::DOWNLOAD_ERROR:
        MessageBox::tell(parent, QMessageBox::Critical, tr("Download Error"),
                         tr("Downloading failed for package : ") + name + reason);
        break;
    case Models::Package::DEPENDENCY_ERROR:
        // Unlike the other two, this message carries no reason.
        MessageBox::tell(parent, QMessageBox::Critical, tr("Dependency Error"),
                         tr("Unable to install one or more dependency for package : ") + name);
        break;
    default:
        break;
    }
}

} // namespace KOV::Ui
