// Turning a selection in a message's shown text into the annotation it quotes.

#include "Korvane/Chat/PassageCapture.h"

#include "DesktopCore/TextMeasures.h"

#include <QTextBoundaryFinder>

#include <cstdint>

namespace Korvane::PassageCapture {

bool isPrompt(std::string_view field) { return field == "prompt"; }

const std::string& sourceText(const ChatMessage& message, std::string_view field)
{
    return isPrompt(field) ? message.prompt : message.response;
}

std::optional<ChatTextAnnotation> capture(const ChatMessage& message, std::string_view field, const QString& shown,
                                          qsizetype location, qsizetype length)
{
    if (location < 0 || length < 1 || location > shown.size() || length > shown.size() - location) return std::nullopt;
    const auto& source = sourceText(message, field);
    if (QString::fromStdString(source).size() > maximumSource) return std::nullopt;

    if (length > maximumSelection) return std::nullopt;

    // The quote is cut at the range as given, except that half a surrogate pair is never cut off:
    // it has no text of its own and would reach the stored quote as a replacement character.
    qsizetype start = location;
    qsizetype end = location + length;
    if (start > 0 && start < shown.size() && shown.at(start).isLowSurrogate() && shown.at(start - 1).isHighSurrogate())
        --start;
    if (end > 0 && end < shown.size() && shown.at(end - 1).isHighSurrogate() && shown.at(end).isLowSurrogate()) ++end;

    const QString quote = shown.mid(start, end - start);
    if (quote.trimmed().isEmpty()) return std::nullopt;

    // Context of whole characters on both sides.
    const QString before = shown.left(start);
    const QString after = shown.mid(end);
    QTextBoundaryFinder back(QTextBoundaryFinder::Grapheme, before);
    back.toEnd();
    qsizetype prefixStart = before.size();
    for (qsizetype taken = 0; taken < contextLength && prefixStart > 0; ++taken) prefixStart = back.toPreviousBoundary();
    QTextBoundaryFinder forward(QTextBoundaryFinder::Grapheme, after);
    qsizetype suffixEnd = 0;
    for (qsizetype taken = 0; taken < contextLength && suffixEnd < after.size(); ++taken) suffixEnd = forward.toNextBoundary();

    // The quote's place: the characters before it once all white space is taken out.
    const auto offset = static_cast<std::int64_t>(
        DesktopCore::graphemeCount(ChatTextAnnotation::removingWhitespace(before.toStdString())));

    ChatTextAnnotation annotation;
    annotation.sourceMessageId = message.id;
    annotation.sourceField = std::string(field);
    annotation.sourceContent = source;
    annotation.text = quote.toStdString();
    annotation.start = offset;
    annotation.prefix = before.mid(prefixStart).toStdString();
    annotation.suffix = after.left(suffixEnd).toStdString();
    return annotation;
}

} // namespace Korvane::PassageCapture
