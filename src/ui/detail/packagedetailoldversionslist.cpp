/*
 * Lists a package's versions after the first, each in a row whose button installs that version.
 * setPackage() follows the package's state: while a change runs, every row's button is disabled in
 * place; any other state rebuilds the rows, so the button of the shown version reads Installed.
 * installOlderVersion() gets the user's consent before passing the version to the package
 * controller.
 */
#include "ui/detail/packagedetailoldversionslist.h"

#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QVBoxLayout>

#include "common/qtawesome.h"
#include "controllers/packagecontroller.h"
#include "models/versionnumber.h"
#include "ui/detail/packagedetailoldversionwidget.h"
#include "ui/shared/installconfirmation.h"
#include "ui/shared/messagebox.h"

namespace KOV::Ui {

using Models::Package;

PackageDetailOldVersionsList::PackageDetailOldVersionsList(
    QSharedPointer<Controllers::PackageController> controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(std::move(controller))
    , m_list(new QListWidget(this))
    , m_none(new QLabel(tr("No older versions."), this))
{
    auto *layout = new QVBoxLayout(this);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_none->setObjectName(QStringLiteral("NoOlderVersions"));
    m_none->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    layout->addWidget(m_none);
    layout->addWidget(m_list);
}

void PackageDetailOldVersionsList::setPackage(const QSharedPointer<Package> &package)
{
    // Only the previous package's stateChanged is disconnected from this widget, so its changes no
    // longer touch this list.
    if (m_package)
        disconnect(m_package.data(), &Package::stateChanged, this, nullptr);
    m_package = package;
    if (m_package)
        connect(m_package.data(), &Package::stateChanged, this,
                &PackageDetailOldVersionsList::onStateChanged);
    rebuild();
}

void PackageDetailOldVersionsList::onStateChanged(Package::State state)
{
    if (state == Package::PREPARING || state == Package::DOWNLOADING || state == Package::INSTALLING
        || state == Package::UNINSTALLING) {
        // Buttons are disabled in place rather than rebuilt, so nothing can be started twice while
        // a change runs.
        for (int row = 0; row < m_list->count(); ++row) {
            if (auto *widget
                = qobject_cast<PackageDetailOldVersionWidget *>(m_list->itemWidget(m_list->item(row))))
                widget->setButtonDisabled(true);
        }
        return;
    }
    rebuild();
}

void PackageDetailOldVersionsList::rebuild()
{
    // The row widgets are deleted first, while their items still exist to reach them by.
    for (int row = 0; row < m_list->count(); ++row)
        delete m_list->itemWidget(m_list->item(row));
    m_list->clear();
    // An empty tab would look broken; it says there is nothing older.
    const bool none = !m_package || m_package->versions().size() < 2;
    m_none->setVisible(none);
    m_list->setVisible(!none);
    if (!m_package)
        return;

    // Compared as text with each row's version, so only an exact match is marked Installed: "2"
    // does not match a row of "2.0".
    const QString installed = m_controller->shownVersion(m_package);
    const QVector<QSharedPointer<Models::PackageVersion>> versions = m_package->versions();
    for (int i = 1; i < versions.size(); ++i) {
        const QSharedPointer<Models::PackageVersion> version = versions.at(i);
        auto *item = new QListWidgetItem;
        m_list->insertItem(m_list->count(), item);
        // The download's size beside the version, where the catalogue gives it.
        const QString text = version->size > 0 ? tr("%1 · %2").arg(version->version,
                                                                   QLocale().formattedDataSize(version->size))
                                               : version->version;
        auto *row = new PackageDetailOldVersionWidget(text);
        if (version->version == installed) {
            row->setButtonText(tr("Installed"));
            row->setButtonDisabled(true);
        } else {
            row->setButtonText(tr("Download"));
        }
        row->setButtonIcon(sharedIcons()->icon(0xF019, darkIconOptions()));
        // The lambda holds its own shared pointer to the version, so the click installs this row's
        // version whatever the list shows later.
        connect(row, &PackageDetailOldVersionWidget::buttonClicked, this,
                [this, version] { installOlderVersion(version); });
        m_list->setItemWidget(item, row);
        // Each row is 72 pixels high; its width comes from the row widget's own hint.
        item->setSizeHint(QSize(row->sizeHint().width(), 72));
    }
}

// Acts only in two states: INSTALLED asks up to three questions before replacing the version,
// AVAILABLE checks dependencies first, and any other state does nothing.
void PackageDetailOldVersionsList::installOlderVersion(const QSharedPointer<Models::PackageVersion> &version)
{
    if (!m_package)
        return;
    QString target = version->version;
    if (m_package->state() == Package::INSTALLED) {
        // Going back replaces the newer version's files: never without the user's word.
        const QString installed = m_controller->installedVersion(m_package);
        // Only a lower number asks this: from 2.1 to 2.0.5, compare() is below zero and the
        // question is shown; a newer row skips it.
        if (Models::VersionNumber::compare(target, installed) < 0
            && !MessageBox::ask(this, QMessageBox::Question, tr("Install older version"),
                                tr("Install version %1 of %2 in place of the installed version %3?")
                                    .arg(target, m_package->name(), installed),
                                true))
            return;
        if (!InstallConfirmation::confirmUpdate(*m_controller, m_package, target, this))
            return;
        // Packages the controller reports as depending on this package for the target version are
        // named one per line; the change goes ahead only if the user accepts.
        const QVector<QSharedPointer<Package>> dependents = m_controller->dependents(m_package, target);
        if (!dependents.isEmpty()) {
            QString text
                = tr("Install older version?\n\nFollowing extensions depend on newer version and may "
                     "stop working\n\n");
            for (const QSharedPointer<Package> &dependent : dependents)
                text += dependent->name() + QLatin1Char('\n');
            if (!MessageBox::ask(this, QMessageBox::Information, tr("Install Package"), text, true))
                return;
        }
        m_controller->installPackage(m_package, target);
    } else if (m_package->state() == Package::AVAILABLE) {
        if (!InstallConfirmation::confirmDependencies(*m_controller, m_package, target, this))
            return;
        m_controller->installPackage(m_package, target);
    }
}

} // namespace KOV::Ui
