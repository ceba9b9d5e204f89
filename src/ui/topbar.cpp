/*
 * Builds the window's top bar: logo, Run X-Plane, Update all, search field, refresh, settings,
 * reset and window controls. Each control is wired to the TopbarController or its
 * PackageController. Search text reaches the package filter only after a 150 ms pause, and Escape
 * in the field clears both the field and the filter at once. The Update all button is recounted on
 * each package list or update, and on every state change of a listed package. Pressing and
 * dragging the bar moves the application window.
 */
#include "ui/topbar.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>

#include "app/environment.h"
#include "app/settings.h"
#include "common/qtawesome.h"
#include "common/styledbackground.h"
#include "components/windowcontrol.h"
#include "controllers/applicationcontroller.h"
#include "controllers/packagecontroller.h"
#include "controllers/topbarcontroller.h"
#include "dialogs/settingsdialog.h"
#include "models/package.h"
#include "ui/shared/installconfirmation.h"
#include "ui/shared/messagebox.h"

namespace KOV::Ui {

namespace {

// Builds an icon-only button with the shared TopButton style and dark icon options. The tooltip
// also serves as its accessible name.
QPushButton *toolButton(int codepoint, const QString &toolTip, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("TopButton"));
    button->setIcon(sharedIcons()->icon(codepoint, darkIconOptions()));
    button->setToolTip(toolTip);
    // An icon alone says nothing to a screen reader.
    button->setAccessibleName(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

TopBar::TopBar(QSharedPointer<Controllers::TopbarController> controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(std::move(controller))
{
    setObjectName(QStringLiteral("TopBar"));
    setMaximumHeight(75);
    // Read once here: the local-repository label below is decided at construction and never
    // changed afterwards.
    const Settings::Configuration &settings = m_controller->settings()->current();

    auto *layout = new QHBoxLayout(this);
    layout->addStretch();
    auto *logo = new QLabel(this);
    logo->setPixmap(
        QPixmap(QStringLiteral(":/resources/img/store.png")).scaledToHeight(25, Qt::SmoothTransformation));
    logo->setMaximumHeight(25);
    layout->addWidget(logo);
    layout->addStretch();
    if (settings.usesLocalRepository()) {
        auto *repoLabel = new QLabel(tr("[Local Repository]"), this);
        repoLabel->setObjectName(QStringLiteral("RepoLabel"));
        layout->addWidget(repoLabel);
        layout->addStretch();
    }

    auto *xplaneButton = new QPushButton(tr("Run X-Plane"), this);
    xplaneButton->setObjectName(QStringLiteral("XPlaneButton"));
    xplaneButton->setIcon(sharedIcons()->icon(0xF072, QVariantMap()));
    xplaneButton->setCursor(Qt::PointingHandCursor);
    layout->addWidget(xplaneButton);
    m_updateAll = new QPushButton(this);
    m_updateAll->setObjectName(QStringLiteral("TopButton"));
    m_updateAll->setIcon(sharedIcons()->icon(0xF0ED, darkIconOptions()));
    m_updateAll->setCursor(Qt::PointingHandCursor);
    // Its place is kept while it is hidden: the buttons beside it never move under the pointer.
    m_updateAll->setText(tr("Update all (%1)").arg(999));
    // The placeholder count of 999 sets a minimum width for three digits. countUpdates replaces
    // the text before the button is ever shown.
    m_updateAll->setMinimumWidth(m_updateAll->sizeHint().width());
    QSizePolicy keep = m_updateAll->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_updateAll->setSizePolicy(keep);
    m_updateAll->hide();
    layout->addWidget(m_updateAll);

    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(tr("eg. Jetways"));
    // The hint is read whole in every language, with room for the field's frame and padding.
    m_search->setMinimumWidth(m_search->fontMetrics().horizontalAdvance(m_search->placeholderText()) + 40);
    layout->addWidget(m_search);
    m_searchButton = toolButton(0xF002, tr("Search (Ctrl+F)"), this);
    layout->addWidget(m_searchButton);
    QPushButton *refreshButton = toolButton(0xF021, tr("Refresh"), this);
    layout->addWidget(refreshButton);
    QPushButton *settingsButton = toolButton(0xF013, tr("Settings"), this);
    layout->addWidget(settingsButton);
    // Apart from Refresh, and an eraser: it empties the settings and the records.
    layout->addSpacing(24);
    QPushButton *resetButton = toolButton(0xF12D, tr("Reset"), this);
    layout->addWidget(resetButton);
    layout->addStretch();
    auto *windowControl = new Components::WindowControl(this);
    layout->addWidget(windowControl);

    // Runs before the controller signals are connected, so the search controls match the settings
    // from the start.
    followShowFilter();

    Controllers::PackageController *packages = m_controller->packageController().data();
    // A child with a name: what measures the search finds the pause's end by it.
    m_searchPause = new QTimer(this);
    m_searchPause->setObjectName(QStringLiteral("searchPause"));
    m_searchPause->setSingleShot(true);
    m_searchPause->setInterval(150);
    // Each keystroke restarts the single-shot timer, so the filter gets the text only after typing
    // pauses for 150 ms. Typing "jet" quickly sends one setText("jet"), not three.
    connect(m_search, &QLineEdit::textChanged, m_searchPause, qOverload<>(&QTimer::start));
    connect(m_searchPause, &QTimer::timeout, this,
            [this, packages] { packages->filter()->setText(m_search->text()); });
    connect(m_searchButton, &QPushButton::clicked, this, [this] { m_search->setFocus(); });
    auto *find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WindowShortcut);
    // Ctrl+F anywhere in the window focuses and selects the search text, but only while the field
    // is visible.
    connect(find, &QShortcut::activated, this, [this] {
        if (m_search->isVisible()) {
            m_search->setFocus();
            m_search->selectAll();
        }
    });
    // Escape in the search field clears it (see eventFilter()); elsewhere it goes back from a detail page.
    m_search->installEventFilter(this);
    connect(m_updateAll, &QPushButton::clicked, this, &TopBar::confirmUpdateAll);
    // The setting takes effect at the next list, and each list brings its own packages to count.
    connect(packages, &Controllers::PackageController::list, this, [this] {
        followShowFilter();
        countUpdates();
    });
    // UniqueConnection keeps a repeated update signal from adding a second connection to the same
    // package, which would otherwise recount twice per change.
    connect(packages, &Controllers::PackageController::update, this, [this, packages] {
        for (const QSharedPointer<Models::Package> &package : packages->packages())
            connect(package.data(), &Models::Package::stateChanged, this, &TopBar::countUpdates,
                    Qt::UniqueConnection);
        countUpdates();
    });

    connect(xplaneButton, &QPushButton::clicked, this, &TopBar::runXPlane);
    connect(refreshButton, &QPushButton::clicked, this, &TopBar::refresh);
    connect(settingsButton, &QPushButton::clicked, this, &TopBar::openSettings);
    connect(resetButton, &QPushButton::clicked, this, &TopBar::confirmReset);

    const QSharedPointer<Controllers::TopbarController> window = m_controller;
    // Each lambda holds a copy of the shared pointer, so the controller outlives these
    // connections.
    connect(windowControl, &Components::WindowControl::minimize, this, [window] { window->minimize(); });
    connect(windowControl, &Components::WindowControl::maximize, this, [window] { window->maximize(); });
    connect(windowControl, &Components::WindowControl::restore, this, [window] { window->restore(); });
    connect(windowControl, &Components::WindowControl::close, this, [window] { window->requestExit(); });
}

void TopBar::followShowFilter()
{
    const bool shown = m_controller->settings()->current().showsFilter();
    m_search->setVisible(shown);
    m_searchButton->setVisible(shown);
    // Signals are blocked, so clearing the hidden field does not start the search pause timer.
    if (!shown && !m_search->text().isEmpty()) {
        const QSignalBlocker quiet(m_search);
        m_search->clear();
    }
}

void TopBar::countUpdates()
{
    // Counts whatever updatable() returns at this moment. At zero the button hides but keeps its
    // place.
    const int updates = m_controller->packageController()->updatable().size();
    m_updateAll->setText(tr("Update all (%1)").arg(updates));
    m_updateAll->setVisible(updates > 0);
}

void TopBar::confirmUpdateAll()
{
    InstallConfirmation::runUpdateAll(*m_controller->packageController(), this);
}

void TopBar::runXPlane()
{
    // On success there is only a status-line notice. On failure the box names the executable
    // expected inside the installation folder, with native separators.
    if (m_controller->runXPlane()) {
        MessageBox::notify(this, tr("X-Plane was started."));
        return;
    }
    const QString root = m_controller->settings()->current().installation.value;
    MessageBox::tell(this, QMessageBox::Warning, tr("Run X-Plane"),
                     tr("X-Plane could not be started from %1.")
                         .arg(QDir::toNativeSeparators(QDir(root).filePath(xplaneExecutableName))));
}

void TopBar::refresh()
{
    m_controller->refresh();
}

void TopBar::openSettings()
{
    Dialogs::SettingsDialog dialog(m_controller->packageController(), m_controller->settings(), this);
    // Only an accepted dialog triggers a refresh.
    if (dialog.exec() == QDialog::Accepted)
        refresh();
}

void TopBar::confirmReset()
{
    // Reset is refused outright while an installation is running.
    if (m_controller->packageController()->isInstalling()) {
        QMessageBox::information(
            this, tr("Reset"),
            tr("An installation is in progress.\n\nTry the reset again after it has finished."),
            QMessageBox::Ok);
        return;
    }
    const QMessageBox::StandardButton answer = QMessageBox::critical(
        this, tr("Reset"), tr("This action will reset databases and application prefrences.\n\nContinue?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // The application quits only when the reset reports success. Otherwise it keeps running.
    if (m_controller->reset())
        QCoreApplication::quit();
}

bool TopBar::eventFilter(QObject *watched, QEvent *event)
{
    // ShortcutOverride and KeyPress events both are QKeyEvents, so the cast holds for exactly
    // these two types.
    const auto *key = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress
                          ? static_cast<QKeyEvent *>(event)
                          : nullptr;
    // Anything other than a bare Escape in the search field goes to the default handling.
    if (watched != m_search || !key || key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
        return QWidget::eventFilter(watched, event);
    // Taken before any shortcut of the window sees it.
    event->accept();
    // On ShortcutOverride the event is only accepted, so Escape arrives at the field as a
    // KeyPress. The clearing happens on that KeyPress.
    if (event->type() == QEvent::KeyPress) {
        m_search->clear();
        // clear() emits textChanged, which restarts the pause timer. Stopping the timer and
        // setting the filter directly applies the empty filter at once, and keeps a pending
        // timeout from applying text later.
        m_searchPause->stop();
        m_controller->packageController()->filter()->setText(QString());
    }
    // Returning true consumes the KeyPress. The ShortcutOverride returns false after being
    // accepted.
    return event->type() == QEvent::KeyPress;
}

void TopBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The press position is kept in bar coordinates, and each move shifts the window by the offset
    // from it.
    m_pressPosition = event->pos();
    event->accept();
    m_dragging = true;
}

void TopBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    // The bar moves with the window, so pos() minus the press point is the step since the last
    // move. For example, a press at (100,10) and a move to (105,12) shift the window 5 right and 2
    // down.
    const QPoint delta = event->pos() - m_pressPosition;
    Controllers::ApplicationController &window = *m_controller->applicationController();
    window.move(window.x() + delta.x(), window.y() + delta.y());
}

// A release of any button ends the drag.
void TopBar::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
}

void TopBar::paintEvent(QPaintEvent *)
{
    // A plain QWidget subclass does not paint its style-sheet background by itself, so this helper
    // paints it.
    paintStyleSheetBackground(this);
}

} // namespace KOV::Ui
