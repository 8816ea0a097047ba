// The library's rules as tables: item readers, filters and orders, the permission tests, the chat
// document a start writes per kind and audience, item codes against python3's uuid.uuid5, the
// callable marks, collections kept in the account, and the worksheet download's state.

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/AssistantChatContext.h"
#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Assistants/Library/AssistantRow.h"
#include "Korvane/Assistants/Library/AssistantsModel.h"
#include "Korvane/Assistants/Library/AssistantTools.h"
#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Records/AssistantListOrder.h"
#include "Korvane/Records/AssistantTabs.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Wire/CallableMarks.h"
#include "DesktopCore/NameBasedUUID.h"
#include "DesktopCore/ResourceFolder.h"
#include "DesktopCore/UserDefaults.h"
#include "Korvane/Localisation/L10n.h"

#include "Korvane/KorvaneTests.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

#include <unistd.h>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Kind = AssistantItem::Kind;
using Map = AnyValue::Map;

// Builds the value for "_fl_meta_", not the entry itself: callers wrap it in AnyValue under that
// key. The status defaults to "publish", so a test that wants a draft's status has to pass
// "review".
Map meta(std::string creator, std::string status = "publish")
{
    return {{"createdBy", AnyValue(std::move(creator))}, {"status", AnyValue(std::move(status))}};
}

// A library record with its two basic fields. The extras go in last with insert_or_assign, so an
// extra named "id" or "naam" would replace the argument; a plain insert would silently keep the
// first value.
Map record(std::string id, std::string name, Map extra = {})
{
    Map out{{"id", AnyValue(std::move(id))}, {"naam", AnyValue(std::move(name))}};
    for (auto& [key, value] : extra) out.insert_or_assign(key, std::move(value));
    return out;
}

// The references point into "demoschool", the same tenant person() signs in to. The paths are
// written out whole, such as "lesgroepen/1a-nederlands", because the permission and chat tests
// depend on the collection part as well as on the id.
AnyValue refs(std::initializer_list<const char*> paths)
{
    AnyValue::Array out;
    for (const auto* path : paths) out.emplace_back(DesktopCore::DocumentReference{"demoschool", path});
    return AnyValue(std::move(out));
}

AnyValue texts(std::initializer_list<const char*> values)
{
    AnyValue::Array out;
    for (const auto* value : values) out.emplace_back(value);
    return AnyValue(std::move(out));
}

// Reduces items to their record ids in the order given, so an EXPECT_EQ on the outcome checks the
// order as well as the membership.
std::vector<std::string> ids(const std::vector<AssistantItem>& items)
{
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.recordID);
    return out;
}

// The same reduction for lists of pointers, which the sorting functions hand out. The items
// pointed at have to outlive the call.
std::vector<std::string> ids(const AssistantItemRefs& items)
{
    std::vector<std::string> out;
    for (const auto* item : items) out.push_back(item->recordID);
    return out;
}

// A signed-in user of the school edition. The claims are used three times: copied into the
// context, read for the roles, and moved into realClaims last. Moving them any earlier would leave
// the roles to be computed from an emptied map.
SignedInContext person(std::string uid, Map claims, Map profile = {}, std::optional<std::string> school = std::nullopt)
{
    SignedInContext context;
    context.uid = std::move(uid);
    context.tenant.tenant = "demoschool";
    context.claims = claims;
    context.realRoles = BrandPolicy(NativeBrand::school).roles(claims, false);
    context.realClaims = std::move(claims);
    // An empty profile is not stored, so a user made without one has no profile set, as the board
    // administrator and the super user in the permission test.
    if (!profile.empty()) context.session.profile = std::move(profile);
    context.session.schoolID = std::move(school);
    return context;
}

// The uid "docent" and the profile id "med-1" differ on purpose for the tests: creatorship is
// compared with the uid ("createdBy"), sharing and "medewerkerId" with the profile id. Mixing the
// two up in the code makes a test fail. The home school is "hoofdlocatie", with "bijlocatie" as a
// further branch.
SignedInContext teacher()
{
    auto context = person("docent", {{"medewerker", AnyValue(true)}},
                          {{"id", AnyValue("med-1")}, {"isDocent", AnyValue(true)}, {"alleVestigingen", refs({"scholen/bijlocatie"})}},
                          "hoofdlocatie");
    context.session.lessonGroupIDs = {"1a-nederlands"};
    context.session.memberGroupIDs = {"klas-1a"};
    return context;
}

// Shares the home school, lesson group and home group with teacher(), so where both are given the
// same item a difference in outcome comes from the side they are on, not from their groups.
SignedInContext pupil()
{
    auto context = person("leerling", {{"leerling", AnyValue(true)}}, {{"id", AnyValue("ll-1")}}, "hoofdlocatie");
    context.session.lessonGroupIDs = {"1a-nederlands"};
    context.session.memberGroupIDs = {"klas-1a"};
    return context;
}

// A model over an in-memory engine: account writes land there, nothing is listened to.
struct Library {
    // The application object comes first, then the engine, then the model that is built on it. The
    // edition is the school one, matching the policy person() used to derive the roles.
    explicit Library(SignedInContext context)
    {
        KorvaneTests::coreApplication();
        engine = *CloudBackend::LocalBackend::open({});
        AssistantsModel::Environment environment;
        environment.context = std::move(context);
        // The lambda holds its own shared pointer to the engine, so the databases it hands out do
        // not depend on this struct's member. A call without a name gets the engine's default
        // database, a call with one gets the database of that name.
        environment.databases = [engine = engine](std::optional<std::string_view> name) {
            return name ? engine->firestore(*name) : engine->firestore();
        };
        environment.edition = NativeBrand::school;
        model = std::make_unique<AssistantsModel>(std::move(environment));
    }
    // Account writes run on the pool: they end before the engine goes.
    ~Library() { QThreadPool::globalInstance()->waitForDone(); }
    // Declared before the model, so it is destroyed after it: members go in reverse order of
    // declaration.
    std::shared_ptr<CloudBackend::LocalBackend> engine;
    std::unique_ptr<AssistantsModel> model;
};

// --- readers ---

TEST(AssistantItemReaders, NamesDatesFormsAndStepsFollowTheirKeysAndDefaults)
{
    // An empty name and a name of another type both count as no name and fall back to the record
    // id. id() puts the kind in front, which keeps a role and an assistant with the same record id
    // apart.
    const AssistantItem unnamed{Kind::assistant, "abc", {{"naam", AnyValue("")}}};
    EXPECT_EQ(unnamed.name(), "abc");
    EXPECT_EQ((AssistantItem{Kind::assistant, "abc", {{"naam", AnyValue(7)}}}.name()), "abc");
    EXPECT_EQ(unnamed.id(), "assistant:abc");
    // The text is compared whole, with the four spaces that follow the name when the record holds
    // nothing else to search. Adding a field to the search text changes this value.
    EXPECT_EQ((AssistantItem{Kind::assistant, "x", {{"naam", AnyValue("Tutor")}}}.searchText()), "Tutor    ");

    // Dates: a timestamp, a text with or without a fraction; a day or a number is none.
    struct DateCase {
        AnyValue stored;
        std::optional<std::int64_t> seconds;
    };
    // The first three entries are the same kind of moment in different forms. The last one holds
    // the very seconds of the two texts above it, but as a bare integer, and still gives no date:
    // the stored type decides, not whether the number could be a time.
    const DateCase dates[] = {
        {AnyValue(DesktopCore::Timestamp{1'700'000'000, 0}), 1'700'000'000},
        {AnyValue("2024-01-31T09:30:00.250Z"), 1'706'693'400},
        {AnyValue("2024-01-31T09:30:00Z"), 1'706'693'400},
        {AnyValue("2024-01-31"), std::nullopt},
        {AnyValue(1'706'693'400), std::nullopt},
    };
    for (const auto& entry : dates) {
        // Only the seconds are compared, so the quarter second of "09:30:00.250Z" plays no part
        // and both texts yield 1'706'693'400.
        const auto read = AssistantItem::dates(&entry.stored);
        EXPECT_EQ(read ? std::optional(read->seconds) : std::nullopt, entry.seconds);
    }
    // The creation time is set later than the modification, so a reader that took the newest of
    // the two would return 1'800'000'000 and fail.
    const AssistantItem dated{Kind::workflow, "w",
                              {{"_fl_meta_", AnyValue(Map{{"lastModifiedDate", AnyValue("2024-01-31T09:30:00.5Z")},
                                                          {"createdDate", AnyValue(DesktopCore::Timestamp{1'800'000'000, 0})}})}}};
    EXPECT_EQ(dated.modifiedDate()->seconds, 1'706'693'400) << "last modified wins over a later creation";

    struct FormCase {
        Map form;
        AssistantItem::LessonForm expected;
    };
    // The expected pair is digital first, worksheet second. Digital is dropped only when it is
    // false and the worksheet is true; {"digitaal": false} alone still reads as digital, so a
    // lesson never ends up with no form in these cases.
    const FormCase forms[] = {
        {{{"digitaal", AnyValue(false)}}, {true, false}},
        {{{"digitaal", AnyValue(false)}, {"werkblad", AnyValue(true)}}, {false, true}},
        {{{"digitaal", AnyValue(true)}, {"werkblad", AnyValue(true)}}, {true, true}},
        {{{"werkblad", AnyValue(false)}}, {true, false}},
    };
    for (const auto& entry : forms)
        EXPECT_EQ((AssistantItem{Kind::lesson, "l", {{"lesvorm", AnyValue(entry.form)}}}.lessonForm()), entry.expected);

    // A stored version with the given number of nodes. What the nodes hold does not matter here,
    // only how many there are.
    const auto version = [](int number, int nodes) {
        return AnyValue(Map{{"version", AnyValue(number)}, {"nodes", AnyValue(AnyValue::Array(static_cast<std::size_t>(nodes), AnyValue("n")))}});
    };
    // Version 3 is marked active but the list holds 1, 2 and 4. So there is no active version to
    // return, while the step count still comes from the last entry, version 4 with its 5 nodes.
    const AssistantItem flow{Kind::workflow, "w",
                             {{"activeVersion", AnyValue(3)}, {"workflowVersions", AnyValue(AnyValue::Array{version(1, 1), version(2, 2), version(4, 5)})}}};
    EXPECT_FALSE(flow.activeWorkflowVersion());
    EXPECT_EQ(flow.workflowStepCount(), 5) << "the last version's nodes, whatever is active";
    // Empty text is treated differently by the two readers: an empty ownership becomes "personal",
    // an empty status stays empty and is not replaced by a default.
    EXPECT_EQ((AssistantItem{Kind::assistant, "a", {{"ownership", AnyValue("")}}}.ownership()), "personal");
    EXPECT_EQ((AssistantItem{Kind::assistant, "a", {{"_fl_meta_", AnyValue(Map{{"status", AnyValue("")}})}}}.status()), "");
}

// Each badge is tested on its own and shown in the row's order; the tile follows the kind alone,
// and the voice flag only for an assistant.
TEST(AssistantRowBadges, EachBadgeIsTestedOnItsOwnAndTheTileFollowsTheKind)
{
    using Colour = AssistantRow::Colour;
    // These are key and value pairs rather than maps, so the table below can put several of them
    // side by side in one record's initializer.
    const auto review = std::pair<std::string, AnyValue>{"_fl_meta_", AnyValue(Map{{"status", AnyValue("review")}})};
    const auto voice = std::pair<std::string, AnyValue>{"isSpraakChatBot", AnyValue(true)};
    const auto form = [](bool digital, bool worksheet) {
        return std::pair<std::string, AnyValue>{"lesvorm", AnyValue(Map{{"digitaal", AnyValue(digital)}, {"werkblad", AnyValue(worksheet)}})};
    };
    // isMine and organization are handed to the row as they are, not worked out from the data.
    // That allows combinations such as a role that is both, to show which of the flags a kind
    // takes notice of.
    struct Case {
        const char* what;
        Kind kind;
        Map data;
        bool isMine;
        bool organization;
        std::vector<AssistantRow::BadgeKey> badges;
        std::string_view icon;
    };
    // An own assistant in review shows only the draft badge, not the one for being its creator. A
    // role ignores both flags. A workflow in review carries two draft badges, one for its status
    // and one for its missing version. Version 0 counts as published, because it is a number that
    // is present; the text "1" does not.
    const Case cases[] = {
        {"an own assistant", Kind::assistant, {}, true, false, {{"ASSISTANTS.CREATED_BY_ME", Colour::secondary}}, "sparkles"},
        {"an own assistant in review", Kind::assistant, {review}, true, false, {{"ASSISTANTS.DRAFT", Colour::orange}}, "sparkles"},
        {"an organisation voice chatbot", Kind::assistant, {voice}, false, true,
         {{"ASSISTANTS.VOICE_CHATBOT", Colour::purple}, {"ASSISTANTS.SHARED_WITH_ORGANIZATION", Colour::blue}}, "waveform"},
        {"a voice flag held as text", Kind::assistant, {{"isSpraakChatBot", AnyValue("true")}}, false, false, {}, "sparkles"},
        {"a role", Kind::role, {}, true, true, {{"ASSISTANTS.PERSONAL_ASSISTANT", Colour::secondary}}, "person.crop.circle"},
        {"a voice role", Kind::role, {voice}, true, false,
         {{"ASSISTANTS.PERSONAL_ASSISTANT", Colour::secondary}, {"ASSISTANTS.VOICE_CHATBOT", Colour::purple}}, "person.crop.circle"},
        {"a workflow in review", Kind::workflow, {review}, true, true,
         {{"ASSISTANTS.DRAFT", Colour::orange}, {"SHARED.WORKFLOW.DRAFT", Colour::orange}}, "point.3.connected.trianglepath.dotted"},
        {"a workflow at version 0", Kind::workflow, {{"activeVersion", AnyValue(0)}}, false, false,
         {{"SHARED.WORKFLOW.PUBLISHED_STATUS", Colour::green}}, "point.3.connected.trianglepath.dotted"},
        {"a workflow whose version is text", Kind::workflow, {{"activeVersion", AnyValue("1")}}, false, false,
         {{"SHARED.WORKFLOW.DRAFT", Colour::orange}}, "point.3.connected.trianglepath.dotted"},
        {"a digital lesson", Kind::lesson, {form(true, false)}, true, true, {}, "graduationcap"},
        {"a worksheet lesson", Kind::lesson, {form(false, true)}, false, false, {{"LESSONS.WORKSHEET.CHIP_ONLY", Colour::teal}}, "graduationcap"},
        {"a lesson of both in review", Kind::lesson, {form(true, true), review}, false, false,
         {{"ASSISTANTS.DRAFT", Colour::orange}, {"LESSONS.WORKSHEET.CHIP_BOTH", Colour::teal}}, "graduationcap"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        const AssistantItem item{entry.kind, "x", entry.data};
        const AssistantRow row{item, false, entry.isMine, entry.organization};
        // Badges are compared as a list of key and colour pairs, so a badge in the wrong place or
        // in another colour fails just as a missing one does.
        EXPECT_EQ(row.badges(), entry.badges);
        EXPECT_EQ(row.kindIcon(), entry.icon);
    }
}

// --- orders and filters ---

TEST(AssistantLibraryOrder, SortByNameIsNaturalBlindToCaseStableAndFallsBackToTheRecordID)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> items; // record id, "naam"
        std::vector<std::string> sorted;
    };
    // In the last case "item 2" and "Item 2" compare as equal, so p stays ahead of r because it
    // came first, and q with "Item 1" moves in front of both. In the second case "b-id" is sorted
    // as if it were a name and lands before "Lesplan".
    const std::vector<Case> cases{
        {"2 before 10", {{"x", "Item 10"}, {"y", "Item 2"}}, {"y", "x"}},
        {"an empty name sorts by its record id", {{"m", "Lesplan"}, {"b-id", ""}, {"z", "Zon"}}, {"b-id", "m", "z"}},
        {"letter case does not count and equal names keep their order", {{"p", "item 2"}, {"q", "Item 1"}, {"r", "Item 2"}},
         {"q", "p", "r"}},
    };
    for (const auto& test : cases) {
        std::vector<AssistantItem> items;
        for (const auto& [id, name] : test.items) items.push_back({Kind::assistant, id, {{"naam", AnyValue(name)}}});
        AssistantsModel::sortByName(items);
        EXPECT_EQ(ids(items), test.sorted) << test.what;
    }
}

TEST(AssistantLibraryOrder, FavouritesThenTheUsersOrderThenNaturalNames)
{
    // One NameOrder serves the three sorts below. The third depends on that: it mixes names the
    // earlier sorts have met with one they have not.
    NameOrder names(QLocale(QLocale::Dutch));
    std::vector<AssistantItem> items{{Kind::assistant, "a", {{"naam", AnyValue("D")}}},
                                     {Kind::assistant, "b", {{"naam", AnyValue("C")}}},
                                     {Kind::assistant, "c", {{"naam", AnyValue("B")}}},
                                     {Kind::assistant, "d", {{"naam", AnyValue("A")}}}};
    // The names run against the ids, so each rule shows. b is the favourite and goes first, c and
    // a follow the user's order in which the second c has no effect, and d, which is in neither
    // list, comes last although its name "A" would sort first.
    EXPECT_EQ(ids(AssistantItem::sortedByFavoritesOrderName(items, {"b"}, {"c", "a", "c"}, names)), (std::vector<std::string>{"b", "c", "a", "d"}));

    std::vector<AssistantItem> numbered{{Kind::assistant, "x", {{"naam", AnyValue("Item 10")}}},
                                        {Kind::assistant, "y", {{"naam", AnyValue("item 2")}}},
                                        {Kind::assistant, "z", {{"naam", AnyValue("")}}},
                                        {Kind::assistant, "w", {{"naam", AnyValue("Item 2")}}}};
    EXPECT_EQ(ids(AssistantItem::sortedByFavoritesOrderName(numbered, {}, {}, names)), (std::vector<std::string>{"y", "w", "x", "z"}))
        << "2 before 10, letter case ignored, equal names keep their order, an empty name sorts by its id";
    // Names known from the sorts before and one new between them: places stay in step with the keys.
    std::vector<AssistantItem> mixed{{Kind::assistant, "x", {{"naam", AnyValue("Item 10")}}},
                                     {Kind::assistant, "n", {{"naam", AnyValue("Item 3")}}},
                                     {Kind::assistant, "y", {{"naam", AnyValue("item 2")}}}};
    EXPECT_EQ(ids(AssistantItem::sortedByFavoritesOrderName(mixed, {}, {}, names)), (std::vector<std::string>{"y", "n", "x"}));

    // Without seconds the item gets no "_fl_meta_" at all, rather than one with an empty date.
    const auto changed = [](std::string id, std::optional<std::int64_t> seconds) {
        Map data;
        if (seconds) data.emplace("_fl_meta_", AnyValue(Map{{"createdDate", AnyValue(DesktopCore::Timestamp{*seconds, 0})}}));
        return AssistantItem{Kind::workflow, std::move(id), std::move(data)};
    };
    // "listed" has the oldest date of the dated flows and still comes first, since the user's
    // order goes before recency. The rest run 900, 100, and then the two undated ones in the order
    // they arrived.
    std::vector<AssistantItem> flows{changed("old", 100), changed("none1", std::nullopt), changed("new", 900), changed("listed", 1),
                                     changed("none2", std::nullopt)};
    // These are pointers into flows, so flows may not grow or go away while they are in use; a
    // reallocation would leave them dangling.
    AssistantItemRefs flowRefs;
    for (const auto& flow : flows) flowRefs.push_back(&flow);
    EXPECT_EQ(ids(AssistantItem::sortedByOrderRecency(flowRefs, {"listed"})), (std::vector<std::string>{"listed", "new", "old", "none1", "none2"}));
}

// Ownership decides mine, and board-wide flags are read for the viewer's side: pupils or staff.
TEST(AssistantLibraryFilters, MineAndOrganizationWideFollowOwnershipCreatorAndTheViewersSide)
{
    // The same data is asked twice for organisation-wide sharing, once as a pupil and once as
    // staff, because each side has its own board-wide flag.
    struct Case {
        const char* what;
        Kind kind;
        Map data;
        bool mine;
        bool wideForPupil;
        bool wideForStaff;
    };
    const Map byMe{{"createdBy", AnyValue("me")}};
    const Case cases[] = {
        {"a role", Kind::role, {{"ownership", AnyValue("school")}}, true, true, true},
        {"no ownership, no creator", Kind::assistant, {}, false, false, false},
        {"mine, empty ownership", Kind::assistant, {{"ownership", AnyValue("")}, {"_fl_meta_", AnyValue(byMe)}}, true, false, false},
        {"school, made by me", Kind::assistant, {{"ownership", AnyValue("school")}, {"_fl_meta_", AnyValue(byMe)}}, false, true, true},
        {"board", Kind::lesson, {{"ownership", AnyValue("board")}}, false, true, true},
        {"another's, shared with pupils", Kind::assistant,
         {{"_fl_meta_", AnyValue(Map{{"createdBy", AnyValue("other")}})},
          {"isBestuurBreedGedeeldMetLeerlingen", AnyValue(true)},
          {"isBestuurBreedGedeeldMetMedewerkers", AnyValue(false)}},
         false, true, false},
        {"flag of the wrong type", Kind::assistant, {{"isBestuurBreedGedeeldMetMedewerkers", AnyValue("true")}}, false, false, false},
        {"creator differs in case", Kind::assistant, {{"_fl_meta_", AnyValue(Map{{"createdBy", AnyValue("Me")}})}}, false, false, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        EXPECT_EQ(AssistantItem::isMine(entry.kind, entry.data, "me"), entry.mine);
        // The second argument says whether the viewer is a pupil. School and board ownership give
        // the same answer for both sides; only the flags differ between them.
        EXPECT_EQ(AssistantItem::isOrganizationWide(entry.data, true), entry.wideForPupil);
        EXPECT_EQ(AssistantItem::isOrganizationWide(entry.data, false), entry.wideForStaff);
    }
    EXPECT_EQ(assistantFilterFromRaw("favorites"), AssistantFilter::favorites);
    // Raw values have to match exactly. A singular, a capital or another spelling gives no filter
    // instead of falling back to one.
    for (const auto* raw : {"favorite", "All", "", "organisation"}) EXPECT_FALSE(assistantFilterFromRaw(raw)) << raw;
    EXPECT_EQ(assistantTabFromRaw("workflows"), AssistantTab::workflows);
    EXPECT_FALSE(assistantTabFromRaw("workflow"));
}

// A collection whose name changed is another value with the same identity, in sets as in comparisons.
TEST(AssistantCollections, ValuesDifferByNameAndIdAlike)
{
    // Four entries go in and three remain: the last repeats the first, while "c-1" under another
    // name and "Schrijven" under another id each stay a value of their own.
    const std::unordered_set<AssistantCollection> seen{{"c-1", "Schrijven"}, {"c-1", "Lezen"}, {"c-2", "Schrijven"},
                                                       {"c-1", "Schrijven"}};
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen.contains(AssistantCollection{"c-1", "Lezen"}));
    // Both the id and the name occur in the set, but not together. Comparing the two fields
    // independently would wrongly find this one.
    EXPECT_FALSE(seen.contains(AssistantCollection{"c-2", "Lezen"}));
    // Equal values have to hash alike or the set could not find them. The reverse is not asked:
    // different values may share a hash.
    EXPECT_EQ(std::hash<AssistantCollection>{}({"c-1", "Schrijven"}), std::hash<AssistantCollection>{}({"c-1", "Schrijven"}));
}

// The drafts have no favourites and no order of the user's: they stand in name order as they arrive.
TEST(AssistantLibraryFilters, DraftsStandInNameOrder)
{
    Library library(teacher());
    auto& model = *library.model;
    // The creator is the teacher's own uid, so these drafts pass the filter for mine as well as
    // the one for all.
    const auto draft = [](const char* id, const char* name) { return record(id, name, {{"_fl_meta_", AnyValue(meta("docent", "review"))}}); };
    model.applyRecords({}, {draft("ten", "Concept 10"), draft("unnamed", ""), draft("two", "concept 2")});
    const std::vector<std::string> sorted{"two", "ten", "unnamed"};
    // "concept 2" comes before "Concept 10" by number and regardless of case. The draft without a
    // name takes its place by its id, "unnamed", after both.
    EXPECT_EQ(ids(model.drafts()), sorted);
    EXPECT_EQ(ids(model.visibleDrafts(AssistantFilter::mine, "")), sorted);
    // The search keeps the name order and drops the unnamed draft, which has nothing that matches
    // "concept".
    EXPECT_EQ(ids(model.visibleDrafts(AssistantFilter::all, "concept")), (std::vector<std::string>{"two", "ten"}));
}

// The records are chosen so that each one is kept or dropped for one reason. "systeem-x", the
// record with an empty id and the one whose id looks like a path are expected in none of the lists
// below; the records with type "workflow" go to the workflows instead of the assistants.
TEST(AssistantLibraryFilters, EachFilterKeepsItsItemsHiddenNeverRolesNeverSharedAndSearchFolds)
{
    Library library(teacher());
    auto& model = *library.model;
    model.applyRecords({record("mine", "Mijn tutor", {{"_fl_meta_", AnyValue(meta("docent"))}}),
                        record("shared", "Van collega", {{"_fl_meta_", AnyValue(meta("collega"))}}),
                        record("school", "Schoolhulp", {{"ownership", AnyValue("school")}, {"_fl_meta_", AnyValue(meta("docent"))}}),
                        record("boardwide", "Bestuursbreed", {{"isBestuurBreedGedeeldMetMedewerkers", AnyValue(true)}, {"_fl_meta_", AnyValue(meta("x"))}}),
                        record("hidden", "Verborgen", {{"_fl_meta_", AnyValue(meta("collega"))}}),
                        record("systeem-x", "Systeem"),
                        record("flow", "Stroom", {{"type", AnyValue("workflow")}}),
                        record("", "Zonder id"),
                        record("../accounts/x", "Pad")},
                       {record("draft", "Concept", {{"_fl_meta_", AnyValue(meta("docent", "review"))}}),
                        record("draftflow", "Conceptstroom", {{"type", AnyValue("workflow")}})});
    // The account is what adds the roles, the hidden ids and the favourites; the records know
    // nothing of them. The second role has no id and has to be dropped.
    model.setAccount({{"rollen", AnyValue(AnyValue::Array{AnyValue(Map{{"id", AnyValue("hidden")}, {"naam", AnyValue("Rol")}}),
                                                          AnyValue(Map{{"naam", AnyValue("zonder id")}})})},
                      {"verborgenAssistentIds", texts({"hidden"})},
                      {"favorietAssistentIds", texts({"shared", "hidden"})}});
    // A workflow from the list of drafts is shown among the workflows, behind the published one,
    // so the drafts hold just the assistant.
    EXPECT_EQ(ids(model.drafts()), std::vector<std::string>{"draft"});
    EXPECT_EQ(ids(model.workflows()), (std::vector<std::string>{"flow", "draftflow"}));
    EXPECT_EQ(model.roles().size(), 1u) << "a role without an id is no role";

    // The order is part of the expectation. Under "all" the favourites come first by name, "Rol"
    // before "Van collega", then the others: "Bestuursbreed", "Mijn tutor", "Schoolhulp". The
    // school's assistant was made by the teacher but falls under the organisation, not under mine.
    struct FilterCase {
        AssistantFilter filter;
        std::vector<std::string> expected;
    };
    // The role "hidden" shares its id with a hidden assistant: the hidden set does not hide roles.
    const FilterCase cases[] = {
        {AssistantFilter::all, {"hidden", "shared", "boardwide", "mine", "school"}},
        {AssistantFilter::favorites, {"hidden", "shared"}},
        {AssistantFilter::mine, {"hidden", "mine"}},
        {AssistantFilter::shared, {"shared"}},
        {AssistantFilter::organization, {"boardwide", "school"}},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(ids(model.visibleAssistants(entry.filter, "")), entry.expected) << rawValue(entry.filter);
    EXPECT_EQ(ids(model.visibleDrafts(AssistantFilter::mine, "")), std::vector<std::string>{"draft"});
    // The only draft is the teacher's own, and what is one's own is not counted as shared.
    EXPECT_TRUE(model.visibleDrafts(AssistantFilter::shared, "").empty());

    // Trimmed and case-folded, accents count.
    model.applyRecords({record("cafe", "Café Assistent"), record("plain", "Cafe")}, {});
    // The new records have no creator, no ownership and no flags, so they are neither mine nor the
    // organisation's and are found under "shared" in the checks that follow.
    EXPECT_EQ(ids(model.visibleAssistants(AssistantFilter::organization, "x")), std::vector<std::string>{});
    EXPECT_EQ(ids(model.visibleAssistants(AssistantFilter::shared, "  CAFÉ \n")), std::vector<std::string>{"cafe"});
    EXPECT_EQ(ids(model.visibleAssistants(AssistantFilter::shared, "cafe")), std::vector<std::string>{"plain"});
    EXPECT_EQ(model.visibleAssistants(AssistantFilter::shared, "   ").size(), 2u) << "spaces only is no search";

    // How an accented letter is written does not count: precomposed and with a combining accent
    // are the same letter, on either side; the plain letter still differs.
    model.applyRecords({record("composed", "Crème Coach"), record("combining", "Cre\u0300me Brûlée"), record("plainE", "Creme Coach")}, {});
    const struct {
        const char* query;
        std::vector<std::string> found;
    } spellings[] = {
        {"crème", {"combining", "composed"}},
        {"CRE\u0300ME", {"combining", "composed"}},
        {"creme", {"plainE"}},
        {"bru\u0302le\u0301e", {"combining"}},
    };
    for (const auto& entry : spellings) {
        auto found = ids(model.visibleAssistants(AssistantFilter::shared, entry.query));
        // Sorted here because only the matches matter in this table; the expected lists are
        // therefore written in alphabetical order of id.
        std::ranges::sort(found);
        EXPECT_EQ(found, entry.found) << entry.query;
    }
    EXPECT_FALSE(model.itemForTag("assistant:flow")) << "a tag of another kind finds nothing";
    // The role outlives the new records: applyRecords replaces what came from the library's lists,
    // while the roles belong to the account set earlier.
    EXPECT_TRUE(model.itemForTag("role:hidden"));
}

// --- permissions ---

TEST(AssistantLibraryPermissions, ManageCopyHideAndConvertFollowRolesOwnershipAndSchools)
{
    // Every item made here gets the record id "r"; only the kind, the creator and the extra fields
    // vary. An extra "_fl_meta_" would replace the one with the creator.
    const auto item = [](Kind kind, std::string creator, Map extra = {}) {
        Map data{{"_fl_meta_", AnyValue(meta(std::move(creator)))}};
        for (auto& [key, value] : extra) data.insert_or_assign(key, std::move(value));
        return AssistantItem{kind, "r", std::move(data)};
    };
    // Replaces the whole metadata rather than adding to it, so only the creator and a "locale" of
    // another tenant than "demoschool" remain. The creator is kept so that a refusal can only come
    // from the tenant.
    const auto otherTenant = [&](std::string creator) {
        auto made = item(Kind::assistant, creator);
        made.data["_fl_meta_"] = AnyValue(Map{{"createdBy", AnyValue(creator)}, {"locale", AnyValue("elders")}});
        return made;
    };
    // This administrator's home school is "hoofdlocatie" and "bijlocatie" is a further branch. The
    // table uses the branch, so a check that looked only at the home school would fail.
    const auto admin = person("admin", {{"admin", AnyValue(true)}}, {{"id", AnyValue("m9")}, {"alleVestigingen", refs({"scholen/bijlocatie"})}}, "hoofdlocatie");
    const auto badmin = person("bestuur", {{"badmin", AnyValue(true)}});
    const auto super = person("super", {{"super", AnyValue(true)}});
    struct Case {
        const char* what;
        SignedInContext who;
        AssistantItem item;
        bool manage;
    };
    // Refusals win over rank: another tenant's record and a preset are closed even to the super
    // user who made them, and a lesson belongs to its creator alone. Ownership then decides:
    // board-owned is not the creator's to manage, and school-owned asks an administrator for a
    // matching "ownerSchoolId", so a record without one is refused.
    const Case cases[] = {
        {"a role, even for a pupil", pupil(), item(Kind::role, "x"), true},
        {"a lesson of its creator", teacher(), item(Kind::lesson, "docent"), true},
        {"someone else's lesson, even for super", super, item(Kind::lesson, "docent"), false},
        {"another tenant's record, even for super", super, otherTenant("super"), false},
        {"a preset", super, item(Kind::assistant, "super", {{"presetId", AnyValue("p1")}}), false},
        {"an empty preset mark does not count", teacher(), item(Kind::assistant, "docent", {{"presetId", AnyValue("")}}), true},
        {"a pupil's own personal assistant", pupil(), item(Kind::assistant, "leerling"), true},
        {"a pupil's own workflow", pupil(), item(Kind::workflow, "leerling"), false},
        {"board-owned, its creator", teacher(), item(Kind::assistant, "docent", {{"ownership", AnyValue("board")}}), false},
        {"board-owned, a board administrator", badmin, item(Kind::assistant, "x", {{"ownership", AnyValue("board")}}), true},
        {"school-owned, a board administrator", badmin, item(Kind::assistant, "x", {{"ownership", AnyValue("school")}}), true},
        {"school-owned by a branch of the admin", admin,
         item(Kind::assistant, "x", {{"ownership", AnyValue("school")}, {"ownerSchoolId", AnyValue("bijlocatie")}}), true},
        {"school-owned by another school", admin, item(Kind::assistant, "x", {{"ownership", AnyValue("school")}, {"ownerSchoolId", AnyValue("elders")}}),
         false},
        {"school-owned without a school", admin, item(Kind::assistant, "x", {{"ownership", AnyValue("school")}}), false},
        {"someone else's personal, an admin", admin, item(Kind::assistant, "x"), false},
    };
    for (const auto& entry : cases) {
        // A library per row, because the rights follow from the user the model was made for.
        Library library(entry.who);
        EXPECT_EQ(library.model->canManage(entry.item), entry.manage) << entry.what;
    }

    Library staff(teacher());
    auto& model = *staff.model;
    const auto own = item(Kind::assistant, "docent");
    EXPECT_FALSE(model.canCopy(own)) << "nothing is copied while creating is not allowed";
    EXPECT_FALSE(model.canConvertToWorkflow(own));
    EXPECT_FALSE(model.canHide(own)) << "one's own assistant is not hidden";
    // An assistant can be hidden once it is shared with the user, here through the profile id
    // "med-1". The next two lines do the same by group: "1a-nederlands" is a lesson group of the
    // teacher's session, "2b" is not.
    EXPECT_TRUE(model.canHide(item(Kind::assistant, "x", {{"gedeeldMetMedewerkers", refs({"medewerkers/med-1"})}})));
    EXPECT_TRUE(model.canHide(item(Kind::assistant, "x", {{"gedeeldMetGroepen", refs({"lesgroepen/1a-nederlands"})}})));
    EXPECT_FALSE(model.canHide(item(Kind::assistant, "x", {{"gedeeldMetGroepen", refs({"lesgroepen/2b"})}})));
}

// --- starting a chat ---

TEST(AssistantChatStart, TheChatDocumentCarriesTheItemAndItsAudience)
{
    // An assistant shared with the given groups. An empty list still stores "gedeeldMetGroepen" as
    // an empty array, so the board-wide cases below have no group to fall back on.
    const auto shared = [](std::initializer_list<const char*> paths, Map extra = {}) {
        Map data{{"naam", AnyValue("Leesmaatje")}, {"systeemPrompt", AnyValue("Help")}, {"gedeeldMetGroepen", refs(paths)}};
        for (auto& [key, value] : extra) data.insert_or_assign(key, std::move(value));
        return AssistantItem{Kind::assistant, "lees", std::move(data)};
    };
    // The two optionals are the expected "groepId" and "assistantUsageScope"; none means that the
    // key is absent from the document.
    struct Case {
        const char* what;
        SignedInContext who;
        AssistantItem item;
        std::optional<std::string> group;
        std::optional<std::string> scope;
    };
    // The first case lists a group the pupil is not in ahead of one the pupil is in, so taking the
    // first reference would give "lesgroepen/2b". A flag meant for staff does not make the chat
    // the organisation's for a pupil, who gets "person". Lessons and roles carry no scope here.
    const Case cases[] = {
        {"a lesson group of the pupil: the whole path", pupil(), shared({"lesgroepen/2b", "lesgroepen/1a-nederlands"}), "lesgroepen/1a-nederlands", "group"},
        {"a home group: the bare id", teacher(), shared({"groepen/klas-1a"}), "klas-1a", "group"},
        {"board-wide for staff", teacher(), shared({}, {{"isBestuurBreedGedeeldMetMedewerkers", AnyValue(true)}}), std::nullopt, "organization"},
        {"board-wide for staff only, seen by a pupil", pupil(), shared({}, {{"isBestuurBreedGedeeldMetMedewerkers", AnyValue(true)}}), std::nullopt,
         "person"},
        {"a role has no audience", teacher(), AssistantItem{Kind::role, "rol", {{"naam", AnyValue("Mentor")}}}, std::nullopt, std::nullopt},
        {"a pupil's lesson: the lesson group", pupil(),
         AssistantItem{Kind::lesson, "les", {{"gedeeldMetGroepen", refs({"lesgroepen/1a-nederlands"})}}}, "lesgroepen/1a-nederlands", std::nullopt},
        {"a pupil's lesson without a lesson group: the home group", pupil(), AssistantItem{Kind::lesson, "les", {}}, "klas-1a", std::nullopt},
    };
    for (const auto& entry : cases) {
        const auto document = AssistantChats::chatDocument(entry.item, entry.who, "chat-1", "gpt-4.1", std::nullopt, std::nullopt);
        // These keys have to be there for the kinds in the table, also where they do not apply: a
        // role's chat still has "lesId". The loop checks that the key exists, not what it holds.
        for (const auto* key : {"id", "titel", "modelIdentifier", "assistentId", "lesId", "rolId", "spraakId", "systeemPrompt", "heeftTitel", "inputMode"})
            EXPECT_TRUE(document.contains(key)) << entry.what << ": " << key;
        // A missing key reads as none. A key that is there must hold text, since its value is
        // dereferenced without a check.
        const auto text = [&](const char* key) -> std::optional<std::string> {
            const auto found = document.find(key);
            return found == document.end() ? std::nullopt : std::optional(*found->second.stringValue());
        };
        EXPECT_EQ(text("groepId"), entry.group) << entry.what;
        EXPECT_EQ(text("assistantUsageScope"), entry.scope) << entry.what;
        EXPECT_EQ(text("schoolId"), "hoofdlocatie") << entry.what;
    }

    // A workflow takes its title and prompt from the active version, and names the staff member.
    Map active{{"version", AnyValue(2)}, {"naam", AnyValue("Nieuw")}, {"systeemPrompt", AnyValue("Stap")}};
    AnyValue::Array versions;
    versions.emplace_back(std::move(active));
    // The item's own name is "Oud" and its active version's is "Nieuw", so the title shows which
    // of the two was used.
    const AssistantItem flow{Kind::workflow, "wf", {{"naam", AnyValue("Oud")}, {"activeVersion", AnyValue(2)}, {"workflowVersions", AnyValue(std::move(versions))}}};
    const auto document = AssistantChats::chatDocument(flow, teacher(), "c", "", std::nullopt, std::nullopt);
    EXPECT_EQ(*document.at("titel").stringValue(), "Nieuw");
    EXPECT_EQ(*document.at("systeemPrompt").stringValue(), "Stap");
    EXPECT_EQ(*document.at("workflowId").stringValue(), "wf");
    EXPECT_EQ(document.at("workflowVersion").intValue(), 2);
    // The profile id, not the uid "docent".
    EXPECT_EQ(*document.at("medewerkerId").stringValue(), "med-1");

    // Which items cannot start, per kind.
    struct FailureCase {
        AssistantItem item;
        bool offline;
        std::optional<AssistantChats::StartFailure> expected;
    };
    // A worksheet without a word on "digitaal" can still be started, because an absent value
    // counts as digital; only an explicit false makes it a worksheet alone. A workflow needs an
    // active version unless its kind is "n8n", and the number by itself is enough: the last case
    // has no list of versions.
    const FailureCase failures[] = {
        {AssistantItem{Kind::assistant, "a", {}}, true, AssistantChats::StartFailure::offline},
        {AssistantItem{Kind::lesson, "l", {{"lesvorm", AnyValue(Map{{"werkblad", AnyValue(true)}, {"digitaal", AnyValue(false)}})}}}, false,
         AssistantChats::StartFailure::worksheetOnly},
        {AssistantItem{Kind::lesson, "l", {{"lesvorm", AnyValue(Map{{"werkblad", AnyValue(true)}})}}}, false, std::nullopt},
        {AssistantItem{Kind::workflow, "w", {}}, false, AssistantChats::StartFailure::notPublished},
        {AssistantItem{Kind::workflow, "w", {{"workflowKind", AnyValue("n8n")}}}, false, std::nullopt},
        {AssistantItem{Kind::workflow, "w", {{"activeVersion", AnyValue(1)}}}, false, std::nullopt},
    };
    for (const auto& entry : failures) EXPECT_EQ(AssistantChats::startFailure(entry.item, entry.offline), entry.expected) << entry.item.id();

    // A pupil's lesson chat is the same chat every time; a teacher's is new each time.
    const AssistantItem lesson{Kind::lesson, "les-betoog", {}};
    // The profile id is set so that the identifier below can be a fixed text. Were the way it is
    // derived to change, a pupil would no longer land in the chat already begun for the lesson,
    // which is what the literal guards.
    auto learner = pupil();
    learner.session.profile = Map{{"id", AnyValue("leerling")}};
    EXPECT_EQ(AssistantChats::chatIdentifier(lesson, learner), "c65bfe62-b909-5fc8-9966-294d3db10cc5");
    // Two calls with the same lesson and the same teacher have to differ, so a teacher's
    // identifier cannot be derived from the two alone.
    EXPECT_NE(AssistantChats::chatIdentifier(lesson, teacher()), AssistantChats::chatIdentifier(lesson, teacher()));
}

// Emptiness is judged per field. An empty prompt in the chat counts as missing and the record's is
// used, but an empty tool map in the chat is a choice of its own and replaces the record's
// settings. An empty name falls back to the record id.
TEST(AssistantChatStart, TheCarriedContextTakesTheChatsPromptAndToolsAndListsDocumentsBeforeImages)
{
    const Map record{{"naam", AnyValue("")}, {"beschrijving", AnyValue("Helpt")}, {"systeemPrompt", AnyValue("uit het record")},
                     {"eerstePrompt", AnyValue("Waarmee?")}, {"bestandsNamen", texts({"a.pdf", "b.docx"})}, {"afbeeldingNamen", texts({"c.png"})},
                     {"toolSettings", AnyValue(Map{{"web", AnyValue("auto")}})}, {"beeldModelIdentifier", AnyValue("gpt-image-1")}};
    const auto fromChat = AssistantChatContext::build(Kind::assistant, "r1", record,
                                                      {{"systeemPrompt", AnyValue("uit de chat")}, {"toolSettings", AnyValue(Map{})}});
    EXPECT_EQ(fromChat.name, "r1");
    EXPECT_EQ(fromChat.systemPrompt, "uit de chat");
    EXPECT_TRUE(fromChat.toolSettings.empty()) << "an empty map of the chat still wins";
    EXPECT_EQ(fromChat.imageModel, "gpt-image-1");
    const auto fromRecord = AssistantChatContext::build(Kind::assistant, "r1", record, {{"systeemPrompt", AnyValue("")}});
    EXPECT_EQ(fromRecord.systemPrompt, "uit het record");
    EXPECT_EQ(fromRecord.toolSettings.size(), 1u);
    // Two file names and one image name make three attachments, with the image at index 2 behind
    // the documents.
    const auto attachments = fromRecord.contextAttachments();
    ASSERT_EQ(attachments.size(), 3u);
    EXPECT_EQ(*attachments[0].at("fileName").stringValue(), "a.pdf");
    EXPECT_EQ(*attachments[2].at("type").stringValue(), "image");
    EXPECT_EQ(attachments[2].size(), 4u);

    // The registered contexts are shared by the whole process, not owned by a test or a model.
    // clear() empties them, which also keeps this chat out of later tests.
    AssistantChatContext::registerContext("chat-9", fromRecord);
    EXPECT_EQ(AssistantChatContext::lookup("chat-9")->recordID, "r1");
    AssistantChatContext::clear();
    EXPECT_FALSE(AssistantChatContext::lookup("chat-9")) << "gone at sign-out";
}

// A chat document names its item by several fields; each source is tried in its turn and a failed
// read moves on to the next one.
TEST(AssistantChatResolve, SourcesGoAssistantWorkflowLessonRoleAndAFailedReadMovesOn)
{
    // Versions 3 and 5 have different prompts, so the prompt in the context tells which version
    // was used. Without an active version the key is left out altogether.
    const auto workflow = [](std::optional<std::int64_t> active) {
        Map out{{"naam", AnyValue("Stroom")},
                {"workflowVersions", AnyValue(AnyValue::Array{AnyValue(Map{{"version", AnyValue(std::int64_t{3})}, {"systeemPrompt", AnyValue("v3")}}),
                                                              AnyValue(Map{{"version", AnyValue(std::int64_t{5})}, {"systeemPrompt", AnyValue("v5")}})})}};
        if (active) out.emplace("activeVersion", AnyValue(*active));
        return out;
    };
    const Map lessonData{{"naam", AnyValue("Les")}};
    const Map account{{"rollen", AnyValue(AnyValue::Array{AnyValue(Map{{"id", AnyValue("r1")}, {"naam", AnyValue("Rol")}})})}};
    struct Case {
        const char* name;
        Map chat;
        // Ids missing from this list make the reader return nothing, which stands for a failed
        // read. The lesson has its own switch because it is read through another function.
        std::vector<std::string> readable; // record ids the backend can read
        bool lessonReads;
        std::optional<Kind> kind;
        std::string recordID;
        std::optional<std::int64_t> version;
        std::string prompt;
    };
    // The cases take the sources away one at a time: with a1 unreadable the workflow is used, with
    // w1 gone too the lesson, and without the lesson the role. The stored version 3 goes before
    // the active 5, also when it is held as 3.0. The id "../x" is listed as readable, so finding
    // nothing shows that it is refused ahead of the reader.
    const std::vector<Case> cases{
        {"assistant first", {{"assistentId", AnyValue("a1")}, {"workflowId", AnyValue("w1")}}, {"a1", "w1"}, true, Kind::assistant, "a1", {}, ""},
        {"unreadable assistant falls to the workflow", {{"assistentId", AnyValue("a1")}, {"workflowId", AnyValue("w1")}, {"lesId", AnyValue("l1")}},
         {"w1"}, true, Kind::workflow, "w1", 5, "v5"},
        {"then to the lesson", {{"assistentId", AnyValue("a1")}, {"workflowId", AnyValue("w1")}, {"lesId", AnyValue("l1")}, {"rolId", AnyValue("r1")}},
         {}, true, Kind::lesson, "l1", {}, ""},
        {"then to the role", {{"assistentId", AnyValue("a1")}, {"workflowId", AnyValue("w1")}, {"lesId", AnyValue("l1")}, {"rolId", AnyValue("r1")}},
         {}, false, Kind::role, "r1", {}, ""},
        {"an empty assistant id counts as none", {{"assistentId", AnyValue("")}, {"rolId", AnyValue("r1")}}, {"a1"}, true, Kind::role, "r1", {}, ""},
        {"the stored version wins over the active one", {{"workflowId", AnyValue("w1")}, {"workflowVersion", AnyValue(std::int64_t{3})}}, {"w1"}, true,
         Kind::workflow, "w1", 3, "v3"},
        {"a stored version as a double", {{"workflowId", AnyValue("w1")}, {"workflowVersion", AnyValue(3.0)}}, {"w1"}, true, Kind::workflow, "w1", 3, "v3"},
        {"an unknown role and nothing else", {{"rolId", AnyValue("r9")}}, {}, true, std::nullopt, "", {}, ""},
        {"a path-like id is never read", {{"assistentId", AnyValue("../x")}}, {"../x"}, true, std::nullopt, "", {}, ""},
    };
    for (const auto& test : cases) {
        std::vector<std::pair<std::string, std::optional<std::string>>> reads;
        AssistantChatContext::Sources sources;
        // Only w1 yields a workflow, with version 5 active; any other readable id yields a plain
        // named record.
        sources.readRecord = [&](const std::string& id, const std::optional<std::string>& project) -> std::optional<Map> {
            reads.emplace_back(id, project);
            if (std::find(test.readable.begin(), test.readable.end(), id) == test.readable.end()) return std::nullopt;
            return id == "w1" ? workflow(5) : Map{{"naam", AnyValue("Hulp")}};
        };
        sources.readLesson = [&](const std::string&) { return test.lessonReads ? std::optional(lessonData) : std::nullopt; };
        sources.account = account;
        const auto context = AssistantChatContext::fromChat(test.chat, sources);
        // An assertion rather than an expectation: the checks below dereference the context, so
        // the test has to stop when its presence is not what the table says.
        ASSERT_EQ(context.has_value(), test.kind.has_value()) << test.name;
        if (!context) continue;
        EXPECT_EQ(context->kind, *test.kind) << test.name;
        EXPECT_EQ(context->recordID, test.recordID) << test.name;
        EXPECT_EQ(context->workflowVersion, test.version) << test.name;
        if (test.kind == Kind::workflow) {
            EXPECT_EQ(context->systemPrompt, test.prompt) << test.name << ": the running version's prompt";
            EXPECT_EQ(context->name, "Stroom") << test.name;
        }
    }

    // The assistant is read with the chat's project; the workflow never is.
    std::vector<std::optional<std::string>> projects;
    AssistantChatContext::Sources sources;
    // The reader fails for every id, so one call goes past the assistant to the workflow and the
    // list ends up with both projects in the order they were tried: "p7", then none.
    sources.readRecord = [&](const std::string&, const std::optional<std::string>& project) -> std::optional<Map> {
        projects.push_back(project);
        return std::nullopt;
    };
    AssistantChatContext::fromChat({{"assistentId", AnyValue("a1")}, {"projectId", AnyValue("p7")}, {"workflowId", AnyValue("w1")}}, sources);
    EXPECT_EQ(projects, (std::vector<std::optional<std::string>>{"p7", std::nullopt}));

    // A workflow with neither a stored nor an active version runs without one.
    sources.readRecord = [&](const std::string&, const std::optional<std::string>&) { return std::optional(workflow(std::nullopt)); };
    // The version list still holds 3 and 5, but neither is picked in place of a missing choice.
    EXPECT_EQ(AssistantChatContext::fromChat({{"workflowId", AnyValue("w1")}}, sources)->workflowVersion, std::nullopt);
}

TEST(AssistantChatResolve, AChatKeptOnThisComputerOrMarkedUnresolvedIsNeverRead)
{
    bool answered = false;
    // The callback has to run inside this call: it writes to a local of the test, and the check
    // right after it does not wait or pump events.
    AssistantChatContext::resolve("offline-1", {}, [&](auto context) {
        answered = true;
        EXPECT_FALSE(context);
    });
    EXPECT_TRUE(answered) << "answered at once, without a read";
    // A context that was found and registered does not mark the chat as unresolved; the two states
    // are kept apart.
    AssistantChatContext::registerContext("chat-1", AssistantChatContext::build(Kind::assistant, "a1", {}, {}));
    EXPECT_FALSE(AssistantChatContext::isUnresolved("chat-1"));
    // Leaves the shared registry empty for the tests that follow in the same process.
    AssistantChatContext::clear();
}

// A start failure reads as its own text in the interface language, never as its key; a failed
// creation reads as the gateway words a database error.
TEST(AssistantChatStart, AFailedStartReadsAsItsFailuresOwnText)
{
    KorvaneTests::coreApplication();
    // The process id in the name keeps test processes that run side by side out of each other's
    // defaults file.
    const auto folder = std::filesystem::temp_directory_path() / ("assistant-start-errors-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The defaults live in that folder, so the language chosen below is not written to the user's
    // own settings. The catalogues are the real ones from the resource folder, which is what the
    // expected sentences come from.
    auto language = std::make_shared<TranslationLanguage>(
        std::make_shared<DesktopCore::UserDefaults>(folder / "defaults.json"), std::make_shared<CoreLanguagePlatform>(),
        std::make_shared<TranslationCatalogs>(DesktopCore::ResourceFolder::find().value(), "Korvane"));
    L10n l10n(language);
    using CloudBackend::BackendError;
    using CloudBackend::Service;
    using CloudBackend::StatusCode;
    using Failure = AssistantChats::StartFailure;
    // A failure is either a reason the start was refused or an error from the backend; both go
    // into the one field and through the one function.
    struct Case {
        const char* language;
        AssistantChats::Failure failure;
        const char* text;
    };
    // Denied, unavailable and too slow read alike to the user. Only a failure to connect has its
    // own sentence, since there the user can do something about it. The Dutch row shows that the
    // text follows the language chosen at that moment.
    const Case cases[] = {
        {"en", Failure::offline, "This does not work in offline mode."},
        {"en", Failure::worksheetOnly, "This lesson exists as a worksheet only."},
        {"en", Failure::notPublished, "This workflow has no published version yet."},
        {"en", Failure::voiceUnavailable, "The voice conversation could not be started."},
        {"nl", Failure::worksheetOnly, "Deze les bestaat alleen als werkblad."},
        {"en", BackendError(Service::firestore, StatusCode::permissionDenied, "denied"),
         "Something went wrong. Please try again."},
        {"en", BackendError(Service::firestore, StatusCode::unavailable, "busy"),
         "Something went wrong. Please try again."},
        {"en", BackendError(Service::firestore, StatusCode::deadlineExceeded, "slow"),
         "Something went wrong. Please try again."},
        {"en", BackendError::connectionFailed(Service::firestore, CloudBackend::ConnectionFailure::noRoute, "down"),
         "No connection. Check your internet and try again."},
    };
    for (const auto& [code, failure, text] : cases) {
        // The same l10n object is used throughout, so it has to pick up the new language without
        // being made again.
        language->choose(code);
        EXPECT_EQ(friendlyErrorMessage(failure, l10n), text) << code << " " << text;
        // Backend errors have no text of this kind; for a refused start the two ways of getting
        // the text have to agree.
        if (const auto* refused = std::get_if<Failure>(&failure)) {
            EXPECT_EQ(AssistantChats::errorDescription(*refused, l10n), text);
        }
    }
    std::filesystem::remove_all(folder);
}

// Expected values from python3: str(uuid.uuid5(uuid.UUID(namespace), name))[:6].
TEST(AssistantChatStart, ItemCodesMatchPythonsUUID5AndChangeOnTheHour)
{
    // Checks the name-based UUID on its own before the item codes are compared with Python's, so a
    // failure shows whether the hashing or the name that goes into it is wrong.
    EXPECT_EQ(DesktopCore::nameBasedUUID("6ba7b810-9dad-11d1-80b4-00c04fd430c8", "python.org"), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
    // A namespace that is not a UUID gives no value instead of a hash of something else.
    EXPECT_FALSE(DesktopCore::nameBasedUUID("not-a-uuid", "x"));
    const QTimeZone amsterdam("Europe/Amsterdam");
    const auto at = [&](int hour, int minute) { return QDateTime(QDate(2026, 12, 18), QTime(hour, minute), amsterdam); };
    // 11:00 and 11:59 share a code and 12:00 has another: the hour goes into the name, the minutes
    // do not. The zone is passed along with the time, so the hour is that of the school's clock
    // and not of the computer's.
    EXPECT_EQ(AssistantChats::itemCode("betoog-coach", at(11, 0), amsterdam), "f27193");
    EXPECT_EQ(AssistantChats::itemCode("betoog-coach", at(11, 59), amsterdam), "f27193");
    EXPECT_EQ(AssistantChats::itemCode("betoog-coach", at(12, 0), amsterdam), "298afe");
    // 5 January at 00:30 has a month, a day and an hour of one digit, so padding any of them with
    // a zero would give another code.
    EXPECT_EQ(AssistantChats::itemCode("x", QDateTime(QDate(2026, 1, 5), QTime(0, 30), QTimeZone::utc()), QTimeZone::utc()), "abc087")
        << "no leading zeros";
}

// --- files and tools ---

TEST(AssistantFileNames, AGeneratedIdentifierInFrontIsDroppedOnlyWhenShapedAndAtTheStart)
{
    // Thirty-six characters in lower case, the length and letters that the stripping looks for.
    const std::string id = "0f8e2d44-1b6a-4c3e-9d2f-7a5b3c1e9f00";
    struct Case {
        std::string stored;
        std::string shown;
    };
    // The shape is looser than a real UUID: 36 times "a" also passes, so the dashes are not
    // checked by place. Capitals and a "g" do not pass, and an underscore or a dash has to follow.
    // One identifier is removed, not a repeated one, and a name that was nothing else becomes
    // empty.
    const Case cases[] = {
        {id + "_Plan.pdf", "Plan.pdf"},
        {id + "-Plan.pdf", "Plan.pdf"},
        {"0F8E2D44-1B6A-4C3E-9D2F-7A5B3C1E9F00_Plan.pdf", "0F8E2D44-1B6A-4C3E-9D2F-7A5B3C1E9F00_Plan.pdf"},
        {id + "_", ""},
        {std::string(36, 'a') + "_x", "x"},
        {id + "_" + id + "_x", id + "_x"},
        {id + ".Plan.pdf", id + ".Plan.pdf"},
        {"g" + id.substr(1) + "_x", "g" + id.substr(1) + "_x"},
        {"Kopie " + id + "_x", "Kopie " + id + "_x"},
        {"kort_x", "kort_x"},
    };
    for (const auto& entry : cases) EXPECT_EQ(displayFileName(entry.stored), entry.shown) << entry.stored;

    // Each list and map mixes good entries with one of the wrong type, such as the number 4 among
    // the file names and 3 as a display name, to show that one bad entry does not spoil the others
    // here.
    const AssistantItem item{Kind::assistant, "a",
                             {{"attachmentDisplayNames", AnyValue(Map{{id + "_a.pdf", AnyValue("Eigen naam.pdf")}, {"b.pdf", AnyValue(3)}})},
                              {"bestandsNamen", AnyValue(AnyValue::Array{AnyValue(id + "_a.pdf"), AnyValue(4), AnyValue("b.pdf")})},
                              {"toolSettings", AnyValue(Map{{"wolfram_alpha", AnyValue("enabled")}, {"get_weather", AnyValue("auto")},
                                                            {"detect_ai", AnyValue("disabled")}, {"generate_quiz", AnyValue(true)},
                                                            {"google_maps", AnyValue("AUTO")}, {"slo_search", AnyValue(Map{})}})}}};
    EXPECT_EQ(item.texts("bestandsNamen"), (std::vector<std::string>{id + "_a.pdf", "b.pdf"})) << "entries that are no text are left out";
    EXPECT_EQ(item.attachmentDisplayName(id + "_a.pdf"), "Eigen naam.pdf");
    EXPECT_EQ(item.attachmentDisplayName("b.pdf"), "b.pdf") << "a display name that is no text counts as none";
    // Only the exact texts "auto" and "enabled" switch a tool on; true, "AUTO" and a map do not.
    // The ids come out in alphabetical order, not in the order in which they were written.
    EXPECT_EQ(item.enabledToolIDs(), (std::vector<std::string>{"get_weather", "wolfram_alpha"}));
}

// The lists are compared with their order, which is the order the tools are offered in.
TEST(AssistantToolCatalogue, OfferedToolsFollowTheFamilyTheEditionAndTheVoiceModel)
{
    using Tools = std::vector<std::string>;
    const Tools voice{"openai_web_search", "search_documents", "get_weather", "wikipedia_search", "wolfram_alpha"};
    auto voiceSchool = voice;
    // In the voice list "slo_search" goes before "wikiwijs_search"; in the full school list
    // further down it is the other way round. The two orders are separate and should not be
    // brought in line.
    voiceSchool.insert(voiceSchool.end(), {"slo_search", "wikiwijs_search"});
    auto basicRecord = AssistantTools::basicTools();
    basicRecord.emplace_back("vastlegging");
    struct Case {
        const char* what;
        std::string provider;
        bool school;
        bool voice;
        std::string voiceModel;
        Tools expected;
    };
    // The voice flag is looked at first: with it the provider makes no difference, and
    // "gemini-live" ends with nothing even in the school edition. An empty voice model counts as
    // any other. Without voice and without a provider the basic tools remain, followed by
    // "vastlegging".
    const Case cases[] = {
        {"gemini-live offers nothing", "openai", true, true, "gemini-live", {}},
        {"another voice model", "anthropic", false, true, "gpt-realtime", voice},
        {"another voice model, school", "", true, true, "", voiceSchool},
        {"OpenAI in the school edition",
         "openai",
         true,
         false,
         "",
         {"openai_web_search", "openai_code_interpreter", "generate_images", "generate_quiz", "search_images", "get_weather", "detect_ai",
          "wikipedia_search", "google_routes", "google_places", "wolfram_alpha", "wikiwijs_search", "slo_search", "vastlegging"}},
        {"no model outside the school edition", "", false, false, "", basicRecord},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(AssistantTools::available(entry.provider, entry.school, entry.voice, entry.voiceModel), entry.expected) << entry.what;

    struct FamilyCase {
        const char* provider;
        const char* first;
    };
    // The family is found by a part of the provider's name, regardless of case.
    // "openai-via-gemini" contains two names and goes to OpenAI, so the order of the checks
    // matters. A null pointer means that the provider has no tools of its own.
    const FamilyCase families[] = {{"AZURE-OpenAI", "openai_web_search"}, {"Vertex", "google_search"}, {"Claude", "anthropic_web_search"},
                                   {"openai-via-gemini", "openai_web_search"}, {"mistral", nullptr}};
    for (const auto& entry : families) {
        const auto tools = AssistantTools::providerTools(entry.provider);
        EXPECT_EQ(tools.empty() ? std::string() : tools.front(), std::string(entry.first ? entry.first : "")) << entry.provider;
    }
}

TEST(AssistantToolCatalogue, SwitchesKeepOneWebSearchAndFamilySearchFollowsTheGeneralOne)
{
    using Settings = AssistantTools::Settings;
    struct ReadCase {
        const char* tool;
        Settings settings;
        bool on;
    };
    // The family's web search is on when the general one is, even with its own entry set to
    // "disabled". That link is for web search only: "google_maps" does not follow. A tool with no
    // entry is off, and so is one with an unknown word such as "on".
    const ReadCase reads[] = {
        {"google_search", {{"internet_search", "enabled"}}, true},
        {"google_search", {{"google_search", "disabled"}, {"internet_search", "auto"}}, true},
        {"google_maps", {{"internet_search", "auto"}}, false},
        {"get_weather", {{"get_weather", "on"}}, false},
        {"get_weather", {}, false},
    };
    for (const auto& entry : reads) EXPECT_EQ(AssistantTools::isEnabled(entry.tool, entry.settings), entry.on) << entry.tool;

    // Switching off the family's search has to switch off the general one as well, since the
    // reader above would otherwise still report it as on.
    Settings settings{{"openai_web_search", "auto"}, {"internet_search", "auto"}};
    AssistantTools::setEnabled("openai_web_search", false, settings);
    EXPECT_EQ(settings, (Settings{{"openai_web_search", "disabled"}, {"internet_search", "disabled"}}));
    // Switching one web search on writes "disabled" for the other three, also when the settings
    // held nothing before. The value for on is "auto", not "enabled".
    Settings empty;
    AssistantTools::setEnabled("internet_search", true, empty);
    EXPECT_EQ(empty, (Settings{{"internet_search", "auto"}, {"openai_web_search", "disabled"}, {"anthropic_web_search", "disabled"},
                               {"google_search", "disabled"}}));
    Settings other{{"get_weather", "auto"}};
    AssistantTools::setEnabled("get_weather", false, other);
    EXPECT_EQ(other, (Settings{{"get_weather", "disabled"}})) << "nothing else is touched";

    const auto defaults = AssistantTools::defaultSettings();
    // A new tool with a default changes this count, so the number here has to move with the table.
    EXPECT_EQ(defaults.size(), 26u);
    EXPECT_FALSE(defaults.contains("search_documents"));
    EXPECT_TRUE(std::ranges::all_of(defaults, [](const auto& entry) { return entry.second == "disabled"; }));

    using Group = AssistantTools::Group;
    // An identifier without a group of its own ends up in "other" rather than giving an error, as
    // "publiceer_nieuws" does.
    const std::pair<const char*, Group> groups[] = {{"slo_search", Group::education},       {"wikipedia_search", Group::search},
                                                    {"anthropic_web_fetch", Group::search}, {"fill_document_template", Group::create},
                                                    {"google_maps", Group::analysis},       {"vastlegging", Group::other},
                                                    {"publiceer_nieuws", Group::other}};
    for (const auto& [tool, group] : groups) EXPECT_EQ(AssistantTools::group(tool), group) << tool;
}

TEST(AssistantToolCatalogue, GroupsComeBackFromTheirRawValuesOnlyAndTheTablesHoldTheirTools)
{
    using Group = AssistantTools::Group;
    struct Case {
        const char* text;
        std::optional<Group> group;
    };
    // Group names are read strictly: a capital, an empty text or a Dutch word gives no group,
    // unlike an unknown tool, which falls under "other".
    const Case cases[] = {
        {"create", Group::create}, {"search", Group::search},  {"education", Group::education}, {"analysis", Group::analysis},
        {"other", Group::other},   {"Search", std::nullopt},   {"", std::nullopt},              {"zoeken", std::nullopt},
    };
    for (const auto& test : cases) EXPECT_EQ(AssistantTools::groupFromRawValue(test.text), test.group) << test.text;
    // Writing a group and reading it back has to return the same one. A new group needs adding to
    // this list too, because nothing here notices that it is missing.
    for (const auto group : {Group::create, Group::search, Group::education, Group::analysis, Group::other})
        EXPECT_EQ(AssistantTools::groupFromRawValue(AssistantTools::rawValue(group)), group);

    using List = std::vector<std::string>;
    EXPECT_EQ(AssistantTools::recordTools(), List{"vastlegging"});
    EXPECT_EQ(AssistantTools::openAITools(), (List{"openai_web_search", "openai_code_interpreter"}));
    EXPECT_EQ(AssistantTools::anthropicTools(), (List{"anthropic_web_search", "anthropic_web_fetch", "anthropic_code_execution"}));
    EXPECT_EQ(AssistantTools::googleTools(), (List{"google_search", "google_code_execution", "google_url_context", "google_maps"}));
    EXPECT_EQ(AssistantTools::voiceEducationTools(), (List{"slo_search", "wikiwijs_search"}));
    // These three map to the one general setting, which is what lets a family's search follow
    // "internet_search" in the switch test.
    const std::unordered_map<std::string, std::string> equivalents{
        {"openai_web_search", "internet_search"}, {"anthropic_web_search", "internet_search"}, {"google_search", "internet_search"}};
    EXPECT_EQ(AssistantTools::webSearchEquivalents(), equivalents);
    const auto& labels = AssistantTools::fallbackLabels();
    EXPECT_EQ(labels.size(), 24u);
    EXPECT_EQ(labels.at("create_html_document"), "Document maken");
    // These have no built-in name on purpose of the table, so without a catalogue entry their
    // label is the identifier itself, as the next test shows for "search_documents".
    for (const auto* without : {"publiceer_nieuws", "app_help_search", "search_documents"}) EXPECT_FALSE(labels.contains(without)) << without;
}

TEST(AssistantToolCatalogue, NamesComeFromTheCataloguesThenTheBuiltInNameThenTheIdentifier)
{
    KorvaneTests::coreApplication();
    const auto folder = std::filesystem::temp_directory_path() / ("assistant-tools-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto language = std::make_shared<TranslationLanguage>(std::make_shared<DesktopCore::UserDefaults>(folder / "defaults.json"),
                                                          std::make_shared<CoreLanguagePlatform>(),
                                                          std::make_shared<TranslationCatalogs>(DesktopCore::ResourceFolder::find().value(), "Korvane"));
    // The language is set to English while the built-in names are Dutch, so the language of a
    // label tells which of the two sources it came from.
    language->choose("en");
    L10n l10n(language);
    struct Case {
        const char* tool;
        std::string name;
        const char* symbol;
    };
    // The catalogue names are looked up here instead of written out, so rewording a translation
    // does not break the test. "create_html_document" reads "Document maken" even in English,
    // because it comes from the built-in table, and a tool without a symbol gets the wrench.
    const Case cases[] = {
        {"get_weather", l10n.text("SETTINGS.TOOLS.NAMES.get_weather"), "cloud.sun"},
        {"create_html_document", "Document maken", "wrench.and.screwdriver"},
        {"search_documents", "search_documents", "wrench.and.screwdriver"},
        {"vastlegging", l10n.text("DIALOGS.CHATBOT_FORM.TOOL_RECORD_INFORMATION"), "square.and.pencil"},
        {"iets_anders", "iets_anders", "wrench.and.screwdriver"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(AssistantTools::label(entry.tool, l10n), entry.name) << entry.tool;
        EXPECT_EQ(AssistantTools::icon(entry.tool), entry.symbol) << entry.tool;
    }
    // The table above would also pass if both lookups gave the Dutch name; this line rules that
    // out.
    EXPECT_NE(AssistantTools::label("get_weather", l10n), "Weer opvragen") << "the English catalogue names it";
    std::filesystem::remove_all(folder);
}

// --- marks ---

TEST(CallableMarksCodec, ReferencesAndDatesCrossMarkedAndBrokenMarksAreRefusedWithTheirPlace)
{
    using namespace CloudBackend::CallableMarks;
    const AnyValue value(Map{{"school", AnyValue(DesktopCore::DocumentReference{"demoschool", "scholen/a"})},
                             {"when", AnyValue(DesktopCore::Timestamp{1'706'693'400, 250'000'000})}});
    // The caller picks the key that marks a date. Only "__timestamp" is read back in this test, so
    // the second call uses that one for the way there and back.
    const auto out = marked(value, "__date");
    // 250'000'000 nanoseconds become ".250", so the fraction is not lost in the text.
    EXPECT_EQ(*(*out["when"])["__date"]->stringValue(), "2024-01-31T09:30:00.250Z");
    EXPECT_EQ(*(*out["school"])["__ref"]->stringValue(), "scholen/a");
    // The mark holds the path of a reference but not its project, so the tenant has to be given
    // again for the result to equal the original.
    const auto back = unmarked(marked(value, "__timestamp"), "demoschool");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);

    struct BadCase {
        AnyValue value;
        const char* place;
    };
    // The place starts at "value" and adds ".key" for a map and "[0]" for a list. So a bad date
    // two maps deep is reported as "value.record.datum" and the caller can see which field was
    // wrong.
    const BadCase bad[] = {
        {AnyValue(Map{{"record", AnyValue(Map{{"datum", AnyValue(Map{{"__timestamp", AnyValue("gisteren")}})}})}}), "value.record.datum"},
        {AnyValue(Map{{"lijst", AnyValue(AnyValue::Array{AnyValue(Map{{"__ref", AnyValue(3)}})})}}), "value.lijst[0]"},
    };
    for (const auto& entry : bad) {
        const auto read = unmarked(entry.value, "demoschool");
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code, CloudBackend::StatusCode::invalidArgument);
        EXPECT_NE(read.error().message.find(entry.place), std::string::npos) << read.error().message;
    }
    // A map that merely holds a mark key beside others is data.
    const AnyValue plain(Map{{"__ref", AnyValue("x")}, {"naam", AnyValue("y")}});
    EXPECT_EQ(*unmarked(plain, "demoschool"), plain);
}

// --- collections and order ---

TEST(AssistantCollections, NamesAreTrimmedCutAndUniquePerFamilyAndDeletingLeavesNoAssignment)
{
    Library library(teacher());
    auto& model = *library.model;
    const AssistantItem moving{Kind::assistant, "a1", {}};
    // Names are unique within a family only, after trimming and regardless of case. "  Maths \n"
    // therefore clashes with "maths" among the assistants but is free among the lessons, where it
    // is stored as "Maths".
    EXPECT_TRUE(model.createCollection("maths", false, std::nullopt));
    EXPECT_FALSE(model.createCollection("  Maths \n", false, std::nullopt)) << "taken, letter case ignored";
    EXPECT_TRUE(model.createCollection("  Maths \n", true, std::nullopt)) << "the lesson family is apart";
    EXPECT_EQ(model.lessonCollections().front().name, "Maths");
    EXPECT_FALSE(model.createCollection(" \n\t", false, std::nullopt));
    // Seventy characters are cut to sixty instead of being refused. The item passed along is
    // assigned to the new collection as it is made.
    EXPECT_TRUE(model.createCollection(std::string(70, 'x'), false, moving));
    // A copy, so the ids and names used below stay as they were while the model's own list changes
    // through renaming and deleting.
    const auto collections = model.assistantCollections();
    ASSERT_EQ(collections.size(), 2u);
    EXPECT_EQ(collections[1].name.size(), 60u);
    EXPECT_EQ(model.collectionID(Kind::assistant, "a1"), collections[1].id) << "the item moved in the same update";
    EXPECT_EQ(collections[1].id.size(), 36u);
    // The check for a name already taken leaves out the collection itself; otherwise changing the
    // case of its own name would be refused.
    EXPECT_TRUE(model.renameCollection(collections[0].id, "MATHS", false)) << "its own name in another case";
    EXPECT_FALSE(model.renameCollection(collections[0].id, collections[1].name, false));
    // Deleting also clears the assignment of a1, so no item is left pointing at a collection that
    // is gone.
    model.deleteCollection(collections[1], false);
    EXPECT_FALSE(model.collectionID(Kind::assistant, "a1"));
    EXPECT_TRUE(model.assistantCollectionAssignments().empty());

    // Replaces the account with one as it might be stored: an assignment to "elsewhere", which
    // does not exist, and a collection with an id but no name. Both are tolerated on reading and
    // left out.
    model.setAccount({{"assistentVolgordeIds", texts({"a", "b", "c", "d"})},
                      {"assistentCollectieToewijzingen", AnyValue(Map{{"x", AnyValue("elsewhere")}})},
                      {"assistentCollecties", AnyValue(AnyValue::Array{AnyValue(Map{{"id", AnyValue("k")}})})}});
    EXPECT_FALSE(model.collectionID(Kind::assistant, "x")) << "an assignment to a missing collection is none";
    EXPECT_TRUE(model.assistantCollections().empty()) << "a collection without a name is not shown";
    // Only two of the four ids are given. They go first in their new order and the others follow
    // in their old one, so saving a filtered list does not lose the places of what was not shown.
    model.saveOrder({"c", "a"}, false);
    EXPECT_EQ(model.assistantOrder(), (std::vector<std::string>{"c", "a", "b", "d"}));
}

// --- the registry ---

// One model per user and tenant for the whole run: a sign-out stops it, and signing in again finds
// it with its last lists; another tenant has its own.
TEST(AssistantLibraryRegistry, ASignOutStopsTheModelsAndTheSameAccountFindsItsListsAgain)
{
    KorvaneTests::coreApplication();
    const auto engine = *CloudBackend::LocalBackend::open({});
    // The same user and engine each time, with only the tenant changing, so whether a model is
    // found again depends on the tenant alone.
    const auto environment = [&](const char* tenant) {
        AssistantsModel::Environment made;
        made.context = teacher();
        made.context.tenant.tenant = tenant;
        made.databases = [engine](std::optional<std::string_view> name) { return name ? engine->firestore(*name) : engine->firestore(); };
        made.edition = NativeBrand::school;
        return made;
    };
    // A guard: a shared pointer made with a deleter runs it at the end of the scope even for a
    // null pointer, and also when an assertion leaves the test early. Declared after the engine,
    // it discards the models and waits for the pool while the engine is still there.
    const std::shared_ptr<void> emptied(nullptr, [](void*) {
        AssistantsModel::discardAllForTesting();
        QThreadPool::globalInstance()->waitForDone();
    });
    auto& first = AssistantsModel::shared(environment("demoschool"));
    first.applyRecords({record("a1", "Tutor")}, {});
    first.start();
    ASSERT_TRUE(first.isListening());
    AssistantsModel::signedOut();
    EXPECT_FALSE(first.isListening()) << "nothing of the account runs after it left";
    // No records are applied again, so the assistant found below can only come from the lists the
    // model kept.
    auto& again = AssistantsModel::shared(environment("demoschool"));
    EXPECT_EQ(&again, &first);
    EXPECT_EQ(ids(again.assistants()), std::vector<std::string>{"a1"}) << "its last lists";
    auto& other = AssistantsModel::shared(environment("andereschool"));
    EXPECT_NE(&other, &first);
    EXPECT_TRUE(other.assistants().empty());
}

// --- the account document ---

// Personal roles come from "rollen" only while it is a list of maps; entries without a text id are
// left out, one entry of another type leaves no roles at all.
TEST(AssistantLibraryAccount, RolesAreTheMapsOfTheRoleListWithATextIdAndNothingElse)
{
    Library library(teacher());
    // Takes the id as a value of any type, so the table can also give an empty text or a number.
    const auto role = [](AnyValue id) { return AnyValue(Map{{"id", std::move(id)}, {"naam", AnyValue("Rol")}}); };
    struct Case {
        const char* name;
        std::optional<AnyValue> roles;
        std::vector<std::string> expected;
    };
    // Two degrees of wrong: a map without a usable id costs that entry only, while a text among
    // the maps makes the whole list count as something else, r1 included. A single map in the
    // place of the list gives no roles either.
    const Case cases[] = {
        {"no list", std::nullopt, {}},
        {"two roles in their order", AnyValue(AnyValue::Array{role(AnyValue("r2")), role(AnyValue("r1"))}), {"r2", "r1"}},
        {"entries without a text id", AnyValue(AnyValue::Array{role(AnyValue("r1")), role(AnyValue("")), role(AnyValue(4)), AnyValue(Map{})}), {"r1"}},
        {"a text among the maps", AnyValue(AnyValue::Array{role(AnyValue("r1")), AnyValue("r2")}), {}},
        {"a map instead of a list", role(AnyValue("r1")), {}},
    };
    for (const auto& c : cases) {
        // r1 is a favourite throughout, yet the second case expects r2 before r1: roles() keeps
        // the order of the list and leaves the favourites to the visible lists.
        Map account{{"favorietAssistentIds", texts({"r1"})}};
        if (c.roles) account.emplace("rollen", *c.roles);
        library.model->setAccount(std::move(account));
        EXPECT_EQ(ids(library.model->roles()), c.expected) << c.name;
        for (const auto& item : library.model->roles()) EXPECT_EQ(item.kind, Kind::role) << c.name;
    }
}

// --- the detail pane's sharing and chats ---

TEST(AssistantDetails, SharingCountsPeopleWithoutTheUserGroupsAndTheOrganisation)
{
    Library library(teacher());
    // The profiles carry the bare ids "med-1" and so on. The first is the teacher's own profile
    // id, which the summary has to recognise in the reference and leave out.
    const auto profiles = [](std::initializer_list<const char*> ids) {
        AnyValue::Array out;
        for (const auto* id : ids) out.emplace_back(DesktopCore::DocumentReference{"demoschool", std::string("profielen/") + id});
        return AnyValue(std::move(out));
    };
    struct Case {
        const char* name;
        Map data;
        std::size_t people;
        std::size_t groups;
        bool organization;
        bool shared;
        std::vector<std::string> names = {};
    };
    // Copies the list, adds one value of another type to it and leaves the original as it was.
    const auto mixed = [](AnyValue list, AnyValue stray) {
        auto entries = *list.arrayValue();
        entries.push_back(std::move(stray));
        return AnyValue(std::move(entries));
    };
    // The second case holds four references, med-1, med-2, ll-1 and ll-2; without the teacher's
    // own that makes 3. A stray value makes its own list count for nothing, but not the others:
    // with a number among the names the group still counts as 1. Names never make an item shared
    // by themselves.
    const Case cases[] = {
        {"only the user's own profile", {{"gedeeldMetMedewerkers", profiles({"med-1"})}}, 0, 0, false, false},
        {"two pupils and a colleague", {{"gedeeldMetMedewerkers", profiles({"med-1", "med-2"})}, {"gedeeldMetLeerlingen", profiles({"ll-1", "ll-2"})}}, 3, 0,
         false, true},
        {"the pupils of the board", {{"isBestuurBreedGedeeldMetLeerlingen", AnyValue(true)}}, 0, 0, true, true},
        {"names alone share nothing", {{"gedeeldMetNamen", texts({"Anna"})}}, 0, 0, false, false, {"Anna"}},
        {"texts are no references", {{"gedeeldMetMedewerkers", texts({"profielen/med-2"})}}, 0, 0, false, false},
        {"a group", {{"gedeeldMetGroepen", profiles({"klas-1a"})}}, 0, 1, false, true},
        {"a flag as text is no flag", {{"isBestuurBreedGedeeldMetMedewerkers", AnyValue("true")}}, 0, 0, false, false},
        {"a group with its names", {{"gedeeldMetGroepen", profiles({"klas-1a"})}, {"gedeeldMetNamen", texts({"Anna", "Bram"})}}, 0, 1, false, true,
         {"Anna", "Bram"}},
        // A list holding one value of another type is no list of references, or of names, at all.
        {"pupils beside a text", {{"gedeeldMetLeerlingen", mixed(profiles({"ll-1", "ll-2"}), AnyValue("ll-3"))}}, 0, 0, false, false},
        {"groups beside a number", {{"gedeeldMetGroepen", mixed(profiles({"klas-1a"}), AnyValue(3))}, {"isBestuurBreedGedeeldMetLeerlingen", AnyValue(true)}},
         0, 0, true, true},
        {"names beside a number", {{"gedeeldMetGroepen", profiles({"klas-1a"})}, {"gedeeldMetNamen", mixed(texts({"Anna"}), AnyValue(7))}}, 0, 1, false,
         true},
    };
    for (const auto& c : cases) {
        const auto summary = library.model->sharingSummary(AssistantItem{Kind::assistant, "a", c.data});
        EXPECT_EQ(summary.people, c.people) << c.name;
        EXPECT_EQ(summary.groups, c.groups) << c.name;
        EXPECT_EQ(summary.organization, c.organization) << c.name;
        EXPECT_EQ(summary.shared(), c.shared) << c.name;
        EXPECT_EQ(summary.names, c.names) << c.name;
    }
}

// The query of an item's chats, unlimited and unrun: the kind's link field, then the user, then the
// published status, on the tenant's "chats".
TEST(AssistantDetails, TheChatsQueryFiltersTheLinkFieldTheUserAndThePublishedStatusInThatOrder)
{
    Library library(teacher());
    struct Case {
        AssistantItem item;
        const char* field;
    };
    // The record id is the same throughout, so the field shows the effect of the kind alone. The
    // voice flag moves an assistant's chats to "spraakId" only when it is a real boolean.
    const Case cases[] = {
        {{Kind::role, "r1", {}}, "rolId"},
        {{Kind::lesson, "r1", {}}, "lesId"},
        {{Kind::workflow, "r1", {}}, "workflowId"},
        {{Kind::assistant, "r1", {}}, "assistentId"},
        {{Kind::assistant, "r1", {{"isSpraakChatBot", AnyValue(true)}}}, "spraakId"},
        {{Kind::assistant, "r1", {{"isSpraakChatBot", AnyValue("true")}}}, "assistentId"},
    };
    for (const auto& c : cases) {
        const auto query = library.model->chatsQuery(c.item);
        ASSERT_TRUE(query) << c.field;
        EXPECT_EQ(query->spec().collectionPath, "chats");
        EXPECT_EQ(query->firestore(), library.engine->firestore("demoschool")) << "the tenant's database";
        EXPECT_FALSE(query->spec().limit) << "the caller limits it";
        std::vector<std::pair<std::string, AnyValue>> filters;
        for (const auto& filter : query->spec().filters) {
            EXPECT_EQ(filter.op, CloudBackend::FilterOperator::equal);
            filters.emplace_back(filter.field.canonicalString(), filter.value);
        }
        // Compared as a list, so the order of the filters counts too, and an extra filter fails
        // the test as well.
        EXPECT_EQ(filters, (std::vector<std::pair<std::string, AnyValue>>{
                               {c.field, AnyValue("r1")}, {"_fl_meta_.createdBy", AnyValue("docent")}, {"_fl_meta_.status", AnyValue("publish")}}))
            << c.field;
    }
}

// Runs the query against the in-memory engine. Of the 30 matching chats one has no title and one
// has no date, and three more are there to be kept out: another user's, one in review and one
// linked as a voice chat.
TEST(AssistantDetails, ChatsAreTheUsersOwnAtMostTwentyFiveNewestFirstByTheirLinkField)
{
    Library library(teacher());
    const auto database = library.engine->firestore("demoschool");
    const auto meta = [](const char* creator, std::optional<std::int64_t> modified, const char* status = "publish") {
        Map out{{"createdBy", AnyValue(creator)}, {"status", AnyValue(status)}};
        if (modified) out.emplace("lastModifiedDate", AnyValue(DesktopCore::Timestamp{*modified, 0}));
        return AnyValue(std::move(out));
    };
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(database->document("chats/c" + std::to_string(i))
                        .set({{"assistentId", AnyValue("a1")}, {"titel", AnyValue(i == 3 ? "" : "Chat " + std::to_string(i))},
                              {"_fl_meta_", meta("docent", i == 5 ? std::nullopt : std::optional<std::int64_t>(1'000'000 + i))}}));
    // These three have a date far later than the 30 others, so if one slipped through the filters
    // it would stand at the top and not be hidden by the limit. Their ids do not begin with "c",
    // which is what the loop below checks.
    ASSERT_TRUE(database->document("chats/other").set({{"assistentId", AnyValue("a1")}, {"_fl_meta_", meta("someone", 9'000'000)}}));
    ASSERT_TRUE(database->document("chats/draft").set({{"assistentId", AnyValue("a1")}, {"_fl_meta_", meta("docent", 9'000'000, "review")}}));
    ASSERT_TRUE(database->document("chats/voice").set({{"spraakId", AnyValue("a1")}, {"_fl_meta_", meta("docent", 9'000'000)}}));

    // The rows arrive through a callback, so the events are pumped in steps of 10 ms for at most
    // 500 rounds, about five seconds. When time runs out the list is empty and the size check
    // after it fails.
    const auto load = [&](const AssistantItem& item) {
        std::optional<std::vector<AssistantsModel::ItemChat>> rows;
        library.model->loadChats(item, [&](std::vector<AssistantsModel::ItemChat> loaded) { rows = std::move(loaded); });
        for (int i = 0; i < 500 && !rows; ++i) {
            QCoreApplication::processEvents();
            usleep(10'000);
        }
        return rows.value_or(std::vector<AssistantsModel::ItemChat>{});
    };
    const auto rows = load(AssistantItem{Kind::assistant, "a1", {}});
    ASSERT_EQ(rows.size(), 25u);
    for (const auto& row : rows) EXPECT_TRUE(row.id.starts_with("c")) << row.id << ": only the user's published chats";
    // Pairs in which a row has no date are passed over, as chat c5 has none; where undated rows go
    // is checked separately below.
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i].date && rows[i - 1].date) {
            EXPECT_GE(rows[i - 1].date->millisecondsSince1970(), rows[i].date->millisecondsSince1970());
        }
    const auto voice = load(AssistantItem{Kind::assistant, "a1", {{"isSpraakChatBot", AnyValue(true)}}});
    ASSERT_EQ(voice.size(), 1u);
    EXPECT_EQ(voice.front().id, "voice") << "a voice assistant's chats are linked by spraakId";
    // The voice chat was stored without "titel" and gets the text for a new chat in the interface
    // language.
    EXPECT_EQ(voice.front().title, library.model->text("CHAT.NEW_CHAT")) << "an untitled chat";

    // Undated rows go last in their order; a chat dated only by its creation is dated by it.
    std::vector<AssistantsModel::ItemChat> unsorted{{"x", "", std::nullopt}, {"old", "", DesktopCore::Timestamp{1, 0}},
                                                    {"y", "", std::nullopt}, {"new", "", DesktopCore::Timestamp{2, 0}}};
    // The dated rows come first, 2 before 1, then x and y, which have no date to compare and so
    // keep the order they had.
    AssistantsModel::sortNewestFirst(unsorted);
    std::vector<std::string> order;
    for (const auto& row : unsorted) order.push_back(row.id);
    EXPECT_EQ(order, (std::vector<std::string>{"new", "old", "x", "y"}));
    const auto created = library.model->chatRow(
        "c", {{"_fl_meta_", AnyValue(Map{{"createdDate", AnyValue(DesktopCore::Timestamp{7, 0})}})}});
    ASSERT_TRUE(created.date);
    EXPECT_EQ(created.date->seconds, 7);
}

// --- worksheet download ---

// The download of a lesson's worksheet from the library, through a maker that stands in for the
// lesson module: busy and the making notice until the maker ends, its failure's text as the error,
// and the notice left as it was.
TEST(AssistantLibraryWorksheet, BusyAndTheMakingNoticeLastUntilTheFileIsMadeAndAFailureIsTheError)
{
    struct Case {
        const char* what;
        bool answers;
        std::optional<std::string> failure;
    };
    const Case cases[] = {
        {"the worksheet saved, or the dialog cancelled", false, std::nullopt},
        {"the answer sheet failed", true, "Het werkblad kon niet worden gemaakt."},
    };
    // A new model per case, so an error or a notice left by the first cannot show up in the
    // second.
    for (const auto& c : cases) {
        Library library(teacher());
        auto& model = *library.model;
        // Keeps what the maker was called with, and above all the callback, so the test decides
        // when the work is done.
        struct Request {
            std::string tenant;
            std::string recordID;
            bool answers = false;
            AssistantsModel::WorksheetMade done;
        };
        std::vector<Request> requests;
        // The maker only stores the request and returns. Calling done here would end the work
        // inside downloadWorksheet, and there would be no moment left at which to see the model
        // busy.
        model.setWorksheetMaker([&](const SignedInContext& context, std::shared_ptr<CloudBackend::Functions>,
                                    const AssistantItem& item, bool answers, AssistantsModel::WorksheetMade done) {
            requests.push_back({context.tenant.tenant, item.recordID, answers, std::move(done)});
        });
        const auto making = model.text("LESSONS.WORKSHEET.MAKING");
        // A missing translation would presumably read as its key, and the notice would then match
        // without saying anything; this rules that out.
        ASSERT_NE(making, "LESSONS.WORKSHEET.MAKING") << "the catalogue has the notice";

        model.downloadWorksheet(AssistantItem{Kind::lesson, "les-1", {{"naam", AnyValue("Breuken")}}}, c.answers);
        ASSERT_EQ(requests.size(), 1u) << c.what;
        EXPECT_EQ(requests[0].tenant, "demoschool") << c.what;
        EXPECT_EQ(requests[0].recordID, "les-1") << c.what;
        EXPECT_EQ(requests[0].answers, c.answers) << c.what;
        EXPECT_TRUE(model.busy()) << c.what << ": busy while the file is made";
        EXPECT_EQ(model.notice(), making) << c.what;
        EXPECT_FALSE(model.error()) << c.what;

        // Ends the work by hand. Without a failure the model has no error, which covers a saved
        // file and a cancelled dialog alike: the callback does not tell them apart.
        requests[0].done(c.failure);
        EXPECT_FALSE(model.busy()) << c.what << ": busy ends whatever the outcome";
        EXPECT_EQ(model.error(), c.failure) << c.what;
        EXPECT_EQ(model.notice(), making) << c.what << ": the end leaves the notice";
    }
}

} // namespace
} // namespace Korvane
