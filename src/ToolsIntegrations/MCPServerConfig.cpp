// The local tool-server presets and the checks on a server's configuration.

#include "ToolsIntegrations/MCPServerConfig.h"

#include "ToolsIntegrations/OrderedJSON.h"
#include "ToolsIntegrations/ToolOutputText.h"

#include "DesktopAgent/Support/Hashing.h"
#include "DesktopCore/Digest.h"
#include "DesktopCore/Expected.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace ToolsIntegrations {

namespace {

// Upper bounds for validateLaunch(), which compares the arguments with the preset exactly but lets
// environment values vary.
constexpr std::size_t maximumArguments = 64;
constexpr std::size_t maximumEnvironmentEntries = 32;
// In UTF-16 units, like the tool name limit, so a character outside the basic plane counts as two.
constexpr std::size_t maximumFieldValueUnits = 4096;
// The one field the program fills in itself: fromPreset() sets it for the memory preset, and
// inputFields() leaves it out of what the user is asked.
constexpr std::string_view memoryFileField = "MEMORY_FILE_PATH";

void replaceAll(std::string& text, const std::string& pattern, const std::string& replacement)
{
    // An empty pattern is found at every position, so the loop below would not end.
    if (pattern.empty()) return;
    std::size_t at = 0;
    while ((at = text.find(pattern, at)) != std::string::npos) {
        text.replace(at, pattern.size(), replacement);
        // Continues after the inserted text, so a value containing its own pattern is not expanded
        // again: replacing "{A}" by "x{A}" gives "x{A}" and stops.
        at += replacement.size();
    }
}

std::vector<std::string> environmentNames(const EnvironmentMap& env)
{
    std::vector<std::string> names;
    for (const auto& [name, value] : env) names.push_back(name); // std::map: byte order is code-point order
    return names;
}

OrderedJSON stringArray(const std::vector<std::string>& values)
{
    OrderedJSON::Array elements;
    for (const auto& value : values) elements.emplace_back(value);
    return OrderedJSON(std::move(elements));
}

DesktopCore::JSONValue jsonStrings(const std::vector<std::string>& values)
{
    DesktopCore::JSONValue::Array elements;
    for (const auto& value : values) elements.emplace_back(value);
    return elements;
}

// A missing member and one of another type give the same error. An empty string is accepted.
std::expected<std::string, DesktopCore::JSONError> requiredString(const DesktopCore::JSONValue& json, std::string_view key)
{
    const auto* member = json[key];
    if (!member || !member->stringValue())
        return std::unexpected(DesktopCore::JSONError{"missing or wrong \"" + std::string(key) + "\""});
    return *member->stringValue();
}

// One entry that is not text fails the whole list, so no shortened list of arguments can come out
// of it. An empty array is valid.
std::expected<std::vector<std::string>, DesktopCore::JSONError> requiredStrings(const DesktopCore::JSONValue& json,
                                                                              std::string_view key)
{
    const auto* member = json[key];
    if (!member || !member->arrayValue())
        return std::unexpected(DesktopCore::JSONError{"missing or wrong \"" + std::string(key) + "\""});
    std::vector<std::string> values;
    for (const auto& element : *member->arrayValue()) {
        if (!element.stringValue())
            return std::unexpected(DesktopCore::JSONError{"non-text entry in \"" + std::string(key) + "\""});
        values.push_back(*element.stringValue());
    }
    return values;
}

} // namespace

// Built once, at first use, and never changed, so pointers into it stay valid for the rest of the
// program. Names in braces are placeholders for fromPreset() and belong in the environment values:
// validateLaunch() compares the arguments with this table literally, so a filled-in placeholder
// there would be refused. Changing a command or argument, such as a package version, also makes
// stored approvals of that preset fail the same check.
const std::vector<MCPPreset>& MCPPreset::all()
{
    static const std::vector<MCPPreset> presets = {
        {"microsoft-365", "Microsoft 365", "npx", {"-y", "@softeria/ms-365-mcp-server@0.131.1", "--org-mode"}, {}, {},
         {"Outlook, OneDrive, Teams en SharePoint lezen en wijzigen"}, {}},
        {"google-workspace", "Google Workspace", "uvx", {"workspace-mcp==1.22.0", "--tool-tier", "complete"},
         {{"GOOGLE_OAUTH_CLIENT_ID", "{GOOGLE_OAUTH_CLIENT_ID}"}, {"GOOGLE_OAUTH_CLIENT_SECRET", "{GOOGLE_OAUTH_CLIENT_SECRET}"}},
         {"GOOGLE_OAUTH_CLIENT_ID", "GOOGLE_OAUTH_CLIENT_SECRET"},
         {"Gmail, Agenda, Drive, Docs en Sheets lezen en wijzigen"}, {}},
        {"nextcloud", "Nextcloud", "uvx", {"nextcloud-mcp-server==0.138.1", "run", "--transport", "stdio"},
         {{"NEXTCLOUD_HOST", "{NEXTCLOUD_HOST}"}, {"NEXTCLOUD_USERNAME", "{NEXTCLOUD_USERNAME}"},
          {"NEXTCLOUD_PASSWORD", "{NEXTCLOUD_PASSWORD}"}},
         {"NEXTCLOUD_HOST", "NEXTCLOUD_USERNAME", "NEXTCLOUD_PASSWORD"},
         {"Nextcloud-bestanden, agenda en contacten lezen en wijzigen"}, {}},
        {"puppeteer", "Puppeteer Browser", "npx", {"-y", "@modelcontextprotocol/server-puppeteer@2025.5.12"}, {}, {},
         {"browserpagina\u2019s openen en bedienen"}, {}},
        {"memory", "Memory", "npx", {"-y", "@modelcontextprotocol/server-memory@2026.1.26"},
         {{"MEMORY_FILE_PATH", "{MEMORY_FILE_PATH}"}}, {},
         {"een lokale kennisgraaf met voorkeuren, projecten en relaties lezen en wijzigen"}, {}},
    };
    return presets;
}

// Exact, case-sensitive match. The pointer refers to the shared table and is null for an unknown
// id, which callers have to test.
const MCPPreset* MCPPreset::preset(std::string_view id)
{
    for (const auto& candidate : all()) {
        if (candidate.id == id) return &candidate;
    }
    return nullptr;
}

// Required fields come first in the preset's own order, then other environment names in byte
// order, each once. Nextcloud therefore asks host, username, password, although byte order would
// put the password before the username. The memory preset asks nothing.
std::vector<std::string> MCPPreset::inputFields() const
{
    std::vector<std::string> fields;
    const auto keep = [&fields](const std::string& name) {
        if (name != memoryFileField && std::ranges::find(fields, name) == fields.end()) fields.push_back(name);
    };
    for (const auto& name : requiredFields) keep(name);
    for (const auto& name : environmentNames(env))
        keep(name);
    return fields;
}

// Tests bytes, so only ASCII passes: 1 to 128 of them, starting with a letter or digit.
// "microsoft-365" is valid; ".memory", "a/b" and an empty value are not. `label` only names the
// value in the error.
std::expected<void, MCPManagerError> validateIdentifier(std::string_view value, std::string_view label)
{
    const auto alphanumeric = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    // The emptiness test must come first, because front() on an empty view is undefined.
    bool valid = !value.empty() && value.size() <= 128 && alphanumeric(value.front());
    for (std::size_t i = 1; valid && i < value.size(); ++i) {
        const char c = value[i];
        valid = alphanumeric(c) || c == '.' || c == '_' || c == '-';
    }
    if (!valid) return std::unexpected(MCPManagerError{std::string(label) + " is ongeldig."});
    return {};
}

// Refuses each launch that differs from its preset in command or arguments. The environment may
// differ in its values, and may lack names, but may not add any. The shell and inline-script tests
// come before the exact comparisons, so they give their own message and would also refuse a preset
// that contained such a command or flag.
std::expected<void, MCPManagerError> validateLaunch(const std::string& command, const std::vector<std::string>& arguments,
                                                    const EnvironmentMap& environment, const MCPPreset& preset)
{
    static const std::set<std::string, std::less<>> blockedShellCommands = {
        "sh", "bash", "zsh", "cmd", "cmd.exe", "powershell", "powershell.exe", "pwsh", "pwsh.exe"};
    static const std::set<std::string, std::less<>> inlineScriptFlags = {"-c", "-e", "--eval", "--execute"};

    // The last path component as a file path names it: "/bin/bash/" is bash too.
    std::string_view trimmed = command;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
    // Only the last path component counts, in lower case, so "/usr/bin/Bash" is recognised as
    // bash.
    std::string program = std::filesystem::path(trimmed).filename().string();
    // The character passes as unsigned char because std::tolower is undefined for the negative
    // values a plain char can hold.
    std::transform(program.begin(), program.end(), program.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (blockedShellCommands.contains(program))
        return std::unexpected(MCPManagerError{"Shellcommando\u2019s zijn niet toegestaan voor lokale MCP."});
    if (command != preset.command)
        return std::unexpected(MCPManagerError{"MCP-commando wijkt af van de toegestane preset."});
    if (arguments.size() > maximumArguments) return std::unexpected(MCPManagerError{"MCP-argumenten zijn ongeldig."});
    for (const auto& argument : arguments) {
        // Matches whole arguments only; anything longer, such as "--eval=x", is left to the
        // comparison with the preset below.
        if (inlineScriptFlags.contains(argument))
            return std::unexpected(MCPManagerError{"Inline scriptuitvoering is niet toegestaan voor lokale MCP."});
    }
    // Compares number, order and text, so an extra, missing or moved argument is refused.
    if (arguments != preset.args)
        return std::unexpected(MCPManagerError{"MCP-argumenten wijken af van de toegestane preset."});
    if (environment.size() > maximumEnvironmentEntries)
        return std::unexpected(MCPManagerError{"Te veel MCP-omgevingsvariabelen."});
    for (const auto& [name, value] : environment) {
        if (!preset.env.contains(name))
            return std::unexpected(MCPManagerError{"Niet-toegestane MCP-omgevingsvariabele."});
    }
    return {};
}

// Turns a preset and the user's fields into a configuration in four steps: add the memory path,
// refuse unknown fields, check the values, then fill the placeholders. Nothing is stored or
// started here; the result still needs LocalMCPManager::approve().
std::expected<MCPServerConfig, MCPManagerError>
MCPServerConfig::fromPreset(std::string_view presetID, const std::map<std::string, std::string>& fields,
                            const std::string& memoryFilePath)
{
    if (auto valid = validateIdentifier(presetID, "Preset-ID"); !valid) return std::unexpected(valid.error());
    const MCPPreset* preset = MCPPreset::preset(presetID);
    if (!preset) return std::unexpected(MCPManagerError{"Deze lokale MCP-preset is niet toegestaan."});

    std::map<std::string, std::string> values = fields;
    // Set after copying the caller's fields, so a path given there is overwritten and the memory
    // file stays where the manager puts it.
    if (preset->id == "memory") values[std::string(memoryFileField)] = memoryFilePath;

    // Required fields first, then the remaining environment names. This order also decides which
    // missing field is reported first.
    std::vector<std::string> allowed = preset->requiredFields;
    for (auto& name : environmentNames(preset->env)) {
        if (std::find(preset->requiredFields.begin(), preset->requiredFields.end(), name) == preset->requiredFields.end())
            allowed.push_back(std::move(name));
    }
    // Even an empty value under an unknown name is refused. The memory path is unknown to the
    // other presets, so passing it to Nextcloud gives this error.
    for (const auto& [name, value] : values) {
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            return std::unexpected(MCPManagerError{"Onbekend configuratieveld: " + name});
    }

    std::vector<std::pair<std::string, std::string>> resolved;
    for (const auto& name : allowed) {
        const auto found = values.find(name);
        // An empty value counts as missing: an error for a required field, while an optional one
        // is passed over.
        if (found != values.end() && !found->second.empty()) {
            // Environment strings end at the first NUL, so a value with one inside would reach the
            // program cut short.
            if (utf16Length(found->second) > maximumFieldValueUnits || found->second.find('\0') != std::string::npos)
                return std::unexpected(MCPManagerError{"Ongeldige waarde voor configuratieveld: " + name});
            resolved.emplace_back(name, found->second);
        } else if (std::find(preset->requiredFields.begin(), preset->requiredFields.end(), name)
                   != preset->requiredFields.end()) {
            return std::unexpected(MCPManagerError{"Verplicht configuratieveld ontbreekt: " + name});
        }
    }
    // Replaces "{NAME}" for each field that has a value. With NEXTCLOUD_USERNAME set to "anna",
    // the text "{NEXTCLOUD_USERNAME}" becomes "anna"; text without placeholders comes back
    // unchanged.
    const auto substitute = [&](std::string text) {
        for (const auto& [name, value] : resolved) replaceAll(text, "{" + name + "}", value);
        return text;
    };

    MCPServerConfig config;
    config.id = preset->id;
    config.presetId = preset->id;
    config.name = preset->name;
    config.command = preset->command;
    for (const auto& argument : preset->args) config.args.push_back(substitute(argument));
    for (const auto& [name, value] : preset->env) config.env[name] = substitute(value);
    config.filesystemScopes = preset->filesystemScopes;
    // The user approves on the basis of this list, so a preset without a description gets a
    // general one instead of none.
    config.capabilities = preset->capabilities.empty() ? std::vector<std::string>{"MCP tools uitvoeren"} : preset->capabilities;
    // The same check that approve() and each later start make, so a preset they would refuse
    // already fails here.
    if (auto valid = validateLaunch(config.command, config.args, config.env, *preset); !valid)
        return std::unexpected(valid.error());
    return config;
}

// Identifies what the user approves: SHA-256 over a JSON text with a fixed member order. The
// environment is a sorted map, so equal configurations give equal hashes, and JSON keeps
// boundaries visible: the arguments "a", "b" differ from "ab". Id and display name are left out.
// Changing the members, their names or their order changes each fingerprint, and stored approvals
// would then no longer match in isApproved().
std::string MCPServerConfig::fingerprint() const
{
    OrderedJSON::Object environment;
    for (const auto& [name, value] : env) environment.emplace_back(name, OrderedJSON(value));
    const OrderedJSON approved = OrderedJSON::object({
        {"presetId", OrderedJSON(presetId)},
        {"command", OrderedJSON(command)},
        {"args", stringArray(args)},
        {"env", OrderedJSON::object(std::move(environment))},
        {"filesystemScopes", stringArray(filesystemScopes)},
        {"capabilities", stringArray(capabilities)},
    });
    return DesktopCore::sha256Hex(approved.serialized());
}

// Names only, in byte order, so they can be shown without the values, which may be passwords.
std::vector<std::string> MCPServerConfig::sortedEnvironmentKeys() const
{
    return environmentNames(env);
}

// Member names must match those fromJSON() reads, which requires all eight. The environment is
// written with its filled-in values, the Nextcloud password among them, so this JSON should not be
// logged.
DesktopCore::JSONValue MCPServerConfig::toJSON() const
{
    DesktopCore::JSONValue::Object environment;
    for (const auto& [name, value] : env) environment.insertOrAssign(name, value);
    return DesktopCore::JSONValue::object({
        {"id", id},
        {"presetId", presetId},
        {"name", name},
        {"command", command},
        {"args", jsonStrings(args)},
        {"env", environment},
        {"filesystemScopes", jsonStrings(filesystemScopes)},
        {"capabilities", jsonStrings(capabilities)},
    });
}

// Checks shape only: the first member that is missing or of the wrong type ends it with an error.
// Whether the command still matches its preset is left to approvedServer().
std::expected<MCPServerConfig, DesktopCore::JSONError> MCPServerConfig::fromJSON(const DesktopCore::JSONValue& json)
{
    MCPServerConfig config;
    config.id = TRY(requiredString(json, "id"));
    config.presetId = TRY(requiredString(json, "presetId"));
    config.name = TRY(requiredString(json, "name"));
    config.command = TRY(requiredString(json, "command"));
    config.args = TRY(requiredStrings(json, "args"));
    const auto* environment = json["env"];
    if (!environment || !environment->objectValue())
        return std::unexpected(DesktopCore::JSONError{"missing or wrong \"env\""});
    for (const auto& [name, value] : *environment->objectValue()) {
        if (!value.stringValue()) return std::unexpected(DesktopCore::JSONError{"non-text entry in \"env\""});
        config.env[name] = *value.stringValue();
    }
    config.filesystemScopes = TRY(requiredStrings(json, "filesystemScopes"));
    config.capabilities = TRY(requiredStrings(json, "capabilities"));
    return config;
}

namespace {

// Mixes in name and value in the map's sorted order, so equal environments give equal hashes. The
// number of entries is the starting seed.
std::size_t environmentHash(const EnvironmentMap& env)
{
    std::size_t seed = env.size();
    for (const auto& [name, value] : env) {
        DesktopAgent::Hashing::add(seed, name);
        DesktopAgent::Hashing::add(seed, value);
    }
    return seed;
}

} // namespace

} // namespace ToolsIntegrations

// For hashed containers in memory. A std::hash value need only be stable within one run, so it
// must not be stored.
std::size_t std::hash<ToolsIntegrations::MCPPreset>::operator()(const ToolsIntegrations::MCPPreset& preset) const noexcept
{
    return DesktopAgent::Hashing::all(preset.id, preset.name, preset.command, preset.args,
                                      ToolsIntegrations::environmentHash(preset.env), preset.requiredFields,
                                      preset.capabilities, preset.filesystemScopes);
}

// Includes id and name, which fingerprint() leaves out, so the two do not agree on which
// configurations count as the same. Use fingerprint() for approvals and anything that is saved.
std::size_t std::hash<ToolsIntegrations::MCPServerConfig>::operator()(const ToolsIntegrations::MCPServerConfig& config) const noexcept
{
    return DesktopAgent::Hashing::all(config.id, config.presetId, config.name, config.command, config.args,
                                      ToolsIntegrations::environmentHash(config.env), config.filesystemScopes,
                                      config.capabilities);
}
