// A course's skill trees: flattening order, the limits that empty the whole list, and the texts in
// the reader's language.

#include "Korvane/Knowledge/CourseSkills.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;
using Array = AnyValue::Array;

// Builds small skill trees from nested maps, has courseSkills flatten them into a list, and asks
// skillText for single fields in several languages. The builders stack: node makes one map, chain
// and bush call it to reach a wanted depth or width, and course wraps the finished trees under
// "skilltrees". Sizes are tested at the edge, the largest accepted value beside the smallest
// refused one. A refusal shows as an empty list, so the limit cases compare counts only.
AnyValue node(const std::string& id, Array children = {})
{
    return AnyValue(Map{{"id", AnyValue(id)}, {"children", AnyValue(std::move(children))}});
}

// A single chain of `levels` nodes.
AnyValue chain(int levels)
{
    AnyValue tree = node("n" + std::to_string(levels - 1));
    // Works from the inside out: the deepest node exists first and each turn makes it the only
    // child of a new one. chain(3) starts with n2, puts n1 around it, then n0, which ends on top.
    for (int level = levels - 2; level >= 0; --level) tree = node("n" + std::to_string(level), {tree});
    return tree;
}

// One top node with `count - 1` children.
AnyValue bush(std::size_t count)
{
    Array children;
    // Starts at 1 because the top node counts as well: bush(1000) makes 999 children and so 1000
    // nodes.
    for (std::size_t i = 1; i < count; ++i) children.push_back(node("c" + std::to_string(i)));
    return node("top", std::move(children));
}

Map course(Array trees)
{
    return {{"skilltrees", AnyValue(std::move(trees))}};
}

TEST(CourseSkillsTest, FlattensTreesParentFirstWithRootsAndDepths)
{
    const auto skills = courseSkills(course({node("a", {node("a1", {node("a11")}), node("a2")}), node("b")}));
    // Has to stop the test on a mismatch, since the loop below indexes skills by the positions of
    // the expected rows.
    ASSERT_EQ(skills.size(), 5u);
    // Each row is id, root, parent, depth. "a11" comes before "a2": a branch is followed to its
    // end before the next sibling. A top node names itself as root and has no parent.
    const std::vector<std::tuple<std::string, std::string, std::optional<std::string>, int>> expected{
        {"a", "a", std::nullopt, 0}, {"a1", "a", "a", 1}, {"a11", "a", "a1", 2}, {"a2", "a", "a", 1}, {"b", "b", std::nullopt, 0}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [id, root, parent, depth] = expected[i];
        EXPECT_EQ(skills[i].id, id);
        EXPECT_EQ(skills[i].root, root) << id;
        EXPECT_EQ(skills[i].parent, parent) << id;
        EXPECT_EQ(skills[i].depth, depth) << id;
    }
}

TEST(CourseSkillsTest, LimitsEmptyTheWholeList)
{
    struct Case {
        const char* what;
        Map course;
        std::size_t count;
    };
    AnyValue singleChild = node("a");
    // node() already stored an empty list under "children", so the key must be overwritten; a
    // plain insert would keep the list. If the lone map were walked after all, "hidden" would
    // raise the count of its case from 2 to 3.
    singleChild.mapValue()->insert_or_assign("children", AnyValue(Map{{"id", AnyValue("hidden")}}));
    // Going over a limit gives 0 and not a shortened list: 1,001 nodes do not become 1,000. The
    // node count runs across trees, as 1000 + 1 shows. Misshapen children are milder: only that
    // child list is dropped, so "a" and "b" remain and even the sound "x" is lost.
    const std::vector<Case> cases{
        {"41 levels", course({chain(41)}), 41},
        {"42 levels", course({chain(42)}), 0},
        {"1,000 nodes", course({bush(1000)}), 1000},
        {"1,001 nodes", course({bush(1001)}), 0},
        {"1,001 nodes over two trees", course({bush(1000), node("other")}), 0},
        {"an id repeated in another tree", course({node("a", {node("x")}), node("b", {node("x")})}), 0},
        {"an id of 160 units", course({node(std::string(160, 'i'))}), 1},
        {"an id of 161 units", course({node(std::string(161, 'i'))}), 0},
        {"an empty id", course({node("a", {node("")})}), 0},
        {"a node without id", course({AnyValue(Map{{"title", AnyValue("t")}})}), 0},
        {"a tree that is not a map", course({node("a"), AnyValue("b")}), 0},
        {"children as one map count as none", course({singleChild, node("b")}), 2},
        {"children holding a text count as none", course({node("a", {node("x"), AnyValue("y")}), node("b")}), 2},
        {"no skilltrees", Map{}, 0},
        {"skilltrees not a list", Map{{"skilltrees", AnyValue(Map{})}}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(courseSkills(c.course).size(), c.count) << c.what;
}

TEST(CourseSkillsTest, TextsFollowTheLanguageAndFallBack)
{
    const Map data{
        {"id", AnyValue("s")},
        {"title", AnyValue("Prompts")},
        {"tooltip", AnyValue(Map{{"content", AnyValue("Schrijf een prompt")}})},
        {"translations", AnyValue(Map{{"fr", AnyValue(Map{{"title", AnyValue("Les prompts")}, {"tooltip", AnyValue("")}})},
                                      {"en", AnyValue(Map{{"title", AnyValue("Prompting")}})}})},
    };
    const NativeCourseSkill skill{"s", "s", std::nullopt, 0, data};
    struct Case {
        const char* field;
        const char* language;
        const char* text;
    };
    // "fr-CA" finds the entry "fr", while "e" does not match "en". The French tooltip is an empty
    // text, which counts as missing and gives the base text.
    const std::vector<Case> cases{
        {"title", "nl", "Prompts"},        {"title", "fr-CA", "Les prompts"},
        {"tooltip", "fr-CA", "Schrijf een prompt"}, {"title", "en-GB", "Prompting"},
        {"title", "e", "Prompts"},         {"tooltip", "de", "Schrijf een prompt"},
    };
    for (const auto& c : cases) EXPECT_EQ(skillText(skill, c.field, c.language), c.text) << c.field << " " << c.language;

    // Translations of another shape anywhere in them count as none: the base text.
    const struct {
        const char* name;
        Map translations;
    } misshapen[] = {
        {"another language is no map", Map{{"fr", AnyValue(Map{{"title", AnyValue("Les prompts")}})}, {"de", AnyValue("Prompten")}}},
        {"another field is no text", Map{{"fr", AnyValue(Map{{"title", AnyValue("Les prompts")}, {"tooltip", AnyValue(2)}})}}},
        {"another language's field is no text", Map{{"fr", AnyValue(Map{{"title", AnyValue("Les prompts")}})},
                                                   {"en", AnyValue(Map{{"title", AnyValue(Map{})}})}}},
    };
    for (const auto& c : misshapen) {
        // A fresh copy for each case, so that one case's translations do not reach the next.
        auto stored = data;
        stored["translations"] = AnyValue(c.translations);
        EXPECT_EQ(skillText(NativeCourseSkill{"s", "s", std::nullopt, 0, stored}, "title", "fr"), "Prompts") << c.name;
    }

    // The title is a number, the tooltip is absent and the translations are a text: with no usable
    // base text left, the answer is an empty string.
    const NativeCourseSkill bare{"b", "b", std::nullopt, 0, Map{{"title", AnyValue(3)}, {"translations", AnyValue("x")}}};
    EXPECT_EQ(skillText(bare, "title", "nl"), "");
    EXPECT_EQ(skillText(bare, "tooltip", "nl"), "");
}

} // namespace
} // namespace Korvane
