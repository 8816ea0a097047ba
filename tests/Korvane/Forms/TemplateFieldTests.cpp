/*
 * Checks how a field definition is read from JSON into a NativeTemplateField: absent or wrongly
 * typed keys fall back to defaults instead of failing, lists keep their order, and nested parts
 * stop at a fixed depth. The helper parsed() turns JSON text into a field, and the tests look at
 * the members that result.
 */
#include "Korvane/Forms/NativeTemplateField.h"

#include "support/JSONParsing.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using TestSupport::parsedAnyValue;

// The text must be a JSON object, since the pointer from mapValue() is dereferenced unchecked.
NativeTemplateField parsed(std::string_view json)
{
    return NativeTemplateField::parse(*parsedAnyValue(json).mapValue());
}

TEST(TemplateField, EmptyMapTakesEveryDefault)
{
    const auto field = parsed("{}");
    EXPECT_EQ(field, NativeTemplateField{});
    EXPECT_EQ(field.type, "text");
    EXPECT_EQ(field.inputType, "text");
    EXPECT_TRUE(field.multiple);
    EXPECT_EQ(field.minimum, 0);
    EXPECT_EQ(field.maximum, 100);
    EXPECT_EQ(field.step, 1);
    EXPECT_EQ(field.minRows, 0);
    EXPECT_EQ(field.maxRows, 50);
}

TEST(TemplateField, LenientKeys)
{
    struct Case {
        std::string_view json;
        std::function<bool(const NativeTemplateField&)> holds;
    };
    // A list with one element of the wrong type is dropped whole, not filtered: a, 2, b gives no
    // choices at all, and the extra number n empties both labels. An image entry that merely lacks
    // its url is skipped alone. When a value occurs twice, the later title wins. maxRows is capped
    // at 50 but is not raised to meet minRows.
    const Case cases[] = {
        {R"({"name":"email"})", [](const auto& f) { return f.title == "email"; }},
        {R"({"name":"email","title":3})", [](const auto& f) { return f.title == "email"; }},
        {R"({"maxRows":80})", [](const auto& f) { return f.maxRows == 50; }},
        {R"({"maxRows":2.5})", [](const auto& f) { return f.maxRows == 50; }},
        {R"({"maxRows":3,"minRows":5})", [](const auto& f) { return f.maxRows == 3 && f.minRows == 5; }},
        {R"({"minRows":1.5})", [](const auto& f) { return f.minRows == 0; }},
        {R"({})", [](const auto& f) { return f.multiple; }},
        {R"({"multiple":false})", [](const auto& f) { return !f.multiple; }},
        {R"({"multiple":"false"})", [](const auto& f) { return f.multiple; }},
        {R"({"required":1})", [](const auto& f) { return !f.required; }},
        {R"({"choices":["a",2,"b"]})", [](const auto& f) { return f.choices.empty(); }},
        {R"({"choices":["a","b"]})", [](const auto& f) { return f.choices == std::vector<std::string>{"a", "b"}; }},
        {R"({"errors":["x",null]})", [](const auto& f) { return f.errors.empty(); }},
        {R"({"choiceLabels":[{"value":"a","title":"A"},{"value":"a","title":"B"}]})",
         [](const auto& f) { return f.choiceLabels == std::map<std::string, std::string>{{"a", "B"}}; }},
        {R"({"choiceLabels":[{"value":"a","label":"A"}]})", [](const auto& f) { return f.choiceLabels.empty(); }},
        {R"({"choiceLabels":[{"value":"a","title":"A"},"x"]})", [](const auto& f) { return f.choiceLabels.empty(); }},
        {R"({"choiceLabels":[{"value":"a","title":"A"},{"value":"b","title":"B","n":1}]})",
         [](const auto& f) { return f.choiceLabels.empty(); }},
        {R"({"choiceImages":[{"value":"a","url":"u"},{"value":2,"url":"v"}]})",
         [](const auto& f) { return f.choiceImages.empty(); }},
        {R"({"choiceImages":[{"value":"a","url":"https://x/a.png"},{"value":"b"}]})",
         [](const auto& f) { return f.choiceImages == std::map<std::string, std::string>{{"a", "https://x/a.png"}}; }},
        {R"({"minimum":5,"maximum":7.5})", [](const auto& f) { return f.minimum == 5 && f.maximum == 7.5; }},
        {R"({"step":"2"})", [](const auto& f) { return f.step == 1; }},
        {R"({"type":"Boolean"})", [](const auto& f) { return f.type == "Boolean"; }},
        {R"({"fields":[{"name":"a"},"b"]})", [](const auto& f) { return f.fields.empty(); }},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.holds(parsed(c.json))) << c.json;
}

TEST(TemplateField, RowsAndPartsKeepTheirOrder)
{
    const auto field = parsed(R"({"type":"array","rowFields":[[{"name":"a"},{"name":"b"}],[{"name":"c"},{"name":"d","type":"date"}],[]],
        "fields":[{"name":"x","fields":[{"name":"y"}]}]})");
    // ASSERT stops the test here, because the indexing below would run past the end of a shorter
    // list.
    ASSERT_EQ(field.rowFields.size(), 3u);
    EXPECT_EQ(field.rowFields[0][0].name, "a");
    EXPECT_EQ(field.rowFields[0][1].name, "b");
    EXPECT_EQ(field.rowFields[1][1].type, "date");
    EXPECT_TRUE(field.rowFields[2].empty());
    ASSERT_EQ(field.fields.size(), 1u);
    EXPECT_EQ(field.fields[0].fields.at(0).name, "y");
}

// A definition nested past the limit cannot recurse without bound: the deep parts are dropped.
TEST(TemplateField, NestingStopsAtTheLimit)
{
    // Built from the inside out: each turn wraps the previous value as the one part of a new
    // object.
    AnyValue deepest = AnyValue::map({{"name", "leaf"}});
    for (int level = 0; level < 40; ++level)
        deepest = AnyValue::map({{"name", "n" + std::to_string(level)}, {"type", "object"}, {"fields", AnyValue::array({deepest})}});
    // The leaf counts as a level too, so 40 wrappers around it give 41.
    EXPECT_EQ(NativeTemplateField::depthOf(deepest), 41);
    const auto field = NativeTemplateField::parse(*deepest.mapValue());
    // Counting starts at 1 for the outermost field, the same way depthOf counts, and follows the
    // first part of each level until one has none.
    int depth = 1;
    for (const auto* part = &field; !part->fields.empty(); part = &part->fields.front())
        ++depth;
    EXPECT_EQ(depth, NativeTemplateField::maximumDepth);
}

} // namespace
} // namespace Korvane
