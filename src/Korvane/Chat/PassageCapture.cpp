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

    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, shown);
    qsizetype start = location;
    qsizetype end = location + length;
    characters.setPosition(start);
    if (!characters.isAtBoundary()) start = characters.toPreviousBoundary();
    characters.setPosition(end);
    if (!characters.isAtBoundary()) end = characters.toNextBoundary();
    if (start < 0 || end < 0 || end - start > maximumSelection) return std::nullopt;

    const QString quote = shown.mid(start, end - start);
    if (quote.trimmed().isEmpty()) return std::nullopt;

    // Context of whole characters on both sides.
    characters.setPosition(start);
    qsizetype prefixStart = start;
    for (qsizetype taken = 0; taken < contextLength && prefixStart > 0; ++taken) prefixStart = characters.toPreviousBoundary();
    characters.setPosition(end);
    qsizetype suffixEnd = end;
    for (qsizetype taken = 0; taken < contextLength && suffixEnd < shown.size(); ++taken) suffixEnd = characters.toNextBoundary();

    // The quote's place: the characters before it once all white space is taken out.
    const auto offset = static_cast<std::int64_t>(
        DesktopCore::graphemeCount(ChatTextAnnotation::removingWhitespace(shown.left(start).toStdString())));

    ChatTextAnnotation annotation;
    annotation.sourceMessageId = message.id;
    annotation.sourceField = std::string(field);
    annotation.sourceContent = source;
    annotation.text = quote.toStdString();
    annotation.start = offset;
    annotation.prefix = shown.mid(prefixStart, start - prefixStart).toStdString();
    annotation.suffix = shown.mid(end, suffixEnd - end).toStdString();
    return annotation;
}

} // namespace Korvane::PassageCapture
