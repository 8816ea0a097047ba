// Where a text's wrapped lines start at a width.

#include "Korvane/Widgets/TextLines.h"

#include <QTextLayout>

namespace Korvane {

// Collects the start offset of each line QTextLayout breaks off, stopping once limit + 1 are
// found: limit 2 on five lines gives three.
QList<qsizetype> wrappedLineStarts(const QString& text, const QFont& font, int width, int limit)
{
    QList<qsizetype> starts;
    if (text.isEmpty() || width <= 0) return starts;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (auto line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides where this line ends, so it must be set before the next createLine.
        line.setLineWidth(width);
        starts << line.textStart();
        if (limit > 0 && starts.size() > limit) break;
    }
    layout.endLayout();
    return starts;
}

} // namespace Korvane
