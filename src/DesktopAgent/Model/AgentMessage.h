// A message of an agent conversation and the tool calls a model asks for.

#pragma once

#include "DesktopAgent/Support/JSONCoding.h"

#include "DesktopCore/JSONCursor.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/JSONWriter.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// One tool call that a model asked for.
struct ToolCall {
    // The tool message that answers the call carries it as toolCallID.
    std::string id;
    std::string name;
    // Normally an object; any JSON value may stand here.
    DesktopCore::JSONValue args;
    // The provider sent no id, so `id` was made here: the same call asked again gets another one.
    // Not part of the stored form.
    bool madeID = false;

    // The compact JSON text of [name, args] (keys sorted, "/" unescaped): equal for calls with the
    // same name and arguments whatever their ids. Tool receipts identify a call by it.
    std::string fingerprint() const;

    // {"id", "name", "args"}, all required.
    DesktopCore::JSONValue toJSON() const;
    static std::expected<ToolCall, CodingError> fromJSON(const DesktopCore::JSONValue& value);

    // Over id, name and args only: a call read back from its stored form equals the one the
    // provider sent, whether or not its id was made here.
    friend bool operator==(const ToolCall& left, const ToolCall& right)
    {
        return left.id == right.id && left.name == right.name && left.args == right.args;
    }
};

// One message of an agent conversation. `content` is a string or a list of parts: strings, text
// parts {"type": "text", "text", "thought"?} and image parts {"type": "image_url", "image_url"}.
struct AgentMessage {
    enum class Role { system, human, ai, tool };

    std::string id;
    Role role = Role::human;
    DesktopCore::JSONValue content;
    // Calls requested by an AI message, in the model's order.
    std::vector<ToolCall> toolCalls;
    // Tool messages: the call answered, the tool that ran, "success" or "error".
    std::optional<std::string> toolCallID;
    std::optional<std::string> name;
    std::optional<std::string> status;
    // Provider extras, stored as received.
    std::optional<DesktopCore::JSONValue> additionalKwargs;
    std::optional<DesktopCore::JSONValue> responseMetadata;
    std::optional<DesktopCore::JSONValue> usageMetadata;
    // Made for one model request only (a summary, a reminder); never sent again from a history.
    bool requestOnly = false;

    // Constructors with a fresh lower-case UUID as id (human takes its id), the text as string
    // content, no optional fields and requestOnly false.
    static AgentMessage system(std::string text);
    static AgentMessage human(std::string text, std::string id);
    static AgentMessage ai(std::string text, std::vector<ToolCall> toolCalls = {});
    // status "error" when isError, else "success".
    static AgentMessage tool(std::string content, std::string toolCallID, std::string toolName, bool isError);

    static std::string_view rawValue(Role role);
    static std::optional<Role> roleFromRawValue(std::string_view text);

    // The plain text: a string content as it is; for a part list, its strings and the "text" of its
    // text parts that are not thoughts, joined; the empty text for any other content.
    std::string text() const;
    // Takes `prefix` off the front of the text when the text starts with it, counting in
    // user-perceived characters through the string and text parts; other parts stay.
    void removeTextPrefix(std::string_view prefix);
    // A tool message whose status is "error", or whose text starts with an error word.
    bool isError() const;
    // The "url" (or the string) of each image part, in order; empty unless content is a list.
    std::vector<std::string> imageURLs() const;

    // The stored (checkpoint) form: an object keyed by the field names; absent optionals left out.
    DesktopCore::JSONValue toJSON() const;
    // The text of toJSON() written straight into the writer, without building the value.
    void writeJSON(DesktopCore::JSONBytesWriter& writer) const;
    // Takes the content and the provider extras over instead of copying them.
    static std::expected<AgentMessage, CodingError> fromJSON(DesktopCore::JSONValue&& value);
    // fromJSON of the value at the cursor, taken straight from the text; none where fromJSON
    // fails or a member is given twice (see ThreadState::readJSON).
    static std::optional<AgentMessage> readJSON(DesktopCore::JSONCursor& cursor);

    // The provider form that the backend relay speaks: {"type": role, "data": {...}}.
    DesktopCore::JSONValue providerJSON() const;
    // None when the value is not a message in provider form (no string "type", no "data", or a
    // type that names no role). Ids the provider left out are made fresh.
    static std::optional<AgentMessage> fromProviderJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const AgentMessage&, const AgentMessage&) = default;
};

inline std::string_view rawValue(AgentMessage::Role role) { return AgentMessage::rawValue(role); }

} // namespace DesktopAgent

template <> struct std::hash<DesktopAgent::ToolCall> {
    std::size_t operator()(const DesktopAgent::ToolCall& call) const noexcept;
};
template <> struct std::hash<DesktopAgent::AgentMessage> {
    std::size_t operator()(const DesktopAgent::AgentMessage& message) const noexcept;
};
