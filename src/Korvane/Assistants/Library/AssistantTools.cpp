// The tools an assistant may be given: their names, symbols, help texts and which a model offers.

#include "Korvane/Assistants/Library/AssistantTools.h"

#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Localisation/L10n.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <array>
#include <set>
#include <utility>

namespace Korvane::AssistantTools {

namespace {

// Answers questions about tool ids: how a tool is labelled and drawn, which group it belongs to,
// which tools a provider or voice model gets, and whether it is switched on. Display data comes
// from one constant table, while the offered tools come from fixed id lists that are built on
// first use and then shared. The on/off state lives in the caller's Settings, which starts from
// defaultSettings() and is changed through setEnabled(). Provider web searches and the general
// internet search are linked by webSearchEquivalents(), which available(), isEnabled() and
// setEnabled() all consult.
struct Entry {
    std::string_view id;
    std::string_view symbol;
    std::string_view name;
};

// Tools without a symbol of their own show the wrench; those without a built-in name show their id.
constexpr std::array entries{
    Entry{"generate_images", "photo", "Afbeelding maken"},
    Entry{"generate_quiz", "checklist", "Oefenvragen maken"},
    Entry{"internet_search", "globe", "Internet zoeken"},
    Entry{"search_images", "photo", "Afbeeldingen zoeken"},
    Entry{"get_weather", "cloud.sun", "Weer opvragen"},
    Entry{"detect_ai", "eye", "AI content controleren"},
    Entry{"wikipedia_search", "book", "Wikipedia doorzoeken"},
    Entry{"google_routes", "map", "Google Routes"},
    Entry{"google_places", "mappin.and.ellipse", "Google Places"},
    Entry{"wolfram_alpha", "function", "Wolfram Alpha"},
    Entry{"wikiwijs_search", "graduationcap", "Wikiwijs lessen"},
    Entry{"slo_search", "graduationcap", "SLO leerdoelen"},
    Entry{"vastlegging", "square.and.pencil", "Vastlegging"},
    Entry{"create_html_document", "", "Document maken"},
    Entry{"fill_document_template", "", "Template invullen"},
    Entry{"openai_web_search", "globe", "OpenAI Web Search"},
    Entry{"openai_code_interpreter", "chevron.left.forwardslash.chevron.right", "OpenAI Code Interpreter"},
    Entry{"anthropic_web_search", "globe", "Claude Web Search"},
    Entry{"anthropic_web_fetch", "link", "Claude Web Fetch"},
    Entry{"anthropic_code_execution", "chevron.left.forwardslash.chevron.right", "Claude Code Execution"},
    Entry{"google_search", "globe", "Gemini Google Search"},
    Entry{"google_code_execution", "chevron.left.forwardslash.chevron.right", "Gemini Code Execution"},
    Entry{"google_url_context", "link", "Gemini URL Context"},
    Entry{"google_maps", "map", "Gemini Google Maps"},
};

// Linear search by exact id. The pointer refers to the constant table, so it stays valid for the
// whole run; null means the tool has no row, as with "publiceer_nieuws".
const Entry* entry(std::string_view tool)
{
    const auto found = std::ranges::find(entries, tool, &Entry::id);
    return found == entries.end() ? nullptr : &*found;
}

// basicTools() spells this id out again. The two must stay equal, or available() would offer the
// general search next to a provider's own.
constexpr std::string_view internetSearch = "internet_search";

// Both "auto" and "enabled" count as on. Another value, or no entry for the tool, counts as off.
bool on(const Settings& settings, std::string_view tool)
{
    const auto found = settings.find(std::string(tool));
    return found != settings.end() && (found->second == "auto" || found->second == "enabled");
}

// Checks for the key first, so a missing text comes back empty and label() can move on to its next
// source.
std::string lookUp(const L10n& l10n, const std::string& key)
{
    return l10n.hasText(key) ? l10n.text(key) : std::string();
}

} // namespace

std::string_view rawValue(Group group)
{
    switch (group) {
    case Group::create: return "create";
    case Group::search: return "search";
    case Group::education: return "education";
    case Group::analysis: return "analysis";
    case Group::other: return "other";
    }
    // Reached only when the enum holds a value outside the named ones, for example after a cast
    // from an integer.
    return "other";
}

// Inverts rawValue() by trying each group, so the spellings live in one place. The match is exact
// and case-sensitive. A new group has to be added to this list as well as to the switch.
std::optional<Group> groupFromRawValue(std::string_view text)
{
    for (const auto group : {Group::create, Group::search, Group::education, Group::analysis, Group::other})
        if (rawValue(group) == text) return group;
    return std::nullopt;
}

Group group(std::string_view tool)
{
    // Patterns match anywhere in the id and the first hit wins, so their order matters.
    // "slo_search" also contains "search" but must land in education, and "search_images" lands in
    // search before "image" could put it in create. Being static, the expressions are set up once.
    static const std::array<std::pair<QRegularExpression, Group>, 4> patterns{{
        {QRegularExpression("wikiwijs|slo"), Group::education},
        {QRegularExpression("search|weather|wikipedia|web_fetch|url_context"), Group::search},
        {QRegularExpression("image|html|template|quiz"), Group::create},
        {QRegularExpression("detect_ai|code|wolfram|route|place|maps"), Group::analysis},
    }};
    // A string_view need not end in a null character, so its length is passed along.
    const auto text = QString::fromUtf8(tool.data(), static_cast<qsizetype>(tool.size()));
    for (const auto& [pattern, group] : patterns)
        if (pattern.match(text).hasMatch()) return group;
    return Group::other;
}

const std::vector<std::string>& basicTools()
{
    static const std::vector<std::string> tools{"generate_images", "generate_quiz",    "internet_search", "search_images", "get_weather",
                                                "detect_ai",       "wikipedia_search", "google_routes",   "google_places", "wolfram_alpha"};
    return tools;
}

const std::vector<std::string>& educationTools()
{
    static const std::vector<std::string> tools{"wikiwijs_search", "slo_search"};
    return tools;
}

// Repeats the ids of the three provider lists. defaultSettings() reads this list and not those, so
// a new provider tool must be added here too to get a default entry.
const std::vector<std::string>& extraTools()
{
    static const std::vector<std::string> tools{"create_html_document",  "fill_document_template", "publiceer_nieuws",     "app_help_search",
                                                "openai_web_search",     "openai_code_interpreter", "anthropic_web_search", "anthropic_web_fetch",
                                                "anthropic_code_execution", "google_search",        "google_code_execution", "google_url_context",
                                                "google_maps"};
    return tools;
}

const std::vector<std::string>& voiceTools()
{
    static const std::vector<std::string> tools{"openai_web_search", "search_documents", "get_weather", "wikipedia_search", "wolfram_alpha"};
    return tools;
}

const std::vector<std::string>& recordTools()
{
    static const std::vector<std::string> tools{"vastlegging"};
    return tools;
}

const std::vector<std::string>& openAITools()
{
    static const std::vector<std::string> tools{"openai_web_search", "openai_code_interpreter"};
    return tools;
}

const std::vector<std::string>& anthropicTools()
{
    static const std::vector<std::string> tools{"anthropic_web_search", "anthropic_web_fetch", "anthropic_code_execution"};
    return tools;
}

const std::vector<std::string>& googleTools()
{
    static const std::vector<std::string> tools{"google_search", "google_code_execution", "google_url_context", "google_maps"};
    return tools;
}

const std::vector<std::string>& voiceEducationTools()
{
    static const std::vector<std::string> tools{"slo_search", "wikiwijs_search"};
    return tools;
}

// Keys are provider searches, values the general one. The general id is never a key itself, and
// setEnabled() relies on that to tell the two directions apart.
const std::unordered_map<std::string, std::string>& webSearchEquivalents()
{
    static const std::unordered_map<std::string, std::string> equivalents{
        {"openai_web_search", std::string(internetSearch)},
        {"anthropic_web_search", std::string(internetSearch)},
        {"google_search", std::string(internetSearch)},
    };
    return equivalents;
}

const std::unordered_map<std::string, std::string>& fallbackLabels()
{
    static const auto labels = [] {
        std::unordered_map<std::string, std::string> names;
        for (const auto& entry : entries)
            if (!entry.name.empty()) names.emplace(entry.id, entry.name);
        return names;
    }();
    return labels;
}

std::string label(std::string_view tool, const L10n& l10n)
{
    // The record tool is named by the assistant form, never by the tool names.
    if (tool == recordTools().front()) return l10n.text("DIALOGS.CHATBOT_FORM.TOOL_RECORD_INFORMATION");
    // A translation wins over the built-in name, and the id is the last resort. Without a
    // translation "get_weather" shows "Weer opvragen", while "publiceer_nieuws", which has no row
    // in the table, shows as its id.
    if (auto named = lookUp(l10n, "SETTINGS.TOOLS.NAMES." + std::string(tool)); !named.empty()) return named;
    const auto fallback = fallbackLabels().find(std::string(tool));
    return fallback == fallbackLabels().end() ? std::string(tool) : fallback->second;
}

// Returns nothing when this edition has no text for the tool; it does not try another edition's
// text.
std::optional<std::string> explanation(std::string_view tool, const L10n& l10n, std::string_view edition)
{
    // Each edition explains its tools in its own words.
    const auto key = "SETTINGS.TOOLS.EXPLANATIONS." + std::string(edition) + "." + std::string(tool);
    if (!l10n.hasText(key)) return std::nullopt;
    return l10n.text(key);
}

std::optional<std::string> explanation(std::string_view tool, const L10n& l10n) { return explanation(tool, l10n, DesktopBrand::current().rawValue()); }

std::string_view icon(std::string_view tool)
{
    const auto* found = entry(tool);
    return found && !found->symbol.empty() ? found->symbol : std::string_view("wrench.and.screwdriver");
}

// Matches parts of the provider name regardless of case, and the first family that fits wins. A
// name such as "claude-vertex" therefore gets the Anthropic tools, because that test comes before
// "vertex". An unknown provider gets an empty list.
std::vector<std::string> providerTools(std::string_view provider)
{
    const auto lower = QString::fromUtf8(provider.data(), static_cast<qsizetype>(provider.size())).toLower();
    const auto has = [&](const char* part) { return lower.contains(QLatin1String(part)); };
    if (has("openai") || has("azure")) return openAITools();
    if (has("anthropic") || has("claude")) return anthropicTools();
    if (has("google") || has("gemini") || has("vertex")) return googleTools();
    return {};
}

// Voice ignores the provider: five tools, or seven for a school, and none for "gemini-live". For
// text, "openai" outside a school gives its own two, nine basic tools without "internet_search",
// and the record tool: twelve in all. An unknown provider replaces nothing, so it keeps all ten
// basic tools plus the record tool.
std::vector<std::string> available(std::string_view provider, bool school, bool voice, std::string_view voiceModel)
{
    if (voice) {
        if (voiceModel == "gemini-live") return {};
        auto tools = voiceTools();
        if (school) tools.insert(tools.end(), voiceEducationTools().begin(), voiceEducationTools().end());
        return tools;
    }
    auto tools = providerTools(provider);
    // A family's own web search replaces the general one it stands in for.
    std::set<std::string> replaced;
    for (const auto& tool : tools)
        if (const auto general = webSearchEquivalents().find(tool); general != webSearchEquivalents().end()) replaced.insert(general->second);
    // The null entry stands for the education list outside schools and is skipped by the loop.
    for (const auto* list : {&basicTools(), school ? &educationTools() : nullptr, &recordTools()})
        if (list)
            for (const auto& tool : *list)
                if (!replaced.contains(tool)) tools.push_back(tool);
    return tools;
}

// Gives every tool of these four lists an explicit "disabled" entry, 26 in all.
Settings defaultSettings()
{
    Settings settings;
    for (const auto* list : {&basicTools(), &educationTools(), &recordTools(), &extraTools()})
        for (const auto& tool : *list) settings.emplace(tool, "disabled");
    return settings;
}

// A provider's search also counts as on when the general search is on: with "internet_search" at
// "auto", "openai_web_search" reports true even if its own entry is "disabled". It does not work
// the other way round.
bool isEnabled(std::string_view tool, const Settings& settings)
{
    if (on(settings, tool)) return true;
    const auto general = webSearchEquivalents().find(std::string(tool));
    return general != webSearchEquivalents().end() && on(settings, general->second);
}

void setEnabled(std::string_view tool, bool enable, Settings& settings)
{
    settings[std::string(tool)] = enable ? "auto" : "disabled";
    if (const auto general = webSearchEquivalents().find(std::string(tool)); general != webSearchEquivalents().end()) {
        // Cleared when switching off as well as on. Otherwise a general search left on would make
        // isEnabled() still report the provider's search as on just after it was disabled.
        settings[general->second] = "disabled";
        return;
    }
    // Switching the general search on turns the provider searches off, so the two kinds are not
    // both set. Switching it off leaves their entries alone, and for tools without an equivalent
    // the loop finds nothing to change.
    if (enable)
        for (const auto& [family, general] : webSearchEquivalents())
            if (general == tool) settings[family] = "disabled";
}

} // namespace Korvane::AssistantTools
