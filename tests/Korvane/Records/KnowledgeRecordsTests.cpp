// The knowledge hub's pure rules: note limits and filters, tag commits, comma lists, audience and
// school visibility, course access, entry builders and their derived addresses and dates, views, counts
// and search.

#include "Korvane/Knowledge/KnowledgeHub.h"
#include "Korvane/Records/KnowledgeRecords.h"
#include "Korvane/Records/PublishedAudience.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <concepts>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

// Builds a note whose title, content and tags alone vary. The default content "text" and empty tag
// list pass the limits, so a case that changes one argument tests that argument and nothing else.
// Id, source and the two dates are fixed.
PersonalKnowledgeNote note(std::string title, std::string content = "text", std::vector<std::string> tags = {})
{
    // The values are matched to the fields by position: id, title, content, tags, source,
    // createdAt, updatedAt. Most of these are strings, so swapping two of them in the type would
    // still compile here and silently put the values in the wrong fields.
    return {"n1", std::move(title), std::move(content), std::move(tags), "manual", "", ""};
}

// Pins the edges of isValid: 200 units for a title, 20,000 for the content and 20 tags. Title and
// content are trimmed before they are measured, and text that trims to nothing is refused.
TEST(KnowledgeNoteTest, LimitsCountUTF16UnitsAfterTrimming)
{
    struct Case {
        const char* what;
        PersonalKnowledgeNote note;
        bool valid;
    };
    // Two hundred of these make 600 bytes but only 200 units, so a limit that counted bytes would
    // refuse the first case. Adding one "x" gives 201 units and tips it over.
    const std::string euro = "\u20ac"; // one UTF-16 unit, three UTF-8 bytes
    std::string title200;
    for (int i = 0; i < 200; ++i) title200 += euro;
    // The padded content is 20,003 characters long as given and passes only because trimming takes
    // off three. Tags are not trimmed: a single space is a tag of length one and passes where ""
    // fails. The twenty tags are all the same "x", so a repeated tag does not make a note invalid.
    const std::vector<Case> cases{
        {"200 units", note(title200), true},
        {"201 units", note(title200 + "x"), false},
        {"spaces only", note("   "), false},
        {"surrounding spaces", note("  plan \n"), true},
        {"content 20000 after trimming", note("t", "  " + std::string(20'000, 'a') + "\n"), true},
        {"content 20001", note("t", std::string(20'001, 'a')), false},
        {"empty content", note("t", " \n "), false},
        {"20 tags", note("t", "c", std::vector<std::string>(20, "x")), true},
        {"21 tags", note("t", "c", std::vector<std::string>(21, "x")), false},
        {"tag of 61", note("t", "c", {std::string(61, 'x')}), false},
        {"empty tag", note("t", "c", {""}), false},
        {"tag of one space", note("t", "c", {" "}), true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.note.isValid(), c.valid) << c.what;
    // Title and content are trimmed for measuring only. A caller that stores the note after the
    // check still stores the surrounding spaces.
    auto kept = note("  plan \n");
    (void)kept.isValid();
    EXPECT_EQ(kept.title, "  plan \n") << "the check changes nothing";
}

// Only id and title are required, and both must be texts. Every other field falls back to a
// default when it is missing or has the wrong type, so one bad field never loses the note.
TEST(KnowledgeNoteTest, DecodesRecordsLeniently)
{
    // The list holds one good text and one number. The good text is not rescued: a single wrong
    // element empties the whole tag list, while the note itself still decodes.
    const auto decoded =
        decodePersonalNote(AnyValue::map({{"id", "a"}, {"title", "T"}, {"tags", AnyValue::array({"x", 3})}}));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->source, "manual");
    EXPECT_TRUE(decoded->tags.empty()) << "a malformed list reads as empty";
    // The three refusals are a missing title, an id that is a number and a record that is not a
    // map at all.
    EXPECT_FALSE(decodePersonalNote(AnyValue::map({{"id", "a"}})));
    EXPECT_FALSE(decodePersonalNote(AnyValue::map({{"id", 4}, {"title", "T"}})));
    EXPECT_FALSE(decodePersonalNote(AnyValue("text")));

    // Every field as stored, and each optional one falling back on its own.
    struct Case {
        const char* name;
        AnyValue record;
        PersonalKnowledgeNote note;
    };
    // The second case has an empty title and still decodes, since decoding asks that the title is
    // there and is a text, not that it meets the limits of isValid. In the third case every
    // optional field has a wrong type, including a null date, and each takes the same default as a
    // missing one.
    const std::vector<Case> cases{
        {"every field",
         AnyValue::map({{"id", "n1"},
                        {"title", "Plan"},
                        {"content", "tekst"},
                        {"tags", AnyValue::array({"a", "b"})},
                        {"source", "chat"},
                        {"createdAt", "2026-01-02"},
                        {"updatedAt", "2026-01-03"}}),
         {"n1", "Plan", "tekst", {"a", "b"}, "chat", "2026-01-02", "2026-01-03"}},
        {"id and title only", AnyValue::map({{"id", "n2"}, {"title", ""}}), {"n2", "", "", {}, "manual", "", ""}},
        {"other types",
         AnyValue::map({{"id", "n3"},
                        {"title", "T"},
                        {"content", 3},
                        {"tags", "a"},
                        {"source", true},
                        {"createdAt", 1},
                        {"updatedAt", AnyValue()}}),
         {"n3", "T", "", {}, "manual", "", ""}},
    };
    for (const auto& item : cases) {
        const auto decoded = decodePersonalNote(item.record);
        // The assertion must come before the dereference below, because reading an empty optional
        // is undefined. It also ends the test at the first record that fails to decode.
        ASSERT_TRUE(decoded) << item.name;
        EXPECT_EQ(*decoded, item.note) << item.name;
    }
}

TEST(KnowledgeNoteTest, FiltersByTagQueryAndSorts)
{
    // Notes 1 and 2 share an updatedAt, which makes the stability of the sort visible. Only note 2
    // has no tags, and the word "plan" occurs only inside the tag of note 3, so a query that finds
    // it must have searched the tags.
    std::vector<PersonalKnowledgeNote> notes{
        {"1", "Note 10", "alpha", {"work"}, "manual", "2024-05-01", "2024-05-03"},
        {"2", "note 9", "beta", {}, "manual", "2024-05-02", "2024-05-03"},
        {"3", "Other", "gamma", {"Planning"}, "manual", "2024-04-01", "2024-05-04"},
    };
    // Joins the ids into one string, so a single comparison checks both which notes came back and
    // in what order. This stays unambiguous because each id is one digit.
    const auto ids = [](const std::vector<PersonalKnowledgeNote>& list) {
        std::string text;
        for (const auto& n : list) text += n.id;
        return text;
    };
    struct Case {
        std::string query, tag, sort, expected;
    };
    // The date sorts put the newest first: by creation the order is 2 May, 1 May, 1 April, hence
    // "213". By title "note 9" comes before "Note 10", where a plain text comparison would put the
    // 1 of 10 first. The tag filter ignores case, so "Work" finds "work".
    const std::vector<Case> cases{
        {"", untaggedNoteTag, "updated", "2"},
        {"", "Work", "updated", "1"},
        {"  ", "", "updated", "312"}, // equal updatedAt keep their order
        {"plan", "", "updated", "3"},
        {"", "", "created", "213"},
        {"", "", "title", "213"},     // digits compare by value, case ignored
    };
    for (const auto& c : cases) EXPECT_EQ(ids(filteredNotes(notes, c.query, c.tag, c.sort)), c.expected) << c.query << "|" << c.tag << "|" << c.sort;
}

TEST(KnowledgeTextTest, CommaListsTagsAndQueries)
{
    // Each piece is trimmed, empty pieces are dropped, and a repeat is recognised without regard
    // to case. The first spelling wins, so "B" stays and the later "b" disappears.
    EXPECT_EQ(uniqueCommaSeparatedValues(" a, B ,,b, c "), (std::vector<std::string>{"a", "B", "c"}));
    EXPECT_EQ(uniqueCommaSeparatedValues(" a, B ,,b"), (std::vector<std::string>{"a", "B"}));
    EXPECT_TRUE(uniqueCommaSeparatedValues("").empty());
    EXPECT_TRUE(uniqueCommaSeparatedValues(",,,").empty());
    // A committed tag takes the spelling another note uses, and is never added twice.
    EXPECT_EQ(committedNoteTags({"Plan"}, "plan, school,", {"School"}), (std::vector<std::string>{"Plan", "School"}));
    // With no fields to look in, a real query matches nothing, while a blank query matches even
    // then. A caller that wants a blank query to find nothing has to check for that itself.
    EXPECT_FALSE(matchesSearchQuery("x", {}));
    EXPECT_TRUE(matchesSearchQuery(" ", {}));
    // Case is ignored for accented letters too, which a comparison that only folds ASCII letters
    // would miss.
    EXPECT_TRUE(matchesSearchQuery("ÉCOLE", {"mon école"}));
    // The second character is an "e" followed by a separate combining accent, so two characters
    // here span three code points and four bytes. Cutting by either of those would strip the
    // accent or split it.
    EXPECT_EQ(stringFirstCharacters(2, "ae\u0301x"), "ae\u0301");
    EXPECT_EQ(stringFirstCharacters(9, "ab"), "ab");
}

TEST(KnowledgeTextTest, LastCharactersCountWholeCharacters)
{
    struct Case {
        std::size_t count;
        std::string text, expected;
    };
    const std::vector<Case> cases{
        {3, "ab", "ab"},
        {2, "ab", "ab"},
        {2, "xae\u0301", "ae\u0301"},    // a letter with its combining accent is one character
        {2, "x\U0001F600y", "\U0001F600y"}, // outside the basic plane
        {0, "abc", ""},
        {4, "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(stringLastCharacters(c.count, c.text), c.expected) << c.count << "|" << c.text;
}

TEST(KnowledgeTextTest, CommittedTagsKeepTheirLimits)
{
    // The twenty tags must all differ, t0 to t19. They fill the list to its limit, so the case
    // that uses them shows a new tag being dropped with the existing ones left as they were.
    std::vector<std::string> twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back("t" + std::to_string(i));
    const auto repeat = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    // The arguments are the tags already on the note, the typed text and the spellings known
    // elsewhere. A spelling already on the note beats a known one: with "drama" carried and
    // "Drama" known, nothing changes. Text without a closing comma is committed as well. The
    // length cut counts whole characters, so 61 emoji become 60, although these take 120 UTF-16
    // units.
    const struct {
        const char* name;
        std::vector<std::string> tags;
        std::string typed;
        std::vector<std::string> known;
        std::vector<std::string> expected;
    } cases[] = {
        {"three pasted words, trimmed", {}, " een ,\ttwee\t,drie ", {}, {"een", "twee", "drie"}},
        {"a known spelling wins", {}, "drama", {"Drama"}, {"Drama"}},
        {"a tag the note carries in another case", {"Drama"}, "DRAMA,", {}, {"Drama"}},
        {"a known tag differing in case from one carried", {"drama"}, "Drama", {"Drama"}, {"drama"}},
        {"a long piece keeps its first sixty characters", {}, std::string(70, 'x'), {}, {std::string(60, 'x')}},
        {"sixty characters of two code units each", {}, repeat("\xF0\x9F\x98\x80", 61), {}, {repeat("\xF0\x9F\x98\x80", 60)}},
        {"no tag past the twentieth", twenty, "nieuw", {}, twenty},
        {"commas and spaces only", {"a"}, " , ,, ", {}, {"a"}},
        {"a line break stays inside the tag", {}, "a\nb", {}, {"a\nb"}},
    };
    for (const auto& test : cases) EXPECT_EQ(committedNoteTags(test.tags, test.typed, test.known), test.expected) << test.name;
}

TEST(KnowledgeAudienceTest, RoleKeysAndSchoolScope)
{
    // The board role "badmin" gives the same key as "admin" and outranks the staff role listed
    // before it. A user without any role is treated as a pupil.
    EXPECT_EQ(audienceRoleKey({"medewerker", "badmin"}), "admin");
    EXPECT_EQ(audienceRoleKey({}), "leerling");
    // The first argument is the school the record is kept to, the second the user's own. An
    // administrator without a school does not get past a school limit, a "super" user does, and a
    // record without a school is open even to a user with no roles.
    EXPECT_FALSE(schoolScopeAllows("s1", std::nullopt, {"admin"}));
    EXPECT_TRUE(schoolScopeAllows("s1", std::nullopt, {"super"}));
    EXPECT_TRUE(schoolScopeAllows(std::nullopt, std::nullopt, {}));
}

// Roles × flags × school: who sees a published record.
TEST(KnowledgeAudienceTest, VisibilityTable)
{
    const auto record = [](Map flags) { return AnyValue(std::move(flags)); };
    // Role and school are two separate verdicts, and each row states both. A record can pass one
    // and fail the other, so a caller that needs full visibility has to ask both.
    struct Case {
        const char* what;
        std::vector<std::string> roles;
        std::optional<std::string> school;
        Map record;
        bool role, schoolScope;
    };
    // The school is stored as a document reference, and its id is the last part of the path:
    // "scholen/s1" is compared with the reader's "s1".
    const AnyValue s1(DesktopCore::DocumentReference{"p", "scholen/s1"});
    // A flag counts only as the Boolean true, so the text "true" opens nothing. A reader with
    // several roles needs just one that fits: pupil and staff together pass on the staff flag
    // though the pupil flag is false. For the school, a map without an id counts as no limit,
    // while a reader without a school id is kept out of any record that has one.
    const std::vector<Case> cases{
        {"admin flag, administrator", {"admin"}, "s1", {{"admin", true}}, true, true},
        {"admin flag, staff", {"medewerker"}, "s1", {{"admin", true}}, false, true},
        {"no flags reach nobody", {"admin", "medewerker"}, "s1", {}, false, true},
        {"pupil, leerling true", {"leerling"}, "s1", {{"leerling", true}, {"medewerker", true}}, true, true},
        {"pupil, leerling false", {"leerling"}, "s1", {{"leerling", false}, {"medewerker", true}}, false, true},
        {"pupil and staff", {"leerling", "medewerker"}, "s1", {{"medewerker", true}, {"leerling", false}}, true, true},
        {"flag as text", {"leerling"}, "s1", {{"leerling", "true"}}, false, true},
        {"other school", {"medewerker"}, "s2", {{"medewerker", true}, {"school", s1}}, true, false},
        {"board admin, other school", {"badmin"}, "s2", {{"admin", true}, {"school", s1}}, true, true},
        {"no school id", {"medewerker"}, std::nullopt, {{"medewerker", true}, {"school", s1}}, true, false},
        {"school map without id", {"medewerker"}, std::nullopt, {{"medewerker", true}, {"school", Map{}}}, true, true},
        {"school map with id", {"medewerker"}, "s1", {{"medewerker", true}, {"school", Map{{"id", "s1"}}}}, true, true},
    };
    for (const auto& c : cases) {
        KnowledgeReader reader{c.roles, c.school, "demoschool"};
        EXPECT_EQ(reader.isVisibleToRole(record(c.record)), c.role) << c.what;
        EXPECT_EQ(reader.isVisibleToSchool(record(c.record)), c.schoolScope) << c.what;
    }
    // Having no roles counts as pupil level, and the pupil role keeps a reader there even beside
    // "admin". The extra parentheses are needed because the macro would otherwise split its
    // argument at the commas inside the braces.
    EXPECT_TRUE((KnowledgeReader{{}, {}, "t"}.isPupilLevel()));
    EXPECT_FALSE((KnowledgeReader{{"medewerker", "admin"}, {}, "t"}.isPupilLevel()));
    EXPECT_TRUE((KnowledgeReader{{"leerling", "admin"}, {}, "t"}.isPupilLevel()));
}

TEST(KnowledgeAudienceTest, CoursesAndPreviews)
{
    // Access can come from two places: a plain switch per module, or a configuration that may also
    // name schools. "full" and "free" have only a switch, the other three only a configuration, so
    // each route is tested alone. The entry "*" in schoolIds stands for every school.
    const AnyValue subscription(Map{
        {"eLearningModules", Map{{"full", true}, {"free", true}}},
        {"eLearningModuleConfigs", Map{{"star", Map{{"enabled", true}, {"schoolIds", AnyValue::array({"*"})}}},
                                       {"off", Map{{"enabled", false}}},
                                       {"s2only", Map{{"enabled", true}, {"schoolIds", AnyValue::array({"s2"})}}}}},
    });
    struct Case {
        const char* module;
        bool available;
    };
    // All are asked for school s1. "s2only" is enabled but kept to another school, and "none"
    // appears in neither map; both are refused, so a module nobody mentions is closed.
    for (const auto& c : std::vector<Case>{{"full", true}, {"star", true}, {"off", false}, {"s2only", false}, {"none", false}})
        EXPECT_EQ(isELearningModuleEnabled(c.module, subscription, "s1"), c.available) << c.module;
    // One switch that is not a Boolean spoils the switches; a configuration that enables still counts.
    const AnyValue spoiled(Map{
        {"eLearningModules", Map{{"full", true}, {"odd", "yes"}}},
        {"eLearningModuleConfigs", Map{{"star", Map{{"enabled", true}}}}},
    });
    // The switch for "full" is true, yet it no longer counts because its neighbour "odd" holds a
    // text. The configuration for "star" lists no schools at all, which means no school limit.
    EXPECT_FALSE(isELearningModuleEnabled("full", spoiled, "s1"));
    EXPECT_TRUE(isELearningModuleEnabled("star", spoiled, "s1"));
    // A stray entry among the configurations opens nothing another configuration switched off or kept to a school.
    const AnyValue stray(Map{
        {"eLearningModules", Map{{"off", true}, {"s2only", true}}},
        {"eLearningModuleConfigs", Map{{"off", Map{{"enabled", false}}},
                                       {"s2only", Map{{"enabled", true}, {"schoolIds", AnyValue::array({"s2"})}}},
                                       {"odd", "not a configuration"}}},
    });
    // Both modules also have a switch set to true here. Their own configuration outweighs it:
    // "off" stays closed, and "s2only" opens for s2 but not for s1.
    EXPECT_FALSE(isELearningModuleEnabled("off", stray, "s1")) << "switched off by its own configuration";
    EXPECT_FALSE(isELearningModuleEnabled("s2only", stray, "s1")) << "still kept to its school";
    EXPECT_TRUE(isELearningModuleEnabled("s2only", stray, "s2"));

    const KnowledgeReader staff{{"medewerker"}, "s1", "demoschool"};
    const KnowledgeReader pupil{{"leerling"}, "s1", "demoschool"};
    // The course is flagged for staff and pupils alike, so when one reader below sees an entry and
    // the other does not, the course rules decided it and not the audience flags.
    const Map course{{"medewerker", true}, {"leerling", true}, {"linkType", "e-learning"}, {"titel", "C"}};
    auto preview = course;
    preview.insert_or_assign("previewOf", "locked");
    EXPECT_EQ(platformEntry("full", course, subscription, staff)->view, KnowledgeView::courses);
    // "locked" has neither a switch nor a configuration in the subscription, so the same record
    // that gave an entry under the id "full" gives none here.
    EXPECT_FALSE(platformEntry("locked", course, subscription, staff)) << "not granted";
    // The preview is itself granted through the switch "free", and the course it previews,
    // "locked", is not. Both are needed: further down, the same preview disappears as soon as
    // previewOf names the granted course "full".
    const auto shown = platformEntry("free", preview, subscription, staff);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->preview);
    EXPECT_FALSE(platformEntry("free", preview, subscription, pupil)) << "previews are for staff";
    auto granted = preview;
    granted.insert_or_assign("previewOf", "full");
    EXPECT_FALSE(platformEntry("free", granted, subscription, staff)) << "the full course replaces its preview";
    EXPECT_FALSE(platformEntry("full", course, subscription, KnowledgeReader{{"medewerker"}, {}, "default"}));
}

TEST(KnowledgeEntryTest, BuildersReadTheirSources)
{
    const KnowledgeReader reader{{"medewerker"}, "s1", "demoschool", "en"};
    // The record combines several fallbacks: a link type with a capital, an empty English title,
    // and no description or order. One entry built from it can therefore show how each is handled.
    const Map video{{"medewerker", true}, {"linkType", "Video"}, {"titel", "Eigen"},
                    {"translations", Map{{"en", Map{{"titel", ""}}}}}, {"tags", AnyValue::array({"t1"})}, {"categorie", "cat"}};
    const auto entry = platformEntry("v1", video, {}, reader);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->systemImage, "arrow.up.forward.square") << "link types compare exactly";
    EXPECT_EQ(entry->title, "Eigen") << "an empty translation falls back";
    // The two spaces are intended. The parts are joined with one space each, and an empty part
    // between title and category keeps its separator.
    EXPECT_EQ(entry->searchText, "Eigen  cat t1");
    // A record without an order gets a marker value and not zero, which would sort it among the
    // entries that were placed on purpose.
    EXPECT_EQ(entry->order, KnowledgeEntry::unordered);
    EXPECT_EQ(entry->key, "platform:v1");
    struct TitleCase {
        AnyValue translations;
        std::string expected;
    };
    // In the second and third case the English title is perfectly readable, but a number beside it
    // or a plain text under another language spoils the whole map. The title then falls back to
    // the stored "Eigen".
    for (const auto& [translations, expected] :
         {TitleCase{Map{{"en", Map{{"titel", "English"}}}}, "English"},
          TitleCase{Map{{"en", Map{{"titel", "English"}, {"order", 3}}}}, "Eigen"},
          TitleCase{Map{{"en", Map{{"titel", "English"}}}, {"de", "Deutsch"}}, "Eigen"},
          TitleCase{AnyValue::array({"English"}), "Eigen"}}) {
        // Each case works on its own copy. The video already has a "translations" key, so
        // insert_or_assign is needed: a plain insert would leave the old value in place and test
        // nothing.
        auto data = video;
        data.insert_or_assign("translations", translations);
        EXPECT_EQ(platformEntry("v1", data, {}, reader)->title, expected) << "only a map of maps of texts is read";
    }

    // The school field decides the prefix of the key. A null school makes it a board link, a
    // reference to a school makes it a school link, so the two kinds keep separate keys.
    const auto board = linkEntry("l1", Map{{"medewerker", true}, {"school", nullptr}}, reader);
    const auto school = linkEntry("l2", Map{{"medewerker", true}, {"school", AnyValue(DesktopCore::DocumentReference{"p", "scholen/s1"})}}, reader);
    EXPECT_EQ(board->key, "bestuur-link:l1");
    EXPECT_EQ(school->key, "school-link:l2");

    // The category is compared exactly, as link types are: "update" in lower case gets the general
    // news icon, and only "Update" gets its own.
    EXPECT_EQ(newsEntry("n", Map{{"medewerker", true}, {"categorie", "update"}}, reader)->systemImage, "newspaper");
    EXPECT_EQ(newsEntry("n", Map{{"medewerker", true}, {"categorie", "Update"}}, reader)->systemImage, "arrow.triangle.2.circlepath");

    // A scope of "tenant" places the document with the board, and a missing scope places it with
    // the school. The empty description counts as missing and is replaced by the type, "beleid".
    // Without an id that is a text there is no entry.
    const auto central = centralKnowledgeEntry(AnyValue(Map{{"id", "k"}, {"scope", "tenant"}, {"description", ""}, {"type", "beleid"}}));
    EXPECT_EQ(central->view, KnowledgeView::boardDocuments);
    EXPECT_EQ(central->description, "beleid");
    EXPECT_EQ(centralKnowledgeEntry(AnyValue(Map{{"id", "k"}}))->view, KnowledgeView::schoolDocuments);
    EXPECT_FALSE(centralKnowledgeEntry(AnyValue(Map{{"id", 3}})));

    // Both records are shared with all staff of the board and are still refused, one for its type
    // "workflow" and the other for its id. Sharing does not override these two exclusions.
    EXPECT_FALSE(assistantEntry(AnyValue(Map{{"id", "a"}, {"type", "workflow"}, {"isBestuurBreedGedeeldMetMedewerkers", true}}), true, "s1"));
    EXPECT_FALSE(assistantEntry(AnyValue(Map{{"id", "systeem-x"}, {"isBestuurBreedGedeeldMetMedewerkers", true}}), true, "s1"));
    // A school assistant appears when its owner is the reader's own school. Marking it
    // "persoonlijk" hides it again, unless it is also shared board-wide.
    EXPECT_EQ(assistantEntry(AnyValue(Map{{"id", "a"}, {"ownership", "school"}, {"ownerSchoolId", "s1"}}), true, "s1")->view,
              KnowledgeView::schoolAssistants);
    EXPECT_FALSE(assistantEntry(AnyValue(Map{{"id", "a"}, {"ownership", "school"}, {"ownerSchoolId", "s1"}, {"zichtbaarheid", "persoonlijk"}}), true, "s1"));
    EXPECT_EQ(assistantEntry(AnyValue(Map{{"id", "a"}, {"ownership", "school"}, {"ownerSchoolId", "s1"}, {"zichtbaarheid", "persoonlijk"},
                                          {"isBestuurBreedGedeeldMetMedewerkers", true}}),
                             true, "s1")
                  ->view,
              KnowledgeView::boardAssistants)
        << "a personal assistant shared board-wide is a board assistant";
    // An owner of another type counts as missing, so it matches a user without a school id.
    EXPECT_EQ(assistantEntry(AnyValue(Map{{"id", "a"}, {"ownership", "school"}, {"ownerSchoolId", 4}}), true, std::nullopt)->view,
              KnowledgeView::schoolAssistants);

    // Both templates have the id "t" and both name the department "Bio", but with different
    // audience modes. The number 7 in the school list stands for a malformed record.
    const AnyValue templates(Map{{"tenantTemplates", AnyValue::array({Map{{"id", "t"}, {"audience", Map{{"mode", "departments"}, {"departments", AnyValue::array({"Bio"})}}}}})},
                                 {"schoolTemplates", AnyValue::array({Map{{"id", "t"}, {"audience", Map{{"mode", "all"}, {"departments", AnyValue::array({"Bio"})}}}}, 7})}});
    const auto boardTemplates = templateEntries("board", "tenantTemplates", KnowledgeSection::board, KnowledgeView::boardTemplates, templates);
    const auto schoolTemplates = templateEntries("school", "schoolTemplates", KnowledgeSection::school, KnowledgeView::schoolTemplates, templates);
    ASSERT_EQ(boardTemplates.size(), 1u);
    ASSERT_EQ(schoolTemplates.size(), 1u) << "a malformed record skips only itself";
    // The department list is used only when the mode is "departments". Under mode "all" the same
    // list is ignored, and the template belongs to no department. The key carries the source name,
    // which keeps the two templates with id "t" apart.
    EXPECT_EQ(boardTemplates[0].departments, std::vector<std::string>{"Bio"});
    EXPECT_TRUE(schoolTemplates[0].departments.empty());
    EXPECT_EQ(schoolTemplates[0].key, "sjabloon:school:t");
}

TEST(KnowledgeEntryTest, ContentTextsVideoIdsAndImages)
{
    NativeContentItem item{"id", "default", NativeContentItem::Kind::news,
                     Map{{"titel", "Nederlands"}, {"translations", Map{{"en", Map{{"titel", "English"}}}}},
                         {"youtubeId", "abc_DEF-12"}, {"beeld", AnyValue::array({Map{{"id", "img1"}}})}},
                     "da"};
    EXPECT_EQ(item.localizedText("titel"), "English") << "Danish falls back to English";
    item.language = "fr";
    EXPECT_EQ(item.localizedText("titel"), "Nederlands");
    item.language = "";
    EXPECT_EQ(item.localizedText("titel"), "Nederlands");
    EXPECT_EQ(item.localizedText("missing"), "");
    // This id has ten characters, with an underscore and a hyphen among them. Below, five
    // characters are too few and thirty-two too many, and spaces, dots and slashes are refused at
    // any length in between.
    EXPECT_EQ(item.youtubeID(), "abc_DEF-12");
    EXPECT_EQ(item.imagePath(), "img1");
    for (const char* bad : {"short", "has space in it", "../../etc", "abcdefghijklmnopqrstuvwxyz012345"}) {
        // The field already holds the good id, so it has to be overwritten; an insert would keep
        // the old value and every bad id would seem to be accepted.
        item.data.insert_or_assign("youtubeId", bad);
        EXPECT_FALSE(item.youtubeID()) << bad;
    }
    KnowledgeEntry entry;
    entry.data = Map{{"afbeelding", "http://plain/x.png"}, {"afbeeldingUrl", "https://cdn.test/x.png"}};
    EXPECT_EQ(entry.imageURL(), "https://cdn.test/x.png");
    entry.data = Map{{"afbeelding", "http://plain/x.png"}, {"afbeeldingUrl", "ftp://cdn.test/x.png"}};
    EXPECT_FALSE(entry.imageURL());

    // The stored reference counts only when every element is one; else the content item's image.
    const AnyValue reference(DesktopCore::DocumentReference{"p", "fl_files/ref1"});
    // From here the entry has a second source for its image. The item's "beeld" yields "img1", so
    // that value in a case below means the entry's own "afbeelding" was passed over.
    entry.content = item;
    struct Case {
        AnyValue afbeelding;
        std::optional<std::string> expected;
    };
    // A reference gives the last part of its path, "fl_files/ref1" becoming "ref1". One text
    // beside it makes the whole list unusable, and an empty list counts as having no reference.
    for (const auto& [afbeelding, expected] : {Case{AnyValue::array({reference}), "ref1"},
                                               Case{AnyValue::array({reference, AnyValue("x")}), "img1"},
                                               Case{AnyValue::array({}), "img1"}}) {
        entry.data = Map{{"afbeelding", afbeelding}};
        EXPECT_EQ(entry.imageReference(), expected);
    }
    // Without the content item there is nothing to fall back on, so a mixed list now gives no
    // image at all. The valid reference stands second here, which shows that it is not searched
    // for past the bad element.
    entry.content.reset();
    entry.data = Map{{"afbeelding", AnyValue::array({AnyValue("x"), reference})}};
    EXPECT_FALSE(entry.imageReference());
}

// An image address counts only with its scheme written "https" in exactly those letters; any other
// field or scheme is passed over for "afbeeldingUrl", under the same rule.
TEST(KnowledgeEntryTest, ImageAddressNeedsTheSchemeWrittenHttps)
{
    struct Case {
        const char* what;
        Map data;
        std::optional<std::string> expected;
    };
    // The fields are tried in a fixed order, "afbeelding" first, and the first acceptable address
    // wins. The scheme is compared whole, so "httpsx" is not taken for "https", and an address
    // without a host fails although its scheme is right.
    const std::vector<Case> cases{
        {"an https image", Map{{"afbeelding", "https://cdn.test/a.png"}}, "https://cdn.test/a.png"},
        {"the image before the fallback",
         Map{{"afbeelding", "https://cdn.test/a.png"}, {"afbeeldingUrl", "https://cdn.test/b.png"}},
         "https://cdn.test/a.png"},
        {"an upper-case scheme", Map{{"afbeelding", "HTTPS://cdn.test/a.png"}}, std::nullopt},
        {"a mixed-case scheme passes to the fallback",
         Map{{"afbeelding", "Https://cdn.test/a.png"}, {"afbeeldingUrl", "https://cdn.test/b.png"}},
         "https://cdn.test/b.png"},
        {"an upper-case fallback",
         Map{{"afbeelding", "http://cdn.test/a.png"}, {"afbeeldingUrl", "HTTPS://cdn.test/b.png"}}, std::nullopt},
        {"http then https", Map{{"afbeelding", "http://plain/x.png"}, {"afbeeldingUrl", "https://cdn.test/x.png"}},
         "https://cdn.test/x.png"},
        {"http then ftp", Map{{"afbeelding", "http://plain/x.png"}, {"afbeeldingUrl", "ftp://cdn.test/x.png"}},
         std::nullopt},
        {"a scheme-like prefix", Map{{"afbeelding", "httpsx://cdn.test/a.png"}}, std::nullopt},
        {"no scheme", Map{{"afbeelding", "cdn.test/a.png"}}, std::nullopt},
        {"no host", Map{{"afbeelding", "https:///a.png"}}, std::nullopt},
        {"an image that is no text", Map{{"afbeelding", 3}, {"afbeeldingUrl", "https://cdn.test/b.png"}},
         "https://cdn.test/b.png"},
        {"neither field", Map{}, std::nullopt},
    };
    for (const auto& [what, data, expected] : cases) {
        KnowledgeEntry entry;
        entry.data = data;
        EXPECT_EQ(entry.imageURL(), expected) << what;
    }
}

// The creation date is a stored date: a timestamp, or a full ISO 8601 date and time with its zone,
// with or without a fraction. A bare date, a time without a zone or any other value gives none.
TEST(KnowledgeEntryTest, CreationDateIsReadAsAStoredDate)
{
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    const std::chrono::system_clock::time_point march(seconds(1'709'287'200)); // 2024-03-01T10:00:00Z
    // The stored date is optional in its own right, so a case can leave the field out altogether,
    // which is different from storing an empty value.
    struct Case {
        const char* what;
        std::optional<AnyValue> createdDate;
        std::optional<std::chrono::system_clock::time_point> expected;
    };
    // The timestamp holds seconds and nanoseconds, so 500,000,000 is half a second. 11:00 at
    // +01:00 is the same moment as 10:00 UTC. The bare number names that very moment too and is
    // refused all the same, because only a timestamp or a text is read.
    const std::vector<Case> cases{
        {"a timestamp", AnyValue(DesktopCore::Timestamp{1'709'287'200, 500'000'000}), march + milliseconds(500)},
        {"a text in UTC", AnyValue("2024-03-01T10:00:00Z"), march},
        {"a text with a fraction", AnyValue("2024-03-01T10:00:00.250Z"), march + milliseconds(250)},
        {"a text with an offset", AnyValue("2024-03-01T11:00:00+01:00"), march},
        {"a bare date", AnyValue("2024-03-01"), std::nullopt},
        {"a time without a zone", AnyValue("2024-03-01T10:00:00"), std::nullopt},
        {"a time with a fraction but no zone", AnyValue("2024-03-01T10:00:00.250"), std::nullopt},
        {"a text padded with spaces", AnyValue(" 2024-03-01T10:00:00Z "), std::nullopt},
        {"a number of seconds", AnyValue(1'709'287'200), std::nullopt},
        {"no creation date", std::nullopt, std::nullopt},
    };
    for (const auto& [what, createdDate, expected] : cases) {
        KnowledgeEntry entry;
        Map meta{{"status", "publish"}};
        // The key is added only when the case has a value. The date lives inside the "_fl_meta_"
        // map, never directly on the record, as the last check of this test shows.
        if (createdDate) meta.emplace("createdDate", *createdDate);
        entry.data = Map{{"_fl_meta_", AnyValue(std::move(meta))}};
        EXPECT_EQ(entry.createdDate(), expected) << what;
    }
    KnowledgeEntry entry;
    entry.data = Map{{"_fl_meta_", "2024-03-01T10:00:00Z"}, {"createdDate", "2024-03-01T10:00:00Z"}};
    EXPECT_FALSE(entry.createdDate()) << "a meta field that is no map, and a creation date outside it";
}

// The language read from its first non-empty part, and the translations map usable only whole.
TEST(ContentRecordTest, LocalizedTextFollowsTheLanguageRules)
{
    // The Dutch translation "Vertaald" differs from the stored "Stored" on purpose. If Dutch were
    // ever looked up in the map, the result would change and the test would see it. The empty
    // Spanish title is there to force a fallback.
    const Map translations{{"en", Map{{"titel", "English"}}}, {"de", Map{{"titel", "Deutsch"}}}, {"nl", Map{{"titel", "Vertaald"}}},
                           {"es", Map{{"titel", ""}}}};
    struct Case {
        std::string language;
        std::string expected;
        std::string_view why;
    };
    // The code is cut at its dashes and the first part that is not empty is used: "en-GB" and
    // "-en" both give "en". The case of the letters is kept, so "NL" is not recognised as Dutch.
    // Only some languages, such as Spanish and Norwegian, try English before the stored text.
    const Case cases[] = {
        {"de", "Deutsch", "a translation of its own"},
        {"en-GB", "English", "a region drops"},
        {"-en", "English", "a leading dash is skipped"},
        {"--", "Stored", "only dashes read as Dutch"},
        {"", "Stored", "no language reads as Dutch"},
        {"nl-BE", "Stored", "Dutch with a region keeps the stored text over a Dutch translation"},
        {"NL", "Stored", "an unknown code that is not Dutch falls back to the stored text"},
        {"es", "English", "an empty translation counts as missing; Spanish goes through English"},
        {"no", "English", "Norwegian goes through English"},
        {"fr", "Stored", "French does not go through English"},
    };
    for (const auto& c : cases) {
        const NativeContentItem item{"v", "default", NativeContentItem::Kind::video, Map{{"titel", "Stored"}, {"translations", translations}}, c.language};
        EXPECT_EQ(item.localizedText("titel"), c.expected) << c.language << ": " << c.why;
    }

    // One wrong value anywhere in the map makes every lookup fall back to the stored text.
    for (const auto& broken : {Map{{"en", Map{{"titel", "English"}}}, {"fr", Map{{"titel", 3}}}},
                               Map{{"en", Map{{"titel", "English"}, {"order", 1}}}}, Map{{"en", Map{{"titel", "English"}}}, {"de", "Deutsch"}}}) {
        // The item asks for English, and each of the three maps contains a usable English title.
        // Getting "Stored" shows that the fault elsewhere in the map is what blocks it.
        const NativeContentItem item{"v", "default", NativeContentItem::Kind::video, Map{{"titel", "Stored"}, {"translations", broken}}, "en"};
        EXPECT_EQ(item.localizedText("titel"), "Stored");
    }
    // Dutch reads the stored field directly. That field is a number here, and the answer is an
    // empty text, not one of the translations.
    const NativeContentItem notText{"v", "default", NativeContentItem::Kind::video, Map{{"titel", 4}, {"translations", translations}}, "nl"};
    EXPECT_EQ(notText.localizedText("titel"), "") << "a stored field that is not a text";
}

// A kind is read from its exact raw value and hashes as that value; records are told apart by id.
TEST(ContentRecordTest, KindsAreReadFromTheirRawValuesOnly)
{
    const struct {
        std::string_view raw;
        std::optional<NativeContentItem::Kind> kind;
    } cases[] = {
        {"news", NativeContentItem::Kind::news},
        {"video", NativeContentItem::Kind::video},
        {"knowledge", NativeContentItem::Kind::knowledge},
        {"News", std::nullopt},
        {"", std::nullopt},
        {"course", std::nullopt},
        {"video ", std::nullopt},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(contentKind(test.raw), test.kind) << test.raw;
        if (test.kind) {
            EXPECT_EQ(rawValue(*test.kind), test.raw);
            // The hash must equal that of the raw text, not of the enumerator's position. Changing
            // a raw value therefore also changes where the kind lands in a hashed container.
            EXPECT_EQ(std::hash<NativeContentItem::Kind>{}(*test.kind), std::hash<std::string_view>{}(test.raw)) << test.raw;
        }
    }
    // This is checked while compiling: giving the record an equality operator stops the build
    // here, even before a test runs.
    static_assert(!std::equality_comparable<NativeContentItem>, "a record has no equality beside its id");
}

TEST(ContentRecordTest, IdentityCategoryTagsImagesAndCoursePreviews)
{
    // The three records share the id "same" and differ only in kind or database. The full identity
    // joins database, kind and id, so records from different places can sit in one list without
    // clashing.
    const NativeContentItem video{"same", "default", NativeContentItem::Kind::video, {}, "nl"};
    const NativeContentItem knowledge{"same", "default", NativeContentItem::Kind::knowledge, {}, "nl"};
    const NativeContentItem own{"same", "demoschool", NativeContentItem::Kind::video, {}, "nl"};
    EXPECT_EQ(video.id(), "default:video:same");
    EXPECT_NE(video.id(), knowledge.id());
    EXPECT_NE(video.id(), own.id());

    struct Reader {
        Map data;
        std::string category;
        std::vector<std::string> tags;
    };
    // A category that is not a text reads as empty. Tags are all or nothing: one number among
    // them, or a text in place of the list, gives no tags.
    const Reader readers[] = {
        {Map{{"categorie", "Update"}, {"tags", AnyValue::array({"a", "b"})}}, "Update", {"a", "b"}},
        {Map{{"categorie", 3}, {"tags", AnyValue::array({"a", 2})}}, "", {}},
        {Map{{"tags", "a"}}, "", {}},
        {Map{}, "", {}},
    };
    for (const auto& reader : readers) {
        const NativeContentItem item{"n", "default", NativeContentItem::Kind::news, reader.data, "nl"};
        EXPECT_EQ(item.category(), reader.category);
        EXPECT_EQ(item.tags(), reader.tags);
    }

    struct Image {
        NativeContentItem::Kind kind;
        Map data;
        std::optional<std::string> expected;
    };
    // News takes its image from "beeld", videos and knowledge items from "afbeelding"; the first
    // two rows use the wrong field for their kind and find nothing. Elements with an empty or
    // non-text id are skipped here and the next one is used, unlike an entry's imageReference,
    // where one bad element rules out the list.
    const Image images[] = {
        {NativeContentItem::Kind::news, Map{{"afbeelding", AnyValue::array({Map{{"id", "a"}}})}}, std::nullopt},
        {NativeContentItem::Kind::video, Map{{"beeld", AnyValue::array({Map{{"id", "b"}}})}}, std::nullopt},
        {NativeContentItem::Kind::video, Map{{"afbeelding", AnyValue::array({Map{{"id", ""}}, Map{{"id", "second"}}})}}, "second"},
        {NativeContentItem::Kind::knowledge, Map{{"afbeelding", AnyValue::array({Map{{"id", 1}}, Map{{"id", "t"}}})}}, "t"},
        {NativeContentItem::Kind::news,
         Map{{"beeld", AnyValue::array({AnyValue(DesktopCore::DocumentReference{"(default)", "fl_files/ref1"})})}}, "ref1"},
    };
    for (const auto& image : images)
        EXPECT_EQ((NativeContentItem{"i", "default", image.kind, image.data, "nl"}.imagePath()), image.expected);

    struct Preview {
        std::string database;
        NativeContentItem::Kind kind;
        Map data;
        bool preview;
    };
    const Map course{{"linkType", "e-learning"}, {"previewOf", "full"}};
    // Four conditions must hold together: the default database, the knowledge kind, the link type
    // "e-learning" and a previewOf that is not empty. Each row after the first breaks exactly one
    // of them.
    const Preview previews[] = {
        {"default", NativeContentItem::Kind::knowledge, course, true},
        {"demoschool", NativeContentItem::Kind::knowledge, course, false},
        {"default", NativeContentItem::Kind::video, course, false},
        {"default", NativeContentItem::Kind::knowledge, Map{{"linkType", "e-learning"}, {"previewOf", ""}}, false},
        {"default", NativeContentItem::Kind::knowledge, Map{{"linkType", "video"}, {"previewOf", "full"}}, false},
    };
    for (const auto& preview : previews)
        EXPECT_EQ((NativeContentItem{"c", preview.database, preview.kind, preview.data, "nl"}.isCoursePreview()), preview.preview)
            << preview.database;
}

// Makes an entry in the videos view with the id as its title. The section is left at its default,
// which is the platform section. The key always starts with "platform:", even for entries a test
// later moves elsewhere.
KnowledgeEntry video(std::string id, double order, std::string linkType = "video")
{
    KnowledgeEntry entry;
    entry.key = "platform:" + id;
    entry.view = KnowledgeView::videos;
    entry.title = id;
    entry.order = order;
    entry.data = Map{{"linkType", linkType}};
    return entry;
}

TEST(KnowledgeHubStateTest, ViewsCountsAndSearch)
{
    KnowledgeHubState state;
    state.tenant = "default";
    EXPECT_EQ(state.availableViews(KnowledgeSection::platform).front(), KnowledgeView::latest) << "shown before the first load";
    // The orders run down from 10 for v0 to 1 for v9, against the order of insertion. The first
    // place for v9 can therefore come only from sorting by order.
    for (int i = 0; i < 10; ++i) state.entries.push_back(video("v" + std::to_string(i), 10 - i));
    // This entry has the lowest order of all, but its link type is "Video" with a capital. It
    // leads the videos view and still must not become the latest video, which goes to v9.
    state.entries.push_back(video("capital", 0, "Video"));
    // The latest video is worked out from the entries, so this has to follow the lines that fill
    // them. The test sets it and the loaded flag by hand.
    state.latestVideo = latestVideoOf(state.entries);
    state.loaded = true;
    ASSERT_TRUE(state.latestVideo);
    EXPECT_EQ(state.latestVideo->key, "platform:v9");
    // The list stops at six although eleven entries stand in the videos view. The count for the
    // same view is seven while a latest video is set, so the two numbers are not interchangeable.
    EXPECT_EQ(state.entriesOf(KnowledgeView::latest).size(), 6u);
    EXPECT_EQ(state.count(KnowledgeView::latest), 7u);
    EXPECT_EQ(state.entriesOf(KnowledgeView::videos).front().key, "platform:capital");

    state.pins = {"platform:v3", "gone:key"};
    EXPECT_EQ(state.count(KnowledgeView::overview), 1u) << "a pin without an entry is not counted";

    // The school entry gets the order -5, and both new entries go to the front of the list. The
    // platform entries can thus come first in the search only through the ranking of sections.
    auto personal = video("mine", 1);
    personal.section = KnowledgeSection::personal;
    personal.view = KnowledgeView::overview;
    personal.title = "v personal";
    auto school = video("school", -5);
    school.section = KnowledgeSection::school;
    school.view = KnowledgeView::schoolLinks;
    school.title = "v school";
    state.entries.insert(state.entries.begin(), {school, personal});
    const auto found = state.search(" V\n");
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front()->section, KnowledgeSection::platform);
    EXPECT_EQ(found.back()->key, "platform:school") << "a section outside the default tenant's table comes last";
    // A blank search finds nothing, for entries and notes alike, even though matchesSearchQuery
    // accepts a blank query.
    EXPECT_TRUE(state.search(" \n ").empty());
    EXPECT_TRUE(state.searchNotes(" ").empty());

    // Once loading has finished without a latest video, the view for it is no longer offered.
    // Before loading it was listed first.
    KnowledgeHubState none;
    none.loaded = true;
    EXPECT_EQ(none.availableViews(KnowledgeSection::platform),
              (std::vector<KnowledgeView>{KnowledgeView::videos, KnowledgeView::courses, KnowledgeView::news}));
}

// The search returns pointers, and two states hold their own copies of the entries, so pointers
// from one never equal those from the other. The keys can be compared, and they keep the order of
// the results.
std::vector<std::string> keysOf(const std::vector<const KnowledgeEntry*>& found)
{
    std::vector<std::string> keys;
    for (const auto* entry : found) keys.push_back(entry->key);
    return keys;
}

TEST(KnowledgeHubStateTest, SearchAndCountsReadTheEntriesAsTheyStandOnEveryCall)
{
    // The remainders of i mix titles, search texts, views and sections independently. Odd numbers
    // go to the videos view, which makes twenty of forty, and every seventh entry, starting with
    // e0, goes to the school section.
    std::vector<KnowledgeEntry> entries;
    for (int i = 0; i < 40; ++i) {
        auto entry = video("e" + std::to_string(i), i % 5);
        entry.title = i % 3 ? "Ärger " + std::to_string(i) : "Plan " + std::to_string(i);
        entry.searchText = i % 4 ? "" : "ÉCOLE notes";
        entry.view = i % 2 ? KnowledgeView::videos : KnowledgeView::news;
        entry.section = i % 7 ? KnowledgeSection::platform : KnowledgeSection::school;
        entries.push_back(entry);
    }
    // One state is filled through setEntries and the other by plain assignment. Whatever
    // setEntries prepares, the answers of the two must be the same.
    KnowledgeHubState indexed;
    indexed.setEntries(entries);
    KnowledgeHubState plain;
    plain.entries = entries;
    // "notes\nplan" spans the end of one entry's search text and the start of its title: no match.
    for (const auto* query : {"ärger", "PLAN 1", "école", " notes ", "x", "notes\nplan 0"})
        EXPECT_EQ(keysOf(indexed.search(query)), keysOf(plain.search(query))) << query;
    for (const auto view : {KnowledgeView::videos, KnowledgeView::news, KnowledgeView::courses})
        EXPECT_EQ(indexed.count(view), plain.count(view));
    // Entries changed after the load are read as they are, in place (the list keeps its storage
    // and its length) as well as removed.
    indexed.entries.front().title = "Verplaatst";
    // The first entry, e0, moves from the news view to the videos view, so the expected count
    // rises from 20 to 21. An index kept from the load without checking would still answer 20 and
    // still find the old title.
    indexed.entries.front().view = KnowledgeView::videos;
    EXPECT_EQ(keysOf(indexed.search("verplaatst")), std::vector<std::string>{indexed.entries.front().key});
    EXPECT_EQ(std::ranges::count(keysOf(indexed.search("plan 0")), indexed.entries.front().key), 0)
        << "its former title";
    EXPECT_EQ(indexed.count(KnowledgeView::videos), 21u);
    // The removed entry is e39, an odd number and so a video, which brings the count from 21 back
    // to 20.
    indexed.entries.pop_back();
    EXPECT_EQ(indexed.count(KnowledgeView::videos), 20u);
}

TEST(KnowledgeHubStateTest, DepartmentGroupsCountEachEntryOnce)
{
    // The item in both departments makes three placements from two entries. The groups show it
    // twice, while the count for the view stays at two.
    KnowledgeHubState state;
    state.departments = {"Bio", "Empty", "Wis"};
    auto both = video("b", 0);
    both.title = "item 10";
    both.departments = {"Bio", "Wis"};
    auto one = video("a", 0);
    one.title = "Item 9";
    one.departments = {"Bio"};
    state.entries = {both, one};
    const auto groups = state.departmentGroups();
    // Every department gets a group in the listed order, including "Empty" with no entries. Inside
    // a group the titles sort by number value and without regard to case, so "Item 9" comes before
    // "item 10".
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].second.front().title, "Item 9");
    EXPECT_TRUE(groups[1].second.empty());
    EXPECT_EQ(state.count(KnowledgeView::schoolDepartments), 2u);
    EXPECT_EQ(viewTitleKey(KnowledgeView::schoolDepartments), "KENNISBANK.VIEWS.AFDELINGEN");
    EXPECT_EQ(viewTitleKey(KnowledgeView::boardLinks), viewTitleKey(KnowledgeView::schoolLinks));
    // Writing a view as its raw value and reading it back must give the same view. Any other text,
    // like "Nieuw" below, gives none.
    for (const auto view : {KnowledgeView::overview, KnowledgeView::latest, KnowledgeView::schoolLinks})
        EXPECT_EQ(knowledgeView(rawValue(view)), view);
    EXPECT_FALSE(knowledgeView("Nieuw"));
}

TEST(KnowledgeHubStateTest, SectionsAreKnownByTheirRawValuesAlone)
{
    // The raw texts are written out here and not taken from rawValue, so a change to one of them
    // fails the test even if reading and writing still agree with each other.
    const std::vector<std::pair<KnowledgeSection, std::string_view>> table{
        {KnowledgeSection::platform, "platform"},
        {KnowledgeSection::personal, "personal"},
        {KnowledgeSection::school, "school"},
        {KnowledgeSection::board, "board"},
    };
    for (const auto& [section, raw] : table) {
        EXPECT_EQ(rawValue(section), raw);
        EXPECT_EQ(knowledgeSection(raw), section) << raw;
        EXPECT_EQ(std::hash<KnowledgeSection>{}(section), std::hash<std::string_view>{}(raw)) << raw;
    }
    // These are near misses: an empty text, another case, the name of a view, the Dutch word used
    // in link keys, and a trailing space. Nothing is trimmed or folded before the comparison.
    for (const auto* outside : {"", "Platform", "schoolDocuments", "bestuur", "board "})
        EXPECT_FALSE(knowledgeSection(outside)) << outside;
}

} // namespace
} // namespace Korvane
