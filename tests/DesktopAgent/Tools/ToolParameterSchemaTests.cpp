/*
 * Compares what the Schema builders produce with JSON Schema written out by hand. Each row holds a
 * built value and its expected text, which is parsed first so that the spacing of the literals has
 * no influence. A final check covers the shared open object.
 */
#include "DesktopAgent/Tools/ToolParameterSchema.h"
#include "support/JSONParsing.h"

#include <gtest/gtest.h>

using namespace DesktopAgent;
using DesktopCore::JSONValue;

using TestSupport::parsedJSON;

TEST(ToolParameterSchemaTests, Builders)
{
    struct Case {
        const char* name;
        JSONValue built;
        const char* expected;
    };
    // Optional keywords appear only when they were asked for: an integer without bounds has
    // neither "minimum" nor "maximum", and an object without required names has no "required". An
    // empty enum list is different from no list and is written as []. A closed object says
    // "additionalProperties": false, while one opened through the third argument leaves the
    // keyword out.
    const std::vector<Case> cases = {
        {"empty closed object", Schema::object({}), R"({"type": "object", "properties": {}, "additionalProperties": false})"},
        {"open object never says so", Schema::object({}, {}, true), R"({"type": "object", "properties": {}})"},
        {"object with required names",
         Schema::object({{"path", Schema::string("Where.")}}, {"path"}),
         R"({"type": "object", "properties": {"path": {"type": "string", "description": "Where."}},
             "required": ["path"], "additionalProperties": false})"},
        {"string with an empty enum", Schema::string("d", std::vector<std::string>{}),
         R"({"type": "string", "description": "d", "enum": []})"},
        {"string with an enum", Schema::string("d", std::vector<std::string>{"a", "b"}),
         R"({"type": "string", "description": "d", "enum": ["a", "b"]})"},
        {"boolean", Schema::boolean("b"), R"({"type": "boolean", "description": "b"})"},
        {"integer with a minimum only", Schema::integer("i", 1), R"({"type": "integer", "description": "i", "minimum": 1})"},
        {"integer with both bounds", Schema::integer("i", 0, 999),
         R"({"type": "integer", "description": "i", "minimum": 0, "maximum": 999})"},
        {"integer without bounds", Schema::integer("i"), R"({"type": "integer", "description": "i"})"},
        {"number", Schema::number("n"), R"({"type": "number", "description": "n"})"},
        {"array", Schema::array(Schema::boolean("x"), "xs", 3),
         R"({"type": "array", "items": {"type": "boolean", "description": "x"}, "description": "xs", "maxItems": 3})"},
        {"array without maximum", Schema::array(Schema::openObject(), "any"),
         R"({"type": "array", "items": {"type": "object", "additionalProperties": true}, "description": "any"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.built, parsedJSON(c.expected)) << c.name;
    // Comparing addresses shows that openObject() returns a reference to one shared value.
    // Building a new object per call would break this.
    EXPECT_EQ(&Schema::openObject(), &Schema::openObject());
}
