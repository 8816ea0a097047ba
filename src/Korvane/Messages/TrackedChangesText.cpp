// Writing the marked runs of two versions into a text view.

#include "Korvane/Messages/TrackedChangesText.h"

#include "Korvane/Messages/MarkdownTextView.h"
#include "Korvane/Messages/TrackedChanges.h"
#include "Korvane/Widgets/Appearance.h"

#include <QTextCursor>

namespace Korvane {

// Rebuilds the view's document from nothing on each call: it is emptied, then the runs from
// TrackedChanges::runs are appended in order through one cursor, with a new format per run so that
// no colour or line carries over into the next. The view is told of the change once, after the
// last run.
void trackedChangesText(MarkdownTextView* view, const QString& earlierMarkdown, const QString& laterMarkdown)
{
    view->document()->clear();
    QTextCursor cursor(view->document());
    for (const TrackedChanges::Run& run : TrackedChanges::runs(earlierMarkdown, laterMarkdown)) {
        QTextCharFormat format;
        if (run.mark != TrackedChanges::Mark::kept) {
            const QColor colour = Appearance::tone(run.mark == TrackedChanges::Mark::removed ? Appearance::Tone::error : Appearance::Tone::success, view->palette());
            QColor tint = colour;
            tint.setAlphaF(0.12);
            format.setForeground(colour);
            format.setBackground(tint);
            format.setFontStrikeOut(run.mark == TrackedChanges::Mark::removed);
            format.setFontUnderline(run.mark == TrackedChanges::Mark::inserted);
        }
        QString text = run.text;
        // insertText starts a new block at a newline, while a line separator breaks the line
        // inside the current block.
        text.replace(u'\n', QChar::LineSeparator);
        cursor.insertText(text, format);
    }
    view->contentChanged();
}

} // namespace Korvane
