/*
 * Forwards each top bar action to one of three shared objects: the package controller, the
 * settings and the application controller. Only reset() checks a condition first; the other
 * actions pass straight through.
 */
#include "controllers/topbarcontroller.h"

#include <QDir>
#include <QProcess>

#include "app/environment.h"
#include "app/settings.h"
#include "controllers/applicationcontroller.h"
#include "controllers/packagecontroller.h"

namespace KOV::Controllers {

TopbarController::TopbarController(QSharedPointer<KOV::Settings> settings,
                                   QSharedPointer<PackageController> packageController,
                                   QSharedPointer<ApplicationController> applicationController,
                                   QObject *parent)
    : QObject(parent)
    , m_packageController(std::move(packageController))
    , m_applicationController(std::move(applicationController))
    , m_settings(std::move(settings))
{
}

void TopbarController::refresh()
{
    m_packageController->loadCatalogue();
}

bool TopbarController::runXPlane()
{
    const QString root = m_settings->current().installation.value;
    // The executable is looked up inside the X-Plane folder, which is also its working folder;
    // being detached, it is not tied to this program.
    return QProcess::startDetached(QDir(root).filePath(xplaneExecutableName), {}, root);
}

bool TopbarController::reset()
{
    // The installation task writes into what the reset would delete.
    if (m_packageController->isInstalling())
        return false;
    // The databases go before the settings are emptied.
    m_packageController->resetDatabase();
    m_settings->reset();
    return true;
}

void TopbarController::minimize()
{
    m_applicationController->setState(ApplicationController::MINIMIZED);
}

void TopbarController::maximize()
{
    m_applicationController->setState(ApplicationController::MAXIMIZED);
}

void TopbarController::restore()
{
    m_applicationController->setState(ApplicationController::NORMAL);
}

void TopbarController::requestExit()
{
    // Emits the application controller's signal from here; whatever is connected to it decides how
    // to end.
    emit m_applicationController->exitRequest();
}

} // namespace KOV::Controllers
