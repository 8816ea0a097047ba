// The spoken send word at the end of a dictated text.

#include "Korvane/Composer/SpokenSendCommand.h"

#include <QRegularExpression>

namespace Korvane {

std::optional<qsizetype> trailingSendCommandLength(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("(?:^|\\s)(verzend|zend|send)[.!?,]*$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    const auto match = pattern.match(text.toLower());
    if (!match.hasMatch()) return std::nullopt;
    // Only spaces and tabs are trimmed: a line break before the word stays part of the command.
    auto matched = match.captured(0);
    qsizetype start = 0;
    qsizetype end = matched.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(matched[start])) ++start;
    while (end > start && blank(matched[end - 1])) --end;
    return end - start;
}

} // namespace Korvane
