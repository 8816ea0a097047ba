// The provider form of AgentMessage: what the backend relay sends to and reads from model providers.
#include "DesktopAgent/Model/AgentMessage.h"

#include "DesktopAgent/Support/AgentIdentifiers.h"

#include <fmt/format.h>

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

JSONValue orEmptyObject(const std::optional<JSONValue>& value) { return value ? *value : JSONValue(JSONValue::Object()); }

// Several type names map to one role, and providerJSON writes rawValue(role), so the name a
// message was read under is not kept. An unknown type gives nullopt, which makes fromProviderJSON
// refuse the whole message.
std::optional<AgentMessage::Role> providerRole(std::string_view type)
{
    using Role = AgentMessage::Role;
    if (type == "human" || type == "user") return Role::human;
    if (type == "ai" || type == "assistant" || type == "AIMessageChunk") return Role::ai;
    if (type == "system" || type == "developer") return Role::system;
    if (type == "tool") return Role::tool;
    return std::nullopt;
}

// Reads leniently: a missing or non-array "tool_calls" gives no calls, and an item without a
// string "name" is skipped while the others are kept.
std::vector<ToolCall> providerToolCalls(const JSONValue& data)
{
    std::vector<ToolCall> calls;
    const JSONValue* list = data["tool_calls"];
    const auto* items = list ? list->arrayValue() : nullptr;
    if (!items) return calls;
    for (const auto& item : *items) {
        const JSONValue* name = item["name"];
        if (!name || !name->stringValue()) continue;
        JSONValue args{JSONValue::Object()};
        if (const JSONValue* given = item["args"]) {
            // Arguments may come as JSON text: a string holding {"a":1} becomes that object. Text
            // that does not parse, such as {"a": cut off there, leaves the empty object set above,
            // so the call itself survives.
            if (const auto* text = given->stringValue()) {
                if (auto parsed = JSONValue::parse(*text)) args = std::move(*parsed);
            } else {
                args = *given;
            }
        }
        const JSONValue* id = item["id"];
        // An id that is missing or not a string is replaced by "call_" and 8 characters of a new
        // UUID; the last field of the ToolCall is then true, which marks the id as made here.
        const bool given = id && id->stringValue();
        std::string callId = given ? *id->stringValue() : fmt::format("call_{}", newUUIDString().substr(0, 8));
        calls.push_back(ToolCall{std::move(callId), *name->stringValue(), std::move(args), !given});
    }
    return calls;
}

std::optional<std::string> stringMember(const JSONValue& data, std::string_view key)
{
    const JSONValue* member = data[key];
    return member && member->stringValue() ? std::optional<std::string>(*member->stringValue()) : std::nullopt;
}

std::optional<JSONValue> anyMember(const JSONValue& data, std::string_view key)
{
    const JSONValue* member = data[key];
    return member ? std::optional<JSONValue>(*member) : std::nullopt;
}

} // namespace

JSONValue AgentMessage::providerJSON() const
{
    JSONValue::Object data{
        {"content", content},
        {"additional_kwargs", orEmptyObject(additionalKwargs)},
        {"response_metadata", orEmptyObject(responseMetadata)},
        {"id", id},
    };
    // Both lists are written for an ai message even when empty; the other roles carry neither,
    // even if toolCalls is filled.
    if (role == Role::ai) {
        JSONValue::Array calls;
        calls.reserve(toolCalls.size());
        for (const auto& call : toolCalls)
            calls.push_back(JSONValue::object({{"id", call.id}, {"name", call.name}, {"args", call.args}, {"type", "tool_call"}}));
        data.insertOrAssign("tool_calls", JSONValue(std::move(calls)));
        data.insertOrAssign("invalid_tool_calls", JSONValue(JSONValue::Array()));
        if (usageMetadata) data.insertOrAssign("usage_metadata", *usageMetadata);
    }
    if (role == Role::tool) {
        // A tool message without an id or status is written with "" and "success", so both keys
        // are present.
        data.insertOrAssign("tool_call_id", toolCallID.value_or(""));
        data.insertOrAssign("status", status.value_or("success"));
    }
    if (name) data.insertOrAssign("name", *name);
    return JSONValue::object({{"type", rawValue(role)}, {"data", JSONValue(std::move(data))}});
}

std::optional<AgentMessage> AgentMessage::fromProviderJSON(const JSONValue& value)
{
    const JSONValue* type = value["type"];
    const JSONValue* data = value["data"];
    // Only a string type, a known role and "data" are required; the fields read below have a
    // fallback or stay unset.
    if (!type || !type->stringValue() || !data) return std::nullopt;
    const auto role = providerRole(*type->stringValue());
    if (!role) return std::nullopt;

    AgentMessage message;
    message.role = *role;
    message.toolCalls = providerToolCalls(*data);
    // Without a string id the message gets a new UUID, so reading the same JSON twice gives two
    // different ids.
    message.id = stringMember(*data, "id").value_or(newUUIDString());
    const JSONValue* content = (*data)["content"];
    message.content = content ? *content : JSONValue("");
    message.toolCallID = stringMember(*data, "tool_call_id");
    message.name = stringMember(*data, "name");
    message.status = stringMember(*data, "status");
    message.additionalKwargs = anyMember(*data, "additional_kwargs");
    message.responseMetadata = anyMember(*data, "response_metadata");
    message.usageMetadata = anyMember(*data, "usage_metadata");
    return message;
}

} // namespace DesktopAgent
