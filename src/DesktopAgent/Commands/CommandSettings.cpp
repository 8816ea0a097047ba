// The wire strings of approval modes and remember choices, and the JSON form of rules and folder settings.

#include "DesktopAgent/Commands/CommandSettings.h"

#include "DesktopAgent/Support/EnumNames.h"
#include "DesktopAgent/Support/Hashing.h"

#include "DesktopCore/Expected.h"

#include <fmt/format.h>

#include <array>

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

// Turns approval modes, remember choices, rules and folder settings into their wire form and back.
// The name tables pair each enum value with its text and serve both directions, so writing and
// parsing can't drift apart. Reading goes field by field and ends at the first failing one with a
// CodingError, so a caller gets a complete object or none. The hash functions at the end take in
// the same fields that the defaulted equality compares.
constexpr auto modeNames = enumNames(std::pair{CommandApprovalMode::ask, std::string_view("ask")},
                                     std::pair{CommandApprovalMode::trusted, std::string_view("trusted")},
                                     std::pair{CommandApprovalMode::sandboxAuto, std::string_view("sandbox_auto")});

// Separate from the mode table although both hold "sandbox_auto": here the text stands for a
// choice made on approval, there for a folder's mode.
constexpr auto rememberNames =
    enumNames(std::pair{CommandRemember::exact, std::string_view("exact")},
              std::pair{CommandRemember::prefix, std::string_view("prefix")},
              std::pair{CommandRemember::sandboxAuto, std::string_view("sandbox_auto")},
              std::pair{CommandRemember::trustProject, std::string_view("trust_project")});

// The order here is the order callers see. A new mode has to be added both here and in modeNames,
// since neither list is built from the other.
constexpr std::array allModes{CommandApprovalMode::ask, CommandApprovalMode::trusted, CommandApprovalMode::sandboxAuto};

} // namespace

std::string_view rawValue(CommandApprovalMode mode)
{
    return modeNames.name(mode);
}
std::optional<CommandApprovalMode> commandApprovalModeFromRawValue(std::string_view text)
{
    return modeNames.parse(text);
}
std::span<const CommandApprovalMode> allCommandApprovalModes()
{
    return allModes;
}

std::string_view rawValue(CommandRemember remember)
{
    return rememberNames.name(remember);
}
std::optional<CommandRemember> commandRememberFromRawValue(std::string_view text)
{
    return rememberNames.parse(text);
}

JSONValue CommandRule::toJSON() const
{
    return JSONValue::object(
        {{"id", id}, {"kind", rawValue(kind)}, {"tokens", Coding::stringList(tokens)}, {"createdAt", createdAt}});
}

// Checks the form only: an object, a known kind, a list of strings and an integer time. Whether
// the tokens make an acceptable rule is decided by CommandRules::isValidRule, which is not called
// here.
std::expected<CommandRule, CodingError> CommandRule::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a command rule"));
    CommandRule rule;
    rule.id = TRY(Coding::requiredString(*object, "id"));
    const auto kindText = TRY(Coding::requiredString(*object, "kind"));
    const auto kind = commandRuleKindFromRawValue(kindText);
    // An unknown kind is an error and does not fall back to exact, the default of the field;
    // "regex", for example, gives: "regex" is no valid "kind".
    if (!kind) return std::unexpected(CodingError{fmt::format("\"{}\" is no valid \"kind\"", kindText)});
    rule.kind = *kind;
    rule.tokens = TRY(Coding::requiredStringList(*object, "tokens"));
    rule.createdAt = TRY(Coding::requiredInteger(*object, "createdAt"));
    return rule;
}

JSONValue CommandWorkspaceSettings::toJSON() const
{
    JSONValue::Array ruleValues;
    ruleValues.reserve(rules.size());
    for (const auto& rule : rules)
        ruleValues.push_back(rule.toJSON());
    return JSONValue::object({{"workspace", workspace},
                              {"mode", rawValue(mode)},
                              {"useSandbox", useSandbox},
                              {"allowNetwork", allowNetwork},
                              {"allowPackageInstalls", allowPackageInstalls},
                              {"trustAsked", trustAsked},
                              {"rules", JSONValue(std::move(ruleValues))}});
}

// The folder name is read first because it constructs the object. The defaults set by that
// constructor never stand in for a missing key, as each later field is required and overwrites its
// default.
std::expected<CommandWorkspaceSettings, CodingError> CommandWorkspaceSettings::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "command settings"));
    CommandWorkspaceSettings settings(TRY(Coding::requiredString(*object, "workspace")));
    settings.mode = TRY(Coding::requiredEnum(*object, "mode", modeNames));
    settings.useSandbox = TRY(Coding::requiredBool(*object, "useSandbox"));
    settings.allowNetwork = TRY(Coding::requiredBool(*object, "allowNetwork"));
    settings.allowPackageInstalls = TRY(Coding::requiredBool(*object, "allowPackageInstalls"));
    settings.trustAsked = TRY(Coding::requiredBool(*object, "trustAsked"));
    settings.rules = TRY(Coding::requiredList<CommandRule>(*object, "rules", CommandRule::fromJSON));
    return settings;
}

} // namespace DesktopAgent

// Equal rules must hash equally, so a field added to CommandRule may join this list only if
// equality compares it too.
std::size_t std::hash<DesktopAgent::CommandRule>::operator()(const DesktopAgent::CommandRule& rule) const noexcept
{
    return DesktopAgent::Hashing::all(rule.id, rule.kind, rule.tokens, rule.createdAt);
}

std::size_t
std::hash<DesktopAgent::CommandWorkspaceSettings>::operator()(const DesktopAgent::CommandWorkspaceSettings& settings) const noexcept
{
    return DesktopAgent::Hashing::all(settings.workspace, settings.mode, settings.useSandbox, settings.allowNetwork,
                                      settings.allowPackageInstalls, settings.trustAsked, settings.rules);
}
