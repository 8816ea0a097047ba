// Keeping a message's current answer as an earlier version before it is replaced.

#include "Korvane/ChatData/MessageVersionArchive.h"

#include <algorithm>
#include <string>

namespace Korvane {

using DesktopCore::AnyValue;

std::optional<AnyValue::Map> MessageVersionArchive::entry(const ChatMessage& message, std::int64_t nowMillis)
{
    if (message.status != "afgerond" && message.status != "gestopt" && message.status != "feedback") return std::nullopt;
    if (message.response.empty()) return std::nullopt;
    const bool kept = std::ranges::any_of(message.versions(), [&](const MessageVersion& version) {
        return version.response == message.response && version.modelIdentifier == message.modelIdentifier;
    });
    if (kept) return std::nullopt;
    AnyValue::Array images;
    for (const auto& image : message.images()) images.emplace_back(image);
    AnyValue response = message.response;
    if (!message.responseParts().empty()) {
        AnyValue::Array parts;
        for (const auto& part : message.responseParts()) parts.emplace_back(part);
        response = AnyValue(std::move(parts));
    }
    AnyValue::Map made{{"id", "v" + std::to_string(nowMillis)},
                       {"modelIdentifier", message.modelIdentifier},
                       {"label", message.label},
                       {"response", std::move(response)},
                       {"beelden", AnyValue(std::move(images))},
                       {"status", message.status},
                       {"documentExports", AnyValue::Map{}}};
    if (!message.reasoning().empty()) made.emplace("reasoningBlocks", AnyValue::array({message.reasoning()}));
    if (message.stopReason()) made.emplace("stopReason", *message.stopReason());
    return made;
}

AnyValue::Array MessageVersionArchive::appended(const AnyValue* stored, AnyValue::Map entry)
{
    AnyValue::Array list = stored && stored->arrayValue() ? *stored->arrayValue() : AnyValue::Array{};
    list.emplace_back(std::move(entry));
    if (list.size() > maximumVersions)
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - maximumVersions));
    return list;
}

} // namespace Korvane
