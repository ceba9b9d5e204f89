/*
 * Holds the General, Paths and Disk Usage tabs, all sharing one Settings object. The tabs write
 * into its edited configuration as the user works. Cancel reverts those edits, while Ok runs
 * apply(): it compares current with edited, asks every question first, then calls applySettings.
 * It then either closes the dialog or quits the whole program.
 */
#include "dialogs/settingsdialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/settings.h"
#include "common/qtawesome.h"
#include "controllers/packagecontroller.h"
#include "dialogs/disksettingswidget.h"
#include "dialogs/generalsettingswidget.h"
#include "dialogs/pathsettingswidget.h"
#include "managers/files/installpaths.h"

namespace KOV::Dialogs {

SettingsDialog::SettingsDialog(QSharedPointer<Controllers::PackageController> packageController,
                               QSharedPointer<KOV::Settings> settings, QWidget *parent)
    : QDialog(parent)
    , m_settings(std::move(settings))
    , m_packageController(std::move(packageController))
{
    setObjectName(QStringLiteral("SettingsDialog"));
    setWindowTitle(tr("Settings"));
    setMinimumWidth(512);
    auto *layout = new QVBoxLayout(this);
    auto *tabs = new QTabWidget(this);
    tabs->setMovable(false);
    tabs->setTabsClosable(false);
    layout->addWidget(tabs);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(tr("Ok"), this);
    ok->setCursor(Qt::PointingHandCursor);
    ok->setIcon(sharedIcons()->icon(0xF00C, darkIconOptions()));
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setIcon(sharedIcons()->icon(0xF00D, darkIconOptions()));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // The tabs get the tab widget as parent, so they are deleted along with it.
    tabs->addTab(new GeneralSettingsWidget(m_settings, tabs), tr("General"));
    tabs->addTab(new PathSettingsWidget(m_settings, tabs), tr("Paths"));
    tabs->addTab(new DiskSettingsWidget(m_settings, tabs), tr("Disk Usage"));

    // Ok is not tied to accept(): apply() decides whether the dialog closes.
    connect(ok, &QPushButton::clicked, this, &SettingsDialog::apply);
    connect(cancel, &QPushButton::clicked, this, &SettingsDialog::reject);
}

// QDialog also calls reject() for Escape and the window's close button, so those throw away the
// edits too.
void SettingsDialog::reject()
{
    m_settings->revert();
    QDialog::reject();
}

void SettingsDialog::apply()
{
    const Settings::Configuration &current = m_settings->current();
    const Settings::Configuration &edited = m_settings->edited();
    // For example, only a new cache folder leaves all three flags false: no question is asked, and
    // the dialog closes after applySettings.
    const bool pathChange = current.installation.value != edited.installation.value;
    const bool languageChange = current.language.value != edited.language.value;
    const bool savedFilesMove
        = current.preserve.value != edited.preserve.value || current.backup.value != edited.backup.value;

    // These end the program, delete the databases or move saved files: never under a running installation.
    if ((pathChange || languageChange || savedFilesMove) && m_packageController->isInstalling()) {
        QMessageBox::information(
            this, tr("Installation in progress"),
            tr("An installation is in progress.\n\nApply this change after it has finished."),
            QMessageBox::Ok);
        // The dialog stays open with the edits as they were.
        return;
    }

    // Every question first: the databases go only on the path that really quits.
    if (pathChange
        && QMessageBox::warning(
               this, QString(),
               tr("X-Plane path has been changed\n\nProceeding will reset cache & databases. Continue ?"),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes)
        return;
    // What protects against old catalogues is kept unless the user says otherwise, knowing what it means.
    const bool forgetTrust
        = pathChange && m_packageController->hasTrustedState()
          && QMessageBox::question(
                 this, QString(),
                 tr("Also forget the catalogues accepted before?\n\nThe program remembers the newest signed "
                    "catalogue it has accepted and the latest time it has seen, so that an older or expired "
                    "catalogue cannot be passed off as new. Forget them only when the publisher has started "
                    "afresh: the next catalogue is then accepted whatever its age."),
                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                 == QMessageBox::Yes;
    // A new X-Plane folder resets everything anyway; a new language only the installed-package rows.
    const QString languageQuestion
        = tr("Language has been changed\n\nApplication restart neeeded. Continue ?")
          + (pathChange
                 ? QString()
                 : QStringLiteral("\n\n")
                       + tr("The record of installed packages is rebuilt from their version files at the "
                            "next start; what is known of their files and of unfinished downloads is "
                            "kept."));
    // A No to this question or to the path question returns before anything is applied, and the
    // dialog stays open. With both the path and the language changed, up to three questions come:
    // the path, the trust, then the language, and the language question then has no second
    // paragraph.
    if (languageChange
        && QMessageBox::warning(this, QString(), languageQuestion, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No)
               != QMessageBox::Yes)
        return;

    // Written to the disk at once; the saved originals follow their folder, or nothing changes.
    const QString failure = m_packageController->applySettings(forgetTrust);
    if (!failure.isEmpty()) {
        // applySettings gives the reason as text; the dialog stays open so the user can choose
        // again.
        QMessageBox::critical(this, tr("Folder not changed"), failure, QMessageBox::Ok);
        return;
    }
    // Only changes that need a restart lead to quitting; others simply close the dialog.
    if (!pathChange && !languageChange) {
        accept();
        return;
    }
    QMessageBox::information(
        this, QString(),
        tr("Application will now close. Restart the application for new setting to take effect."),
        QMessageBox::Ok);
    // quit() tells the application's event loop to end. accept() still closes the dialog with an
    // Accepted result.
    QCoreApplication::quit();
    accept();
}

} // namespace KOV::Dialogs
