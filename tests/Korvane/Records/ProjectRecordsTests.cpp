// Cloud project records as tables: the lenient decoders, the orders, the draft's limits and map,
// which chat documents may join a project, and the one-pass placeholder fill.

#include "Korvane/Localisation/L10n.h"
#include "Korvane/ChatData/NativeChatSummary.h"
#include "Korvane/Records/ProjectRecords.h"
#include "Korvane/Workspace/NativeProjectsModel.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <unordered_set>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

// Builds the smallest reply that still describes a project. Entries in extra go in last and
// replace a key already there, so a test may override the id or name as well as add a field.
Map project(std::string id, AnyValue name, Map extra = {})
{
    Map map{{"id", AnyValue(std::move(id))}, {"name", std::move(name)}};
    for (auto& [key, value] : extra) map.insert_or_assign(key, std::move(value));
    return map;
}

// The rule is uneven on purpose of the format: the id must be a text with at least one character,
// while the name only has to be a text, so "" passes as a name but null and 3 do not.
TEST(ProjectRecords, AProjectNeedsANonEmptyIdAndATextName)
{
    struct Case {
        Map map;
        bool decodes;
        const char* why;
    };
    const std::vector<Case> cases{
        {project("p1", AnyValue("Plan")), true, "the plain case"},
        {project("p1", AnyValue("")), true, "the empty text is a name"},
        {project("", AnyValue("Plan")), false, "an empty id"},
        {{{"name", AnyValue("Plan")}}, false, "no id"},
        {project("p1", AnyValue()), false, "a null name"},
        {project("p1", AnyValue(std::int64_t{3})), false, "a number as name"},
        {{{"id", AnyValue(std::int64_t{7})}, {"name", AnyValue("x")}}, false, "a number as id"},
    };
    // Each reason is streamed into the failure message, since the loop gives all cases the same
    // source line.
    for (const auto& c : cases) EXPECT_EQ(Project::fromReply(c.map).has_value(), c.decodes) << c.why;
}

// Once id and name are valid, a badly typed field never costs the whole project: it falls back to
// 0, false, no value or an empty list, and the rest still decodes.
TEST(ProjectRecords, FieldsAreReadLenientlyWithTheirDefaults)
{
    struct Case {
        const char* key;
        AnyValue value;
        std::function<bool(const Project&)> holds;
        const char* why;
    };
    // The two huge numbers guard the conversion. A double outside the 64-bit range, whose lower
    // end is about -9.22e18, has no defined result when cast to an integer, so -9.3e18 must be
    // caught beforehand and read as 0. Lists follow two rules: one element that is no map empties
    // the whole list, while a map with an empty id drops only itself. For persons, either an id
    // such as leerlingen/x or a true flag is enough, and a false flag does not overrule the id.
    const std::vector<Case> cases{
        {"rhythmDays", AnyValue(std::int64_t{7}), [](const Project& p) { return p.rhythmDays == 7; }, "an integer"},
        {"rhythmDays", AnyValue(7.9), [](const Project& p) { return p.rhythmDays == 7; }, "the integer part"},
        {"rhythmDays", AnyValue(-2.5), [](const Project& p) { return p.rhythmDays == -2; }, "truncated toward zero"},
        {"rhythmDays", AnyValue("7"), [](const Project& p) { return p.rhythmDays == 0; }, "a text is no count"},
        {"rhythmDays", AnyValue(true), [](const Project& p) { return p.rhythmDays == 1; }, "true is the number 1"},
        {"rhythmDays", AnyValue(false), [](const Project& p) { return p.rhythmDays == 0; }, "false is the number 0"},
        {"rhythmDays", AnyValue(1e300), [](const Project& p) { return p.rhythmDays == 0; },
         "a number beyond any count"},
        {"rhythmDays", AnyValue(-9.3e18), [](const Project& p) { return p.rhythmDays == 0; },
         "a negative number beyond any count"},
        {"due", AnyValue(true), [](const Project& p) { return p.due; }, "true"},
        {"due", AnyValue(std::int64_t{1}), [](const Project& p) { return p.due; }, "the number 1"},
        {"due", AnyValue("true"), [](const Project& p) { return !p.due; }, "a text is no flag"},
        {"lastChatAt", AnyValue(""), [](const Project& p) { return !p.lastChatAt; }, "the empty text is none"},
        {"lastChatAt", AnyValue("gisteren"), [](const Project& p) { return p.lastChatAt == "gisteren"; },
         "any other text, unparsed"},
        {"files", AnyValue(AnyValue::Array{AnyValue(Map{{"id", AnyValue("f")}}), AnyValue(std::int64_t{1})}),
         [](const Project& p) { return p.files.empty(); }, "a list holding a non-map is rejected whole"},
        {"files", AnyValue(AnyValue::Array{AnyValue(Map{{"id", AnyValue("f")}}), AnyValue(Map{{"id", AnyValue("")}})}),
         [](const Project& p) { return p.files.size() == 1 && p.files.front().id == "f"; },
         "an entry without id is skipped"},
        {"persons", AnyValue(AnyValue::Array{AnyValue(Map{{"id", AnyValue("leerlingen/x")}})}),
         [](const Project& p) { return p.persons.front().student; }, "a pupil by id"},
        {"persons",
         AnyValue(AnyValue::Array{AnyValue(Map{{"id", AnyValue("leerlingen/x")}, {"student", AnyValue(false)}})}),
         [](const Project& p) { return p.persons.front().student; }, "a pupil by id even when flagged false"},
        {"persons",
         AnyValue(
             AnyValue::Array{AnyValue(Map{{"id", AnyValue("medewerkers/y")}, {"student", AnyValue(std::int64_t{1})}})}),
         [](const Project& p) { return p.persons.front().student; }, "a pupil by flag"},
    };
    for (const auto& c : cases) {
        // Exactly one field is added to a valid project, so a failing predicate points at the
        // reading of that field alone.
        const auto decoded = Project::fromReply(project("p", AnyValue("n"), {{c.key, c.value}}));
        ASSERT_TRUE(decoded) << c.why;
        EXPECT_TRUE(c.holds(*decoded)) << c.why;
    }
}

// The projects list is required and must hold maps only; the other parts of the reply are optional
// and fall back to defaults.
TEST(ProjectRecords, OverviewsSortByNameThenIdAndNeedAListOfMaps)
{
    // The entries arrive in the reverse of the expected order, so a decoder that merely kept the
    // reply's order would give 3, 2, 1 and fail.
    const AnyValue::Array named{AnyValue(project("3", AnyValue("beta"))), AnyValue(project("2", AnyValue("Alpha"))),
                                AnyValue(project("1", AnyValue("alpha")))};
    // A text in place of the supervised list is tolerated and gives an empty list, whereas the
    // same mistake under projects refuses the reply, as the second case further down shows.
    const auto overview = ProjectOverview::fromReply({{"projects", AnyValue(named)}, {"supervised", AnyValue("geen lijst")}});
    ASSERT_TRUE(overview);
    std::vector<std::string> ids;
    for (const auto& entry : overview->projects) ids.push_back(entry.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"})) << "alpha and Alpha compare the same, so their ids decide";
    EXPECT_TRUE(overview->supervised.empty());
    EXPECT_FALSE(overview->canShare);

    // An empty list is a valid answer, a user without projects, and must stay distinct from a
    // reply that lacks the list or holds something else there.
    const std::vector<std::pair<Map, bool>> cases{
        {{}, false},
        {{{"projects", AnyValue("tekst")}}, false},
        {{{"projects", AnyValue(AnyValue::Array{AnyValue(std::int64_t{1})})}}, false},
        {{{"projects", AnyValue(AnyValue::Array{})}}, true},
    };
    for (const auto& [reply, decodes] : cases) EXPECT_EQ(ProjectOverview::fromReply(reply).has_value(), decodes);

    // Both the list and its first entry are copies, so the decoded overview keeps its old name and
    // order.
    auto list = overview->projects;
    auto renamed = list.front();
    renamed.name = "zeta";
    // The match is made by id, as the name has just changed. Project 1 goes from "alpha" to
    // "zeta", so the order 1, 2, 3 becomes 2 (Alpha), 3 (beta), 1 (zeta).
    list = upsertedProjects(list, renamed);
    ASSERT_EQ(list.size(), 3u) << "an upsert replaces";
    EXPECT_EQ(list.back().id, "1") << "and re-sorts";
}

TEST(ProjectRecords, NamesSortInTheLocaleOfTheMomentNotTheFirstOne)
{
    // German sorts "Ö" with "O", Swedish after "Z": a language changed in the running program reorders the list.
    const QLocale before;
    const AnyValue::Array named{AnyValue(project("z", AnyValue("Zebra"))), AnyValue(project("o", AnyValue("Öga")))};
    // The default locale is set before decoding because the sort happens inside fromReply. The ids
    // are joined into one text, so "oz" means Öga before Zebra.
    const auto order = [&](QLocale::Language language) {
        QLocale::setDefault(QLocale(language));
        std::string ids;
        const auto overview = ProjectOverview::fromReply({{"projects", AnyValue(named)}});
        // A marker text stands for failure here because the fatal ASSERT macros only work in
        // functions returning void. It is spelled as std::string so that both returns deduce the
        // same type.
        if (!overview) return std::string("(no overview)");
        for (const auto& entry : overview->projects)
            ids += entry.id;
        return ids;
    };
    EXPECT_EQ(order(QLocale::German), "oz");
    EXPECT_EQ(order(QLocale::Swedish), "zo");
    // Going back to German shows that no collation is kept from an earlier call, neither the first
    // nor the latest.
    EXPECT_EQ(order(QLocale::German), "oz");
    // The default locale belongs to the whole process, so leaving Swedish in place would change
    // sorting in tests that run later.
    QLocale::setDefault(before);
}

TEST(ProjectRecords, SharedChatsNeedTheirChatAndKeepTheConversationsOrder)
{
    const Map chat{{"chatId", AnyValue("c1")}, {"title", AnyValue("T")}};
    // The chat is the one required part; a reply with the chat but no messages decodes to an empty
    // conversation.
    EXPECT_FALSE(ProjectSharedChatContent::fromReply({}));
    const auto bare = ProjectSharedChatContent::fromReply({{"chat", AnyValue(chat)}});
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->messages.empty());
    // Neither ids nor prompts are in ascending order here. Sorting by either would put the entry
    // with the empty id first, so finding "b" in front proves that the reply's order is kept.
    // Unlike a project, a message may have an empty id.
    const AnyValue::Array turns{AnyValue(Map{{"id", AnyValue("b")}, {"prompt", AnyValue("2")}}), AnyValue(Map{{"id", AnyValue(std::int64_t{9})}}),
                                AnyValue(Map{{"id", AnyValue("")}, {"prompt", AnyValue("1")}})};
    const auto content = ProjectSharedChatContent::fromReply({{"chat", AnyValue(chat)}, {"messages", AnyValue(turns)}});
    ASSERT_TRUE(content);
    ASSERT_EQ(content->messages.size(), 2u) << "a numeric id is skipped, the empty text is an id";
    EXPECT_EQ(content->messages[0].id, "b");
    EXPECT_EQ(content->messages[1].id, "");
}

TEST(ProjectRecords, ADraftKeepsItsLimitsInUTF16UnitsAndItsMapFollowsTheFlags)
{
    struct Case {
        std::string name;
        std::string instructions;
        bool valid;
    };
    // The sign lies outside the basic plane: four bytes in UTF-8 but two units in UTF-16. Sixty of
    // them make 120 units, exactly the limit for a name, though the text is 240 bytes long and
    // shows 60 characters. One further letter makes 121 and is refused.
    std::string astral;
    for (int index = 0; index < 60; ++index) astral += "𝄞";
    // Name and instructions are measured differently. The name is counted after trimming, Unicode
    // spaces and separators included, so 120 letters with blanks around them still fit. The
    // instructions are counted as typed: 19999 letters with a space at either end make 20001 and
    // fail, although the trimmed text would be within 20000.
    const std::vector<Case> cases{
        {" \n ", "", false},
        {"\u00A0\u3000\u2028", "", false},
        {std::string(120, 'a'), "", true},
        {std::string(121, 'a'), "", false},
        {"  " + std::string(120, 'a') + " \n", "", true},
        {"\u3000" + std::string(120, 'a') + "\u00A0\u2028", "", true},
        {astral, "", true},
        {astral + "a", "", false},
        {"Plan", std::string(20000, 'i'), true},
        {"Plan", " " + std::string(19999, 'i') + " ", false},
    };
    for (const auto& c : cases) {
        ProjectDraft draft;
        draft.name = c.name;
        draft.instructions = c.instructions;
        EXPECT_EQ(draft.isValid(), c.valid) << c.name.size() << " " << c.instructions.size();
    }
    ProjectDraft draft;
    draft.name = "  Plan \n";
    draft.personIds = {"medewerkers/a"};
    draft.groupIds = {"groepen/b"};
    // The first flag admits persons and the second groups, but groups also need the first. With
    // false and true neither key is present, even though the draft holds one id of each kind.
    const auto none = draft.payload(false, true);
    EXPECT_FALSE(none.contains("personIds"));
    EXPECT_FALSE(none.contains("groupIds"));
    EXPECT_EQ(*none.at("name").stringValue(), "Plan");
    draft.name = "\u3000Plan\u00A0\u2028";
    // The payload trims the instructions too, including paragraph separators and no-break spaces,
    // even though isValid counts them untrimmed.
    draft.instructions = "\u2029Kort\u00A0";
    const auto unicode = draft.payload(false, false);
    EXPECT_EQ(*unicode.at("name").stringValue(), "Plan");
    EXPECT_EQ(*unicode.at("instructions").stringValue(), "Kort");
    const auto persons = draft.payload(true, false);
    EXPECT_TRUE(persons.contains("personIds"));
    EXPECT_FALSE(persons.contains("groupIds"));
    EXPECT_TRUE(draft.payload(true, true).contains("groupIds"));

    // Not every stored rhythm can be carried into a draft: 3 days becomes 0, while 14 is kept.
    // Saving such a draft would therefore not send back the 3.
    Project three;
    three.rhythmDays = 3;
    EXPECT_EQ(ProjectDraft::fromProject(three).rhythmDays, 0);
    three.rhythmDays = 14;
    EXPECT_EQ(ProjectDraft::fromProject(three).rhythmDays, 14);
}

// A chat is kept out by a lesson, group or workflow it belongs to, or by its type.
TEST(ProjectRecords, OnlyPlainChatsJoinAProject)
{
    // What counts is whether a link has a real value. Null, "" and the number 0 mean no link, but
    // an empty map does count as one. For chatType only the workflow text shown here blocks;
    // another text or a number lets the chat join.
    const std::vector<std::pair<Map, bool>> cases{
        {{}, true},
        {{{"lesId", AnyValue("")}}, true},
        {{{"lesId", AnyValue()}}, true},
        {{{"workflowId", AnyValue(std::int64_t{0})}}, true},
        {{{"lesId", AnyValue("les-1")}}, false},
        {{{"groepId", AnyValue(Map{})}}, false},
        {{{"chatType", AnyValue("n8n-workflow")}}, false},
        {{{"chatType", AnyValue(std::int64_t{5})}}, true},
        {{{"chatType", AnyValue("standaard")}}, true},
    };
    // The maps have no readable name, so the index identifies the failing case.
    for (std::size_t index = 0; index < cases.size(); ++index) EXPECT_EQ(chatCanJoinProject(cases[index].first), cases[index].second) << index;
}

TEST(ProjectRecords, ChatsOfAProjectAreNewestFirstDatedBeforeUndated)
{
    using namespace std::chrono;
    // The time is read once, so the two dates lie exactly 24 hours apart.
    const auto today = system_clock::now();
    const auto summary = [](std::string id) {
        NativeChatSummary made;
        made.id = std::move(id);
        return made;
    };
    auto modified = summary("b");
    modified.modified = DesktopCore::Timestamp::fromTimePoint(today);
    auto created = summary("a");
    // This chat has no modification date, so its creation date must stand in for it; otherwise it
    // would land among the undated ones.
    created.created = DesktopCore::Timestamp::fromTimePoint(today - hours(24));
    const auto undatedZ = summary("z");
    const auto undatedY = summary("y");
    // The input is out of order in both groups: the newest chat comes last, and z stands before y,
    // which have no date and can only be ordered by id.
    std::vector<NativeChatSummary> chats{undatedZ, created, undatedY, modified};
    std::ranges::sort(chats, projectChatOrder);
    std::vector<std::string> ids;
    for (const auto& chat : chats) ids.push_back(chat.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "a", "y", "z"}));
}

TEST(ProjectRecords, PeopleMergeKeepsTheFirstOfEachIdAndSortsByName)
{
    // Id 1 occurs in both lists under different names. The earlier list wins, so Zoe stays and
    // Carl is dropped; the sort then puts Anna before her.
    const std::vector<ProjectPerson> first{{"1", "Zoe", false}, {"2", "Anna", false}};
    const std::vector<ProjectPerson> second{{"1", "Carl", false}};
    const auto merged = mergedPeople(first, second);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].name, "Anna");
    EXPECT_EQ(merged[1].name, "Zoe");
    // Only names already in the first list are left out. "b" is therefore dropped, but the
    // repeated "c" inside the chat's own list stays twice.
    EXPECT_EQ(mergeProjectFileNames({"a", "b"}, ProjectChatContext{"", "", {"b", "c", "c"}}), (std::vector<std::string>{"a", "b", "c", "c"}));
}


// People are told apart by id, name and pupil flag together, in a hashed set as by equality; whole
// replies compare by every field, so a changed answer is seen as a change.
TEST(ProjectRecords, PeopleHashAndRepliesCompareByEveryField)
{
    // The last entry repeats the first, and the others differ from it in one field each, so five
    // insertions leave four people. A hash or equality that ignored one of the fields would not by
    // itself show up in both checks, hence the count.
    const std::unordered_set<ProjectPerson> people{{"1", "Anna", false}, {"1", "Anna", true}, {"1", "Bea", false}, {"2", "Anna", false},
                                                   {"1", "Anna", false}};
    EXPECT_EQ(people.size(), 4u);
    // Equal people must hash equally, or the set could store the same person twice.
    EXPECT_EQ(std::hash<ProjectPerson>{}({"1", "Anna", true}), std::hash<ProjectPerson>{}({"1", "Anna", true}));

    const Map person{{"id", AnyValue("1")}, {"name", AnyValue("Anna")}};
    const Map group{{"id", AnyValue("g")}, {"name", AnyValue("Klas 3")}};
    const auto people1 = ProjectPeople::fromReply({{"colleagues", AnyValue::array({AnyValue(person)})}});
    ASSERT_EQ(people1.persons.size(), 1u);
    EXPECT_EQ(people1, ProjectPeople::fromReply({{"colleagues", AnyValue::array({AnyValue(person)})}}));
    // The same map is read into another list here, so the comparison must tell the lists apart and
    // not just their contents.
    EXPECT_NE(people1, ProjectPeople::fromReply({{"groups", AnyValue::array({AnyValue(person)})}})) << "a person is no group";
    EXPECT_NE(people1, ProjectPeople::fromReply({{"colleagues", AnyValue::array({AnyValue(person), AnyValue(group)})}}));

    const auto overview = ProjectOverview::fromReply({{"projects", AnyValue::array({AnyValue(project("p", AnyValue("Biologie")))})}});
    ASSERT_TRUE(overview);
    EXPECT_EQ(overview, ProjectOverview::fromReply({{"projects", AnyValue::array({AnyValue(project("p", AnyValue("Biologie")))})}}));
    EXPECT_NE(overview, ProjectOverview::fromReply({{"projects", AnyValue::array({AnyValue(project("p", AnyValue("Biologie")))})},
                                                    {"canShare", AnyValue(true)}}));
    // The same project appears in both overviews, once as own and once as supervised, and that
    // alone must make them unequal.
    EXPECT_NE(overview, ProjectOverview::fromReply({{"projects", AnyValue::array({})},
                                                    {"supervised", AnyValue::array({AnyValue(project("p", AnyValue("Biologie")))})}}));
}

// A project's note needs text id, title and content; its payload carries title, content and tags only.
TEST(ProjectRecords, ANoteOfAProjectDecodesStrictlyAndSendsItsTextsAndTags)
{
    struct Case {
        Map map;
        bool decodes;
    };
    // Empty content is accepted; it is the absence of the key or a value that is no text that
    // refuses the note.
    const Map note{{"id", AnyValue("n1")}, {"title", AnyValue("Les")}, {"content", AnyValue("")}};
    const auto without = [&](const char* key) {
        Map map = note;
        map.erase(key);
        return map;
    };
    auto numbered = note;
    numbered.insert_or_assign("content", AnyValue(3));
    const std::vector<Case> cases{{note, true}, {without("id"), false}, {without("title"), false}, {without("content"), false}, {numbered, false}};
    for (const auto& [map, decodes] : cases) EXPECT_EQ(PersonalKnowledgeNote::fromProjectReply(map).has_value(), decodes);
    const auto decoded = PersonalKnowledgeNote::fromProjectReply(note);
    ASSERT_TRUE(decoded);
    // The reply carries no source, so the decoder supplies this value itself.
    EXPECT_EQ(decoded->source, "manual");
    PersonalKnowledgeNote sent = *decoded;
    sent.tags = {"biologie"};
    const auto payload = sent.projectPayload();
    // The size check is what proves that id and source stay out of the payload, since the lines
    // after it only look up expected keys.
    EXPECT_EQ(payload.size(), 3u);
    EXPECT_EQ(*payload.at("title").stringValue(), "Les");
    EXPECT_EQ(*payload.at("content").stringValue(), "");
    ASSERT_TRUE(payload.at("tags").arrayValue());
    EXPECT_EQ(*payload.at("tags").arrayValue()->at(0).stringValue(), "biologie");
}

// A counted text of the projects screens takes the count's plural form, not always "other".
TEST(ProjectRecords, CountedTextsTakeTheirCountsPluralForm)
{
    const auto& l10n = Korvane::L10n::shared();
    // The count travels as text in the parameters, so projectsLocalized has to recognise it as a
    // number to choose the form. 21 is included because some languages use the singular form for
    // it, while Dutch does not.
    for (const std::int64_t count : {1, 2, 21}) {
        EXPECT_EQ(projectsLocalized("PROJECTS.SHARE.SHARED_WITH", {{"count", std::to_string(count)}}),
                  l10n.countText("PROJECTS.SHARE.SHARED_WITH", count)) << count;
    }
    // Without this check the loop would also pass if both forms had the same wording.
    EXPECT_NE(l10n.countText("PROJECTS.SHARE.SHARED_WITH", 1), l10n.countText("PROJECTS.SHARE.SHARED_WITH", 2))
        << "Dutch words one person apart from more";
}

} // namespace
} // namespace Korvane
