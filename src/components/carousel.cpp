/*
 * Shows one image of a list at a time between wrapping previous and next buttons. Each image is
 * fetched through the image fetcher, decoded off the thread by ImageLoader and kept as a pixmap,
 * with a spinner shown until it arrives. A generation counter, raised by setImages, makes every
 * callback from an earlier list do nothing. Per image, a loading flag allows one transfer at a
 * time and an attempt count limits retries of images that decode to nothing.
 */
#include "components/carousel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QTimer>

#include <utility>

#include "common/imageloader.h"
#include "common/qtawesome.h"
#include "managers/imagefetcher.h"
#include "models/download.h"

namespace KOV::Components {

Carousel::Carousel(Managers::ImageFetcher *images, QWidget *parent)
    : QWidget(parent)
    , m_imageLabel(new QLabel(this))
    , m_previousButton(new QPushButton(this))
    , m_nextButton(new QPushButton(this))
    , m_images(images)
{
    setObjectName(QStringLiteral("Carousel"));
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_previousButton);
    layout->addWidget(m_imageLabel);
    layout->addWidget(m_nextButton);

    // Both icons come from the shared white icon factory.
    m_previousButton->setIcon(sharedIcons()->icon(0xF053));
    m_nextButton->setIcon(sharedIcons()->icon(0xF054));
    for (const auto &[button, name] : { std::make_pair(m_previousButton, tr("Previous picture")),
                                        std::make_pair(m_nextButton, tr("Next picture")) }) {
        button->setToolTip(name);
        button->setAccessibleName(name);
    }
    for (QPushButton *button : { m_previousButton, m_nextButton }) {
        button->setIconSize(QSize(56, 56));
        button->setCursor(Qt::PointingHandCursor);
    }
    m_imageLabel->setAttribute(Qt::WA_TranslucentBackground);
    m_imageLabel->setAlignment(Qt::AlignCenter);
    m_imageLabel->setScaledContents(false);
    // The picture follows the space, never the other way round.
    m_imageLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    connect(m_previousButton, &QPushButton::clicked, this, &Carousel::previous);
    connect(m_nextButton, &QPushButton::clicked, this, &Carousel::next);
}

Carousel::~Carousel()
{
    // Hands back every transfer still held, so none reports to a destroyed widget.
    for (const QSharedPointer<Models::Download> &transfer : qAsConst(m_transfers))
        m_images->release(transfer);
}

void Carousel::setImages(const QVector<QString> &urls)
{
    // Raised before anything else, so callbacks already queued for the old list are ignored.
    ++m_generation;
    for (const QSharedPointer<Models::Download> &transfer : qAsConst(m_transfers))
        m_images->release(transfer);
    // All per-image vectors are resized to the list, so one position indexes each of them.
    m_transfers = QVector<QSharedPointer<Models::Download>>(urls.size());
    m_urls = urls;
    m_pixmaps = QVector<QPixmap>(urls.size());
    m_loading = QVector<bool>(urls.size(), false);
    m_attempts = QVector<int>(urls.size(), 0);
    if (!m_urls.isEmpty())
        showImage(0);
}

void Carousel::showImage(int position)
{
    if (m_urls.isEmpty())
        return;
    // Wraps at both ends: with three images, previous from 0 shows 2 and next from 2 shows 0.
    if (position < 0)
        position = m_urls.size() - 1;
    else if (position >= m_urls.size())
        position = 0;
    m_index = position;

    m_imageLabel->clear();
    // The old spinner is deleted before a new one is made, so at most one exists.
    delete m_movie;
    m_movie = nullptr;

    const QPixmap &picture = m_pixmaps.at(m_index);
    if (!picture.isNull()) {
        fitPicture();
        return;
    }
    m_movie = new QMovie(QStringLiteral(":/resources/img/loading.gif"), QByteArray(), this);
    m_movie->setScaledSize(QSize(24, 24));
    m_imageLabel->setMovie(m_movie);
    m_movie->start();
    load(m_index);
}

void Carousel::load(int position)
{
    // One transfer per image at a time, and a failing image is not asked for without end.
    if (m_loading.at(position) || m_attempts.at(position) > maximumRetries)
        return;
    m_loading[position] = true;
    ++m_attempts[position];
    const int generation = m_generation;
    // The callback carries the generation and position, so a late arrival can be matched to its
    // list and slot.
    const QSharedPointer<Models::Download> download = m_images->fetch(
        m_urls.at(position), ImageLoader::maximumFileSize, this,
        [this, generation, position](const QString &path) { onArrival(generation, position, path); });
    m_transfers[position] = download;
}

void Carousel::onArrival(int generation, int position, const QString &path)
{
    if (generation != m_generation)
        return;
    // The transfer is released and its slot cleared in one step, since the file has arrived.
    m_images->release(std::exchange(m_transfers[position], {}));
    // Decoded off this thread, no larger than a large screen shows it.
    ImageLoader::readLater(path, bannerSize, this, [this, generation, position](const QImage &image) {
        onDecoded(generation, position, image);
    });
}

void Carousel::onDecoded(int generation, int position, const QImage &image)
{
    if (generation != m_generation)
        return;
    // Cleared even for an empty image, so a later showImage can load it again.
    m_loading[position] = false;
    m_pixmaps[position] = QPixmap::fromImage(image);
    // An image that is not on screen is kept for when the user reaches it.
    if (m_index != position)
        return;
    if (!m_pixmaps.at(position).isNull()) {
        showImage(position);
        return;
    }
    // An empty result is retried after m_retryDelay, and only if the same list and image are still
    // shown.
    QTimer::singleShot(m_retryDelay, this, [this, generation, position] {
        if (generation == m_generation && m_index == position && m_pixmaps.at(position).isNull())
            load(position);
    });
}

void Carousel::fitPicture()
{
    // value() gives a null pixmap for an index out of range, which returns early.
    const QPixmap &picture = m_pixmaps.value(m_index);
    if (picture.isNull())
        return;
    // The whole banner, as large as the space lets it be, never stretched.
    const QSize room = m_imageLabel->size() * devicePixelRatioF();
    QPixmap shown = picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    shown.setDevicePixelRatio(devicePixelRatioF());
    m_imageLabel->setPixmap(shown);
}

void Carousel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rescales from the kept original at each resize, so a shrinking and regrowing window never
    // blurs the picture.
    fitPicture();
}

void Carousel::previous()
{
    showImage(m_index - 1);
}

void Carousel::next()
{
    showImage(m_index + 1);
}

} // namespace KOV::Components
