// Putting an answer on the clipboard as Markdown, HTML and RTF.

#include "Korvane/Messages/RichCopy.h"

#include "Korvane/Messages/AttributedMarkdown.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace Korvane {

// The caller owns the returned object until it hands it to something that takes it over, as the
// clipboard does.
QMimeData* richCopyMimeData(const QString& markdown)
{
    auto* mime = new QMimeData;
    mime->setText(markdown);
    const AttributedMarkdown rendered = markdownAttributedText(markdown);
    // The markdown is rendered once for both formats, and the RTF goes under two MIME types
    // because applications differ in which they ask for.
    const QByteArray rtf = rendered.rtf();
    mime->setData(QStringLiteral("text/rtf"), rtf);
    mime->setData(QStringLiteral("application/rtf"), rtf);
    mime->setHtml(rendered.html());
    return mime;
}

void copyMarkdownToPasteboard(const QString& markdown)
{
    // setMimeData takes ownership of the object, so nothing here deletes it.
    QGuiApplication::clipboard()->setMimeData(richCopyMimeData(markdown));
}

} // namespace Korvane
