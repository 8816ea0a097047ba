// Showing text from the backend, a model or a person as plain text in labels, tooltips and menu titles.

#pragma once

#include <QString>
#include <Qt>

namespace Korvane {

// Text that comes from the backend, a model or a person is shown as it is: a label left to guess
// would read anything that looks like markup as rich text (links, images, styles). Every label
// and tooltip that shows such text goes through these.

// The label (any widget with setTextFormat) set to plain text; returned for chaining.
template <class Label> Label* plainText(Label* label)
{
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A tooltip has no text format of its own: the text escaped inside an explicit rich-text frame that
// keeps its white space shows every character as written, runs of spaces and indentation too.
inline QString plainToolTip(const QString& text)
{
    if (text.isEmpty()) return text;
    return QStringLiteral("<qt><p style=\"white-space:pre-wrap; margin:0\">") + text.toHtmlEscaped() + QStringLiteral("</p></qt>");
}

// A menu item's or button's title: an ampersand shown as written, not taken for a shortcut mark.
inline QString plainMenuTitle(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace Korvane
