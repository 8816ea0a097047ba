// The agent's catalogue of prompts, shown texts and stop texts by key and language.

#pragma once

#include "DesktopCore/JSONValue.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace DesktopAgent {

// The agent's texts by key and language: model-facing prompts ("prompts"), texts shown or sent by
// key and language ("translations") and the loop guard's stop texts per language ("stopTexts").
// No lookup fails: missing entries give the key, an empty text, an empty object or the tool name.
class RuntimeCatalog {
public:
    explicit RuntimeCatalog(DesktopCore::JSONValue catalogue);

    // In the resources folder (DesktopCore::ResourceFolder).
    static constexpr std::string_view resourceName = "RuntimeCatalog/RuntimeCatalog.json";

    // The resource, read once per process on first use and kept for the life of the process.
    static const RuntimeCatalog& shared();
    // The catalogue in a file; a file that is missing, unreadable or not JSON gives the empty
    // catalogue, whose lookups answer with the key, an empty text, {} or the tool name.
    static RuntimeCatalog load(const std::filesystem::path& file);

    // The text in `language`, else "en", else "nl", else the key; then every "{name}" of `values` is
    // replaced in one left-to-right pass, so an inserted value is never expanded again.
    std::string text(std::string_view key, std::string_view language,
                     const std::map<std::string, std::string>& values = {}) const;
    // The prompt under the key, or the empty text.
    std::string prompt(std::string_view key) const;
    // The stop texts of the language's first subtag ("nb"/"nn" as "no"), else of "en", else {}.
    DesktopCore::JSONValue stopTexts(std::string_view language) const;
    // The language's description of what the tool does, else the tool name (or the empty text).
    std::string actionLabel(const std::optional<std::string>& toolName, std::string_view language) const;

    // The fixed action kind of each known tool by its name ("read", "list", ...); a tool the table
    // lacks has the kind "other".
    static const std::map<std::string_view, std::string_view>& toolActions();
    // Fixed texts for a run that cannot be resumed; exact "en", "de", "fr", else Dutch.
    static std::string_view progressNotSavedText(std::string_view language);
    static std::string_view nothingSavedText(std::string_view language);

    // One left-to-right replacement of "{name}" by the values.
    static std::string substitute(std::string_view text, const std::map<std::string, std::string>& values);

private:
    DesktopCore::JSONValue catalogue_;
};

} // namespace DesktopAgent
