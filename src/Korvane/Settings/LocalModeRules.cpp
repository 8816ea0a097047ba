// The local tab's rules: approval lines, model details, status lines, preset fields and folders.

#include "Korvane/Localisation/HorizontalSpace.h"
#include "Korvane/Settings/LocalModeRules.h"

#include "DesktopCore/NaturalText.h"

#include <QString>

#include <algorithm>

namespace Korvane::LocalMode {

namespace {

// Turns server, model and preset data into the texts and decisions of the local tab, without
// widgets or stored state. The approval and status texts get their words through the caller's
// translate function, and fact lists go through joined(). canInstall() judges the typed fields,
// cleanedValues() trims them, and commandFolder() settles which folder the command section shows.
std::string joined(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string text;
    for (const auto& part : parts) {
        // The separator depends on the text so far, not on the part: "a", "", "b" with "," gives
        // "a,,b", while a leading empty part adds nothing.
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

// Strips just the listed bytes; folderName() uses it to cut slashes from both ends.
std::string_view trimmed(std::string_view text, std::string_view blanks)
{
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

std::vector<std::string> approvalLines(const ToolsIntegrations::MCPServerConfig& config, const Translate& translate)
{
    // Sorted, so the same configuration reads the same each time it is shown.
    const auto names = config.sortedEnvironmentKeys();
    // The order here is the order in the alert, and the two empty entries become blank lines when
    // askApproval() joins them. Empty environment and folder lists get a sentence of their own, so
    // the person does not face a label without a value.
    return {
        translate("ELECTRON.MCP_APPROVAL_MESSAGE", {{"name", config.name}}),
        "",
        translate("ELECTRON.MCP_COMMAND", {{"value", config.command}}),
        translate("ELECTRON.MCP_ARGUMENTS", {{"value", joined(config.args, " ")}}),
        translate("ELECTRON.MCP_ENVIRONMENT", {{"value", names.empty() ? translate("ELECTRON.MCP_NONE", {}) : joined(names, ", ")}}),
        translate("ELECTRON.MCP_FILESYSTEM", {{"value", config.filesystemScopes.empty() ? translate("ELECTRON.MCP_NO_FREE_PATHS", {})
                                                                                         : joined(config.filesystemScopes, ", ")}}),
        translate("ELECTRON.MCP_CAPABILITIES", {{"value", joined(config.capabilities, ", ")}}),
        "",
        translate("ELECTRON.MCP_RISK_DETAIL", {}),
    };
}

std::string modelDetails(const DesktopAgent::OllamaModelInfo& model)
{
    std::vector<std::string> parts;
    // Integer division rounds down: 32768 gives "32k context" and 40000 gives "39k context". An
    // unknown length leaves the fact out.
    if (model.contextLength) parts.push_back(std::to_string(*model.contextLength / 1024) + "k context");
    if (model.supportsTools) parts.emplace_back("tools");
    if (model.supportsVision) parts.emplace_back("vision");
    if (model.supportsThinking) parts.emplace_back("thinking");
    return joined(parts, factSeparator);
}

std::string_view statusKey(ToolsIntegrations::MCPServerInfo::Status status)
{
    using ToolsIntegrations::MCPServerInfo;
    switch (status) {
    case MCPServerInfo::Status::starting: return "LOCAL.DESKTOP.STATUS.STARTING";
    case MCPServerInfo::Status::running: return "LOCAL.DESKTOP.STATUS.ACTIVE";
    case MCPServerInfo::Status::stopped: return "LOCAL.DESKTOP.STATUS.STOPPED";
    case MCPServerInfo::Status::error: return "LOCAL.DESKTOP.STATUS.ERROR";
    }
    // Reached just for a value outside the four cases, which then reads as stopped.
    return "LOCAL.DESKTOP.STATUS.STOPPED";
}

std::string serverStatusLine(const ToolsIntegrations::MCPServerInfo& server, const Translate& translate)
{
    auto line = translate(statusKey(server.status), {});
    if (server.status == ToolsIntegrations::MCPServerInfo::Status::running)
        line += std::string(factSeparator) + std::to_string(server.toolCount) + " tools";
    // Independent of the status, so a running server with an error shows its tool count and then
    // the error.
    if (server.error) line += std::string(factSeparator) + *server.error;
    return line;
}

bool isSecretField(std::string_view field)
{
    // Matches anywhere in the name but in capitals only: "APP_PASSWORD" is secret, "app_password"
    // is not.
    return field.find("PASSWORD") != std::string_view::npos || field.find("SECRET") != std::string_view::npos;
}

std::string suiteKey(std::string_view presetID)
{
    std::string key = "LOCAL.MCP.SUITES.";
    // Plain ASCII arithmetic, free of the locale: "my-tool2" ends in "MY_TOOL2". Other bytes pass
    // unchanged.
    for (const char c : presetID) key += c == '-' ? '_' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return key;
}

namespace {

// `text` without the white space other than line breaks at either end: spaces of every kind (no-break
// and ideographic ones too) and tabs.
QString withoutSpacesAround(std::string_view text)
{
    return trimmedHorizontal(text);
}

} // namespace

bool canInstall(std::string_view presetID, const std::map<std::string, std::string>& values)
{
    if (const auto* preset = ToolsIntegrations::MCPPreset::preset(presetID))
        for (const auto& field : preset->requiredFields) {
            const auto found = values.find(field);
            // A field of spaces or tabs counts as missing, just like one that was not filled in.
            if (found == values.end() || withoutSpacesAround(found->second).isEmpty()) return false;
        }
    if (presetID != "nextcloud") return true;
    const auto host = values.find("NEXTCLOUD_HOST");
    // Having some text is not enough for this preset; the host must also pass as a server address.
    return host != values.end() && validatedServerURL(host->second).has_value();
}

std::map<std::string, std::string> cleanedValues(const std::map<std::string, std::string>& values)
{
    std::map<std::string, std::string> clean;
    // The trimmed text is copied into the new map. {"A": " x ", "B": "  "} becomes {"A": "x"}, so
    // a blank field looks like one that was left out.
    for (const auto& [field, value] : values)
        if (const auto text = DesktopCore::trimmedWhiteSpace(value); !text.empty()) clean.emplace(field, std::string(text));
    return clean;
}

std::string folderName(std::string_view path)
{
    std::string unified(path);
    // Done on a copy, so that the original path can still be returned below.
    std::ranges::replace(unified, '\\', '/');
    const auto last = trimmed(unified, "/");
    // A path of slashes alone has no last component and is returned as it came.
    if (last.empty()) return std::string(path);
    // "C:\Work\Plans\" has become "C:/Work/Plans" by now and gives "Plans"; a name without a slash
    // is taken from 0. The copy is needed because `last` views the local text.
    return std::string(last.substr(last.rfind('/') == std::string_view::npos ? 0 : last.rfind('/') + 1));
}

std::optional<std::string> commandFolder(const std::optional<std::string>& chosen, const std::vector<std::string>& roots,
                                         const std::optional<std::string>& defaultRoot)
{
    // The choice is checked against the list on each call, so a folder that is no longer approved
    // gives way: with roots "/a" and "/b", default "/b" and choice "/c", the answer is "/b".
    if (chosen && std::ranges::find(roots, *chosen) != roots.end()) return chosen;
    if (defaultRoot) return defaultRoot;
    if (!roots.empty()) return roots.front();
    return std::nullopt;
}

} // namespace Korvane::LocalMode
