/*
 * Checks field paths as values and the functions that follow them into nested maps. Two text forms
 * are kept apart: parse reads plain dotted text, while parseCanonical reads what canonicalString
 * writes, with backquotes around segments that are not identifiers. A path built straight from
 * segments needs neither form and can hold a dot inside a segment. The last case changes one map
 * step by step, so its later expectations rest on the earlier calls.
 */
#include "CloudBackend/FieldPaths.h"

#include <gtest/gtest.h>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;
using Segments = std::vector<std::string>;

TEST(FieldPath, ParsesDottedPaths)
{
    const std::vector<std::pair<std::string, Segments>> valid = {
        {"name", {"name"}},
        {"address.city", {"address", "city"}},
        {"a.b.c.d", {"a", "b", "c", "d"}},
        {"with space.é", {"with space", "é"}},
        {"__name__", {"__name__"}},
    };
    for (const auto& [text, segments] : valid) {
        const auto path = FieldPath::parse(text);
        ASSERT_TRUE(path) << text;
        EXPECT_EQ(path->segments(), segments) << text;
    }
    EXPECT_TRUE(FieldPath::parse("__name__")->isDocumentID());
    // Empty segments are refused wherever they occur, as are the characters ~ * / [ and ] inside a
    // segment.
    for (const auto* invalid : {"", ".", "a.", ".a", "a..b", "a~b", "a*b", "a/b", "a[0]", "a]"}) {
        const auto path = FieldPath::parse(invalid);
        ASSERT_FALSE(path) << invalid;
        EXPECT_EQ(path.error().code, StatusCode::invalidArgument);
    }
}

TEST(FieldPath, CanonicalFormQuotesWhatIsNotAnIdentifier)
{
    // A leading digit, a space, a dot or a non-ASCII letter forces quotes. Inside them a backslash
    // escapes a backquote or another backslash.
    const std::vector<std::pair<Segments, std::string>> cases = {
        {{"name"}, "name"},
        {{"_private", "x1"}, "_private.x1"},
        {{"a.b", "c"}, "`a.b`.c"},
        {{"1st"}, "`1st`"},
        {{"with space"}, "`with space`"},
        {{"back`tick"}, "`back\\`tick`"},
        {{"back\\slash"}, "`back\\\\slash`"},
        {{"é"}, "`é`"},
    };
    for (const auto& [segments, text] : cases) {
        const FieldPath path(segments);
        EXPECT_EQ(path.canonicalString(), text);
        const auto parsed = FieldPath::parseCanonical(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(parsed->segments(), segments) << text;
    }
    // Stricter than parse: 1st and a b pass only when quoted. An empty quoted segment, text right
    // after a closing quote and an unfinished escape fail too.
    for (const auto* invalid : {"", "a.", "`unterminated", "`a`b", "1st", "a b", "``", "`a`.", "`\\"})
        EXPECT_FALSE(FieldPath::parseCanonical(invalid)) << invalid;
}

TEST(FieldPath, PrefixesAndOrdering)
{
    const FieldPath a({"a"});
    const FieldPath ab({"a", "b"});
    const FieldPath ac({"a", "c"});
    EXPECT_TRUE(a.isPrefixOf(ab));
    EXPECT_TRUE(ab.isPrefixOf(ab));
    EXPECT_FALSE(ab.isPrefixOf(a));
    EXPECT_FALSE(ab.isPrefixOf(ac));
    EXPECT_FALSE(FieldPath({"ab"}).isPrefixOf(ab)) << "a prefix is whole segments, not characters";
    // A path sorts before its own extensions, and siblings sort by their segment.
    EXPECT_LT(a, ab);
    EXPECT_LT(ab, ac);
}

TEST(FieldPaths, SetRemoveAndReadNestedValues)
{
    Map fields{{"a", Map{{"b", 1}}}, {"scalar", 5}};
    setValueAt(fields, FieldPath({"a", "c"}), "new");
    // The number 5 cannot hold inner, so a map takes its place and the number is lost. The next
    // call creates the absent levels x and y.
    setValueAt(fields, FieldPath({"scalar", "inner"}), true);
    setValueAt(fields, FieldPath({"x", "y", "z"}), 3);
    EXPECT_EQ(fields, (Map{{"a", Map{{"b", 1}, {"c", "new"}}},
                           {"scalar", Map{{"inner", true}}},
                           {"x", Map{{"y", Map{{"z", 3}}}}}}));
    ASSERT_TRUE(valueAt(fields, FieldPath({"x", "y", "z"})));
    EXPECT_EQ(*valueAt(fields, FieldPath({"x", "y", "z"})), AnyValue(3));
    EXPECT_FALSE(valueAt(fields, FieldPath({"a", "b", "c"}))) << "through a non-map";
    EXPECT_FALSE(valueAt(fields, FieldPath({"missing"})));

    // Removing z leaves its parent y behind as an empty map. The next two calls change nothing:
    // a.b is a number and nothing is absent, and removal neither replaces nor creates levels on
    // its way.
    removeValueAt(fields, FieldPath({"x", "y", "z"}));
    removeValueAt(fields, FieldPath({"a", "b", "deeper"}));
    removeValueAt(fields, FieldPath({"nothing", "here"}));
    EXPECT_EQ(fields, (Map{{"a", Map{{"b", 1}, {"c", "new"}}}, {"scalar", Map{{"inner", true}}}, {"x", Map{{"y", Map{}}}}}));
}

} // namespace
} // namespace CloudBackend
