// The agent's messages and tool calls: making them and their stored and provider JSON forms.

#include "DesktopAgent/Model/AgentMessage.h"

#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "DesktopAgent/Support/AgentText.h"
#include "DesktopAgent/Support/EnumNames.h"
#include "DesktopAgent/Support/Hashing.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/TextMeasures.h"

#include <fmt/format.h>

#include <algorithm>

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

// Builds messages for the four roles, reads their text, errors and images out of content that may
// be a plain string or a list of parts, and moves them to and from JSON. There are two ways in
// each direction: toJSON and fromJSON go through a JSON tree, writeJSON and readJSON stream
// directly. The pairs must agree on keys, required members and treatment of null, so a new member
// has to be added to all four and to the hash. This table gives the role names that all four
// share.
constexpr auto roleNames = enumNames(std::pair{AgentMessage::Role::system, std::string_view("system")},
                                     std::pair{AgentMessage::Role::human, std::string_view("human")},
                                     std::pair{AgentMessage::Role::ai, std::string_view("ai")},
                                     std::pair{AgentMessage::Role::tool, std::string_view("tool")});

bool hasType(const JSONValue& part, std::string_view type)
{
    const JSONValue* member = part["type"];
    const std::string* text = member ? member->stringValue() : nullptr;
    return text && *text == type;
}

// The visible text of a text part: its "text" when the part is {"type": "text"} and its "thought"
// is not the Boolean true. Const and mutable parts alike.
template <class Part> auto visibleText(Part& part) -> decltype(part.stringValue())
{
    if (!hasType(part, "text")) return nullptr;
    const JSONValue* thought = part["thought"];
    // Compares an optional with true, so a "thought" that is missing, false or not a Boolean
    // leaves the text visible.
    if (thought && thought->boolValue() == true) return nullptr;
    auto* text = part["text"];
    return text ? text->stringValue() : nullptr;
}

// Drops the first `count` user-perceived characters of the text; gives how many it dropped.
std::size_t dropGraphemes(std::string& text, std::size_t count)
{
    // The head is a view into the text, so its characters are counted before the erase shifts the
    // bytes beneath it. The result is below `count` when the text is shorter, which lets a caller
    // carry the rest over to the next part.
    const std::string_view head = DesktopCore::prefixGraphemes(text, count);
    const std::size_t dropped = DesktopCore::graphemeCount(head);
    text.erase(0, head.size());
    return dropped;
}

// The common start of the factories below: the content is a JSON string, and all members besides
// id, role and content keep their defaults.
AgentMessage make(AgentMessage::Role role, std::string id, std::string text)
{
    AgentMessage message;
    message.id = std::move(id);
    message.role = role;
    message.content = JSONValue(std::move(text));
    return message;
}

} // namespace

// Leaves the id out, so two calls with the same name and arguments share a fingerprint even though
// their ids differ. Wrapping both in a JSON array keeps the border between name and arguments
// unambiguous, as in ["read",{"path":"a"}].
std::string ToolCall::fingerprint() const { return JSONValue::array({name, args}).jsonString(); }

JSONValue ToolCall::toJSON() const { return JSONValue::object({{"id", id}, {"name", name}, {"args", args}}); }

std::expected<ToolCall, CodingError> ToolCall::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a tool call"));
    auto id = TRY(Coding::requiredString(*object, "id"));
    auto name = TRY(Coding::requiredString(*object, "name"));
    // Any JSON value may stand as arguments, null included, but the key must be there.
    const JSONValue* args = object->find("args");
    if (!args) return std::unexpected(CodingError{"missing \"args\""});
    return ToolCall{std::move(id), std::move(name), *args};
}

AgentMessage AgentMessage::system(std::string text) { return make(Role::system, newUUIDString(), std::move(text)); }

// Takes its id from the caller, where the other factories generate a new one.
AgentMessage AgentMessage::human(std::string text, std::string id)
{
    return make(Role::human, std::move(id), std::move(text));
}

AgentMessage AgentMessage::ai(std::string text, std::vector<ToolCall> toolCalls)
{
    AgentMessage message = make(Role::ai, newUUIDString(), std::move(text));
    message.toolCalls = std::move(toolCalls);
    return message;
}

AgentMessage AgentMessage::tool(std::string content, std::string toolCallID, std::string toolName, bool isError)
{
    AgentMessage message = make(Role::tool, newUUIDString(), std::move(content));
    message.toolCallID = std::move(toolCallID);
    message.name = std::move(toolName);
    // Always sets a status, but isError does not rely on it alone: it also looks at how the text
    // begins.
    message.status = isError ? "error" : "success";
    return message;
}

std::string_view AgentMessage::rawValue(Role role) { return roleNames.name(role); }

std::optional<AgentMessage::Role> AgentMessage::roleFromRawValue(std::string_view text) { return roleNames.parse(text); }

// Joins the parts without a separator: ["a", {"type": "text", "text": "b"}] gives "ab". Images and
// thoughts add nothing, and content that is neither a string nor a list gives an empty text.
std::string AgentMessage::text() const
{
    if (const auto* text = content.stringValue()) return *text;
    const auto* parts = content.arrayValue();
    if (!parts) return {};
    std::string joined;
    for (const auto& part : *parts) {
        if (const auto* text = part.stringValue())
            joined += *text;
        else if (const auto* text = visibleText(part))
            joined += *text;
    }
    return joined;
}

// Removes the prefix from the visible text, across parts if need be, and changes nothing when the
// text does not start with it. Parts that text() leaves out are passed over here as well, so both
// see the same characters.
void AgentMessage::removeTextPrefix(std::string_view prefix)
{
    if (prefix.empty()) return;
    const std::string current = text();
    std::size_t remaining = DesktopCore::graphemeCount(prefix);
    // The text must start with the prefix and the prefix must end where a character of the text
    // ends: "e" is no prefix of "é" written as e and a combining accent.
    if (DesktopCore::prefixGraphemes(current, remaining) != prefix) return;

    if (auto* text = content.stringValue()) {
        dropGraphemes(*text, remaining);
        return;
    }
    auto* parts = content.arrayValue();
    if (!parts) return;
    for (auto& part : *parts) {
        if (remaining == 0) break;
        std::string* text = part.stringValue();
        if (!text) text = visibleText(part);
        // Each part gives up what it has and the rest is taken from the next. For the prefix "abc"
        // over the parts "ab" and "cd", 3 falls to 1 and then to 0, leaving "" and "d". An emptied
        // part stays in the list. The subtraction cannot wrap, since no more than `remaining` is
        // ever dropped.
        if (text) remaining -= dropGraphemes(*text, remaining);
    }
}

bool AgentMessage::isError() const
{
    if (role != Role::tool) return false;
    // An "error" status settles it, but "success" or no status does not: the text is then
    // examined, so a tool that reports its failure only in words still counts as failed.
    if (status == "error") return true;
    return startsWithErrorWord(text());
}

std::vector<std::string> AgentMessage::imageURLs() const
{
    std::vector<std::string> urls;
    const auto* parts = content.arrayValue();
    if (!parts) return urls;
    for (const auto& part : *parts) {
        if (!hasType(part, "image_url")) continue;
        const JSONValue* image = part["image_url"];
        if (!image) continue;
        // Two shapes are accepted, {"image_url": {"url": "..."}} and {"image_url": "..."}. A part
        // that fits neither is left out, so the list can be shorter than the number of image
        // parts.
        if (const JSONValue* url = (*image)["url"]; url && url->stringValue())
            urls.push_back(*url->stringValue());
        else if (const auto* text = image->stringValue())
            urls.push_back(*text);
    }
    return urls;
}

JSONValue AgentMessage::toJSON() const
{
    JSONValue::Array calls;
    calls.reserve(toolCalls.size());
    for (const auto& call : toolCalls) calls.push_back(call.toJSON());
    JSONValue::Object object{
        {"id", id},
        {"role", rawValue(role)},
        {"content", content},
        {"toolCalls", JSONValue(std::move(calls))},
        {"requestOnly", requestOnly},
    };
    // Optional members without a value are left out of the object; requestOnly and an empty
    // toolCalls list are written regardless, because both readers require them.
    Coding::setOptional(object, "toolCallID", toolCallID);
    Coding::setOptional(object, "name", name);
    Coding::setOptional(object, "status", status);
    Coding::setOptional(object, "additionalKwargs", additionalKwargs);
    Coding::setOptional(object, "responseMetadata", responseMetadata);
    Coding::setOptional(object, "usageMetadata", usageMetadata);
    return JSONValue(std::move(object));
}

// Streams the same object as toJSON without building a tree first. The order of the calls is the
// order of the output, so a new key must be put in its sorted place.
void AgentMessage::writeJSON(DesktopCore::JSONBytesWriter& writer) const
{
    // Keys in byte order, as toJSON's object writes them.
    const auto optionalString = [&](std::string_view key, const std::optional<std::string>& value) {
        if (!value) return;
        writer.key(key);
        writer.string(*value);
    };
    const auto optionalValue = [&](std::string_view key, const std::optional<JSONValue>& value) {
        if (!value) return;
        writer.key(key);
        writer.value(*value);
    };
    writer.beginObject();
    optionalValue("additionalKwargs", additionalKwargs);
    writer.key("content");
    writer.value(content);
    writer.key("id");
    writer.string(id);
    optionalString("name", name);
    writer.key("requestOnly");
    writer.boolean(requestOnly);
    optionalValue("responseMetadata", responseMetadata);
    writer.key("role");
    writer.string(rawValue(role));
    optionalString("status", status);
    // "toolCallID" precedes "toolCalls" because they first differ at "I" and "s", and capitals
    // come before small letters in byte order.
    optionalString("toolCallID", toolCallID);
    writer.key("toolCalls");
    writer.beginArray();
    for (const auto& call : toolCalls) {
        writer.beginObject();
        writer.key("args");
        writer.value(call.args);
        writer.key("id");
        writer.string(call.id);
        writer.key("name");
        writer.string(call.name);
        writer.endObject();
    }
    writer.endArray();
    optionalValue("usageMetadata", usageMetadata);
    writer.endObject();
}

// Takes the value apart: content and the three metadata members are moved out of it, even if a
// later member then proves invalid. The caller must not use the value afterwards.
std::expected<AgentMessage, CodingError> AgentMessage::fromJSON(JSONValue&& value)
{
    // This pointer leads into `value` and stays usable throughout, because the moves below empty
    // single members and leave the object and its keys in place.
    const auto* object = TRY(Coding::object(value, "a message"));
    AgentMessage message;
    message.id = TRY(Coding::requiredString(*object, "id"));
    const auto roleText = TRY(Coding::requiredString(*object, "role"));
    const auto role = roleFromRawValue(roleText);
    if (!role) return std::unexpected(CodingError{fmt::format("\"{}\" is no message role", roleText)});
    message.role = *role;
    // Content of any JSON type, null included; only the key must be present.
    JSONValue* content = value.objectValue()->find("content");
    if (!content) return std::unexpected(CodingError{"missing \"content\""});
    message.content = std::move(*content);
    message.toolCalls = TRY(Coding::requiredList<ToolCall>(*object, "toolCalls", ToolCall::fromJSON));
    message.toolCallID = TRY(Coding::optionalString(*object, "toolCallID"));
    message.name = TRY(Coding::optionalString(*object, "name"));
    message.status = TRY(Coding::optionalString(*object, "status"));
    const auto optionalValue = [&](std::string_view key) -> std::optional<JSONValue> {
        // Coding::present only reads; the member is then taken over.
        if (!Coding::present(*object, key)) return std::nullopt;
        return std::optional<JSONValue>(std::move(*value.objectValue()->find(key)));
    };
    message.additionalKwargs = optionalValue("additionalKwargs");
    message.responseMetadata = optionalValue("responseMetadata");
    message.usageMetadata = optionalValue("usageMetadata");
    message.requestOnly = TRY(Coding::requiredBool(*object, "requestOnly"));
    return message;
}

// Reads a message straight from the cursor without a tree for the whole. Every refusal gives none
// without a reason, where fromJSON names the error, and the cursor may then stand in the middle of
// the object.
std::optional<AgentMessage> AgentMessage::readJSON(DesktopCore::JSONCursor& cursor)
{
    // Each member as fromJSON reads it; any case it would refuse, and a repeated member (which the
    // tree reads as its last), ends the walk.
    enum Member : unsigned {
        // One bit per known member, so that a single number can record which have been seen and be
        // checked against a mask.
        additionalKwargsMember = 1 << 0,
        contentMember = 1 << 1,
        idMember = 1 << 2,
        nameMember = 1 << 3,
        requestOnlyMember = 1 << 4,
        responseMetadataMember = 1 << 5,
        roleMember = 1 << 6,
        statusMember = 1 << 7,
        toolCallIDMember = 1 << 8,
        toolCallsMember = 1 << 9,
        usageMetadataMember = 1 << 10,
    };
    // The members fromJSON insists on: 2 + 4 + 16 + 64 + 512 = 598. If one of these bits is
    // missing at the end, the message is refused.
    constexpr unsigned requiredMembers = contentMember | idMember | requestOnlyMember | roleMember | toolCallsMember;
    AgentMessage message;
    DesktopCore::JSONMembers seen;
    // Missing and null alike read as absent.
    const auto optionalValue = [&](std::optional<JSONValue>& target) {
        auto value = cursor.value();
        // False means that the JSON could not be read and ends the walk; a null is read
        // successfully and leaves the target unset.
        if (!value) return false;
        if (!value->isNull()) target = std::move(*value);
        return true;
    };
    const bool read = cursor.object([&](std::string_view key) {
        if (key == "additionalKwargs") return seen.first(additionalKwargsMember) && optionalValue(message.additionalKwargs);
        if (key == "content") {
            // The repeat check comes before any reading, so a second "content" ends the walk
            // before it can replace the first.
            if (!seen.first(contentMember)) return false;
            // Any JSON type, null included; a text, the usual case, straight into the content.
            if (cursor.kind() == JSONValue::Kind::String) {
                std::string text;
                if (!cursor.string(text)) return false;
                message.content = JSONValue(std::move(text));
                return true;
            }
            auto value = cursor.value();
            if (!value) return false;
            message.content = std::move(*value);
            return true;
        }
        if (key == "id") return seen.first(idMember) && cursor.string(message.id);
        if (key == "name") return seen.first(nameMember) && cursor.optionalString(message.name);
        if (key == "requestOnly") {
            // A repeated member and a value that is no Boolean both end up as an empty flag and
            // stop the walk.
            const auto flag = seen.first(requestOnlyMember) ? cursor.boolean() : std::nullopt;
            if (flag) message.requestOnly = *flag;
            return flag.has_value();
        }
        if (key == "responseMetadata") return seen.first(responseMetadataMember) && optionalValue(message.responseMetadata);
        if (key == "role") {
            std::string text;
            if (!seen.first(roleMember) || !cursor.string(text)) return false;
            const auto role = roleFromRawValue(text);
            if (role) message.role = *role;
            // An unknown role refuses the message instead of leaving the default role in place.
            return role.has_value();
        }
        if (key == "status") return seen.first(statusMember) && cursor.optionalString(message.status);
        if (key == "toolCallID") return seen.first(toolCallIDMember) && cursor.optionalString(message.toolCallID);
        // Each call passes through ToolCall::fromJSON, so both readers apply the same rules to it,
        // including that "args" must be present but may be null.
        if (key == "toolCalls")
            return seen.first(toolCallsMember) &&
                   cursor.elements(message.toolCalls, [](const JSONValue& call) { return ToolCall::fromJSON(call); });
        if (key == "usageMetadata") return seen.first(usageMetadataMember) && optionalValue(message.usageMetadata);
        // Another member is read, so that it is checked as the tree checks it, and dropped.
        return cursor.value().has_value();
    });
    // Two separate checks: the walk may have stopped early, or it may have ended well with a
    // required member absent. The half-filled message is discarded in both cases.
    if (!read || !seen.all(requiredMembers)) return std::nullopt;
    return message;
}

} // namespace DesktopAgent

std::size_t std::hash<DesktopAgent::ToolCall>::operator()(const DesktopAgent::ToolCall& call) const noexcept
{
    return DesktopAgent::Hashing::all(call.id, call.name, call.args);
}

// The id takes part, so two messages with the same text but different ids will normally hash
// apart.
std::size_t std::hash<DesktopAgent::AgentMessage>::operator()(const DesktopAgent::AgentMessage& message) const noexcept
{
    return DesktopAgent::Hashing::all(message.id, message.role, message.content, message.toolCalls, message.toolCallID,
                                      message.name, message.status, message.additionalKwargs,
                                      message.responseMetadata, message.usageMetadata, message.requestOnly);
}
