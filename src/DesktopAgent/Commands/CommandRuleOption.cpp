// The command rule kinds' names and a rule option's JSON form.

#include "DesktopAgent/Commands/CommandRuleOption.h"

#include "DesktopAgent/Support/EnumNames.h"
#include "DesktopAgent/Support/Hashing.h"

#include "DesktopCore/Expected.h"

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

// Gives rule kinds their text names and moves rule options to and from JSON. One name table serves
// both directions, so writing and reading cannot drift apart. make sends its parts through the
// same fromJSON that decodes received options.
constexpr auto kindNames = enumNames(std::pair{CommandRuleKind::exact, std::string_view("exact")},
                                     std::pair{CommandRuleKind::prefix, std::string_view("prefix")});

} // namespace

std::string_view rawValue(CommandRuleKind kind) { return kindNames.name(kind); }

std::optional<CommandRuleKind> commandRuleKindFromRawValue(std::string_view text) { return kindNames.parse(text); }

CommandRuleOption CommandRuleOption::make(CommandRuleKind kind, std::vector<std::string> tokens)
{
    // The tokens are not moved here because the fallback below still needs them.
    const auto json = JSONValue::object({{"kind", rawValue(kind)}, {"tokens", Coding::stringList(tokens)}});
    if (auto decoded = fromJSON(json)) return std::move(*decoded);
    // Both fields are always well formed; keep the parts rather than fail should that ever change.
    return CommandRuleOption{kind, std::move(tokens)};
}

JSONValue CommandRuleOption::toJSON() const
{
    return JSONValue::object({{"kind", rawValue(kind)}, {"tokens", Coding::stringList(tokens)}});
}

// Each TRY returns the first error to the caller, so an option comes back only when both fields
// were read. Whether the tokens form a usable rule is left to CommandRules::isValidRule.
std::expected<CommandRuleOption, CodingError> CommandRuleOption::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a rule option"));
    CommandRuleOption option;
    option.kind = TRY(Coding::requiredEnum(*object, "kind", kindNames));
    option.tokens = TRY(Coding::requiredStringList(*object, "tokens"));
    return option;
}

} // namespace DesktopAgent

std::size_t std::hash<DesktopAgent::CommandRuleOption>::operator()(const DesktopAgent::CommandRuleOption& option) const noexcept
{
    // Covers the same two fields as the defaulted equality; a field added to the struct belongs
    // here too.
    return DesktopAgent::Hashing::all(option.kind, option.tokens);
}
