// Another answer to the same prompt, read from the message's versions.

#include "Korvane/ChatData/MessageVersion.h"

#include "Korvane/Backend/RecordFields.h"

#include <charconv>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Turns one stored map into a MessageVersion. fromMap insists on a text modelIdentifier, which
// also stands in for an id or label the map lacks. The answer may be stored as one text or as a
// list of texts, and the creation time is worked out last, from the id.
std::string joinedWithBlankLines(const std::vector<std::string>& parts)
{
    std::string joined;
    for (const auto& part : parts) {
        // Comparing addresses finds the first element, so a later part equal to the first still
        // gets its blank line: {"a", "a"} gives "a\n\na".
        if (&part != &parts.front()) joined += "\n\n";
        joined += part;
    }
    return joined;
}

std::optional<std::chrono::system_clock::time_point> dateOfVersionID(std::string_view id)
{
    if (!id.starts_with('v')) return std::nullopt;
    const auto digits = id.substr(1);
    std::int64_t milliseconds = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), milliseconds);
    // from_chars stops at the first character that is no digit, so the end check is what rejects
    // "v12a". A bare "v" and a number too large for 64 bits give no date either.
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(milliseconds));
}

} // namespace

std::optional<MessageVersion> MessageVersion::fromMap(const AnyValue& map)
{
    const auto* modelIdentifier = textField(map, "modelIdentifier");
    if (!modelIdentifier) return std::nullopt;
    MessageVersion version;
    version.modelIdentifier = *modelIdentifier;
    version.id = textOr(map, "id", *modelIdentifier);
    version.label = textOr(map, "label", *modelIdentifier);
    if (auto parts = strictTextList(map["response"])) {
        // The join has to come before the move below, which empties the parts.
        version.response = joinedWithBlankLines(*parts);
        version.rawResponse = std::move(*parts);
    } else {
        version.response = textOr(map, "response", "");
    }
    version.status = textOr(map, "status", "");
    version.reasoningBlocks = textList(map["reasoningBlocks"]);
    version.createdAt = dateOfVersionID(version.id);
    return version;
}

} // namespace Korvane
