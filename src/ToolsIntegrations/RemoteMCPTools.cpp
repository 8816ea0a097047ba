// Flattening remote tools' input schemas and converting their results for the model.

#include "ToolsIntegrations/RemoteMCPTools.h"

#include "ToolsIntegrations/ToolOutputText.h"

#include <algorithm>
#include <set>
#include <string_view>

namespace ToolsIntegrations::RemoteMCPTools {

namespace {

using DesktopCore::JSONValue;

constexpr std::size_t maximumExpansionDepth = 32;

using Definitions = JSONValue::Object;

// State shared by one whole rewrite. visited holds the names of the definitions open on the
// current path, not all those seen so far; budget and the flags cover the entire tree.
struct Rewrite {
    const Definitions& definitions;
    std::vector<std::string> visited;
    bool unresolved = false;
    // Values still allowed in the result; once spent the rewrite stops and gives up.
    std::size_t budget = 0;
    bool exhausted = false;
};

// Copies a value depth first and replaces references on the way. Each value costs one unit of
// budget, containers included: {"type": "object", "properties": {}} costs three, so a limit of 2
// gives up.
JSONValue inlineRefs(const JSONValue& value, Rewrite& rewrite)
{
    if (rewrite.exhausted) return {};
    if (rewrite.budget == 0) {
        rewrite.exhausted = true;
        return {};
    }
    --rewrite.budget;
    if (const auto* elements = value.arrayValue()) {
        JSONValue::Array rewritten;
        // Capped by the budget, so a long array does not reserve room for elements that could
        // never be rewritten.
        rewritten.reserve(std::min(elements->size(), rewrite.budget));
        for (const auto& element : *elements) {
            rewritten.push_back(inlineRefs(element, rewrite));
            // The null result is meaningless once the budget is spent; every level returns at once
            // and flattenSchema discards the whole tree.
            if (rewrite.exhausted) return {};
        }
        return rewritten;
    }
    const auto* object = value.objectValue();
    if (!object) return value;

    JSONValue::Object merged = *object;
    bool expanded = false;
    // Only a string counts as a reference. A tool input that happens to be named "$ref" has a
    // schema object as its value and is treated like any other member.
    if (const auto* reference = object->find("$ref"); reference && reference->stringValue()) {
        const std::string& text = *reference->stringValue();
        std::optional<std::string> name;
        // "#/$defs/Point" and "#/definitions/Point" both give the name "Point"; a pointer such as
        // "#/properties/a" gives none and stays as written.
        for (const std::string_view prefix : {"#/$defs/", "#/definitions/"}) {
            if (text.starts_with(prefix)) name = text.substr(prefix.size());
        }
        const JSONValue* definition = name ? rewrite.definitions.find(*name) : nullptr;
        auto& visited = rewrite.visited;
        // A definition that is already open on this path would expand without end. With Node
        // holding a child that refers to Node, the outer reference is expanded and the inner one
        // is kept.
        const bool cycle = name && std::find(visited.begin(), visited.end(), *name) != visited.end();
        if (!name || cycle || visited.size() >= maximumExpansionDepth || !definition || !definition->objectValue()) {
            rewrite.unresolved = true;
        } else {
            merged.erase("$ref");
            for (const auto& [key, member] : *definition->objectValue()) {
                // Members written beside the reference win over those of the definition, so a
                // "description" next to "$ref" survives the merge.
                if (!merged.contains(key)) merged.insertOrAssign(key, member);
            }
            // Open only while the members below are rewritten, so that sibling members may each
            // expand the same definition.
            visited.push_back(*name);
            expanded = true;
        }
    }
    JSONValue::Object rewritten;
    for (const auto& [key, member] : merged) {
        rewritten.insertOrAssign(key, inlineRefs(member, rewrite));
        if (rewrite.exhausted) return {};
    }
    // Must match the push above. The early return on exhaustion skips it, which does not matter
    // because the rewrite is abandoned then.
    if (expanded) rewrite.visited.pop_back();
    return rewritten;
}

// A missing member and one that is not a string both give none, so toolOutput can pass over a
// malformed item without failing the answer.
std::optional<std::string> textMember(const OrderedJSON& item, std::string_view key)
{
    const auto* member = item[key];
    if (!member || !member->stringValue()) return std::nullopt;
    return *member->stringValue();
}

} // namespace

// Gathers both definition tables, rewrites the rest of the schema and fills in the members every
// tool schema needs. A missing schema, or one that is not an object, becomes an object schema
// without properties.
std::optional<JSONValue> flattenSchema(const std::optional<OrderedJSON>& schema, std::size_t nodeLimit)
{
    const JSONValue emptySchema = JSONValue::object({{"type", "object"}, {"properties", JSONValue::Object()}});
    if (!schema) return emptySchema;
    JSONValue value = schema->jsonValue();
    auto* object = value.objectValue();
    if (!object) return emptySchema;

    Definitions definitions;
    // Copied, because the tables are erased from the schema below but may have to be put back
    // afterwards.
    const std::optional<JSONValue> defs = object->find("$defs") ? std::optional(*object->find("$defs")) : std::nullopt;
    const std::optional<JSONValue> legacy =
        object->find("definitions") ? std::optional(*object->find("definitions")) : std::nullopt;
    if (defs && defs->objectValue()) definitions = *defs->objectValue();
    if (legacy && legacy->objectValue()) {
        for (const auto& [name, definition] : *legacy->objectValue()) {
            // On a duplicate name the entry from "$defs" wins.
            if (!definitions.contains(name)) definitions.insertOrAssign(name, definition);
        }
    }
    // Taken out before the rewrite, so that unused definitions are not walked and do not use up
    // the budget.
    object->erase("$defs");
    object->erase("definitions");

    Rewrite rewrite{definitions, {}, false, nodeLimit, false};
    JSONValue result = inlineRefs(value, rewrite);
    // Has to come before the dereference below: an exhausted rewrite returns null, whereas any
    // other result for an object is an object.
    if (rewrite.exhausted) return std::nullopt;
    auto& members = *result.objectValue();
    if (rewrite.unresolved) {
        // The original tables go back in unexpanded, so that the references left in place still
        // have a target. They do not count towards nodeLimit.
        if (defs) members.insertOrAssign("$defs", *defs);
        if (legacy) members.insertOrAssign("definitions", *legacy);
    }
    if (!members.contains("type")) members.insertOrAssign("type", "object");
    if (!members.contains("properties")) members.insertOrAssign("properties", JSONValue::Object());
    return result;
}

// Tries the forms in order: an error, a single text, a list of parts, the structured content and
// finally an empty text.
std::expected<DesktopAgent::ToolOutput, DesktopAgent::MCPToolError>
toolOutput(const OrderedJSON& result, const std::string& toolName, const std::string& serverName)
{
    std::vector<OrderedJSON> items;
    if (const auto* content = result["content"]; content && content->arrayValue()) items = *content->arrayValue();

    std::vector<std::string> texts;
    for (const auto& item : items) {
        if (textMember(item, "type") == "text") {
            if (auto text = textMember(item, "text")) texts.push_back(std::move(*text));
        }
    }

    // Only the boolean true marks an error; a string "true" does not.
    if (const auto* isError = result["isError"]; isError && isError->boolValue() && *isError->boolValue()) {
        std::string joined;
        for (std::size_t i = 0; i < texts.size(); ++i) joined += (i ? "\n" : "") + texts[i];
        return std::unexpected(DesktopAgent::MCPToolError{"MCP tool '" + toolName + "' on server '" + serverName
                                                          + "' returned an error: " + joined});
    }
    // Both counts matter: one text beside an image must take the list form below, or the image
    // would be lost.
    if (items.size() == 1 && texts.size() == 1) return DesktopAgent::ToolOutput::text(truncateToolOutput(texts.front()));

    JSONValue::Array parts;
    for (const auto& item : items) {
        const auto type = textMember(item, "type");
        if (!type) continue;
        if (*type == "text") {
            if (auto text = textMember(item, "text"))
                parts.push_back(JSONValue::object({{"type", "text"}, {"text", truncateToolOutput(*text)}}));
        } else if (*type == "image") {
            const auto data = textMember(item, "data");
            const auto mimeType = textMember(item, "mimeType");
            if (data && mimeType) {
                // The data is passed on as received: "image/png" with "AAAA" becomes
                // "data:image/png;base64,AAAA".
                parts.push_back(JSONValue::object(
                    {{"type", "image_url"},
                     {"image_url", JSONValue::object({{"url", "data:" + *mimeType + ";base64," + *data}})}}));
            }
        } else if (*type == "resource") {
            // Only a resource that carries text is passed on; others add no part.
            if (const auto* resource = item["resource"]; resource && resource->objectValue()) {
                if (auto text = textMember(*resource, "text"))
                    parts.push_back(JSONValue::object({{"type", "text"}, {"text", truncateToolOutput(*text)}}));
            }
        }
    }
    if (!parts.empty()) return DesktopAgent::ToolOutput{JSONValue(std::move(parts)), false, false};

    // Reached when no content item gave a part, so structured content never replaces readable
    // content. A JSON null counts as absent.
    if (const auto* structured = result["structuredContent"]) {
        const std::string text = structured->serialized();
        if (text != "null") return DesktopAgent::ToolOutput::text(truncateToolOutput(text));
    }
    return DesktopAgent::ToolOutput::text("");
}

} // namespace ToolsIntegrations::RemoteMCPTools
