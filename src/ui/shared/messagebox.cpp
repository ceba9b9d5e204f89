/*
 * Wraps QMessageBox in three modal helpers and one status-line notice. tell, ask and askAboutHtml
 * each build a box on the stack and block in exec(). The first two force plain text, so names and
 * paths are shown as written. askAboutHtml passes the catalogue HTML through InertHtmlView::strip
 * before showing it. notify opens no box and only writes to the main window's status bar.
 */
#include "ui/shared/messagebox.h"

#include <QMainWindow>
#include <QStatusBar>

#include "components/inerthtmlview.h"

namespace KOV::Ui {

void MessageBox::tell(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool MessageBox::ask(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                     bool destructive)
{
    QMessageBox box(icon, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    // Enter or a stray key press must not take what cannot be given back.
    box.setDefaultButton(destructive ? QMessageBox::No : QMessageBox::Yes);
    // Any outcome other than Yes counts as No.
    return box.exec() == QMessageBox::Yes;
}

void MessageBox::notify(QWidget *from, const QString &text)
{
    // Long enough to be read after a glance away from a long change.
    constexpr int shownFor = 10000;
    // If `from` is null, its top-level window is not a QMainWindow, or that window has no status
    // bar, the notice is dropped without a word.
    auto *window = qobject_cast<QMainWindow *>(from ? from->window() : nullptr);
    if (auto *line = window ? window->findChild<QStatusBar *>() : nullptr)
        line->showMessage(text, shownFor);
}

bool MessageBox::askAboutHtml(QWidget *parent, const QString &title, const QString &html,
                              const QString &question)
{
    QMessageBox box(QMessageBox::Question, title, QString(), QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::RichText);
    // The question is escaped before it is appended, so only the catalogue HTML can carry markup.
    // strip then runs over the whole joined text.
    box.setText(Components::InertHtmlView::strip(
        html + QStringLiteral("<p><strong>") + question.toHtmlEscaped() + QStringLiteral("</strong></p>")));
    return box.exec() == QMessageBox::Yes;
}

} // namespace KOV::Ui
