// The tools an assistant or a workflow's AI step may be given, and how their settings are read and switched.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Korvane {

class L10n;

// The tools an assistant (or a workflow's AI step) may be given: their names, symbols and help
// texts, which are offered for a model, and how a tool's setting is read and switched. Constant
// tables, no state.
namespace AssistantTools {

// The groups the editor lists tools in, in this order.
enum class Group { create, search, education, analysis, other };
std::string_view rawValue(Group group);
// The group a raw value names; none for any other text, capitals included.
std::optional<Group> groupFromRawValue(std::string_view text);
Group group(std::string_view tool);

// Tool identifier to "auto", "enabled" or "disabled"; anything else counts as off.
using Settings = std::unordered_map<std::string, std::string>;

const std::vector<std::string>& basicTools();
const std::vector<std::string>& educationTools();
const std::vector<std::string>& recordTools();
const std::vector<std::string>& extraTools();
const std::vector<std::string>& openAITools();
const std::vector<std::string>& anthropicTools();
const std::vector<std::string>& googleTools();
const std::vector<std::string>& voiceTools();
const std::vector<std::string>& voiceEducationTools();
// A model family's own web search stands in for the general internet search.
const std::unordered_map<std::string, std::string>& webSearchEquivalents();
// The built-in names, for the tools that have one.
const std::unordered_map<std::string, std::string>& fallbackLabels();

// The translated name; the built-in name where the catalogues have none, else the identifier.
std::string label(std::string_view tool, const L10n& l10n);
std::string_view icon(std::string_view tool);
// The tool's help text for the edition ("school", "corporate", "public"), this run's when none is
// named; none when the catalogues have none.
std::optional<std::string> explanation(std::string_view tool, const L10n& l10n, std::string_view edition);
std::optional<std::string> explanation(std::string_view tool, const L10n& l10n);

// The model family's own tools, by a case-blind look at the provider text.
std::vector<std::string> providerTools(std::string_view provider);
// The tools offered to an assistant on `provider`; a voice chatbot's depend on its voice model alone.
std::vector<std::string> available(std::string_view provider, bool school, bool voice, std::string_view voiceModel);

// Every tool off.
Settings defaultSettings();
// A family's own web search follows the general internet search unless its own setting is on.
bool isEnabled(std::string_view tool, const Settings& settings);
// Only one web search is on at a time: switching one touches the other.
void setEnabled(std::string_view tool, bool on, Settings& settings);

} // namespace AssistantTools
} // namespace Korvane
