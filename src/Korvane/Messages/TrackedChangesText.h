// How tracked changes are shown in a text view.

#pragma once

#include <QString>

namespace Korvane {

class MarkdownTextView;

// Writes the marked changes from the earlier version's answer to the later one's into a text view,
// both compared as the plain text of their Markdown rendering: removed words struck through in red,
// inserted ones underlined in green, both on a light tint of their colour, in the tones of the view's
// palette of the moment; kept words carry no format, so they are drawn in the palette's text colour.
void trackedChangesText(MarkdownTextView* view, const QString& earlierMarkdown, const QString& laterMarkdown);

} // namespace Korvane
