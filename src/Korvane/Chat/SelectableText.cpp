// How the selectable text is filled once and reports its selection.

#include "Korvane/Chat/SelectableText.h"

#include "Korvane/Messages/AttributedMarkdown.h"
#include "Korvane/Widgets/MonospacedFont.h"

#include <QTextCursor>

namespace Korvane {

SelectableText::SelectableText(const AttributedMarkdown& text, const QString& accessibleName, QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    document()->setDocumentMargin(8);
    // No background of its own: whatever holds the text draws it.
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    setAccessibleName(accessibleName);

    // Each run in its own font, its size taken relative to the body text's; links as the text view
    // shows them. The characters stay exactly the rendered ones, so selections match the capture's.
    const QFont body = font();
    const double scale = body.pointSizeF() / AttributedMarkdown::baseSize;
    QTextCursor cursor(document());
    for (const auto& run : text.runs) {
        QFont runFont = run.monospaced ? monospacedFont() : body;
        runFont.setPointSizeF(run.pointSize * scale);
        runFont.setBold(run.bold);
        runFont.setItalic(run.italic);
        QTextCharFormat format;
        format.setFont(runFont);
        // One colour over the whole text, links included: the passage is chosen here, not followed.
        format.setForeground(palette().brush(QPalette::Text));
        if (!run.link.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(run.link);
        }
        cursor.insertText(run.text, format);
    }
    connect(this, &QPlainTextEdit::selectionChanged, this, &SelectableText::report);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &SelectableText::report);
}

void SelectableText::report()
{
    const auto cursor = textCursor();
    const qsizetype location = cursor.selectionStart();
    const qsizetype length = cursor.selectionEnd() - cursor.selectionStart();
    if (location == location_ && length == length_) return;
    location_ = location;
    length_ = length;
    Q_EMIT selection(location, length);
}

} // namespace Korvane
