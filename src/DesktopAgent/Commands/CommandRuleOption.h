// A command rule an approval card offers to remember.

#pragma once

#include "DesktopAgent/Support/JSONCoding.h"

#include "DesktopCore/JSONValue.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// How a remembered command rule matches a command's tokens.
enum class CommandRuleKind {
    exact,  // the token lists are equal
    prefix, // the command's tokens begin with the rule's
};

std::string_view rawValue(CommandRuleKind kind);
std::optional<CommandRuleKind> commandRuleKindFromRawValue(std::string_view text);

// A rule an approval card offers to remember for the folder; not saved yet.
struct CommandRuleOption {
    CommandRuleKind kind = CommandRuleKind::exact;
    std::vector<std::string> tokens;

    // The option built through its JSON form, the coded form every peer reads.
    static CommandRuleOption make(CommandRuleKind kind, std::vector<std::string> tokens);

    // {"kind", "tokens"}, both required.
    DesktopCore::JSONValue toJSON() const;
    static std::expected<CommandRuleOption, CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const CommandRuleOption&, const CommandRuleOption&) = default;
};

} // namespace DesktopAgent

// Hashes consistent with equality, so the records can key sets and maps.
template <> struct std::hash<DesktopAgent::CommandRuleOption> {
    std::size_t operator()(const DesktopAgent::CommandRuleOption& option) const noexcept;
};
