// Another answer to the same prompt, from the message's versions.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// Another answer to the same prompt, from the message's "versies".
struct MessageVersion {
    std::string id;
    std::string modelIdentifier;
    std::string label;
    std::string response;
    // The parts when the answer was stored as an array of texts.
    std::optional<std::vector<std::string>> rawResponse;
    std::string status;
    std::vector<std::string> reasoningBlocks;
    // From an id "v<milliseconds since 1970>".
    std::optional<std::chrono::system_clock::time_point> createdAt;

    // None without a text "modelIdentifier".
    static std::optional<MessageVersion> fromMap(const DesktopCore::AnyValue& map);

    friend bool operator==(const MessageVersion&, const MessageVersion&) = default;
};

} // namespace Korvane
