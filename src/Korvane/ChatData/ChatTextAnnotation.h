// A user's comment on an earlier passage, and the prompt the model receives with such comments.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// A user's comment on a passage of an earlier prompt or answer, sent with the next prompt. Read
// leniently: only "sourceMessageId" and "text" are required.
struct ChatTextAnnotation {
    std::string sourceMessageId;
    // "prompt" or "response".
    std::string sourceField = "response";
    std::string sourceContent;
    std::optional<std::int64_t> sourceIndex;
    std::string text;
    // Non-whitespace characters of the source before the passage (see removingWhitespace).
    std::int64_t start = 0;
    std::string prefix;
    std::string suffix;
    std::string comment;

    // "<sourceMessageId>|<sourceIndex or empty>|<start>|<text>": equal for the same passage at the
    // same place, whatever the comment.
    std::string id() const;

    static std::optional<ChatTextAnnotation> fromMap(const DesktopCore::AnyValue& map);
    // Eight keys; "sourceIndex" only when present.
    DesktopCore::AnyValue::Map firestoreFields() const;
    // The text without any Unicode white space or line break.
    static std::string removingWhitespace(std::string_view text);

    friend bool operator==(const ChatTextAnnotation&, const ChatTextAnnotation&) = default;
};

// The prompt the model receives: unchanged without annotations, else followed by the fixed
// instruction block and the annotations as a compact JSON array of {"sourceField", "text",
// "prefix", "suffix", "comment"} in that key order.
std::string annotatedPrompt(std::string_view prompt, const std::vector<ChatTextAnnotation>& annotations);

} // namespace Korvane
