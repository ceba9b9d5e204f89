/*
 * Keeps the main window's place, size and state for the view and announces changes with signals.
 * initialize() has to run first: it records the screen size that every later clamp uses, fits the
 * default 1320×800 into it and centres the window. While the window is maximized, the setters
 * leave the normal geometry untouched. The style sheet is read from the resources and sent with
 * styleChanged.
 */
#include "controllers/applicationcontroller.h"

#include <QFile>

namespace KOV::Controllers {

namespace {

// The lower bound first, the upper bound last: on a screen smaller than the window the upper one wins.
int clampToScreen(int value, int screen, int window)
{
    // A 1920 screen and a 1320 window turn 700 into 600; on a 1024 screen the same window gives
    // 1024 − 1320 = −296, which overrides the 0.
    if (value < 0)
        value = 0;
    if (value > screen - window)
        value = screen - window;
    return value;
}

} // namespace

ApplicationController::ApplicationController(QObject *parent)
    : QObject(parent)
{
}

void ApplicationController::initialize(QSize screenSize)
{
    loadStyle();
    m_screenWidth = screenSize.width();
    m_screenHeight = screenSize.height();
    // Never larger than the screen leaves room for: the top bar stays on it.
    m_width = qMin(m_width, m_screenWidth);
    m_height = qMin(m_height, m_screenHeight);
    // A 1920×1080 screen and a 1320×800 window give (300, 140).
    m_x = m_screenWidth / 2 - m_width / 2;
    m_y = m_screenHeight / 2 - m_height / 2;
    emit geometryChanged();
}

void ApplicationController::loadStyle()
{
    QFile file(QStringLiteral(":/resources/style.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    // The text ends at the first NUL byte, if there is one.
    emit styleChanged(QString::fromUtf8(bytes.constData(), qstrnlen(bytes.constData(), bytes.size())));
}

void ApplicationController::setX(int value)
{
    // The maximized size is the window system's; the normal geometry is kept for restoring.
    if (m_state == MAXIMIZED)
        return;
    m_x = clampToScreen(value, m_screenWidth, m_width);
}

void ApplicationController::setY(int value)
{
    if (m_state == MAXIMIZED)
        return;
    m_y = clampToScreen(value, m_screenHeight, m_height);
}

void ApplicationController::move(int x, int y)
{
    setX(x);
    setY(y);
    // One signal after both coordinates, whether or not either one changed.
    emit geometryChanged();
}

void ApplicationController::setGeometry(const QRect &geometry)
{
    if (m_state == MAXIMIZED)
        return;
    // The lower bound is capped by the screen so that it never exceeds the upper one: on a
    // 600-wide screen this is qBound(600, w, 600), which is 600.
    const int width = qBound(qMin(minimumSize.width(), m_screenWidth), geometry.width(), m_screenWidth);
    const int height = qBound(qMin(minimumSize.height(), m_screenHeight), geometry.height(), m_screenHeight);
    // Clamped against the new width, not the old one.
    const int x = clampToScreen(geometry.x(), m_screenWidth, width);
    const int y = clampToScreen(geometry.y(), m_screenHeight, height);
    // An unchanged geometry emits nothing.
    if (QRect(x, y, width, height) == QRect(m_x, m_y, m_width, m_height))
        return;
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    emit geometryChanged();
}

void ApplicationController::keepGeometry(const QRect &geometry)
{
    if (m_state == MAXIMIZED)
        return;
    // Taken as given, without clamping and without a signal.
    m_x = geometry.x();
    m_y = geometry.y();
    m_width = geometry.width();
    m_height = geometry.height();
}

void ApplicationController::setState(WindowState state)
{
    // Signalled even when the state is unchanged.
    m_state = state;
    emit stateChanged();
}

} // namespace KOV::Controllers
