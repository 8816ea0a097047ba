// The workflow settings without widgets: what the sheet loads from the editor, what its save
// writes back (the governance map above all), the owners on offer, the tool list, and keeping the
// chosen files from expiring in the database their records live in.

#include "Korvane/WorkflowEditor/WorkflowSettingsState.h"
#include "Korvane/WorkflowGraph/WorkflowStepSheetState.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "DesktopCore/JSONValue.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

// Settings are checked as a round trip: fields go through load, a test changes the returned state,
// and save writes the result back into the same fields. Maps are built from JSON text and compared
// as sorted JSON text, so the order of keys doesn't decide an outcome. Besides the fields, save
// gets the tenant, the user's own school and a pupil flag, and it fills the owner ids from these
// and from the scopes. The last test leaves the fields aside and follows file records through a
// local backend.
Map mapOf(const std::string& json) { return *DesktopCore::JSONValue::parse(json)->anyValue().mapValue(); }
std::string json(const Map& map) { return sortedJSONText(AnyValue(map)); }

// With a personal owner both owner ids are stored empty. With another owner the rows end up
// public, even the one that asks for persoonlijk. Where the school comes from depends on whether
// the owner was changed: a fresh choice of school takes sch-9 from its scope, while a stored
// school with empty ids takes own-school from the user.
TEST(WorkflowSettings, SavingComposesTheGovernanceWhole)
{
    // The school scope names no tenant, which lets the rows show that an empty ownerTenant falls
    // back to the t1 given to save. No scope is for board, so that row finds no school id to take.
    const auto scopes = std::vector<Map>{mapOf(R"j({"ownership":"personal"})j"),
                                         mapOf(R"j({"ownership":"school","ownerTenant":"","ownerSchoolId":"sch-9"})j")};
    struct Case {
        const char* name;
        bool isNew;
        const char* governance; // null: none stored
        const char* ownership;  // null: as loaded
        const char* visibility;
        bool studentOnly;
        const char* expected; // null: stays absent
    };
    const Case cases[] = {
        {"new, untouched: stays absent", true, nullptr, nullptr, nullptr, false, nullptr},
        {"existing without map, made public", false, nullptr, nullptr, "openbaar", false,
         R"j({"ownerSchoolId":"","ownerTenant":"","ownership":"personal","zichtbaarheid":"openbaar"})j"},
        {"a pupil's personal workflow is always public", false, R"j({"ownership":"personal","zichtbaarheid":"persoonlijk"})j", nullptr, nullptr, true,
         R"j({"ownerSchoolId":"","ownerTenant":"","ownership":"personal","zichtbaarheid":"openbaar"})j"},
        {"school takes the scope's school", true, nullptr, "school", "persoonlijk", false,
         R"j({"ownerSchoolId":"sch-9","ownerTenant":"t1","ownership":"school","zichtbaarheid":"openbaar"})j"},
        {"a stored map loses its other keys and fills empty owners", false,
         R"j({"ownership":"school","ownerTenant":"","ownerSchoolId":"","extra":1,"zichtbaarheid":"openbaar"})j", nullptr, nullptr, false,
         R"j({"ownerSchoolId":"own-school","ownerTenant":"t1","ownership":"school","zichtbaarheid":"openbaar"})j"},
        {"an owner no scope offers keeps only the tenant", false, R"j({"ownership":"personal"})j", "board", nullptr, false,
         R"j({"ownerSchoolId":"","ownerTenant":"t1","ownership":"board","zichtbaarheid":"openbaar"})j"},
    };
    for (const auto& c : cases) {
        WorkflowEditorModel::Fields fields;
        fields.name = "W";
        if (c.governance) fields.governance = mapOf(c.governance);
        auto state = WorkflowSettingsState::load(fields, c.isNew);
        state.scopes = scopes;
        if (c.ownership) state.ownership = c.ownership;
        if (c.visibility) state.visibility = c.visibility;
        state.save(fields, c.isNew, {"t1", std::string("own-school"), c.studentOnly});
        if (!c.expected) {
            EXPECT_FALSE(fields.governance) << c.name;
            continue;
        }
        ASSERT_TRUE(fields.governance) << c.name;
        EXPECT_EQ(json(*fields.governance), c.expected) << c.name;
    }
}

TEST(WorkflowSettings, LoadAndSaveKeepOnlyWhatTheSheetCanShow)
{
    WorkflowEditorModel::Fields fields;
    fields.name = " \tToets\t ";
    fields.sourceText = "iets anders";
    // Of these entries the texts enabled and auto survive loading. The one that reads disabled and
    // the number 5 are dropped, so after save they are gone from the fields as well.
    fields.tools = mapOf(R"j({"a":"enabled","b":"auto","c":"disabled","d":5})j");
    fields.canViewFiles = false;
    fields.canAddFiles = true;
    auto state = WorkflowSettingsState::load(fields, false);
    EXPECT_EQ(state.sourceText, "automatisch");
    EXPECT_EQ(json(state.tools), R"j({"a":"enabled","b":"auto"})j");
    EXPECT_EQ(state.visibility, "persoonlijk") << "a stored workflow without governance";
    EXPECT_EQ(WorkflowSettingsState::load(fields, true).visibility, "openbaar");
    state.save(fields, false, {});
    EXPECT_EQ(fields.name, "Toets");
    EXPECT_FALSE(fields.canAddFiles) << "a hidden right is stored off";
    EXPECT_EQ(json(fields.tools), R"j({"a":"enabled","b":"auto"})j");

    // A name of spaces cannot be saved; one starting with a line break keeps it.
    state.name = "   ";
    EXPECT_FALSE(state.canSave());
    state.name = "\nX ";
    EXPECT_EQ(state.trimmedName(), "\nX");
}

// Trimming stops at a line break. In the last row the no-break spaces at both ends go and the
// break in front of X stays. In the third row a tab, a narrow no-break space and a thin space go,
// while the no-break space inside the name is kept.
TEST(WorkflowSettings, TheNameLosesEverySpaceAtItsEndsButNoLineBreak)
{
    const struct {
        const char* name;
        const char* trimmed;
    } cases[] = {
        {"\u00a0\u00a0", ""},                  // no-break spaces only
        {"\u2003Toets\u3000", "Toets"},        // an em space and an ideographic space
        {"\t\u202fToets \u00a0A\u2009", "Toets \u00a0A"},
        {"\u00a0\nX\u00a0", "\nX"},
    };
    for (const auto& test : cases) {
        WorkflowSettingsState state;
        state.name = test.name;
        EXPECT_EQ(state.trimmedName(), test.trimmed) << test.name;
        EXPECT_EQ(state.canSave(), *test.trimmed != '\0') << test.name;
        WorkflowEditorModel::Fields fields;
        state.save(fields, false, {});
        EXPECT_EQ(fields.name, test.trimmed) << test.name;
    }
}

TEST(WorkflowSettings, ToolsAndOwnersOnOffer)
{
    WorkflowSettingsState state;
    state.tools = mapOf(R"j({"zz_extra":"enabled","aa_extra":"auto","internet_search":"auto"})j");
    const auto list = state.toolList("", true);
    ASSERT_GE(list.size(), 2u);
    // The extras were given with zz first, so this order comes from sorting. internet_search would
    // sort between the two if it counted as an extra, so a tail without it also shows that it is
    // among the tools offered by default.
    EXPECT_EQ((std::vector<std::string>(list.end() - 2, list.end())), (std::vector<std::string>{"aa_extra", "zz_extra"}))
        << "switched-on tools the provider lacks follow, by name";
    state.setTool("internet_search", false);
    EXPECT_FALSE(state.tools.contains("internet_search")) << "off removes, never writes disabled";
    // Switching off removed the earlier auto, so switching on again has nothing to keep and writes
    // enabled. For aa_extra, still at auto, the same call changes nothing.
    state.setTool("internet_search", true);
    EXPECT_EQ(*state.tools.at("internet_search").stringValue(), "enabled") << "auto is kept, never created";
    state.setTool("aa_extra", true);
    EXPECT_EQ(*state.tools.at("aa_extra").stringValue(), "auto");

    struct Case {
        const char* name;
        std::expected<Map, CloudBackend::BackendError> reply;
        std::vector<std::string> options;
        // The choice is shown once there is an owner other than personal: school alone is enough,
        // personal alone or no option at all is not.
        bool choice;
    };
    const Case cases[] = {
        {"empty list: personal only", mapOf(R"j({"ownerships":[]})j"), {"personal"}, false},
        {"personal and school", mapOf(R"j({"ownerships":[{"ownership":"personal"},{"ownership":"school"}]})j"), {"personal", "school"}, true},
        {"school alone", mapOf(R"j({"ownerships":[{"ownership":"school"}]})j"), {"school"}, true},
        {"a record without ownership stays, offering nothing", mapOf(R"j({"ownerships":[{"x":1}]})j"), {}, false},
        {"not a list of maps", mapOf(R"j({"ownerships":[1]})j"), {"personal"}, false},
        {"failed", std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable, "down")), {"personal"}, false},
    };
    // A reply that failed, is empty or holds a malformed list falls back to personal. A list of
    // maps with something in it is taken as it is, even when its one record names no owner and no
    // option remains.
    for (const auto& c : cases) {
        WorkflowSettingsState s;
        s.applyScopes(c.reply);
        EXPECT_EQ(s.ownershipOptions(), c.options) << c.name;
        EXPECT_EQ(s.ownershipChoiceShown(), c.choice) << c.name;
    }
    // The scope of the chosen owner is the one whose "ownership" is that very text.
    const std::pair<const char*, bool> scopes[] = {
        {R"j({"ownership":"school"})j", true}, {R"j({"ownership":"board"})j", false}, {R"j({"ownership":"School"})j", false},
        {R"j({"ownerTenant":"t"})j", false},   {R"j({"ownership":1})j", false},
    };
    WorkflowSettingsState chosen;
    chosen.ownership = "school";
    for (const auto& [scope, matches] : scopes) EXPECT_EQ(chosen.matchesOwnership(mapOf(scope)), matches) << scope;
    WorkflowSettingsState pupil;
    pupil.applyScopes(mapOf("{}"));
    EXPECT_FALSE(pupil.ownershipSectionShown(true)) << "a pupil with only personal sees no ownership section";
    EXPECT_TRUE(pupil.ownershipSectionShown(false));
}

TEST(WorkflowSettings, KeepingFilesClearsOnlyTheAuthorsExpiriesInTheDefaultDatabase)
{
    auto backend = CloudBackend::LocalBackend::open();
    ASSERT_TRUE(backend) << backend.error().description();
    const auto local = *backend;
    const auto defaultDatabase = local->firestore();
    // The record stored here has the same path, owner and file as the one in the default database,
    // so only the choice of database can explain a difference between them at the end.
    const auto tenantDatabase = local->firestore("school-a");
    // A null expiry normally leaves vervaltOp out. The file cleared.pdf alone gets the key with a
    // null value, because a missing expiry and one that was cleared earlier are separate cases for
    // keepAttachedFiles.
    const auto record = [](const char* owner, const char* file, AnyValue expiry) {
        Map r{{"file", AnyValue(file)}, {"_fl_meta_", AnyValue(Map{{"createdBy", AnyValue(owner)}, {"status", AnyValue("publish")}})}};
        if (!expiry.isNull() || std::string(file) == "cleared.pdf") r.emplace("vervaltOp", std::move(expiry));
        return r;
    };
    const DesktopCore::Timestamp soon{1'900'000'000, 0};
    ASSERT_TRUE(defaultDatabase->document("bestanden/mine").set(record("me", "mine.pdf", AnyValue(soon))));
    ASSERT_TRUE(defaultDatabase->document("bestanden/theirs").set(record("other", "theirs.pdf", AnyValue(soon))));
    ASSERT_TRUE(defaultDatabase->document("bestanden/cleared").set(record("me", "cleared.pdf", AnyValue())));
    ASSERT_TRUE(defaultDatabase->document("bestanden/plain").set(record("me", "plain.pdf", AnyValue())));
    ASSERT_TRUE(tenantDatabase->document("bestanden/mine").set(record("me", "mine.pdf", AnyValue(soon))));
    const FlamelinkStore::DatabaseProvider databases = [local](std::optional<std::string_view> name) {
        return name ? local->firestore(*name) : local->firestore();
    };

    // One name occurs twice and one matches no record. Neither may keep the others from being
    // handled.
    keepAttachedFiles(databases, "me", {"mine.pdf", "theirs.pdf", "cleared.pdf", "plain.pdf", "mine.pdf", "unknown.pdf"});

    const auto read = [](const std::shared_ptr<CloudBackend::Firestore>& database, const char* path) {
        return database->document(path).get(CloudBackend::Source::server)->data();
    };
    const auto mine = read(defaultDatabase, "bestanden/mine");
    // Clearing sets the key to null and doesn't remove it. The status that survives beside the new
    // stamp shows that the metadata is not replaced as a whole.
    ASSERT_TRUE(mine.contains("vervaltOp"));
    EXPECT_TRUE(mine.at("vervaltOp").isNull());
    EXPECT_EQ(*mine.at("_fl_meta_")["status"]->stringValue(), "publish");
    EXPECT_TRUE(mine.at("_fl_meta_")["lastModifiedDate"]) << "the write is stamped";
    EXPECT_FALSE(read(defaultDatabase, "bestanden/theirs").at("vervaltOp").isNull()) << "another's record is left alone";
    EXPECT_FALSE(read(defaultDatabase, "bestanden/plain").contains("vervaltOp")) << "nothing written without an expiry";
    // The records were stored without a lastModifiedDate, so its absence here proves that no
    // stamped write took place.
    EXPECT_FALSE(read(defaultDatabase, "bestanden/cleared").at("_fl_meta_")["lastModifiedDate"]) << "nothing written when already cleared";
    EXPECT_FALSE(read(tenantDatabase, "bestanden/mine").at("vervaltOp").isNull()) << "the tenant's database is not where files live";
}

} // namespace
} // namespace Korvane
