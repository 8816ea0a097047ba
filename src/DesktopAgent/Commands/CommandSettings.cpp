// The command approval modes' names and the JSON form of rules and a folder's command settings.

#include "DesktopAgent/Commands/CommandSettings.h"

#include "DesktopAgent/Support/EnumNames.h"
#include "DesktopAgent/Support/Hashing.h"

#include "DesktopCore/Expected.h"

#include <array>

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

constexpr auto modeNames = enumNames(std::pair{CommandApprovalMode::ask, std::string_view("ask")},
                                     std::pair{CommandApprovalMode::trusted, std::string_view("trusted")},
                                     std::pair{CommandApprovalMode::sandboxAuto, std::string_view("sandbox_auto")});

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

JSONValue CommandRule::toJSON() const
{
    return JSONValue::object(
        {{"id", id}, {"kind", rawValue(kind)}, {"tokens", Coding::stringList(tokens)}, {"createdAt", createdAt}});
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

} // namespace DesktopAgent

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
