// Whether a prompt is long enough to be folded.

#include "Korvane/Messages/PromptText.h"

#include <QTextBoundaryFinder>

namespace Korvane {

// Counts user-perceived characters first, and the non-empty lines only when there are at most 600
// of them.
bool isLongPrompt(QStringView prompt)
{
    qsizetype characters = 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, prompt.data(), prompt.size());
    // Stops at 601, so a very long prompt is not walked to its end.
    while (graphemes.toNextBoundary() >= 0 && characters <= 600)
        ++characters;
    if (characters > 600)
        return true;
    int lines = 0;
    bool lineHasText = false;
    for (QChar c : prompt) {
        const char16_t u = c.unicode();
        const bool lineBreak = (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
        if (lineBreak) {
            // The bool adds 0 or 1, so the empty line inside "\r\n" and blank lines count for
            // nothing: "a\r\n\r\nb" has two lines.
            lines += lineHasText;
            lineHasText = false;
        } else {
            lineHasText = true;
        }
    }
    // The last line may have no break after it and is counted here.
    lines += lineHasText;
    return lines >= 9;
}

} // namespace Korvane
