/*
 * Frameless main window that shows the package pages, resizes itself through eight edge handles,
 * and turns the package controller's reports into message boxes: recovery, repairs, a rebuilt or
 * unavailable database, orphaned backups, conflicts, failures and successes. Geometry and window
 * state come from the application controller through its change signals, while the user's own
 * resizes and moves go back through keepGeometry(), but only in the normal state. Most report
 * connections are queued, so their dialogs open once control is back in the event loop. Closing is
 * refused while an installation runs, and needs the user's consent while downloads run.
 */
#include "ui/applicationwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>

#include "components/resizeedge.h"
#include "controllers/applicationcontroller.h"
#include "controllers/packagecontroller.h"
#include "models/package.h"
#include "ui/applicationcontainer.h"
#include "ui/shared/messagebox.h"

namespace KOV::Ui {

using Controllers::ApplicationController;

// The order of wiring matters: the report connections exist before the container is built and
// before initialize() runs, so nothing emitted during those steps is lost; queued, their dialogs
// open only once the event loop runs.
ApplicationWindow::ApplicationWindow(QSharedPointer<ApplicationController> applicationController,
                                     QSharedPointer<Controllers::PackageController> packageController,
                                     QSharedPointer<Controllers::TopbarController> topbarController,
                                     QWidget *parent)
    : QMainWindow(parent)
    , m_applicationController(std::move(applicationController))
    , m_packageController(std::move(packageController))
{
    setObjectName(QStringLiteral("ApplicationWindow"));
    // Without the system frame there is no native border to drag or resize, which is why the edge
    // handles and the controller's geometry are used below.
    setWindowFlag(Qt::FramelessWindowHint);
    // Before the container loads the catalogue: the database is opened then.
    connect(m_packageController.data(), &Controllers::PackageController::databaseRebuilt, this,
            &ApplicationWindow::reportDatabaseRebuilt, Qt::QueuedConnection);
    connect(m_packageController.data(), &Controllers::PackageController::changesRecovered, this,
            &ApplicationWindow::reportRecovery, Qt::QueuedConnection);
    connect(m_packageController.data(), &Controllers::PackageController::recordsRepaired, this,
            &ApplicationWindow::reportRepairs, Qt::QueuedConnection);
    connect(m_packageController.data(), &Controllers::PackageController::orphanedBackupsFound, this,
            &ApplicationWindow::offerOrphanedBackups, Qt::QueuedConnection);
    connect(m_packageController.data(), &Controllers::PackageController::databaseUnavailable, this,
            &ApplicationWindow::reportDatabaseUnavailable, Qt::QueuedConnection);
    // Built after the report connections, so anything the package controller emits while the
    // container loads the catalogue reaches the slots above.
    setCentralWidget(
        new ApplicationContainer(m_applicationController, m_packageController, topbarController, this));
    // The line for short notices takes room only while it says something; the edges resize the window.
    auto *line = new QStatusBar(this);
    line->setObjectName(QStringLiteral("StatusLine"));
    line->setSizeGripEnabled(false);
    line->hide();
    // An empty message, which QStatusBar sends when a notice is cleared or its timeout ends, hides
    // the line again, so it takes no height between notices.
    connect(line, &QStatusBar::messageChanged, line,
            [line](const QString &message) { line->setVisible(!message.isEmpty()); });
    setStatusBar(line);
    // The user's size holds, not the content's: a page with a larger minimum (a detail page, German texts)
    // would otherwise grow the window past the screen, where a frameless window cannot be shrunk back.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    // Frameless, it is resized from its edges and corners.
    for (const Qt::Edges edges :
         { Qt::Edges(Qt::LeftEdge), Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::TopEdge),
           Qt::Edges(Qt::BottomEdge), Qt::TopEdge | Qt::LeftEdge, Qt::TopEdge | Qt::RightEdge,
           Qt::BottomEdge | Qt::LeftEdge, Qt::BottomEdge | Qt::RightEdge }) {
        // Each handle is a child of the window; its resize requests go to the controller's
        // setGeometry(), not to the window directly.
        auto *edge = new Components::ResizeEdge(edges, this);
        connect(edge, &Components::ResizeEdge::resizeRequested, m_applicationController.data(),
                &ApplicationController::setGeometry);
        // Kept so that resizeEvent() can move every handle along with the new size.
        m_edges << edge;
    }

    ApplicationController *controller = m_applicationController.data();
    connect(controller, &ApplicationController::styleChanged, this, &ApplicationWindow::onStyleChanged);
    connect(controller, &ApplicationController::languageChanged, this, &ApplicationWindow::onLanguageChanged);
    connect(controller, &ApplicationController::geometryChanged, this, &ApplicationWindow::onGeometryChanged);
    connect(controller, &ApplicationController::stateChanged, this, &ApplicationWindow::onStateChanged);
    // An exit request goes through close(), so closeEvent()'s checks for running installations and
    // downloads apply to it as well.
    connect(controller, &ApplicationController::exitRequest, this, &QWidget::close);
    // Called only after the controller's signals are connected, so any style, geometry or state it
    // emits while starting is applied to this window; it sizes against the free area of the
    // primary screen.
    controller->initialize(QGuiApplication::primaryScreen()->availableGeometry().size());
    connect(m_packageController.data(), &Controllers::PackageController::uninstallFailed, this,
            &ApplicationWindow::reportUninstallFailure, Qt::QueuedConnection);
    // Queued: the question is not asked inside the completion handler of the installation.
    // The user is told in the task bar when an installation ends behind another window.
    connect(m_packageController.data(), &Controllers::PackageController::changeEnded, this, [this] {
        // isActiveWindow() is false while the user works in another window; only then is the task
        // bar entry flashed.
        if (!isActiveWindow())
            QApplication::alert(this);
    });
    // Connected directly, unlike the dialogs: reportSuccess() only posts a short notice and asks
    // nothing.
    connect(m_packageController.data(), &Controllers::PackageController::changeSucceeded, this,
            &ApplicationWindow::reportSuccess);
    connect(m_packageController.data(), &Controllers::PackageController::conflictsFound, this,
            &ApplicationWindow::askAboutConflicts, Qt::QueuedConnection);
    connect(m_packageController.data(), &Controllers::PackageController::changedFilesKept, this,
            &ApplicationWindow::reportChangedFilesKept, Qt::QueuedConnection);
}

// One question covers the whole list, shown one file per line in the details pane. Any answer but
// Yes leaves the files where they are; after Yes, each file the controller reports as not put back
// is listed in a warning.
void ApplicationWindow::offerOrphanedBackups(const QStringList &files)
{
    QMessageBox box(
        QMessageBox::Question, tr("Saved X-Plane files"),
        tr("X-Plane's own files that packages replaced are saved in the backup folder, but no "
           "installed package accounts for them any more. Put them back into the X-Plane folder?"),
        QMessageBox::Yes | QMessageBox::No, this);
    box.setDetailedText(files.join(QLatin1Char('\n')));
    if (box.exec() != QMessageBox::Yes)
        return;
    const QStringList failed = m_packageController->putBackOrphanedBackups(files);
    if (!failed.isEmpty())
        MessageBox::tell(this, QMessageBox::Warning, tr("Saved X-Plane files"),
                         tr("These files could not be put back:") + QLatin1Char('\n')
                             + failed.join(QLatin1Char('\n')));
}

// Only informs; the controller's lines saying what was finished or undone go to the details pane.
void ApplicationWindow::reportRecovery(const QStringList &lines)
{
    QMessageBox box(
        QMessageBox::Information, tr("Interrupted changes"),
        tr("The program was stopped during a change to the X-Plane folder. At this start the change "
           "was finished or undone, so that every package is whole."),
        QMessageBox::Ok, this);
    box.setDetailedText(lines.join(QLatin1Char('\n')));
    box.exec();
}

// Only informs; the lines naming the rewritten records go to the details pane.
void ApplicationWindow::reportRepairs(const QStringList &lines)
{
    QMessageBox box(QMessageBox::Information, tr("Records repaired"),
                    tr("Some records in packages.db could not be read. They were written anew from the "
                       "files in your X-Plane folder."),
                    QMessageBox::Ok, this);
    box.setDetailedText(lines.join(QLatin1Char('\n')));
    box.exec();
}

// The sentence follows the kind of change: from and to are the versions before and after, so
// Install and Repair name only to, Uninstall names neither, and Verify shows no notice at all.
void ApplicationWindow::reportSuccess(const QSharedPointer<Models::Package> &package,
                                      Controllers::PackageChange::Kind kind, const QString &from,
                                      const QString &to)
{
    using Kind = Controllers::PackageChange::Kind;
    const QString name = package->name();
    switch (kind) {
    case Kind::Install:
        MessageBox::notify(this, tr("%1 %2 was installed.").arg(name, to));
        break;
    case Kind::Update:
        MessageBox::notify(this, tr("%1 was updated from %2 to %3.").arg(name, from, to));
        break;
    case Kind::Older:
        MessageBox::notify(this, tr("%1 was changed from %2 to the older %3.").arg(name, from, to));
        break;
    case Kind::Repair:
        MessageBox::notify(this, tr("%1 %2 was repaired.").arg(name, to));
        break;
    case Kind::Uninstall:
        MessageBox::notify(this, tr("%1 was uninstalled.").arg(name));
        break;
    case Kind::Verify:
        break;
    }
}

void ApplicationWindow::reportChangedFilesKept(const QSharedPointer<Models::Package> &package,
                                               const QString &folder)
{
    // The folder is shown with the platform's separators, backslashes on Windows.
    MessageBox::tell(this, QMessageBox::Information, package->name(),
                     tr("You had changed files of %1. They were copied to %2 before the change replaced or "
                        "removed them.")
                         .arg(package->name(), QDir::toNativeSeparators(folder)));
}

// The controller always gets an answer through resolveConflicts(), true only when Yes was pressed;
// closing the box counts as No.
void ApplicationWindow::askAboutConflicts(const QSharedPointer<Models::Package> &package,
                                          const QString &owners, const QStringList &files)
{
    QMessageBox box(QMessageBox::Question, package->name(),
                    tr("These files belong to %1. Overwrite them?").arg(owners),
                    QMessageBox::Yes | QMessageBox::No, this);
    // Plain text, so package names in the owners list are never read as markup.
    box.setTextFormat(Qt::PlainText);
    // No is the default, so pressing Enter does not overwrite another package's files.
    box.setDefaultButton(QMessageBox::No);
    box.setDetailedText(files.join(QLatin1Char('\n')));
    m_packageController->resolveConflicts(package, box.exec() == QMessageBox::Yes);
}

void ApplicationWindow::reportDatabaseRebuilt(const QString &brokenFile)
{
    QMessageBox::warning(this, tr("Package records rebuilt"),
                         tr("The record of installed packages could not be read. It was rebuilt from the "
                            "X-Plane folder; the unreadable file was kept as %1.")
                             .arg(QDir::toNativeSeparators(brokenFile)),
                         QMessageBox::Ok);
}

// m_databaseReported makes the dialog appear once: any later report, for instance one queued
// before the window has closed, returns at once.
void ApplicationWindow::reportDatabaseUnavailable(bool busy, const QString &file, const QString &detail)
{
    if (m_databaseReported)
        return;
    m_databaseReported = true;
    const QString path = QDir::toNativeSeparators(file);
    // Without its records the program would show installed packages as not installed: it stops instead.
    const QString text
        = busy ? tr("The record of installed packages, %1, is in use by another program. Close that program "
                    "and start KovVazuv again; nothing was changed.")
                     .arg(path)
               : tr("The record of installed packages, %1, cannot be used: %2. Nothing was changed.")
                     .arg(path, detail);
    QMessageBox::critical(this, tr("Package records unavailable"), text, QMessageBox::Close);
    // close() goes through closeEvent(), so its checks for running installations and downloads
    // still apply here.
    close();
}

// The text grows in order: the sentence, then the package's failure reason if it has one, then
// after a blank line the files that stayed, one per line.
void ApplicationWindow::reportUninstallFailure(const QSharedPointer<Models::Package> &package,
                                               const QStringList &leftovers)
{
    QString text = tr("%1 could not be uninstalled; nothing was removed.").arg(package->name());
    if (!package->failureReason().isEmpty())
        text += QLatin1Char(' ') + package->failureReason();
    if (!leftovers.isEmpty())
        text += QStringLiteral("\n\n") + tr("These files could not be removed:") + QLatin1Char('\n')
                + leftovers.join(QLatin1Char('\n'));
    MessageBox::tell(this, QMessageBox::Critical, tr("Uninstall Error"), text);
}

void ApplicationWindow::onStyleChanged(const QString &style)
{
    // Set on the whole application, not only this window, so dialogs and other top-level widgets
    // take the style too.
    qApp->setStyleSheet(style);
}

void ApplicationWindow::onLanguageChanged()
{
}

// While maximized the window system decides the size, so the controller's stored rectangle is left
// unapplied.
void ApplicationWindow::onGeometryChanged()
{
    const ApplicationController &controller = *m_applicationController;
    if (controller.state() == ApplicationController::MAXIMIZED)
        return;
    setGeometry(controller.x(), controller.y(), controller.width(), controller.height());
}

// Maps each of the controller's four states onto the matching Qt window state.
void ApplicationWindow::onStateChanged()
{
    switch (m_applicationController->state()) {
    case ApplicationController::NORMAL:
        setWindowState(Qt::WindowNoState);
        break;
    case ApplicationController::MAXIMIZED:
        setWindowState(Qt::WindowMaximized);
        break;
    case ApplicationController::MINIMIZED:
        setWindowState(Qt::WindowMinimized);
        break;
    case ApplicationController::FULLSCREEN:
        setWindowState(Qt::WindowFullScreen);
        break;
    }
}

void ApplicationWindow::resizeEvent(QResizeEvent *event)
{
    // The base handler runs first, so the handles follow the size the window has now.
    QMainWindow::resizeEvent(event);
    for (Components::ResizeEdge *edge : qAsConst(m_edges))
        edge->follow();
    // A size the window system gave it (its resize from an edge) is the one restored and kept.
    if (windowState() == Qt::WindowNoState)
        m_applicationController->keepGeometry(geometry());
}

void ApplicationWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    // As in resizeEvent(): only a position in the normal state is kept, never one from a maximized
    // or full-screen window.
    if (windowState() == Qt::WindowNoState)
        m_applicationController->keepGeometry(geometry());
}

// Two checks in order: a running installation refuses outright with no choice; running downloads
// only ask, with No as default. Ignoring the event keeps the window open; only the base handler
// closes it.
void ApplicationWindow::closeEvent(QCloseEvent *event)
{
    if (m_packageController->isInstalling()) {
        QMessageBox::warning(
            this, tr("Installation in progress"),
            tr("There is a installation in progress.\n\nTry closing the application after the "
               "installation is completed"),
            QMessageBox::Ok);
        event->ignore();
        return;
    }
    // Partial archives stay in the cache and continue at the next start.
    if (m_packageController->hasRunningDownloads()
        && QMessageBox::question(this, tr("Downloads running"),
                                 tr("Downloads are still running. Quit anyway?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

} // namespace KOV::Ui
