// What a tool is to the run: its kind, its declaration, its output, its errors and the tool itself.

#pragma once

#include "DesktopAgent/Model/AgentError.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace DesktopAgent {

class ToolContext;

// How the run may treat a call whose outcome is unknown after an interruption.
enum class ToolKind {
    readOnly,   // "read_only": no side effects, may always run again
    repeatable, // "repeatable": side effects that are safe to repeat
    tracked,    // "tracked": may run again while no side effect was recorded for the call
    unknown,    // "unknown": never runs again on its own
};

std::string_view rawValue(ToolKind kind);
// Exactly the four raw values, case-sensitive.
std::optional<ToolKind> toolKindFromRawValue(std::string_view text);
// How a stored kind is read back: a missing or unrecognised text counts as unknown.
ToolKind storedToolKind(std::optional<std::string_view> text);

// What the model is told about a tool.
struct ToolDefinition {
    // The run finds the tool of a call by this name.
    std::string name;
    std::string description;
    // A JSON schema of the arguments object (see ToolParameterSchema.h).
    DesktopCore::JSONValue parameters;

    // {"type": "function", "function": {"name", "description", "parameters"}}.
    DesktopCore::JSONValue providerJSON() const;

    friend bool operator==(const ToolDefinition&, const ToolDefinition&) = default;
};

// What a tool answers the model.
struct ToolOutput {
    // A JSON string for plain text, or a list of content blocks.
    DesktopCore::JSONValue content;
    // The model reads the content as a failure.
    bool isError = false;
    // The run finishes after this tool-call round.
    bool endsRun = false;

    static ToolOutput text(std::string text, bool isError = false, bool endsRun = false);
    // "Error: " and the first 2000 user-perceived characters of the message.
    static ToolOutput error(std::string_view message);
    static ToolOutput blocks(DesktopCore::JSONValue::Array blocks, bool isError = false);

    friend bool operator==(const ToolOutput&, const ToolOutput&) = default;
};

// A tool's own failure; the model reads its message after "Error: ".
struct ToolFailure {
    std::string message;

    friend bool operator==(const ToolFailure&, const ToolFailure&) = default;
};

// A tool server answered a call with an error. Its message never reaches the model, which reads a
// fixed text instead.
struct MCPToolError {
    std::string message;

    friend bool operator==(const MCPToolError&, const MCPToolError&) = default;
};

// What a tool call fails with. Errors of other layers (database, sealing, files) become a
// ToolFailure with their description; a stop is AgentError::cancelled().
struct ToolError {
    std::variant<ToolFailure, AgentError, MCPToolError> value;

    ToolError(ToolFailure failure) : value(std::move(failure)) {}
    ToolError(AgentError error) : value(std::move(error)) {}
    ToolError(MCPToolError error) : value(std::move(error)) {}

    template <class T> const T* as() const { return std::get_if<T>(&value); }

    // The user-facing description: a failure's message, an agent error's message, a tool server's
    // message.
    std::string description() const;

    friend bool operator==(const ToolError&, const ToolError&) = default;
};

using ToolResult = std::expected<ToolOutput, ToolError>;

// A capability the agent can use. Tools are immutable and shared between runs and threads.
class AgentTool {
public:
    virtual ~AgentTool() = default;

    virtual const ToolDefinition& definition() const = 0;
    virtual ToolKind kind() const = 0;
    // Runs the tool once with the model's arguments, blocking until it is done. The arguments are
    // untrusted: a tool answers wrong ones with an error output or a ToolFailure, never by
    // crashing. `token` is the run's; a tool that stops early because of it fails with
    // AgentError::cancelled().
    virtual ToolResult call(const DesktopCore::JSONValue& arguments, ToolContext& context,
                            const DesktopCore::CancellationToken& token) const = 0;

    const std::string& name() const { return definition().name; }
};

using ToolList = std::vector<std::shared_ptr<const AgentTool>>;

// A tool made of a definition, a kind and a body.
class FunctionTool final : public AgentTool {
public:
    // Safe to call from any thread.
    using Body = std::function<ToolResult(const DesktopCore::JSONValue& arguments, ToolContext& context,
                                          const DesktopCore::CancellationToken& token)>;

    FunctionTool(ToolDefinition definition, ToolKind kind, Body body)
        : definition_(std::move(definition)), kind_(kind), body_(std::move(body))
    {
    }

    const ToolDefinition& definition() const override { return definition_; }
    ToolKind kind() const override { return kind_; }
    // The body's result or error, unchanged.
    ToolResult call(const DesktopCore::JSONValue& arguments, ToolContext& context,
                    const DesktopCore::CancellationToken& token) const override
    {
        return body_(arguments, context, token);
    }

private:
    ToolDefinition definition_;
    ToolKind kind_;
    Body body_;
};

} // namespace DesktopAgent

template <> struct std::hash<DesktopAgent::ToolDefinition> {
    std::size_t operator()(const DesktopAgent::ToolDefinition& definition) const noexcept;
};
