/*
 * Drives the running program from inside, by the task in KOV_DRIVE: "install:NAME" clicks Download
 * on the tile labelled NAME and reports the time until packages.db shows it installed, or a
 * failure; "search:A|B" sets each text in the search field in turn and reports how long each took
 * to repaint the list; "shot:FILE|DETAIL|WxH" resizes the window, opens a tile and saves a grab;
 * "paint" reports memory at the list's first paint. A 5 ms poll runs step until the list is
 * painted or the click is made, after which event filters and the status bar's messageChanged take
 * over. finish prints exactly one line to stdout and restarts the poll, which then closes boxes
 * and windows until the application exits.
 */
#include "driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QWidget>

#include <algorithm>
#include <cstdio>

#include "app/environment.h"
#include "ui/list/packagewidget.h"
#include "ui/list/tilelist.h"

namespace KOVTest {

namespace {

// A figure of /proc/self/status in KB ("VmRSS:", "VmHWM:"), or -1.
QByteArray statusKb(const QByteArray &field)
{
    // Takes the first word after the field, e.g. "VmRSS:   51200 kB" gives "51200"; "-1" where
    // /proc cannot be opened, as off Linux, or the field is missing.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return "-1";
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first();
    }
    return "-1";
}

} // namespace

// Null when KOV_DRIVE is unset or empty, so the program runs undriven.
Driver *Driver::fromEnvironment(QObject *parent)
{
    const QString task = qEnvironmentVariable("KOV_DRIVE");
    return task.isEmpty() ? nullptr : new Driver(task, parent);
}

Driver::Driver(QString task, QObject *parent)
    : QObject(parent)
    , m_task(std::move(task))
{
    // "install:Ground Traffic" gives m_name "Ground Traffic"; the prefix is 8 characters.
    if (m_task.startsWith(QLatin1String("install:")))
        m_name = m_task.mid(8);
    // "search:a|ab|abc" gives three texts, each set as the whole field content in turn.
    if (m_task.startsWith(QLatin1String("search:")))
        m_typed = m_task.mid(7).split(QLatin1Char('|'));
    // "shot:out.png|Ground Traffic|1280x800": the file, the tile's accessible name and the size; a
    // size not of the form WxH stays invalid and no resize happens.
    if (m_task.startsWith(QLatin1String("shot:"))) {
        m_shot = m_task.mid(5).section(QLatin1Char('|'), 0, 0);
        m_shotDetail = m_task.section(QLatin1Char('|'), 1, 1);
        const QStringList size = m_task.section(QLatin1Char('|'), 2, 2).split(QLatin1Char('x'));
        if (size.size() == 2)
            m_shotSize = QSize(size.at(0).toInt(), size.at(1).toInt());
    }
    connect(&m_poll, &QTimer::timeout, this, &Driver::step);
    m_poll.start(5);
}

// After finish every tick tries to close down; without an install name it waits for the list, and
// with one it keeps trying to click until a Download button is found.
void Driver::step()
{
    if (m_finished) {
        closeDown();
        return;
    }
    if (m_name.isEmpty()) {
        watchList();
        // A keystroke whose repaint has not come a second after the pause is recorded as -1 and
        // typing goes on.
        if (m_awaitingPaint && m_since.elapsed() > 1000) {
            m_awaitingPaint = false;
            m_keystrokes << -1;
            QTimer::singleShot(300, this, &Driver::typeNext);
        }
        return;
    }
    if (!m_clicked)
        clickDownload();
}

void Driver::watchRecords()
{
    // From the click on nothing is polled: boxes are answered as they show, and packages.db is read when the
    // window's status line tells that a change ended.
    m_poll.stop();
    // An application-wide filter sees the Show of every window, which is how modal boxes are
    // caught.
    qApp->installEventFilter(this);
    // Only the status bars that exist at this moment are connected.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        for (auto *line : window->findChildren<QStatusBar *>())
            connect(line, &QStatusBar::messageChanged, this, &Driver::recordsChanged);
    }
}

// A cleared message is skipped; any other message reads packages.db again.
void Driver::recordsChanged(const QString &notice)
{
    if (notice.isEmpty())
        return;
    const int status = recordedStatus();
    // E.g. "installed 2345.6", milliseconds from the click; statuses 6 to 8 end as "failed 7", any
    // other keeps waiting.
    if (status == 1)
        finish("installed " + QByteArray::number(m_since.nsecsElapsed() / 1e6, 'f', 1));
    else if (status >= 6 && status <= 8)
        finish("failed " + QByteArray::number(status));
}

// Done once; the viewport's first Paint starts the task's next phase in eventFilter.
void Driver::watchList()
{
    if (m_viewport)
        return;
    // The list's viewport tells when it is painted with tiles on it.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        for (auto *list : window->findChildren<KOV::Ui::TileList *>()) {
            if (list->isVisible() && list->count() > 0) {
                m_viewport = list->viewport();
                m_viewport->installEventFilter(this);
                // Forces a paint, so the filter sees one even though the list may have painted
                // already.
                m_viewport->update();
                return;
            }
        }
    }
}

// A tile qualifies when one of its labels reads exactly m_name and it is visible; only an enabled
// button with the text "Download" is clicked.
void Driver::clickDownload()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        for (auto *tile : window->findChildren<KOV::Ui::PackageWidget *>()) {
            bool named = false;
            for (auto *label : tile->findChildren<QLabel *>())
                named = named || label->text() == m_name;
            if (!named || !tile->isVisible())
                continue;
            for (auto *button : tile->findChildren<QAbstractButton *>()) {
                if (button->text() == QLatin1String("Download") && button->isEnabled()) {
                    // Timing starts at the click, so the reported time includes the download.
                    m_since.start();
                    m_clicked = true;
                    watchRecords();
                    // Clicked from the event loop, not from inside this slot: what the click opens may run a
                    // loop of its own, and this timer must go on firing meanwhile.
                    QTimer::singleShot(0, button, &QAbstractButton::click);
                    return;
                }
            }
        }
    }
}

// Each call sets the next text; the pause timer's firing then starts the measurement in
// eventFilter, and when every text has a figure one "keystrokes" line prints them all, e.g.
// "keystrokes 12.30 -1.00".
void Driver::typeNext()
{
    if (m_keystrokes.size() == m_typed.size()) {
        QByteArray line = "keystrokes";
        for (double ms : qAsConst(m_keystrokes))
            line += ' ' + QByteArray::number(ms, 'f', 2);
        finish(line);
        return;
    }
    if (!m_search) {
        // The search field is the one beside the search's pause.
        for (QWidget *window : QApplication::topLevelWidgets()) {
            // The timer named "searchPause" leads to the field: its parent's QLineEdit; the filter
            // on the timer sees its Timer event.
            for (auto *pause : window->findChildren<QTimer *>(QStringLiteral("searchPause"))) {
                pause->installEventFilter(this);
                if (auto *bar = qobject_cast<QWidget *>(pause->parent()))
                    m_search = bar->findChild<QLineEdit *>();
            }
        }
        if (!m_search) {
            finish("failed no search field");
            return;
        }
    }
    // The index is the number of figures taken so far.
    m_search->setText(m_typed.at(m_keystrokes.size()));
}

bool Driver::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && m_clicked && !m_finished) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->isWindow() && widget->isModal()) {
            // Answered once its own event loop runs.
            QTimer::singleShot(0, this, [this] {
                if (QWidget *box = QApplication::activeModalWidget())
                    answerBox(box);
            });
        }
    } else if (event->type() == QEvent::Timer && watched->objectName() == QLatin1String("searchPause")) {
        // The pause ends: the filter runs next, in this very event.
        m_since.start();
        // Cleared either by the next viewport paint or by step after a second.
        m_awaitingPaint = true;
    } else if (event->type() == QEvent::Paint && watched == m_viewport && !m_finished) {
        // The first paint decides the task: "paint" reports memory, a search starts typing, a shot
        // starts the grab.
        if (!m_painted) {
            m_painted = true;
            if (m_task == QLatin1String("paint"))
                QTimer::singleShot(
                    0, this, [this] { finish("painted " + statusKb("VmRSS:") + ' ' + statusKb("VmHWM:")); });
            else if (!m_typed.isEmpty())
                QTimer::singleShot(500, this, &Driver::typeNext);
            else if (!m_shot.isEmpty())
                QTimer::singleShot(500, this, &Driver::takeShot);
        } else if (m_awaitingPaint) {
            m_awaitingPaint = false;
            // Milliseconds from the pause's timer event to this paint, e.g. 0.0123 s gives 12.3.
            m_keystrokes << m_since.nsecsElapsed() / 1e6;
            QTimer::singleShot(300, this, &Driver::typeNext);
        }
    }
    return QObject::eventFilter(watched, event);
}

// Up to three passes 500 ms or more apart: resize, open the named tile, then grab; the last
// visible QMainWindow is used.
void Driver::takeShot()
{
    QWidget *window = nullptr;
    for (QWidget *candidate : QApplication::topLevelWidgets()) {
        if (candidate->isVisible() && candidate->inherits("QMainWindow"))
            window = candidate;
    }
    if (!window) {
        finish("failed no window");
        return;
    }
    if (m_shotSize.isValid()) {
        window->resize(m_shotSize);
        m_shotSize = QSize();
        QTimer::singleShot(500, this, &Driver::takeShot);
        return;
    }
    if (!m_shotDetail.isEmpty()) {
        for (auto *tile : window->findChildren<KOV::Ui::PackageWidget *>()) {
            if (tile->accessibleName() != m_shotDetail)
                continue;
            for (auto *button : tile->findChildren<QAbstractButton *>()) {
                // Clicks every button of the tile except the first one it holds.
                if (button != tile->findChildren<QAbstractButton *>().first())
                    QTimer::singleShot(0, button, &QAbstractButton::click);
            }
        }
        m_shotDetail.clear();
        // The banner arrives from the server, if there is one.
        QTimer::singleShot(1500, this, &Driver::takeShot);
        return;
    }
    // The file's extension picks the image format; prints "shot FILE" or "failed to save FILE".
    finish(window->grab().save(m_shot) ? "shot " + m_shot.toUtf8() : "failed to save " + m_shot.toUtf8());
}

// Only a QMessageBox with a Yes button is answered, by clicking Yes; any other modal window ends
// the run, naming its text or title.
void Driver::answerBox(QWidget *box)
{
    auto *question = qobject_cast<QMessageBox *>(box);
    if (question && question->button(QMessageBox::Yes)) {
        QTimer::singleShot(0, question->button(QMessageBox::Yes), &QAbstractButton::click);
        return;
    }
    finish("failed: " + (question ? question->text() : box->windowTitle()).toUtf8());
}

int Driver::recordedStatus() const
{
    // What the program recorded, read as another program would read it; -1 while nothing is, or while a
    // package is still on its way.
    QVector<int> recorded;
    {
        // Its own connection name keeps this reading apart from the program's connection; the
        // braces end the QSqlDatabase before removeDatabase, which needs no copy of it left.
        QSqlDatabase database
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("driver"));
        database.setDatabaseName(KOV::dataDir() + QStringLiteral("packages.db"));
        if (database.open()) {
            QSqlQuery query(QStringLiteral("SELECT status FROM packages"), database);
            while (query.next())
                recorded << query.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("driver"));
    // Any status from 6 to 8 wins over every other row.
    for (int status : qAsConst(recorded)) {
        if (status >= 6 && status <= 8)
            return status;
    }
    // 1 only with at least one row and all of them 1; an empty table reads as -1.
    const bool allInstalled
        = !recorded.isEmpty()
          && std::all_of(recorded.cbegin(), recorded.cend(), [](int status) { return status == 1; });
    return allInstalled ? 1 : -1;
}

void Driver::finish(const QByteArray &line)
{
    // Only the first result is printed.
    if (m_finished)
        return;
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
    m_finished = true;
    // Closing down is tried again until the window goes.
    m_poll.start(5);
}

// Only one box or window is closed per tick; once none is visible the poll stops and the
// application exits with 0 whatever the printed result.
void Driver::closeDown()
{
    // The window may refuse to close while the installation tidies up, and say so in a box: the box is
    // answered and the closing tried again until the window goes.
    if (QWidget *box = QApplication::activeModalWidget()) {
        QTimer::singleShot(0, box, &QWidget::close);
        return;
    }
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            QTimer::singleShot(0, window, &QWidget::close);
            return;
        }
    }
    m_poll.stop();
    QCoreApplication::exit(0);
}

} // namespace KOVTest
