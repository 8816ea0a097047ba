// Turning a selection in a message's shown text into the annotation it quotes.

#pragma once

#include "Korvane/ChatData/ChatMessage.h"
#include "Korvane/ChatData/ChatTextAnnotation.h"

#include <QString>

#include <optional>
#include <string_view>

namespace Korvane {

// Turns a selection in the text shown for one message into the annotation it quotes. Ranges are in
// UTF-16 code units of the shown text, as text views report them; context and offsets count
// user-perceived characters. The quote is the range as given; only an end between the two halves
// of a surrogate pair moves to take the whole pair.
namespace PassageCapture {

// Longest selection and longest source text, in UTF-16 code units.
inline constexpr qsizetype maximumSelection = 20'000;
inline constexpr qsizetype maximumSource = 200'000;
// Characters of context kept on each side.
inline constexpr qsizetype contextLength = 80;

// "prompt" annotates the prompt; any other field the answer.
bool isPrompt(std::string_view field);
// The raw text the annotation keeps: the prompt, or the answer's Markdown.
const std::string& sourceText(const ChatMessage& message, std::string_view field);

// None for a caret, a blank selection, a range outside the shown text, and beyond the limits.
std::optional<ChatTextAnnotation> capture(const ChatMessage& message, std::string_view field, const QString& shown,
                                          qsizetype location, qsizetype length);

} // namespace PassageCapture

} // namespace Korvane
