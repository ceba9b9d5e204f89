/*
 * Declares the frameless main window: public slots that take style, geometry and state from the
 * application controller, overridden close, resize and move events, and private handlers the
 * constructor connects to the package controller's reports. It shares both controllers and keeps
 * the resize handles it creates.
 */
#pragma once

#include <QMainWindow>
#include <QSharedPointer>
#include <QVector>

#include "controllers/install/packagechange.h"

namespace KOV::Controllers {
class ApplicationController;
class PackageController;
class TopbarController;
} // namespace KOV::Controllers

namespace KOV::Models {
class Package;
}

namespace KOV::Components {
class ResizeEdge;
}

namespace KOV::Ui {

/** The frameless main window; its geometry and state come from the application controller. */
class ApplicationWindow final : public QMainWindow
{
    Q_OBJECT
public:
    ApplicationWindow(QSharedPointer<Controllers::ApplicationController> applicationController,
                      QSharedPointer<Controllers::PackageController> packageController,
                      QSharedPointer<Controllers::TopbarController> topbarController,
                      QWidget *parent = nullptr);

public slots:
    void onStyleChanged(const QString &style);
    void onLanguageChanged();
    void onGeometryChanged();
    void onStateChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void reportDatabaseRebuilt(const QString &brokenFile);
    void reportDatabaseUnavailable(bool busy, const QString &file, const QString &detail);
    void reportRecovery(const QStringList &lines);
    void reportRepairs(const QStringList &lines);
    void offerOrphanedBackups(const QStringList &files);
    /** A short notice on the status line: which change ended well. */
    void reportSuccess(const QSharedPointer<Models::Package> &package, Controllers::PackageChange::Kind kind,
                       const QString &from, const QString &to);
    void reportChangedFilesKept(const QSharedPointer<Models::Package> &package, const QString &folder);
    void askAboutConflicts(const QSharedPointer<Models::Package> &package, const QString &owners,
                           const QStringList &files);
    void reportUninstallFailure(const QSharedPointer<Models::Package> &package, const QStringList &leftovers);

    // Shared with the container: the source of geometry and state, and the receiver of resize
    // requests and kept geometry.
    QSharedPointer<Controllers::ApplicationController> m_applicationController;
    QSharedPointer<Controllers::PackageController> m_packageController;
    // Set by the first unavailable-database report; later ones are dropped, so only one dialog
    // appears before the window closes.
    bool m_databaseReported = false;
    // The edge handles, children of the window; kept here only to be moved along on each resize.
    QVector<Components::ResizeEdge *> m_edges;
};

} // namespace KOV::Ui
