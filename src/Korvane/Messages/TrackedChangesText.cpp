// Writing the marked runs of two versions into a text view.

#include "Korvane/Messages/TrackedChangesText.h"

#include "Korvane/Messages/MarkdownTextView.h"
#include "Korvane/Widgets/Appearance.h"

#include <QTextCursor>

namespace Korvane {

void showTrackedChanges(MarkdownTextView* view, const QList<TrackedChanges::Run>& runs)
{
    view->document()->clear();
    QTextCursor cursor(view->document());
    QTextCharFormat plain;
    plain.setForeground(view->palette().color(QPalette::Text));
    for (const TrackedChanges::Run& run : runs) {
        QTextCharFormat format = plain;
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
        text.replace(u'\n', QChar::LineSeparator);
        cursor.insertText(text, format);
    }
    view->contentChanged();
}

} // namespace Korvane
