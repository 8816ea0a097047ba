// Declaring a cloud provider's own tools for a run and cleaning up their uploaded files.

#include "ToolsIntegrations/NativeProviderTools.h"

#include "DesktopAgent/Tools/ToolContext.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace ToolsIntegrations::NativeProviderTools {

using DesktopCore::JSONValue;

namespace {

// Turns the user's tool settings into the JSON declarations of tools that the model's provider
// runs itself, and manages the files those tools need. setup picks the provider family, declares
// the tools that are switched on and, for a code tool, has the files uploaded through the
// context's bridge. The identifiers that come back stay in the Setup, which the caller has to hand
// to cleanup for the uploads to be deleted. Without a bridge, nothing is uploaded or deleted, but
// the tools are still declared.
enum class Family { anthropic, openAI, google, none };

// The Anthropic test comes first, ignores case and matches inside longer names, so "my-Claude" is
// anthropic. The other names must match exactly: "openai" in lower case gives none. A missing or
// empty provider counts as OpenAI.
Family familyOf(const std::optional<std::string>& provider)
{
    std::string lowered = provider.value_or("");
    // The lambda takes unsigned char because std::tolower is undefined for the negative values a
    // plain char can hold for non-ASCII bytes.
    std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lowered.find("claude") != std::string::npos || lowered.find("anthropic") != std::string::npos) return Family::anthropic;
    if (!provider || provider->empty() || *provider == "OpenAI") return Family::openAI;
    if (*provider == "Google") return Family::google;
    return Family::none;
}

// On means the string "auto" or "enabled", in that exact spelling. A missing key, a Boolean true
// or settings that are not an object all read as off.
bool isOn(const JSONValue& settings, std::string_view key)
{
    const auto* value = settings.objectValue() ? settings[key] : nullptr;
    const auto* text = value ? value->stringValue() : nullptr;
    return text && (*text == "auto" || *text == "enabled");
}

struct Location {
    std::string_view country;
    std::string_view timezone;
};

// Only the bare codes in the table match, so "en-GB" falls back to the Dutch entry just as an
// unknown language does. That fallback relies on "nl" staying in the table, since at throws for a
// missing key. The returned reference stays valid because the table is static.
const Location& locationFor(std::string_view language)
{
    static const std::map<std::string_view, Location, std::less<>> table = {
        {"nl", {"NL", "Europe/Amsterdam"}},
        {"en", {"GB", "Europe/London"}},
        {"fr", {"FR", "Europe/Paris"}},
        {"de", {"DE", "Europe/Berlin"}},
    };
    const auto found = table.find(language);
    return found == table.end() ? table.at("nl") : found->second;
}

JSONValue strings(const std::vector<std::string>& texts)
{
    JSONValue::Array array;
    for (const auto& text : texts) array.emplace_back(text);
    return array;
}

// Passes file names, not contents, over the bridge and collects the identifiers from "fileIds" in
// the reply. An empty list is a success: it results from a missing bridge, no file names, or a
// reply without such an array. Entries that are not strings are skipped, so the list can be
// shorter than fileNames.
std::expected<std::vector<std::string>, DesktopAgent::ToolError> upload(std::string_view provider,
                                                                        const std::vector<std::string>& fileNames,
                                                                        DesktopAgent::ToolContext& context,
                                                                        const DesktopCore::CancellationToken& token)
{
    if (!context.bridge() || fileNames.empty()) return std::vector<std::string>{};
    auto data = context.bridge()->request(
        "provider-files",
        JSONValue::Object{{"action", "upload"}, {"provider", std::string(provider)}, {"bestandsNamen", strings(fileNames)}},
        [](const JSONValue&) {}, token);
    if (!data) return std::unexpected(std::move(data.error()));
    std::vector<std::string> identifiers;
    if (const auto* ids = (*data)["fileIds"]; ids && ids->arrayValue())
        for (const auto& id : *ids->arrayValue())
            if (id.stringValue()) identifiers.push_back(*id.stringValue());
    return identifiers;
}

// The outcome of the request is dropped on purpose of the cast, so a failed deletion does not
// reach the caller.
void remove(std::string_view provider, const std::vector<std::string>& identifiers, DesktopAgent::ToolContext& context,
            const DesktopCore::CancellationToken& token)
{
    if (!context.bridge() || identifiers.empty()) return;
    (void)context.bridge()->request(
        "provider-files",
        JSONValue::Object{{"action", "delete"}, {"provider", std::string(provider)}, {"fileIds", strings(identifiers)}},
        [](const JSONValue&) {}, token);
}

} // namespace

std::expected<Setup, DesktopAgent::ToolError> setup(const std::optional<std::string>& provider, const JSONValue& toolSettings,
                                                    std::string_view language, const std::vector<std::string>& fileNames,
                                                    DesktopAgent::ToolContext& context, const DesktopCore::CancellationToken& token)
{
    Setup result;
    switch (familyOf(provider)) {
    case Family::anthropic:
        if (isOn(toolSettings, "anthropic_web_search"))
            result.native.push_back(JSONValue::object({{"type", "web_search_20250305"}, {"name", "web_search"}, {"max_uses", 10}}));
        if (isOn(toolSettings, "anthropic_web_fetch"))
            result.native.push_back(JSONValue::object({{"type", "web_fetch_20250910"}, {"name", "web_fetch"}, {"max_uses", 10}}));
        if (isOn(toolSettings, "anthropic_code_execution")) {
            auto identifiers = upload("anthropic", fileNames, context, token);
            // A failed upload fails the whole setup, even if web tools were already added. No
            // identifiers are lost by this return, as a family uploads at most once.
            if (!identifiers) return std::unexpected(std::move(identifiers.error()));
            // This declaration does not name the files, so the Setup is the only way the
            // identifiers reach the caller.
            result.temporaryAnthropicFileIDs = std::move(*identifiers);
            result.native.push_back(JSONValue::object({{"type", "code_execution_20250825"}, {"name", "code_execution"}}));
        }
        break;
    case Family::openAI:
        if (isOn(toolSettings, "openai_web_search")) {
            const auto& location = locationFor(language);
            result.native.push_back(JSONValue::object(
                {{"type", "web_search"},
                 {"search_context_size", "high"},
                 {"user_location", JSONValue::object({{"type", "approximate"},
                                                      {"country", location.country},
                                                      {"timezone", location.timezone}})}}));
        }
        if (isOn(toolSettings, "openai_code_interpreter")) {
            auto identifiers = upload("openai", fileNames, context, token);
            if (!identifiers) return std::unexpected(std::move(identifiers.error()));
            JSONValue container = JSONValue::object({{"type", "auto"}});
            if (!identifiers->empty()) {
                // The identifiers are copied into the container before the move below empties the
                // vector; in the reverse order "file_ids" would be empty.
                container = JSONValue::object({{"type", "auto"}, {"file_ids", strings(*identifiers)}, {"memory_limit", "4g"}});
                result.temporaryOpenAIFileIDs = std::move(*identifiers);
            }
            result.native.push_back(JSONValue::object({{"type", "code_interpreter"}, {"container", std::move(container)}}));
        }
        break;
    case Family::google:
        // The setting's key differs from the member name declared: "google_maps" set to "auto"
        // adds {"googleMaps": {}}.
        for (const auto& [key, member] : {std::pair{"google_search", "googleSearch"}, std::pair{"google_code_execution", "codeExecution"},
                                          std::pair{"google_url_context", "urlContext"}, std::pair{"google_maps", "googleMaps"}})
            if (isOn(toolSettings, key)) result.native.push_back(JSONValue::object({{member, JSONValue::Object()}}));
        break;
    // An unrecognised provider yields an empty Setup, not an error.
    case Family::none: break;
    }
    return result;
}

// A Setup from setup has at most one of the two lists filled, since one provider family is handled
// per call; remove returns at once for the empty one.
void cleanup(const Setup& setup, DesktopAgent::ToolContext& context, const DesktopCore::CancellationToken& token)
{
    remove("openai", setup.temporaryOpenAIFileIDs, context, token);
    // The user's files should not outlive the run at Anthropic either.
    remove("anthropic", setup.temporaryAnthropicFileIDs, context, token);
}

} // namespace ToolsIntegrations::NativeProviderTools
