// The tool kinds' names, a tool's provider declaration and the forms of its output and errors.

#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopAgent/Support/Hashing.h"

#include "DesktopAgent/Support/EnumNames.h"

#include "DesktopCore/TextMeasures.h"
#include "DesktopCore/UnicodeText.h"

#include <fmt/format.h>

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

// One table serves both directions, so writing and parsing a kind stay in step. Stored kinds are
// read back through it as well: after a text is changed here, values stored with the old text read
// as unknown.
constexpr auto toolKindNames = enumNames(std::pair{ToolKind::readOnly, std::string_view("read_only")},
                                         std::pair{ToolKind::repeatable, std::string_view("repeatable")},
                                         std::pair{ToolKind::tracked, std::string_view("tracked")},
                                         std::pair{ToolKind::unknown, std::string_view("unknown")});

} // namespace

std::string_view rawValue(ToolKind kind) { return toolKindNames.name(kind); }

std::optional<ToolKind> toolKindFromRawValue(std::string_view text) { return toolKindNames.parse(text); }

// "tracked" gives tracked, while "Tracked" or no text gives unknown, the kind that is never run
// again on its own. Doubt about a stored value thus ends on the cautious side.
ToolKind storedToolKind(std::optional<std::string_view> text)
{
    return text ? toolKindFromRawValue(*text).value_or(ToolKind::unknown) : ToolKind::unknown;
}

JSONValue ToolDefinition::providerJSON() const
{
    return JSONValue::object({
        {"type", "function"},
        {"function", JSONValue::object({{"name", name}, {"description", description}, {"parameters", parameters}})},
    });
}

namespace {

// Texts from files, processes and servers may hold broken UTF-8, which no JSON form can carry.
std::string wellFormed(std::string text)
{
    // Valid text is moved through unchanged; only broken text pays for a repaired copy.
    return DesktopCore::isValidUTF8(text) ? std::move(text) : DesktopCore::repairedUTF8(text);
}

} // namespace

ToolOutput ToolOutput::text(std::string text, bool isError, bool endsRun)
{
    return ToolOutput{JSONValue(wellFormed(std::move(text))), isError, endsRun};
}

ToolOutput ToolOutput::error(std::string_view message)
{
    // The cut comes before the repair, so a huge message is not repaired in full. The limit covers
    // the message alone: with the seven characters of "Error: " in front, the content can reach
    // 2007.
    const std::string repaired = wellFormed(std::string(DesktopCore::prefixGraphemes(message, 2000)));
    return ToolOutput{JSONValue(fmt::format("Error: {}", repaired)), true, false};
}

// Unlike text and error, this does not repair UTF-8: texts inside the blocks go out as the caller
// built them.
ToolOutput ToolOutput::blocks(JSONValue::Array blocks, bool isError)
{
    return ToolOutput{JSONValue(std::move(blocks)), isError, false};
}

std::string ToolError::description() const
{
    // One overload for each alternative of the variant; std::visit does not compile when an
    // alternative has no matching one. The MCPToolError text returned here is meant for the user,
    // so code that writes to the model has to treat that alternative separately.
    struct Describe {
        std::string operator()(const ToolFailure& failure) const { return failure.message; }
        std::string operator()(const AgentError& error) const { return error.message(); }
        std::string operator()(const MCPToolError& error) const { return error.message; }
    };
    return std::visit(Describe{}, value);
}

} // namespace DesktopAgent

std::size_t std::hash<DesktopAgent::ToolDefinition>::operator()(const DesktopAgent::ToolDefinition& definition) const noexcept
{
    // Hashes the same three fields that the defaulted equality compares, so equal definitions get
    // equal hashes. The operator is noexcept: an exception thrown while hashing would end the
    // program.
    return DesktopAgent::Hashing::all(definition.name, definition.description, definition.parameters);
}
