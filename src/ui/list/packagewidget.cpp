#include "ui/list/packagewidget.h"

#include <QApplication>
#include <QColor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "common/imageloader.h"
#include "common/qtawesome.h"
#include "common/styledbackground.h"
#include "components/elidedlabel.h"
#include "controllers/packagecontroller.h"
#include "managers/downloadmanager.h"
#include "models/download.h"
#include "ui/shared/actionlook.h"
#include "ui/shared/installconfirmation.h"
#include "ui/shared/progresslabel.h"

namespace KOV::Ui {

using Models::Package;

namespace {

// Frames of the shared spinner so far, and the last one that a tile on screen showed.
quint64 spinnerFrames = 0;
quint64 spinnerShownAt = 0;

} // namespace

QMovie *PackageWidget::sharedLoadingMovie()
{
    // Every tile shows the same 24-pixel spinner; one animation serves them all. A movie of
    // its own per tile held a decoded 350 x 350 frame each and kept a core busy with a long list.
    static QPointer<QMovie> movie;
    if (!movie) {
        movie = new QMovie(QStringLiteral(":/resources/img/loading.gif"), QByteArray(), qApp);
        movie->setScaledSize(QSize(24, 24));
        // Decoded once: every later round shows the small frames it kept.
        movie->setCacheMode(QMovie::CacheAll);
        // Connected before any tile: when no tile on screen took the last frame, the spinner rests
        // until a loading tile is painted again.
        QObject::connect(movie, &QMovie::frameChanged, movie, [] {
            if (++spinnerFrames - spinnerShownAt > 1)
                movie->setPaused(true);
        });
    }
    return movie;
}

PackageWidget::~PackageWidget()
{
    // A list rebuilt while icons were on their way: what no tile shows any more is not fetched.
    m_controller->images()->release(m_iconDownload);
}

void PackageWidget::showSpinnerFrame()
{
    // Tiles scrolled out of view are left alone: only what is on screen is repainted. A tile of the
    // list lies on its viewport, so comparing two rectangles tells.
    if (!m_loading || !isVisible() || (parentWidget() && !parentWidget()->rect().intersects(geometry())))
        return;
    m_iconLabel->setPixmap(m_loadingMovie->currentPixmap());
    spinnerShownAt = spinnerFrames;
}

PackageWidget::PackageWidget(QSharedPointer<Controllers::PackageController> controller,
                             QSharedPointer<Package> package, QWidget *parent)
    : QWidget(parent)
    , m_package(std::move(package))
    , m_controller(std::move(controller))
{
    setObjectName(QStringLiteral("PackageWidget"));
    // A tile is reached with Tab and opened with Enter, as it is with a click on More Detail.
    setFocusPolicy(Qt::StrongFocus);
    m_titleLabel = new Components::ElidedLabel(this);
    m_summaryLabel = new Components::ElidedLabel(this);
    m_iconLabel = new QLabel(this);
    m_installedLabel = new QLabel(tr("Installed : "), this);
    m_availableLabel = new QLabel(tr("Available : "), this);
    // The catalogue's texts are shown as written: a label's rich text would load what it names.
    for (QLabel *label : { m_installedLabel, m_availableLabel })
        label->setTextFormat(Qt::PlainText);
    // The versions are read whole; the name and the summary give way, elided.
    for (QLabel *label : { m_installedLabel, m_availableLabel })
        label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    m_progressBar = new QProgressBar(this);
    m_progressText = new ProgressLabel(this);
    m_progressText->setPackage(m_package);
    m_actionButton = new QPushButton(this);

    if (m_package) {
        connect(m_package.data(), &Package::totalSize, this,
                [this](qlonglong size) { m_progressBar->setMaximum(int(size / 1000)); });
        connect(m_package.data(), &Package::downloadedSize, this,
                [this](qlonglong size) { m_progressBar->setValue(int(size / 1000)); });
        connect(m_package.data(), &Package::stateChanged, this, &PackageWidget::onStateChanged);
    }

    auto *layout = new QHBoxLayout(this);
    m_iconLabel->setObjectName(QStringLiteral("PackageIcon"));
    layout->addWidget(m_iconLabel);
    auto *texts = new QVBoxLayout;
    texts->addWidget(m_titleLabel);
    texts->addWidget(m_summaryLabel);
    auto *versions = new QHBoxLayout;
    versions->addWidget(m_installedLabel);
    versions->addWidget(m_availableLabel);
    texts->addLayout(versions);
    texts->addWidget(m_progressBar);
    texts->addWidget(m_progressText);
    layout->addLayout(texts);
    auto *actions = new QVBoxLayout;
    m_actionButton->setCursor(Qt::PointingHandCursor);
    actions->addWidget(m_actionButton);
    auto *detailButton = new QPushButton(tr("More Detail"), this);
    detailButton->setCursor(Qt::PointingHandCursor);
    detailButton->setIcon(sharedIcons()->icon(0xF05A, darkIconOptions()));
    actions->addWidget(detailButton);
    layout->addLayout(actions);

    connect(m_actionButton, &QPushButton::clicked, this, &PackageWidget::confirmAndInstall);
    connect(detailButton, &QPushButton::clicked, this, [this] { m_controller->showDetail(m_package); });
    finish();
}

void PackageWidget::finish()
{
    m_loadingMovie = sharedLoadingMovie();
    m_iconLabel->setMaximumSize(96, 96);
    m_iconLabel->setMinimumSize(96, 96);
    m_iconLabel->setAttribute(Qt::WA_TranslucentBackground);
    m_iconLabel->setAlignment(Qt::AlignCenter);
    m_loading = true;
    connect(m_loadingMovie, &QMovie::frameChanged, this, &PackageWidget::showSpinnerFrame);
    m_iconLabel->setPixmap(m_loadingMovie->currentPixmap());
    if (m_loadingMovie->state() == QMovie::NotRunning)
        m_loadingMovie->start();

    QFont title = m_titleLabel->font();
    title.setWeight(75);
    title.setPointSize(12);
    m_titleLabel->setFont(title);
    m_titleLabel->setFullText(m_package ? m_package->name() : QString());
    setAccessibleName(m_package ? m_package->name() : QString());
    m_summaryLabel->setFullText(m_package ? m_package->shortDescription() : QString());

    m_progressBar->setMinimum(0);
    m_progressBar->setMaximum(0);
    m_progressBar->setValue(0);
    m_progressBar->setMaximumHeight(16);
    QSizePolicy policy = m_progressBar->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_progressBar->setSizePolicy(policy);
    m_actionButton->setMaximumWidth(192);

    if (!m_package)
        return;
    // A tile made while its package downloads (scrolled into view) starts where the transfer is.
    if (m_package->downloadTotal() > 0) {
        m_progressBar->setMaximum(int(m_package->downloadTotal() / 1000));
        m_progressBar->setValue(int(m_package->downloadDone() / 1000));
    }
    onStateChanged(m_package->state());

    if (m_package->icon().isEmpty()) {
        m_loading = false;
        m_iconLabel->clear();
        return;
    }
    // Tiles with the same icon share its one transfer.
    m_iconDownload = m_controller->images()->fetch(
        m_package->icon(), ImageLoader::maximumFileSize, this, [this](const QString &path) {
            const QSize size = QSize(96, 96) * devicePixelRatioF();
            ImageLoader::readLater(path, size, this, [this, size](const QImage &image) {
                m_loading = false;
                m_iconLabel->setScaledContents(true);
                if (image.isNull()) {
                    m_iconLabel->clear();
                    return;
                }
                QPixmap icon = QPixmap::fromImage(image.scaled(size));
                icon.setDevicePixelRatio(devicePixelRatioF());
                m_iconLabel->setPixmap(icon);
            });
        });
}

void PackageWidget::onStateChanged(Package::State state)
{
    const ActionLook look = ActionLook::of(*m_package);
    if (isVisible())
        InstallConfirmation::reportFailure(m_package, state, this);
    m_progressBar->setVisible(look.progress);
    m_actionButton->setText(look.text);
    m_actionButton->setToolTip(look.toolTip);
    m_actionButton->setObjectName(look.objectName);
    m_actionButton->setEnabled(look.enabled);
    // A busy button is disabled while it installs: its icon stays light on the dark tile.
    QVariantMap options;
    if (look.objectName == QLatin1String("Busy"))
        options.insert(QStringLiteral("color-disabled"), QColor(255, 255, 255, 200));
    m_actionButton->setIcon(sharedIcons()->icon(look.icon, options));

    m_actionButton->style()->unpolish(m_actionButton);
    m_actionButton->style()->polish(m_actionButton);
    m_installedLabel->setText(tr("Installed : ") + m_controller->shownVersion(m_package));
    const auto versions = m_package->versions();
    m_availableLabel->setText(tr("Available : ")
                              + (versions.isEmpty() ? QString() : versions.first()->version));
    QFont font = m_availableLabel->font();
    font.setWeight(m_package->offersUpdate() ? 75 : 50);
    m_availableLabel->setFont(font);
}

void PackageWidget::keyPressEvent(QKeyEvent *event)
{
    if (m_package && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        m_controller->showDetail(m_package);
        return;
    }
    QWidget::keyPressEvent(event);
}

void PackageWidget::confirmAndInstall()
{
    if (m_package)
        InstallConfirmation::act(*m_controller, m_package, this);
}

void PackageWidget::paintEvent(QPaintEvent *)
{
    // A loading tile coming into view wakes the spinner that rested while none was on screen.
    if (m_loading && m_loadingMovie->state() == QMovie::Paused) {
        spinnerShownAt = spinnerFrames;
        m_loadingMovie->setPaused(false);
    }
    paintStyleSheetBackground(this);
}

} // namespace KOV::Ui
