// Asking an Ollama-compatible model server for a JSON proposal, which several AI editing functions share.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace CloudBackend {

// Asks the Ollama-compatible `server` (none when empty) with the `instructions` as the system text
// and the payload's `keys` as the question for a JSON object with a "proposed" map; gives
// {"proposed", "explanation"?, "settings"?}, none when the server is unreachable or answers
// anything else.
std::optional<DesktopCore::AnyValue::Map> modelProposal(const std::string& server, const DesktopCore::AnyValue& payload,
                                                        std::string_view instructions, std::initializer_list<std::string_view> keys);

} // namespace CloudBackend
