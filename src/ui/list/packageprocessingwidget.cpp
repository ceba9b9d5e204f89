/*
 * Shows one of three panels, chosen by setMode: a loading animation, a line of text, or a message
 * with a retry button. After every mode change and every show or hide, updateAnimation runs the
 * movie only while its label can actually be seen. showEmpty and showMessage set the text around
 * setMode in the order each mode needs.
 */
#include "ui/list/packageprocessingwidget.h"

#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QVBoxLayout>

namespace KOV::Ui {

PackageProcessingWidget::PackageProcessingWidget(QWidget *parent)
    : QWidget(parent)
    , m_animationLabel(new QLabel(this))
    , m_textLabel(new QLabel(this))
    , m_retryButton(new QPushButton(tr("Try again"), this))
    , m_movie(new QMovie(QStringLiteral(":/resources/img/loading.gif"), QByteArray(), this))
{
    setObjectName(QStringLiteral("PackageProcessingWidget"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(m_animationLabel);
    layout->addWidget(m_textLabel);
    layout->addWidget(m_retryButton, 0, Qt::AlignHCenter);
    layout->addStretch();
    m_textLabel->setObjectName(QStringLiteral("ProcessingText"));
    m_textLabel->setAlignment(Qt::AlignCenter);
    m_textLabel->setWordWrap(true);
    m_textLabel->setTextFormat(Qt::PlainText);
    m_retryButton->setObjectName(QStringLiteral("RetryButton"));
    m_retryButton->setCursor(Qt::PointingHandCursor);
    m_retryButton->hide();
    connect(m_retryButton, &QPushButton::clicked, this, &PackageProcessingWidget::retryRequested);

    m_movie->setScaledSize(QSize(72, 72));
    m_animationLabel->setAttribute(Qt::WA_TranslucentBackground);
    m_animationLabel->setAlignment(Qt::AlignCenter);
    m_animationLabel->setMovie(m_movie);
    // The widget is not yet visible here, so this leaves the movie stopped until the first show.
    updateAnimation();
}

void PackageProcessingWidget::updateAnimation()
{
    // isVisible also checks the ancestors, while isHidden checks only the label's own flag.
    // Checking the state first keeps a running movie from restarting at its first frame.
    const bool shown = isVisible() && !m_animationLabel->isHidden();
    if (shown && m_movie->state() != QMovie::Running)
        m_movie->start();
    else if (!shown && m_movie->state() != QMovie::NotRunning)
        m_movie->stop();
}

void PackageProcessingWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateAnimation();
}

void PackageProcessingWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateAnimation();
}

void PackageProcessingWidget::setMode(int mode)
{
    // Every other mode, including an unknown one, hides the retry button.
    m_retryButton->setVisible(mode == MESSAGE);
    switch (mode) {
    case LOADING:
        m_animationLabel->show();
        m_textLabel->hide();
        show();
        break;
    case EMPTY:
        m_animationLabel->hide();
        m_textLabel->setText(tr("No items found"));
        m_textLabel->show();
        show();
        break;
    case HIDDEN:
        hide();
        break;
    case MESSAGE:
        m_animationLabel->hide();
        m_textLabel->show();
        show();
        break;
    // An unknown mode changes nothing except the retry button.
    default:
        break;
    }
    updateAnimation();
}

void PackageProcessingWidget::showEmpty(const QString &text)
{
    // EMPTY writes the default text, so the caller's text has to come after it.
    setMode(EMPTY);
    m_textLabel->setText(text);
}

void PackageProcessingWidget::showMessage(const QString &text)
{
    // MESSAGE leaves the text untouched, so it is set first.
    m_textLabel->setText(text);
    setMode(MESSAGE);
}

} // namespace KOV::Ui
