/*
 * Gathers the outcome of the packages queued by one Update all and shows their failures together
 * in a single warning box. Each report is a QObject parented to the widget. While it is alive, it
 * stays in a file-wide list that covers() searches. A report watches each package's stateChanged
 * until that package reaches an ending state, then stops watching it. When none are left, tell()
 * runs from the event loop, shows the box if anything failed and the parent still exists, and
 * deletes the report.
 */
#include "ui/shared/updateallreport.h"

#include <QTimer>
#include <QWidget>

#include "ui/shared/messagebox.h"

namespace KOV::Ui {

using Models::Package;

namespace {

// A function-local static, so the list exists on first use. It holds plain pointers, which each
// report removes in its destructor.
QVector<const UpdateAllReport *> &running()
{
    static QVector<const UpdateAllReport *> reports;
    return reports;
}

} // namespace

void UpdateAllReport::follow(const QVector<QSharedPointer<Package>> &packages, QWidget *parent)
{
    // An empty list creates no report, because no state change would ever finish it.
    if (!packages.isEmpty())
        new UpdateAllReport(packages, parent);
}

bool UpdateAllReport::covers(const Package *package)
{
    for (const UpdateAllReport *report : running()) {
        for (const QSharedPointer<Package> &followed : report->m_packages) {
            if (followed.data() == package)
                return true;
        }
    }
    return false;
}

UpdateAllReport::UpdateAllReport(const QVector<QSharedPointer<Package>> &packages, QWidget *parent)
    : QObject(parent)
    , m_parent(parent)
    , m_packages(packages)
{
    running() << this;
    for (const QSharedPointer<Package> &package : packages) {
        // Keyed by raw pointer, so a package can be found and removed as soon as it ends.
        m_waiting.insert(package.data(), true);
        connect(package.data(), &Package::stateChanged, this,
                [this, package](Package::State state) { onStateChanged(package, state); });
    }
}

UpdateAllReport::~UpdateAllReport()
{
    running().removeAll(this);
}

void UpdateAllReport::onStateChanged(const QSharedPointer<Package> &package, Package::State state)
{
    if (!m_waiting.contains(package.data()))
        return;
    switch (state) {
    case Package::INSTALLED:
    // INSTALLED and AVAILABLE end a package without failure. Any state not listed here keeps it
    // waiting.
    case Package::AVAILABLE:
        break;
    case Package::INSTALL_ERROR:
    case Package::DOWNLOAD_ERROR:
    case Package::DEPENDENCY_ERROR:
        // An empty failure reason is worded as a failed dependency.
        m_failures << tr("%1: %2").arg(package->name(), package->failureReason().isEmpty()
                                                            ? tr("a package it needs could not be installed.")
                                                            : package->failureReason());
        break;
    default:
        return;
    }
    disconnect(package.data(), nullptr, this, nullptr);
    m_waiting.remove(package.data());
    if (m_waiting.isEmpty())
        // Not inside the handler of a reply or a task's result, where the box's own event loop would run.
        QTimer::singleShot(0, this, &UpdateAllReport::tell);
}

void UpdateAllReport::tell()
{
    // If the parent widget is gone, the failures are not shown, but the report still deletes
    // itself.
    if (m_parent && !m_failures.isEmpty())
        MessageBox::tell(m_parent, QMessageBox::Warning, tr("Update all"),
                         tr("%1 of the %2 packages could not be updated or installed:")
                                 .arg(m_failures.size())
                                 .arg(m_packages.size())
                             + QStringLiteral("\n\n") + m_failures.join(QLatin1Char('\n')));
    deleteLater();
}

} // namespace KOV::Ui
