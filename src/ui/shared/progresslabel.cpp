/*
 * Shows one package's progress as plain text beside a progress bar, driven by the package's
 * signals. setPackage moves the label's connections to a new package and replays that package's
 * current state. onState picks the text for each state and hides the label for any state it does
 * not name. onDownloaded formats byte counts through a ProgressText that keeps speed samples. The
 * label keeps its space while hidden, so the layout does not jump.
 */
#include "ui/shared/progresslabel.h"

namespace KOV::Ui {

using Models::Package;

ProgressLabel::ProgressLabel(QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("ProgressText"));
    setTextFormat(Qt::PlainText);
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    hide();
}

void ProgressLabel::setPackage(const QSharedPointer<Package> &package)
{
    // Drops every connection from the old package to this label, so the old package's signals stop
    // changing the text.
    if (m_package)
        disconnect(m_package.data(), nullptr, this, nullptr);
    m_package = package;
    if (!m_package) {
        hide();
        return;
    }
    connect(m_package.data(), &Package::stateChanged, this, &ProgressLabel::onState);
    connect(m_package.data(), &Package::downloadedSize, this, &ProgressLabel::onDownloaded);
    connect(m_package.data(), &Package::installStep, this, [this](const QString &step) {
        // Steps that arrive after the state has left INSTALLING are ignored.
        if (m_package->state() == Package::INSTALLING)
            setText(ProgressText::installStep(step));
    });
    onState(m_package->state());
}

void ProgressLabel::onState(Package::State state)
{
    switch (state) {
    case Package::PREPARING:
        // A new transfer resets the speed samples, so a previous download's bytes are not counted
        // toward the speed.
        m_text.restart();
        setText(tr("Preparing"));
        show();
        break;
    case Package::DOWNLOADING:
        show();
        // Shows the bytes already done at once, rather than waiting for the next downloadedSize
        // signal.
        onDownloaded(m_package->downloadDone());
        break;
    case Package::INSTALLING:
        setText(ProgressText::installStep(QString()));
        show();
        break;
    case Package::UNINSTALLING:
        setText(tr("Removing files"));
        show();
        break;
    default:
        hide();
        break;
    }
}

void ProgressLabel::onDownloaded(qint64 done)
{
    if (m_package->state() != Package::DOWNLOADING)
        return;
    const qint64 total = m_package->downloadTotal();
    // The text is computed before the throttle check, so every reading still becomes a speed
    // sample even when it is not shown.
    const QString text = m_text.downloaded(done, total);
    // Shows at most one update every 250 ms. The reading where done reaches total is always shown.
    if (m_lastShown.isValid() && m_lastShown.elapsed() < 250 && done < total)
        return;
    m_lastShown.start();
    setText(text);
}

} // namespace KOV::Ui
