// The worksheet record read into the editor's draft and written back with its limits, the order
// of practice and closing assignments, the change signature and the typing limits.

#include "Korvane/Lessons/WorksheetDraft.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;
using A = WorksheetDraft::Assignment;

// Gives just the part and the task text; the other keys of an assignment are left for the reader
// to fill in.
AnyValue task(const char* part, const char* text)
{
    return AnyValue::map({{"onderdeel", part}, {"opdracht", text}});
}

// The task texts in the order the draft holds them, so one comparison checks both content and
// order.
std::vector<std::string> tasks(const WorksheetDraft& draft)
{
    std::vector<std::string> out;
    for (const auto& assignment : draft.fields().opdrachten) out.push_back(assignment.opdracht);
    return out;
}

// The count is in pieces, not bytes: "é" 1600 times is 3200 bytes in UTF-8.
std::string repeated(const char* piece, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

TEST(WorksheetDraft, ReadingOrdersPracticeBeforeClosingAndKeepsUnknownKeys)
{
    WorksheetDraft draft;
    // The parts arrive mixed. Within each part the order of arrival stays, so A, B, C, D becomes
    // B, D and then A, C.
    draft.load({{"titel", AnyValue("Breuken")},
                {"versie", AnyValue(3)},
                {"opdrachten", AnyValue::array({task("afsluiting", "A"), task("oefenen", "B"), task("afsluiting", "C"), task("Afsluiting", "D")})}});
    EXPECT_EQ(tasks(draft), (std::vector<std::string>{"B", "D", "A", "C"})) << "a capital A reads as practice";
    // Writing starts from what was loaded: "versie", which the draft does not edit, comes back as
    // 3, and absent fields are written as an empty list or an empty text.
    const auto written = draft.content();
    EXPECT_EQ(written.at("versie").intValue(), 3);
    for (const auto* key : {"uitleg", "verderOefenen"}) EXPECT_TRUE(written.at(key).arrayValue()->empty()) << key;
    EXPECT_EQ(*written.at("inleiding").stringValue(), "");

    // The check gets both sides of one round trip: the assignment as read and the record written
    // from it. That shows which limits apply on reading and which only on writing.
    struct Case {
        const char* what;
        AnyValue assignment;
        std::function<void(const A&, const Map&)> check;
    };
    // Reading keeps odd values where it can: options stay on an open question and -2 answer lines
    // stay -2. Writing settles them, to an empty list and to 0. A number as text is not converted,
    // so "4" reads as 0, while 4.0 reads as 4.
    const Case cases[] = {
        {"options on an open question", AnyValue::map({{"soort", "open"}, {"opties", AnyValue::array({"x", "y"})}}), [](const A& a, const Map& r) {
             EXPECT_EQ(a.optiesTekst, "x\ny");
             EXPECT_TRUE(r.at("opties").arrayValue()->empty());
         }},
        {"eight choice lines, two blank", AnyValue::map({{"soort", "meerkeuze"}, {"opties", AnyValue::array({"1", " ", "2", "3", "", "4", "5", "6"})}}),
         [](const A&, const Map& r) {
             // Eight entries less the two blank ones leave six, so "6" must still be there;
             // cutting to six before dropping blanks would end at "4".
             ASSERT_EQ(r.at("opties").arrayValue()->size(), 6u);
             EXPECT_EQ(*r.at("opties").arrayValue()->back().stringValue(), "6");
         }},
        {"minus two answer lines", AnyValue::map({{"antwoordRegels", -2}}), [](const A& a, const Map& r) {
             EXPECT_EQ(a.antwoordRegels, -2);
             EXPECT_EQ(r.at("antwoordRegels").intValue(), 0);
         }},
        {"answer lines as text", AnyValue::map({{"antwoordRegels", "4"}}), [](const A& a, const Map&) { EXPECT_EQ(a.antwoordRegels, 0); }},
        {"answer lines as 4.0", AnyValue::map({{"antwoordRegels", 4.0}}), [](const A& a, const Map&) { EXPECT_EQ(a.antwoordRegels, 4); }},
        {"a long task", AnyValue::map({{"opdracht", repeated("é", 1600)}, {"soort", "tekenen"}}), [](const A& a, const Map& r) {
             // The size is in UTF-16 units, one for each "é", so 1500 here is a count of
             // characters and not of bytes. The record has six keys although the input had two.
             EXPECT_EQ(a.soort, "tekenen");
             EXPECT_EQ(QString::fromStdString(*r.at("opdracht").stringValue()).size(), 1500);
             EXPECT_EQ(r.size(), 6u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto assignment = A::fromRecord(*c.assignment.mapValue());
        c.check(assignment, assignment.record());
    }
}

TEST(WorksheetDraft, WritingClipsBlocksAssignmentsTipsAndTitle)
{
    // Seven blocks: a blank one, one with just a heading, and "Blok 0" to "Blok 4".
    AnyValue::Array blocks{AnyValue::map({{"kop", "  "}, {"tekst", ""}}), AnyValue::map({{"kop", "K"}})};
    for (int i = 0; i < 5; ++i) blocks.push_back(AnyValue::map({{"kop", "Blok " + std::to_string(i)}, {"tekst", "t"}}));
    AnyValue::Array assignments;
    // 28 practice and 3 closing assignments make 31, one more than is written.
    for (int i = 0; i < 28; ++i) assignments.push_back(task("oefenen", "p"));
    for (const auto* closing : {"c1", "c2", "c3"}) assignments.push_back(task("afsluiting", closing));
    WorksheetDraft draft;
    draft.load({{"titel", AnyValue(repeated("x", 130))},
                {"uitleg", AnyValue(blocks)},
                {"opdrachten", AnyValue(assignments)},
                {"verderOefenen", AnyValue::array({"a", "", "  b  "})}});
    EXPECT_EQ(draft.fields().titel.size(), 130u) << "held whole";
    EXPECT_EQ(draft.fields().uitleg.size(), 7u) << "nothing is dropped on reading";
    // The limits bite here, in content(), while the fields above stay whole.
    const auto written = draft.content();
    EXPECT_EQ(written.at("titel").stringValue()->size(), 120u);
    const auto& shownBlocks = *written.at("uitleg").arrayValue();
    // Seven less the blank one is six, cut to five: "K" and "Blok 0" to "Blok 3". Cutting first
    // would have left four.
    ASSERT_EQ(shownBlocks.size(), 5u) << "the blank block is left out, then the first five";
    EXPECT_EQ(*shownBlocks[0]["kop"]->stringValue(), "K");
    const auto& shownTasks = *written.at("opdrachten").arrayValue();
    ASSERT_EQ(shownTasks.size(), 30u);
    EXPECT_EQ(*shownTasks.back()["opdracht"]->stringValue(), "c2") << "the last closing one is not written";
    const auto& tips = *written.at("verderOefenen").arrayValue();
    // The blank tip is dropped and "  b  " is trimmed to "b".
    ASSERT_EQ(tips.size(), 2u);
    EXPECT_EQ(*tips[1].stringValue(), "b");
    // Loaded into the draft that still holds the tips from before: an empty text shows that a
    // second load replaces them. The value has a name because mapValue() points into it.
    const auto mixed = AnyValue::map({{"titel", "x"}, {"verderOefenen", AnyValue::array({"a", 3})}});
    draft.load(*mixed.mapValue());
    EXPECT_EQ(draft.fields().tipsTekst, "") << "a list with a number counts as missing";
}

TEST(WorksheetDraft, TheSignatureIgnoresKeyOrderAndWhatWritingDrops)
{
    // Both maps hold the same record, filled in opposite order, also inside the assignment.
    Map first{{"titel", AnyValue("T")}, {"opdrachten", AnyValue::array({AnyValue::map({{"opdracht", "a"}, {"soort", "open"}})})}};
    Map second;
    second["opdrachten"] = AnyValue::array({AnyValue::map({{"soort", "open"}, {"opdracht", "a"}})});
    second["titel"] = AnyValue("T");
    WorksheetDraft one;
    WorksheetDraft two;
    one.load(first);
    two.load(second);
    // Two empty signatures would be equal too, so this comes before the comparison.
    EXPECT_FALSE(one.signature().empty());
    EXPECT_EQ(one.signature(), two.signature());
    const auto before = one.signature();
    one.load(first);
    EXPECT_EQ(one.signature(), before) << "new identifiers, same signature";
    one.set(&WorksheetDraft::Fields::tipsTekst, std::string("  "));
    EXPECT_EQ(one.signature(), before) << "a blank tip is not written";
    one.set(&WorksheetDraft::Fields::titel, std::string("U"));
    EXPECT_NE(one.signature(), before);
    // After an edit, signature() must give what a fresh computation gives, so it may not return a
    // value from before the set().
    EXPECT_EQ(one.signature(), one.computeSignature());
}

TEST(WorksheetDraft, AddingMovingAndCompleteness)
{
    WorksheetDraft draft;
    EXPECT_FALSE(draft.isComplete()) << "no title, no assignments";
    draft.load({{"titel", AnyValue("T")}, {"opdrachten", AnyValue::array({task("oefenen", "p1"), task("afsluiting", "c1")})}});
    // Each new one goes to the end of its own part, which gives p1, new, c1, new at 0 to 3.
    draft.addAssignment("oefenen");
    draft.addAssignment("afsluiting");
    ASSERT_EQ(draft.fields().opdrachten.size(), 4u);
    EXPECT_EQ(draft.fields().opdrachten[1].antwoordRegels, 3) << "a new practice assignment after the last practice one";
    EXPECT_EQ(draft.fields().opdrachten[3].onderdeel, "afsluiting");
    EXPECT_FALSE(draft.isComplete()) << "the new ones have no task text";
    EXPECT_FALSE(draft.canMoveAssignment(1, 1)) << "the last practice one never crosses into the closing part";
    EXPECT_FALSE(draft.canMoveAssignment(0, -1));
    EXPECT_TRUE(draft.canMoveAssignment(0, 1));
    // p1 changes places with the new practice assignment and is now the last of its part, so the
    // next move down is refused.
    draft.moveAssignment(0, 1);
    EXPECT_EQ(draft.fields().opdrachten[1].opdracht, "p1");
    draft.moveAssignment(1, 1);
    EXPECT_EQ(draft.fields().opdrachten[1].opdracht, "p1") << "refused moves change nothing";
    // A copy of the list: nothing changes in the draft until set() puts it back whole.
    auto fill = draft.fields().opdrachten;
    for (auto& assignment : fill) assignment.opdracht = assignment.opdracht.empty() ? "\n" : assignment.opdracht;
    draft.set(&WorksheetDraft::Fields::opdrachten, fill);
    EXPECT_FALSE(draft.isComplete()) << "a task of a line break is blank";
    for (auto& assignment : fill) assignment.opdracht = "x";
    draft.set(&WorksheetDraft::Fields::opdrachten, fill);
    EXPECT_TRUE(draft.isComplete());
    // The tasks are all filled by now, so the blank title alone makes the draft incomplete.
    draft.set(&WorksheetDraft::Fields::titel, std::string(" \t"));
    EXPECT_FALSE(draft.isComplete());
}

TEST(WorksheetLimitText, WholeTextsAndLinesAreClippedAsTyped)
{
    struct Case {
        const char* what;
        std::string text;
        std::size_t maxLength;
        std::size_t maxLines;
        bool whole;
        std::string expected;
    };
    const Case cases[] = {
        {"a title of 130", repeated("a", 130), 120, 0, true, repeated("a", 120)},
        {"graphemes, not bytes", repeated("👍🏽", 3), 2, 0, true, repeated("👍🏽", 2)},
        {"seven lines between blank ones", "1\n\n2\n \n3\n4\n5\n6\n\n7", 300, 6, false, "1\n\n2\n \n3\n4\n5\n6\n"},
        {"a long line", "ab\n" + repeated("c", 5), 3, 5, false, "ab\nccc"},
        {"within limits", "a\nb", 300, 5, false, "a\nb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(limitText(c.text, c.maxLength, c.maxLines, c.whole), c.expected);
        // The limit may run again on its own result while someone types, so clipped text must come
        // out unchanged.
        EXPECT_EQ(limitText(c.expected, c.maxLength, c.maxLines, c.whole), c.expected) << "a second pass changes nothing";
    }
}

} // namespace
} // namespace Korvane
