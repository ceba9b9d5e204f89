/*
 * Shows catalogue HTML without loading anything it names. The view's document answers each image
 * with a transparent 1×1 picture and every other resource with nothing, and the view itself
 * answers nothing. Clicked links go to openExternalLink instead of being followed. strip() parses
 * markup in such a document and writes back only paragraphs, lists, bold, italic, underline, line
 * breaks and links, escaping the text again.
 */
#include "components/inerthtmlview.h"

#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include "common/externallink.h"

namespace KOV::Components {

namespace {

// Qt's image handler opens an image's file itself when the document gives it nothing, and QTextDocument
// reads local files when its parent does not answer: every image is this blank, and nothing else is loaded.
class InertDocument final : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &) override
    {
        // Style sheets and other resources that are not images get an empty variant.
        if (type != QTextDocument::ImageResource)
            return QVariant();
        // Built once, on first use, and shared by every document; C++ makes this static's
        // initialisation thread-safe.
        static const QImage blank = [] {
            QImage image(1, 1, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            return image;
        }();
        return blank;
    }
};

QString fragmentHtml(const QTextFragment &fragment)
{
    const QTextCharFormat format = fragment.charFormat();
    // An image fragment contributes nothing to the rewritten markup.
    if (format.isImageFormat())
        return QString();
    // Escaped first, so text that looks like markup stays text; the tags below wrap the escaped
    // string.
    QString html = fragment.text().toHtmlEscaped();
    html.replace(QChar::LineSeparator, QStringLiteral("<br>"));
    // Any weight above Normal, such as DemiBold 600 or Bold 700, becomes <b>.
    if (format.fontWeight() > QFont::Normal)
        html = QStringLiteral("<b>") + html + QStringLiteral("</b>");
    if (format.fontItalic())
        html = QStringLiteral("<i>") + html + QStringLiteral("</i>");
    // An anchor's underline comes with the link, so it is not written a second time.
    if (format.fontUnderline() && !format.isAnchor())
        html = QStringLiteral("<u>") + html + QStringLiteral("</u>");
    // The href is escaped too, so a quote in it cannot close the attribute.
    if (format.isAnchor() && !format.anchorHref().isEmpty())
        html = QStringLiteral("<a href=\"") + format.anchorHref().toHtmlEscaped() + QStringLiteral("\">")
               + html + QStringLiteral("</a>");
    return html;
}

} // namespace

InertHtmlView::InertHtmlView(QWidget *parent)
    : QTextBrowser(parent)
{
    setDocument(new InertDocument(this));
    // With both off, a click only emits anchorClicked, which the connection below hands to
    // openExternalLink.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    connect(this, &QTextBrowser::anchorClicked, this,
            [this](const QUrl &link) { openExternalLink(link, this); });
}

QVariant InertHtmlView::loadResource(int, const QUrl &)
{
    return QVariant();
}

QString InertHtmlView::strip(const QString &html)
{
    // Written anew from what the markup says: text, emphasis, links, paragraphs and lists. Nothing a label
    // could load (images, backgrounds, style sheets) is carried over.
    InertDocument document;
    document.setHtml(html);
    QString result;
    QTextList *openList = nullptr;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextList *list = block.textList();
        // Tags are written only where the list changes between blocks: blocks A and B in one
        // decimal list, then C outside any list, give <ol><li>A</li><li>B</li></ol><p>C</p>.
        if (list != openList) {
            // Numbered styles (decimal, alphabetic, roman) have values at or below ListDecimal;
            // bullet styles lie above it.
            if (openList)
                result += openList->format().style() <= QTextListFormat::ListDecimal
                              ? QStringLiteral("</ol>")
                              : QStringLiteral("</ul>");
            if (list)
                result += list->format().style() <= QTextListFormat::ListDecimal ? QStringLiteral("<ol>")
                                                                                 : QStringLiteral("<ul>");
            openList = list;
        }
        QString text;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            text += fragmentHtml(it.fragment());
        // An empty paragraph is dropped, but an empty list item is kept so the list keeps its
        // count.
        if (list)
            result += QStringLiteral("<li>") + text + QStringLiteral("</li>");
        else if (!text.isEmpty())
            result += QStringLiteral("<p>") + text + QStringLiteral("</p>");
    }
    // A list that runs to the last block is closed here.
    if (openList)
        result += openList->format().style() <= QTextListFormat::ListDecimal ? QStringLiteral("</ol>")
                                                                             : QStringLiteral("</ul>");
    return result;
}

} // namespace KOV::Components
