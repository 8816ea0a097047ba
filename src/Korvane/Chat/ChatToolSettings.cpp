// The per-chat tool switches: which tools are offered, the state each shows and what a tap makes of it.

#include "Korvane/Chat/ChatToolSettings.h"

#include <QString>

#include <array>

namespace Korvane::ChatToolSettings {

namespace {

const std::vector<std::string> openAI{"openai_web_search", "openai_code_interpreter"};
const std::vector<std::string> anthropic{"anthropic_web_search", "anthropic_web_fetch", "anthropic_code_execution"};
const std::vector<std::string> google{"google_search", "google_code_execution", "google_url_context", "google_maps"};
const std::vector<std::string> common{"generate_images", "generate_quiz",  "internet_search",  "search_images",
                                      "get_weather",     "detect_ai",      "wikipedia_search", "google_routes",
                                      "google_places",   "wolfram_alpha",  "vastlegging"};
const std::array<std::string, 2> schoolAdditions{"wikiwijs_search", "slo_search"};

// The tests run in order and the first hit wins, so a name holding both "azure" and "google" gets
// the OpenAI list. Case is ignored. An unknown or empty provider gives null, which
// availableTools() takes as no family tools, leaving the common ones.
const std::vector<std::string>* family(std::string_view provider)
{
    const auto lower = QString::fromUtf8(provider.data(), static_cast<qsizetype>(provider.size())).toLower();
    if (lower.contains(QLatin1String("openai")) || lower.contains(QLatin1String("azure"))) return &openAI;
    if (lower.contains(QLatin1String("claude")) || lower.contains(QLatin1String("anthropic"))) return &anthropic;
    if (lower.contains(QLatin1String("google")) || lower.contains(QLatin1String("gemini"))) return &google;
    return nullptr;
}

} // namespace

Map merged(const Map& defaults, const Map& chat)
{
    Map result = defaults;
    for (const auto& [tool, state] : chat) {
        // The lookup goes to the defaults, not to the result, so an entry the chat adds can't
        // block itself. With the default "hidden" and the chat's "enabled", the tool stays
        // "hidden"; with the default "auto" it becomes "enabled".
        const auto found = defaults.find(tool);
        if (found != defaults.end() && found->second == "hidden") continue;
        result[tool] = state;
    }
    return result;
}

std::vector<std::string> availableTools(std::string_view provider, DesktopBrand edition, const Map& effective)
{
    std::vector<std::string> tools;
    if (const auto* list = family(provider)) tools = *list;
    auto shared = common;
    // Position 10 lies between "wolfram_alpha" and "vastlegging", so the school tools come just
    // before the last entry. The common list must keep at least ten entries, or this position
    // falls outside it.
    if (edition == DesktopBrand::school) shared.insert(shared.begin() + 10, schoolAdditions.begin(), schoolAdditions.end());
    tools.insert(tools.end(), shared.begin(), shared.end());
    std::erase_if(tools, [&](const std::string& tool) {
        const auto found = effective.find(tool);
        return found != effective.end() && found->second == "hidden";
    });
    return tools;
}

Map cycled(Map chat, const Map& effective, const std::string& tool)
{
    // The step starts from the effective state but is written to the chat's own map. A tool that
    // is "enabled" only by default therefore gets a chat entry "disabled" on the first tap.
    const auto found = effective.find(tool);
    const std::string current = found == effective.end() ? std::string() : found->second;
    const std::string next = current == "enabled" ? "disabled" : current == "disabled" ? "auto" : "enabled";
    chat[tool] = next;
    if (next == "enabled")
        for (auto& [other, state] : chat)
            if (other != tool && state == "enabled") state = "auto";
    return chat;
}

std::string_view stateLabelKey(const std::optional<std::string>& state)
{
    // An empty optional equals none of these strings and so falls through to the automatic label,
    // as does an unknown state.
    if (state == "enabled") return "SHARED.SIDENAV.TOOL_STATE_ENABLED";
    if (state == "disabled" || state == "hidden") return "SHARED.SIDENAV.TOOL_STATE_DISABLED";
    return "SHARED.SIDENAV.TOOL_STATE_AUTO";
}

bool editable(const Editability& chat) { return !chat.localModel && !chat.offlineChat && !chat.specialChat; }

} // namespace Korvane::ChatToolSettings
