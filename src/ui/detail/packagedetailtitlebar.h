#pragma once

#include <QSharedPointer>
#include <QWidget>

#include "controllers/install/installtypes.h"
#include "models/package.h"

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace KOV::Components {
class ElidedLabel;
}
namespace KOV::Controllers {
class PackageController;
}

namespace KOV::Ui {

class ProgressLabel;

/** The detail page's action bar: name, progress, install, uninstall, help and manual. */
class PackageDetailTitleBar final : public QWidget
{
    Q_OBJECT
public:
    explicit PackageDetailTitleBar(QSharedPointer<Controllers::PackageController> controller,
                                   QWidget *parent = nullptr);

    void setPackage(const QSharedPointer<Models::Package> &package);
    void refresh(bool newPackage);
    void confirmAndInstall();
    void confirmAndUninstall();
    /** Holds the package at its installed version, or releases it. */
    void toggleHold();
    void openHelp();
    void openManual();
    /** Has the installed files compared with the package's record, then shows what the check found. */
    void verify();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onStateChanged(Models::Package::State state);
    void showVerifyResult(const QSharedPointer<Models::Package> &package,
                          const Controllers::VerifyResult &result);
    /** Sets a button's text and what it says on hover; the text goes when the row is too narrow for it. */
    void label(QPushButton *button, const QString &text, const QString &toolTip = QString());
    /** Narrow, the less used buttons show their icon only, their text in the tooltip. */
    void fitButtons();

    QSharedPointer<Controllers::PackageController> m_controller;
    Components::ElidedLabel *m_titleLabel;
    QPushButton *m_installButton;
    QPushButton *m_uninstallButton;
    QPushButton *m_helpButton;
    QPushButton *m_manualButton;
    QProgressBar *m_progressBar;
    ProgressLabel *m_progressText;
    QPushButton *m_verifyButton;
    QPushButton *m_holdButton;
    QSharedPointer<Models::Package> m_package;
    QHBoxLayout *m_row;
    // The package whose files are being checked.
    QSharedPointer<Models::Package> m_verifying;
};

} // namespace KOV::Ui
