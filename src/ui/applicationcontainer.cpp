/*
 * Builds the main window's content in a vertical layout, the top bar over the package container,
 * each given its own controller; the application controller is held for this widget's lifetime but
 * handed to neither child.
 */
#include "ui/applicationcontainer.h"

#include <QVBoxLayout>

#include "ui/list/packagecontainer.h"
#include "ui/topbar.h"

namespace KOV::Ui {

ApplicationContainer::ApplicationContainer(
    QSharedPointer<Controllers::ApplicationController> applicationController,
    QSharedPointer<Controllers::PackageController> packageController,
    QSharedPointer<Controllers::TopbarController> topbarController, QWidget *parent)
    : QWidget(parent)
    , m_applicationController(std::move(applicationController))
{
    setObjectName(QStringLiteral("ApplicationContainer"));
    // The layout is created without a parent; setLayout() below makes this widget its owner.
    auto *layout = new QVBoxLayout;
    layout->addWidget(new TopBar(topbarController, this));
    layout->addWidget(new PackageContainer(packageController, this));
    setLayout(layout);
}

} // namespace KOV::Ui
