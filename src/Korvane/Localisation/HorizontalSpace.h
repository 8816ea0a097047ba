// Horizontal white space: the tab and every Unicode space separator (no-break, ideographic and the
// typographic spaces), never a line break. Names and titles are trimmed of it, and are blank when
// nothing else is in them, so a pasted no-break space counts as space while a line counts as content.

#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <string_view>

namespace Korvane {

inline bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

inline QStringView trimmedHorizontal(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// The UTF-8 text of a model, trimmed the same way.
inline QString trimmedHorizontal(std::string_view text)
{
    const auto whole = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return trimmedHorizontal(QStringView(whole)).toString();
}

inline bool isHorizontallyBlank(QStringView text)
{
    return std::ranges::all_of(text, isHorizontalSpace);
}

inline bool isHorizontallyBlank(std::string_view text)
{
    return isHorizontallyBlank(QStringView(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
}

} // namespace Korvane
