// The standing instruction of a chat, composed from role prompts, groups and the user's own prompt.

#pragma once

#include "Korvane/Session/SignedInContext.h"

#include "DesktopCore/AnyValue.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// The standing instruction of a chat, composed from the organisation's role prompts, the pupil's
// groups and the user's own prompt. Pure apart from the translator passed in.
struct ChatSystemPrompt {
    using Translate = std::function<std::string(std::string_view key)>;

    // What the signed-in context holds for it.
    struct Sources {
        // The settings record's "systeemPrompt".
        const DesktopCore::AnyValue* personal = nullptr;
        DesktopCore::AnyValue::Map claims;
        DesktopCore::AnyValue::Map tenant;
        std::optional<DesktopCore::AnyValue::Map> school;
        DesktopCore::AnyValue::Map profile;
        DesktopCore::AnyValue::Array groups;
        // "school", "corporate" or "public".
        std::string edition = "school";
    };

    // The context's claims, tenant, school, profile and groups; the personal prompt is the caller's.
    static Sources sources(const SignedInContext& context, std::string edition);

    static std::string defaultSystemPrompt(bool isStudent, std::string_view edition, const Translate& translate);
    // Trimmed parts, empty ones left out, separated by one empty line.
    static std::string joinPromptParts(const std::vector<std::string>& parts);
    static std::string composedSystemPrompt(const Sources& sources, const Translate& translate);
    // The prompt a run of the chat gets: the library item's prompt for a chat tied to one, else the
    // composed prompt; the tracked-changes addition appended when switched on.
    static std::string chatSystemPrompt(const Sources& sources, const DesktopCore::AnyValue::Map& chat,
                               const std::optional<std::string>& assistantPrompt, bool trackedChanges,
                               const Translate& translate);
};

} // namespace Korvane
