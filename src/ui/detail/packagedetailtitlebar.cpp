/*
 * Title bar of a package's detail page: the package name, an install button whose text, look and
 * tool tip come from ActionLook, and buttons to uninstall, get help, open the manual, verify and
 * hold the version, above a progress bar and text. setPackage() connects the package's size and
 * state signals, and each change goes through refresh(), which sets every button's text and
 * visibility and then lets fitButtons() drop texts when the row is too narrow. A verification
 * keeps its package in m_verifying until the controller's verified signal for that package
 * arrives, then offers a repair that installs the shown version again.
 */
#include "ui/detail/packagedetailtitlebar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include "common/externallink.h"
#include "common/qtawesome.h"
#include "common/styledbackground.h"
#include "components/elidedlabel.h"
#include "controllers/packagecontroller.h"
#include "models/download.h"
#include "ui/shared/actionlook.h"
#include "ui/shared/installconfirmation.h"
#include "ui/shared/messagebox.h"
#include "ui/shared/progresslabel.h"

namespace KOV::Ui {

using Models::Package;

PackageDetailTitleBar::PackageDetailTitleBar(QSharedPointer<Controllers::PackageController> controller,
                                             QWidget *parent)
    : QWidget(parent)
    , m_controller(std::move(controller))
    , m_titleLabel(new Components::ElidedLabel(this))
    , m_installButton(new QPushButton(this))
    , m_uninstallButton(new QPushButton(this))
    , m_helpButton(new QPushButton(this))
    , m_manualButton(new QPushButton(this))
    , m_progressBar(new QProgressBar(this))
    , m_progressText(new ProgressLabel(this))
    , m_verifyButton(new QPushButton(this))
    , m_holdButton(new QPushButton(this))
{
    setObjectName(QStringLiteral("PackageDetailTitleBar"));
    // The page never scrolls sideways for the buttons: narrow, they give up their texts (fitButtons()).
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(this);
    // Minimum and maximum both 0 make the bar a busy indicator until a size arrives.
    m_progressBar->setMinimum(0);
    m_progressBar->setMaximum(0);
    m_progressBar->setValue(0);
    m_progressBar->setMaximumHeight(16);
    layout->addWidget(m_progressBar);
    layout->addWidget(m_progressText);
    // Kept in m_row so that fitButtons() can read the row's spacing.
    auto *row = m_row = new QHBoxLayout;
    m_titleLabel->setObjectName(QStringLiteral("DetailTitle"));
    row->addWidget(m_titleLabel);
    row->addStretch();
    m_uninstallButton->setIcon(sharedIcons()->icon(0xF1F8, darkIconOptions()));
    m_helpButton->setIcon(sharedIcons()->icon(0xF0AC, darkIconOptions()));
    m_manualButton->setIcon(sharedIcons()->icon(0xF02D, darkIconOptions()));
    for (QPushButton *button : { m_installButton, m_uninstallButton, m_helpButton, m_manualButton }) {
        button->setCursor(Qt::PointingHandCursor);
        row->addWidget(button);
    }
    m_verifyButton->setObjectName(QStringLiteral("Verify"));
    m_verifyButton->setIcon(sharedIcons()->icon(0xF046, darkIconOptions()));
    m_verifyButton->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_verifyButton);
    m_holdButton->setObjectName(QStringLiteral("Hold"));
    m_holdButton->setIcon(sharedIcons()->icon(0xF023, darkIconOptions()));
    m_holdButton->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_holdButton);
    layout->addLayout(row);

    connect(m_verifyButton, &QPushButton::clicked, this, &PackageDetailTitleBar::verify);
    // The controller reports every package's verification, so only the one this bar started moves
    // the bar; a total of 0 becomes 1, so the range is never 0 to 0, which would turn the bar busy
    // again.
    connect(m_controller.data(), &Controllers::PackageController::verifyProgress, this,
            [this](const QSharedPointer<Package> &package, int done, int total) {
                if (package != m_verifying)
                    return;
                m_progressBar->setRange(0, qMax(1, total));
                m_progressBar->setValue(done);
            });
    connect(m_controller.data(), &Controllers::PackageController::verified, this,
            [this](const QSharedPointer<Package> &package, const Controllers::VerifyResult &result) {
                // m_verifying is cleared before showVerifyResult(), so its refresh() enables
                // Verify again and hides the bar unless a transfer is running.
                if (package != m_verifying)
                    return;
                m_verifying.reset();
                showVerifyResult(package, result);
            });
    connect(m_holdButton, &QPushButton::clicked, this, &PackageDetailTitleBar::toggleHold);
    connect(m_installButton, &QPushButton::clicked, this, &PackageDetailTitleBar::confirmAndInstall);
    connect(m_uninstallButton, &QPushButton::clicked, this, &PackageDetailTitleBar::confirmAndUninstall);
    connect(m_helpButton, &QPushButton::clicked, this, &PackageDetailTitleBar::openHelp);
    connect(m_manualButton, &QPushButton::clicked, this, &PackageDetailTitleBar::openManual);
}

void PackageDetailTitleBar::setPackage(const QSharedPointer<Package> &package)
{
    // Every connection from the previous package to this bar is dropped, the lambdas included.
    if (m_package)
        disconnect(m_package.data(), nullptr, this, nullptr);
    m_package = package;
    m_progressText->setPackage(package);
    if (m_package) {
        // Sizes are divided by 1000 to fit the bar's int range: 5,000,000,000 bytes becomes
        // 5,000,000, where the raw count would not fit in an int.
        connect(m_package.data(), &Package::totalSize, this,
                [this](qlonglong size) { m_progressBar->setMaximum(int(size / 1000)); });
        connect(m_package.data(), &Package::downloadedSize, this,
                [this](qlonglong size) { m_progressBar->setValue(int(size / 1000)); });
        connect(m_package.data(), &Package::stateChanged, this, &PackageDetailTitleBar::onStateChanged);
    }
    // true: a download already running is asked to report its size again.
    refresh(true);
}

void PackageDetailTitleBar::refresh(bool newPackage)
{
    if (!m_package)
        return;
    const Package::State state = m_package->state();
    const ActionLook look = ActionLook::of(*m_package);
    const bool verifying = !m_verifying.isNull();
    m_progressBar->setVisible(look.progress || verifying);
    if (look.progress && newPackage) {
        // A download already under way tells its size again, so that the bar knows its range at once.
        if (const QSharedPointer<Models::Download> download = m_controller->activeDownload(m_package))
            download->notifyState();
    }
    m_titleLabel->setFullText(m_package->name());
    // A shown version counts as installed, which can hold even in an error state after a failed
    // update.
    const bool installed = !m_controller->shownVersion(m_package).isEmpty();

    m_installButton->setText(look.text);
    m_installButton->setObjectName(look.objectName);
    m_installButton->setEnabled(look.enabled);
    m_installButton->setToolTip(look.toolTip);
    m_installButton->setIcon(sharedIcons()->icon(look.icon));
    // A failed update leaves the old version in place, and it can go as any installed one can.
    const bool failed = look.objectName == QLatin1String("Error");
    // failed covers all three error states, which ActionLook names Error alike; while a version is
    // shown, Uninstall is offered for them too.
    label(m_uninstallButton, tr("Uninstall"));
    m_uninstallButton->setVisible(state == Package::INSTALLED || (failed && installed));
    // The object name may have changed, so the style is applied again: style-sheet rules that
    // select by object name are not re-evaluated by themselves.
    m_installButton->style()->unpolish(m_installButton);
    m_installButton->style()->polish(m_installButton);
    label(m_helpButton, tr("Get Help"));
    label(m_manualButton, tr("Manual"));
    label(m_verifyButton, tr("Verify"));
    // Verify shows for an installed package, or when a version is shown and no transfer runs.
    m_verifyButton->setVisible(state == Package::INSTALLED || (installed && !look.progress));
    m_verifyButton->setEnabled(!verifying);
    if (m_package->isHeld())
        label(m_holdButton, tr("Release hold"),
              tr("Update all and the update badge offer newer versions of %1 again.").arg(m_package->name()));
    else
        label(m_holdButton, tr("Hold version"),
              tr("Keep %1 at its installed version: Update all and the update badge leave it alone.")
                  .arg(m_package->name()));
    m_holdButton->setVisible(state == Package::INSTALLED);
    // Last, after every full text is set, so the fitting starts from them.
    fitButtons();
}

void PackageDetailTitleBar::toggleHold()
{
    if (!m_package)
        return;
    // holdPackage() returns false when the choice could not be stored; refresh() runs either way,
    // so the button matches the package's hold as it now is.
    if (!m_controller->holdPackage(m_package, !m_package->isHeld()))
        MessageBox::tell(this, QMessageBox::Warning, m_package->name(),
                         tr("The choice could not be kept: the record of installed packages cannot be "
                            "written."));
    refresh(false);
}

// The full text and tool tip are kept as properties so fitButtons() can restore them after
// emptying the text; the accessible name keeps the full text throughout.
void PackageDetailTitleBar::label(QPushButton *button, const QString &text, const QString &toolTip)
{
    button->setProperty("fullText", text);
    button->setProperty("fullToolTip", toolTip);
    button->setText(text);
    button->setToolTip(toolTip);
    button->setAccessibleName(text);
}

// Restores every full text, then empties texts in the lessUsed order, manual first and uninstall
// last, until the needed width fits. A stripped button carries its text in its tool tip, as
// "Verify" or "Hold version: Keep …"; the install button and the title are never shortened.
void PackageDetailTitleBar::fitButtons()
{
    const QList<QPushButton *> lessUsed { m_manualButton, m_helpButton, m_holdButton, m_verifyButton,
                                          m_uninstallButton };
    for (QPushButton *button : lessUsed) {
        button->setText(button->property("fullText").toString());
        button->setToolTip(button->property("fullToolTip").toString());
    }
    // Hidden, the bar has no width of its own yet; it fits itself when it is shown.
    if (!isVisible())
        return;
    // Sums the title's minimum width, the outer margins, and for each button not hidden its size
    // hint plus the row's spacing; it is computed anew after each stripped button, whose hint is
    // then smaller.
    const auto needed = [this] {
        int width = m_titleLabel->minimumSizeHint().width() + layout()->contentsMargins().left()
                    + layout()->contentsMargins().right();
        for (QPushButton *button : findChildren<QPushButton *>()) {
            if (!button->isHidden())
                width += button->sizeHint().width() + m_row->spacing();
        }
        return width;
    };
    for (QPushButton *button : lessUsed) {
        if (needed() <= width())
            break;
        const QString text = button->property("fullText").toString();
        const QString toolTip = button->property("fullToolTip").toString();
        button->setText(QString());
        button->setToolTip(toolTip.isEmpty() ? text : text + QStringLiteral(": ") + toolTip);
    }
}

void PackageDetailTitleBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitButtons();
}

void PackageDetailTitleBar::verify()
{
    // Does nothing without a package, without a shown version, or while a verification runs.
    if (!m_package || m_controller->shownVersion(m_package).isEmpty() || m_verifying)
        return;
    // Installed by hand, or before files were recorded: nothing to compare with, and no claim that all is
    // well.
    if (m_controller->manifest(m_package).isEmpty()) {
        MessageBox::tell(
            this, QMessageBox::Information, tr("Verify"),
            tr("%1 has no record of its installed files to compare with.").arg(m_package->name()));
        return;
    }
    // When verifyPackage() returns false, m_verifying stays unset, so no result is waited for.
    if (!m_controller->verifyPackage(m_package))
        return;
    m_verifying = m_package;
    // A busy bar until the first progress report gives a total.
    m_progressBar->setRange(0, 0);
    refresh(false);
}

// result.isIntact() decides the sentence and whether Repair is offered; the user's preserved files
// are listed in either case.
void PackageDetailTitleBar::showVerifyResult(const QSharedPointer<Package> &package,
                                             const Controllers::VerifyResult &result)
{
    // Told also when the user has gone to another page meanwhile: they asked for it.
    refresh(false);
    QString text;
    if (result.isIntact()) {
        text = tr("All files of %1 are as they were installed.").arg(package->name());
    } else {
        text = tr("Some files of %1 are not as they were installed.").arg(package->name());
        if (!result.missing.isEmpty())
            text += QStringLiteral("\n\n") + tr("Missing:") + QLatin1Char('\n')
                    + result.missing.join(QLatin1Char('\n'));
        if (!result.changed.isEmpty())
            text += QStringLiteral("\n\n") + tr("Changed:") + QLatin1Char('\n')
                    + result.changed.join(QLatin1Char('\n'));
    }
    if (!result.changedPreserved.isEmpty())
        text += QStringLiteral("\n\n") + tr("Your own files, changed as expected:") + QLatin1Char('\n')
                + result.changedPreserved.join(QLatin1Char('\n'));
    QMessageBox box(QMessageBox::Information, tr("Verify"), text, QMessageBox::Close, this);
    box.setTextFormat(Qt::PlainText);
    QPushButton *repair = result.isIntact() ? nullptr : box.addButton(tr("Repair"), QMessageBox::AcceptRole);
    box.exec();
    // The shown version is read again, since exec() ran the event loop while the box was open and
    // the package could have changed meanwhile.
    if (repair && box.clickedButton() == repair && !m_controller->shownVersion(package).isEmpty()) {
        // The installed version again; preserved files stay the user's.
        m_controller->installPackage(package, m_controller->shownVersion(package));
    }
}

void PackageDetailTitleBar::onStateChanged(Package::State state)
{
    // Failures are reported only while the bar is visible, so a hidden page does not open a
    // dialog.
    if (isVisible())
        InstallConfirmation::reportFailure(m_package, state, this);
    refresh(false);
}

void PackageDetailTitleBar::confirmAndInstall()
{
    if (m_package)
        InstallConfirmation::act(*m_controller, m_package, this);
}

void PackageDetailTitleBar::confirmAndUninstall()
{
    if (!m_package)
        return;
    // With a package named Foo, the text reads "Uninstall Foo from this system", followed by any
    // dependents one per line.
    QString text
        = tr("Uninstall") + QLatin1Char(' ') + m_package->name() + QLatin1Char(' ') + tr("from this system");
    const QVector<QSharedPointer<Package>> dependents = m_controller->dependents(m_package, QString());
    if (!dependents.isEmpty()) {
        text += tr("\n\nFollowing dependent extensions will also be uninstalled\n\n");
        for (const QSharedPointer<Package> &dependent : dependents)
            text += dependent->name() + QLatin1Char('\n');
    }
    if (!MessageBox::ask(this, QMessageBox::Information, tr("Uninstall Package"), text, true))
        return;
    // The wait cursor covers only the uninstallPackage() call; it is restored as soon as that call
    // returns.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_controller->uninstallPackage(m_package);
    QApplication::restoreOverrideCursor();
}

void PackageDetailTitleBar::openHelp()
{
    // TolerantMode accepts a catalogue URL with common mistakes, such as spaces, rather than
    // rejecting it.
    if (m_package)
        openExternalLink(QUrl(m_package->helpUrl(), QUrl::TolerantMode), this);
}

void PackageDetailTitleBar::openManual()
{
    if (m_package)
        openExternalLink(QUrl(m_package->manualUrl(), QUrl::TolerantMode), this);
}

void PackageDetailTitleBar::paintEvent(QPaintEvent *)
{
    // A QWidget subclass draws no style-sheet background by itself, so paintStyleSheetBackground()
    // is called for it here.
    paintStyleSheetBackground(this);
}

} // namespace KOV::Ui
