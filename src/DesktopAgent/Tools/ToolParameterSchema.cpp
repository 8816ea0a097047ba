// How the JSON schemas of tools' arguments are built.

#include "DesktopAgent/Tools/ToolParameterSchema.h"

#include "DesktopAgent/Support/JSONCoding.h"

namespace DesktopAgent::Schema {

using DesktopCore::JSONValue;

namespace {

// Returns the bare object instead of a JSONValue so that string, integer and array can add their
// own keys before wrapping it.
JSONValue::Object leaf(std::string_view type, std::string description)
{
    return JSONValue::Object{{"type", type}, {"description", std::move(description)}};
}

} // namespace

JSONValue object(JSONValue::Object properties, const std::vector<std::string>& required, bool additionalProperties)
{
    JSONValue::Object schema{{"type", "object"}, {"properties", JSONValue(std::move(properties))}};
    // "required" appears only when there are names to list. They are not checked against
    // `properties`, so a misspelt name would demand an argument that the schema does not describe.
    if (!required.empty()) schema.insertOrAssign("required", Coding::stringList(required));
    // JSON Schema allows additional properties by default, so only the refusal is written out.
    if (!additionalProperties) schema.insertOrAssign("additionalProperties", false);
    return JSONValue(std::move(schema));
}

JSONValue string(std::string description, const std::optional<std::vector<std::string>>& allowed)
{
    auto schema = leaf("string", std::move(description));
    Coding::setOptional(schema, "enum", allowed);
    return JSONValue(std::move(schema));
}

// Either bound can be given without the other, and both are inclusive in JSON Schema. A minimum of
// 1 and a maximum of 100 add "minimum": 1 and "maximum": 100, which admits 1 and 100 themselves.
JSONValue integer(std::string description, std::optional<std::int64_t> minimum, std::optional<std::int64_t> maximum)
{
    auto schema = leaf("integer", std::move(description));
    Coding::setOptional(schema, "minimum", minimum);
    Coding::setOptional(schema, "maximum", maximum);
    return JSONValue(std::move(schema));
}

JSONValue number(std::string description) { return JSONValue(leaf("number", std::move(description))); }

JSONValue boolean(std::string description) { return JSONValue(leaf("boolean", std::move(description))); }

// `items` is itself a complete schema that every element has to match, such as the result of
// string or object, so lists of objects are built by nesting these calls.
JSONValue array(JSONValue items, std::string description, std::optional<std::int64_t> maxItems)
{
    auto schema = leaf("array", std::move(description));
    schema.insertOrAssign("items", std::move(items));
    Coding::setOptional(schema, "maxItems", maxItems);
    return JSONValue(std::move(schema));
}

const JSONValue& openObject()
{
    // Built once, on the first call, which C++ makes thread-safe for a local static. The returned
    // reference therefore stays valid between calls and can be copied into a definition.
    static const JSONValue schema = JSONValue::object({{"type", "object"}, {"additionalProperties", true}});
    return schema;
}

} // namespace DesktopAgent::Schema
