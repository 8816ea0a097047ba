// The organisation's lessons: what a row shows, the search and sort of the list, the copy and share
// records sent to "saveLesson", the menu by selection; and against korvane-backend with the demo seed
// as the board administrator, a copy stored as a draft, a share that keeps a group the sheet does not
// list, and deletes.

#include "Korvane/Admin/AdminTestFixture.h"
#include "Korvane/Admin/Lessons/LessonService.h"

#include "CloudBackend/Server/TeacherOversightFunctions.h"

#include "DesktopCore/CancellationToken.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using DesktopCore::DocumentReference;
using M = LessonRecord;

// Builds a lesson in its stored shape: name and author at the top level, status and creation date
// inside the "_fl_meta_" map. Without a date the "createdDate" key is absent rather than null,
// which is how the tests get a lesson with no creation date.
M lesson(const char* name, const char* status, std::optional<std::int64_t> created, const char* author = "")
{
    M meta{{"status", AnyValue(status)}};
    if (created) meta.emplace("createdDate", AnyValue(DesktopCore::Timestamp{*created, 0}));
    return {{"naam", AnyValue(name)}, {"gemaaktDoor", AnyValue(author)}, {"_fl_meta_", AnyValue(meta)}};
}

// The list hands out positions into rows(), not the rows themselves, so each position is looked up
// here. The names come back in display order, which lets one comparison check both the search and
// the sort.
std::vector<std::string> names(const LessonList& list, const QString& query, const LessonSortOrder& order)
{
    std::vector<std::string> found;
    for (const auto index : list.visible(query, order)) found.push_back(list.rows()[index].name());
    return found;
}

std::vector<std::string> names(const LessonList& list, const QString& query, LessonColumn column, bool ascending)
{
    return names(list, query, LessonSortOrder{{column, ascending}});
}

TEST(LessonList, SearchesNameModelAndAuthorAndSortsByColumn)
{
    // The third row has a capital in its status and no date. The fourth has a number as its name,
    // no "_fl_meta_" at all, and carries the word "wiskunde" in its model alone.
    const LessonList list({{"a", lesson("Wiskunde 10", "publish", 300)},
                           {"b", lesson("wiskunde 9", "draft", 200, "Els")},
                           {"c", lesson("Betoog", "Publish", std::nullopt, "Wim")},
                           {"d", {{"naam", AnyValue(std::int64_t{4})}, {"model", AnyValue("gpt-wiskunde")}}}});
    struct Case {
        const char* name;
        QString query;
        LessonColumn column;
        bool ascending;
        std::vector<std::string> shown;
    };
    // By name, "wiskunde 9" comes before "Wiskunde 10" because 9 is less than 10; plain text order
    // would put the "1" first. The row whose name reads as empty sorts ahead of "Betoog", and the
    // search for "WISKUNDE" finds it through its model. By status, the three rows of rank 0 stay
    // in load order and the published one follows.
    const std::vector<Case> cases{
        {"newest first, no date last", "", LessonColumn::createdOn, false, {"Wiskunde 10", "wiskunde 9", "Betoog", ""}},
        {"names with numbers by value", "", LessonColumn::name, true, {"", "Betoog", "wiskunde 9", "Wiskunde 10"}},
        {"drafts first ascending; only exact \"publish\" is published", "", LessonColumn::status, true, {"wiskunde 9", "Betoog", "", "Wiskunde 10"}},
        {"blanks around and another case", " WISKUNDE\t", LessonColumn::name, true, {"", "wiskunde 9", "Wiskunde 10"}},
        {"the author", "els", LessonColumn::name, true, {"wiskunde 9"}},
        {"only blanks shows all", "   ", LessonColumn::createdOn, false, {"Wiskunde 10", "wiskunde 9", "Betoog", ""}},
        {"nothing matches", "aardrijkskunde", LessonColumn::name, true, {}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(names(list, entry.query, entry.column, entry.ascending), entry.shown);
    }
    EXPECT_FALSE(list.rows()[2].createdOn());
    EXPECT_FALSE(list.rows()[2].isPublished());
    EXPECT_EQ(list.rows()[2].statusRank(), 0) << "\"Publish\" is no published status";
    EXPECT_EQ(list.rows()[0].statusRank(), 1);
    EXPECT_EQ(list.rows()[3].name(), "") << "a number under \"naam\" reads as no text";
    EXPECT_EQ(list.rows()[3].modelText(), "gpt-wiskunde");
    EXPECT_EQ(list.rows()[1].author(), "Els");
}

TEST(LessonList, TiesOfTheFirstComparatorFallToTheNextOnesThenToLoadOrder)
{
    // Two authors, each with a draft and published lessons; two lessons equal under every column.
    const LessonList list({{"a", lesson("Breuken", "publish", 100, "Wim")},
                           {"b", lesson("Atomen", "draft", 100, "Els")},
                           {"c", lesson("Cellen", "publish", 300, "Els")},
                           {"d", lesson("Dieren", "draft", 200, "Wim")},
                           {"e", lesson("Cellen", "publish", 300, "Els")},
                           {"f", lesson("Aarde", "publish", 100, "Wim")}});
    using C = LessonColumn;
    // In the second case Wim's lessons come first, newest to oldest: Dieren at 200, then Breuken
    // and Aarde, both at 100. Those two stay in load order although the date sorts descending, so
    // turning the direction round must not turn ties round as well.
    const struct {
        const char* name;
        LessonSortOrder order;
        std::vector<std::string> shown;
    } cases[] = {
        {"status, then author, then name", {{C::status, true}, {C::author, true}, {C::name, true}},
         {"Atomen", "Dieren", "Cellen", "Cellen", "Aarde", "Breuken"}},
        {"author descending, then date", {{C::author, false}, {C::createdOn, false}},
         {"Dieren", "Breuken", "Aarde", "Cellen", "Cellen", "Atomen"}},
        {"date alone: equal dates in load order", {{C::createdOn, true}}, {"Breuken", "Atomen", "Aarde", "Dieren", "Cellen", "Cellen"}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(names(list, "", entry.order), entry.shown);
    }
    // Both lessons are called "Cellen", so a list of names could not tell them apart. The
    // positions 2 and 4 show which of them came first.
    const auto equal = list.visible("cellen", {{C::status, true}, {C::author, true}, {C::name, true}});
    EXPECT_EQ(equal, (std::vector<std::size_t>{2, 4})) << "rows equal under all keep their load order";

    // A header click puts its column first and drops its earlier place; the others keep their order.
    LessonSortOrder order{{C::createdOn, false}};
    // sortedFirstBy returns the new order, so the result has to be assigned back. Starting from
    // the date, a click on author gives author, date; a click on status then gives status, author,
    // date.
    order = sortedFirstBy(order, {C::author, true});
    order = sortedFirstBy(order, {C::status, true});
    EXPECT_EQ(order, (LessonSortOrder{{C::status, true}, {C::author, true}, {C::createdOn, false}}));
    // The date moves from third place to first and takes the new direction, ascending instead of
    // descending. The order keeps three entries, since a column may occur once.
    order = sortedFirstBy(order, {C::createdOn, true});
    EXPECT_EQ(order, (LessonSortOrder{{C::createdOn, true}, {C::status, true}, {C::author, true}}));
}

// Publish, draft and remove are offered for any non-empty selection here. Share, copy and copyID
// need exactly one id that is also found in the list, so the single id "gone" gets the same short
// menu as two lessons do.
TEST(LessonList, TheMenuOffersShareCopyAndIdOnlyForOneListedLesson)
{
    const LessonList list({{"a", lesson("A", "publish", 1)}, {"b", lesson("B", "draft", 2)}});
    using A = LessonAction;
    EXPECT_TRUE(lessonMenu({}, list).empty());
    EXPECT_EQ(lessonMenu({"a"}, list), (std::vector<A>{A::share, A::copy, A::copyID, A::publish, A::draft, A::remove}));
    EXPECT_EQ(lessonMenu({"a", "b"}, list), (std::vector<A>{A::publish, A::draft, A::remove}));
    EXPECT_EQ(lessonMenu({"gone"}, list), (std::vector<A>{A::publish, A::draft, A::remove}));
}

TEST(LessonRecords, ACopyIsSentAsADraftWithReferencesAndWholeSeconds)
{
    const DocumentReference group{"demoschool", "groepen/1a"};
    M source = lesson("Breuken", "publish", 10);
    // The source carries an id of its own, which the copy must replace; otherwise saving the copy
    // would address the source lesson.
    source.emplace("id", AnyValue("oud"));
    source.emplace("vervaltOp", AnyValue("2027-01-01"));
    source.emplace("school", AnyValue(DocumentReference{"demoschool", "scholen/hoofdlocatie"}));
    source.emplace("gedeeldMetGroepen", AnyValue(AnyValue::Array{AnyValue(group)}));
    // 1767225600 seconds is midnight UTC on 1 January 2026. With 999 milliseconds added, rounding
    // to the nearest second would give 00:00:01, so this value tells dropping from rounding.
    source.emplace("gewijzigd", AnyValue(DesktopCore::Timestamp{1'767'225'600, 999'000'000}));
    // Second -1 plus half a second is 23:59:59.5 on the last day of 1969. Dropping the fraction
    // gives 23:59:59, while rounding towards zero would land in 1970.
    source.emplace("voor1970", AnyValue(DesktopCore::Timestamp{-1, 500'000'000}));
    // A reference inside a map inside an array: the conversion has to go down through both kinds
    // of container, not just over the top-level fields.
    source.emplace("stappen", AnyValue(AnyValue::Array{AnyValue(M{{"bron", AnyValue(group)}})}));

    const auto id = newLessonID();
    EXPECT_EQ(id.size(), 36u);
    // Lowercasing must change nothing, so a new id has no capital letters.
    EXPECT_EQ(QString::fromStdString(id).toLower().toStdString(), id);
    const auto payload = lessonSavePayload(lessonCopy(source, id), "demoschool", "draft");
    EXPECT_EQ(payload.size(), 4u);
    EXPECT_EQ(payload.at("status"), AnyValue("draft"));
    EXPECT_EQ(payload.at("env"), AnyValue("production"));
    const auto& record = *payload.at("record").mapValue();
    EXPECT_EQ(record.at("id"), AnyValue(id));
    // The status travels beside the record in the payload. If the source's "_fl_meta_" came along,
    // its "publish" would contradict the "draft" that is sent.
    EXPECT_FALSE(record.contains("_fl_meta_"));
    EXPECT_FALSE(record.contains("vervaltOp"));
    EXPECT_EQ(record.at("naam"), AnyValue("Breuken"));
    // In the payload a reference becomes a map with the path under "__ref"; the database name
    // "demoschool" is left out of it.
    EXPECT_EQ(record.at("school"), AnyValue(M{{"__ref", AnyValue("scholen/hoofdlocatie")}}));
    EXPECT_EQ(record.at("gedeeldMetGroepen"), AnyValue(AnyValue::Array{AnyValue(M{{"__ref", AnyValue("groepen/1a")}})}));
    EXPECT_EQ(record.at("gewijzigd"), AnyValue("2026-01-01T00:00:00Z")) << "the fraction is dropped";
    EXPECT_EQ(record.at("voor1970"), AnyValue("1969-12-31T23:59:59Z"));
    EXPECT_EQ((*record.at("stappen").arrayValue())[0], AnyValue(M{{"bron", AnyValue(M{{"__ref", AnyValue("groepen/1a")}})}}));
}

TEST(LessonRecords, TheShareRecordSortsThePathsAndKeepsTheStaffList)
{
    // The plain text entry is passed over: paths are taken from references alone.
    const M shared{{"gedeeldMetGroepen", AnyValue(AnyValue::Array{AnyValue(DocumentReference{"d", "lesgroepen/x"}), AnyValue("tekst")})}};
    EXPECT_EQ(lessonSharedPaths(shared), (std::set<std::string>{"lesgroepen/x"}));

    // The staff list is returned by value, because the record it is read from is a temporary that
    // ends with the statement.
    const auto staffOf = [](const M& data, std::optional<std::string> own) {
        return lessonShareRecord("les", {"lesgroepen/b", "groepen/z", "groepen/a"}, data, own, "d").at("gedeeldMetMedewerkers");
    };
    const AnyValue::Array stored{AnyValue(DocumentReference{"d", "medewerkers/ander"})};
    // Stored staff references win over the user's own id "ik". That id is used when the stored
    // list has entries but none is a reference, as with "x" below. With no stored list and no own
    // id the result is an empty array, not a missing field.
    EXPECT_EQ(staffOf({{"gedeeldMetMedewerkers", AnyValue(stored)}}, "ik"), AnyValue(stored));
    EXPECT_EQ(staffOf({{"gedeeldMetMedewerkers", AnyValue(AnyValue::Array{})}}, "ik"), AnyValue(AnyValue::Array{})) << "an empty list stays";
    EXPECT_EQ(staffOf({{"gedeeldMetMedewerkers", AnyValue(AnyValue::Array{AnyValue("x")})}}, "ik"),
              AnyValue(AnyValue::Array{AnyValue(DocumentReference{"d", "medewerkers/ik"})}));
    EXPECT_EQ(staffOf({}, std::nullopt), AnyValue(AnyValue::Array{}));
    const auto record = lessonShareRecord("les", {"lesgroepen/b", "groepen/z", "groepen/a"}, {}, std::nullopt, "d");
    EXPECT_EQ(record.size(), 3u);
    // The paths were given out of order and come back sorted as text, so "groepen/a" and
    // "groepen/z" precede "lesgroepen/b". The entries are still real references at this stage, not
    // the "__ref" maps of the save payload.
    EXPECT_EQ(record.at("gedeeldMetGroepen"),
              AnyValue(AnyValue::Array{AnyValue(DocumentReference{"d", "groepen/a"}), AnyValue(DocumentReference{"d", "groepen/z"}),
                                       AnyValue(DocumentReference{"d", "lesgroepen/b"})}));
}

// Runs the lesson calls against a local backend. The model makes the calls under test, while
// stored() reads the backend directly, so a check does not depend on what the model believes it
// saved.
class LessonEndToEnd : public AdminTesting::AdminEndToEndTest {
protected:
    void serveFunctions() override
    {
        // The base class registers its functions first; the teacher oversight functions are then
        // added to the same local backend.
        AdminEndToEndTest::serveFunctions();
        CloudBackend::registerTeacherOversightFunctions(*served.local);
    }
    void SetUp() override
    {
        // A fatal failure inside signIn would return from signIn alone. The macro stops SetUp too,
        // so no model is opened without a session.
        ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
        openModel();
        ASSERT_TRUE(loadModel());
    }
    // Gives the lesson's data, or a null value when the document does not exist or the read fails.
    AnyValue stored(const std::string& id) const
    {
        auto snapshot = served.local->firestore("demoschool")->document("lessen/" + id).get();
        return snapshot && snapshot->exists() ? AnyValue(snapshot->data()) : AnyValue();
    }
    // The result refers into the caller's vector, so that vector must outlive it. An unknown id
    // fails the test without stopping it, hence the static empty record, which stays valid after
    // the return.
    const AdminManagedRecord& find(const std::vector<AdminManagedRecord>& rows, const std::string& id)
    {
        static const AdminManagedRecord none;
        const auto found = std::ranges::find(rows, id, &AdminManagedRecord::id);
        EXPECT_NE(found, rows.end()) << id;
        return found == rows.end() ? none : *found;
    }
};

TEST_F(LessonEndToEnd, ACopyOfAPublishedLessonIsStoredAsADraft)
{
    // An empty school means no filter on school, so this load is the full set that the load for
    // the main location is compared with.
    const auto all = loadAdminLessons(*model->scope(), "demoschool", "");
    ASSERT_TRUE(all) << all.error().description;
    // Every seeded lesson belongs to the main location.
    const auto main = loadAdminLessons(*model->scope(), "demoschool", "hoofdlocatie");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->size(), all->size());
    const auto other = loadAdminLessons(*model->scope(), "demoschool", "bijlocatie");
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->empty()) << "a school adds a filter on its reference";
    EXPECT_TRUE(loadAdminLessons(*model->scope(), "default", "")->empty());

    const auto& source = find(*all, "les-docent-breuken");
    ASSERT_TRUE(lessonPublished(source.data));
    const auto id = newLessonID();
    const auto copied = saveLessonRecord(*model->scope(), lessonCopy(source.data, id), "draft", {});
    ASSERT_TRUE(copied) << copied.error().description;
    const auto copy = stored(id);
    ASSERT_TRUE(copy.mapValue());
    EXPECT_EQ(*copy["_fl_meta_"]->mapValue()->at("status").stringValue(), "draft");
    EXPECT_EQ(*copy["naam"], source.data.at("naam"));
    EXPECT_EQ(*stored("les-docent-breuken")["_fl_meta_"]->mapValue()->at("status").stringValue(), "publish") << "the source stays";

    // The board administrator takes a colleague's lesson back to draft; then deletes both.
    ASSERT_TRUE(saveLessonRecord(*model->scope(), {{"id", AnyValue("les-docent-breuken")}}, "draft", {}));
    EXPECT_EQ(*stored("les-docent-breuken")["_fl_meta_"]->mapValue()->at("status").stringValue(), "draft");
    // The record sent held nothing but the id. That the name is still there shows that the save
    // merges into the stored lesson instead of replacing it.
    EXPECT_EQ(*stored("les-docent-breuken")["naam"], source.data.at("naam")) << "a status change keeps the lesson";
    ASSERT_TRUE(deleteAdminLessons(*model->scope(), {id, "les-docent-breuken"}));
    EXPECT_TRUE(stored(id).isNull());
    EXPECT_FALSE(deleteAdminLessons(*model->scope(), {"../groepen/1a"})) << "no path outside the lessons";
}

TEST_F(LessonEndToEnd, AShareKeepsAReferenceToAGroupTheSheetDoesNotList)
{
    const auto rows = loadAdminLessons(*model->scope(), "demoschool", "");
    ASSERT_TRUE(rows);
    const auto& source = find(*rows, "les-docent-betoog");
    auto selection = OrganisationSelection::of(*model);
    selection.schoolID = "hoofdlocatie";
    const auto groups = loadPublishedGroups(*model->scope(), selection);
    ASSERT_TRUE(groups) << (groups ? "" : groups.error().description);
    ASSERT_FALSE(groups->empty());
    // The selection starts from the paths already stored, then adds one group that was loaded and
    // one that this test never creates. The saved list must equal the whole set, so a path without
    // a loaded group may not be filtered out on the way.
    auto chosen = lessonSharedPaths(source.data);
    chosen.insert("groepen/" + groups->front().id);
    chosen.insert("groepen/elders-opgeheven");
    // References name their database, so the share record is built with the name of the one the
    // model is connected to.
    const auto database = model->scope()->db()->databaseName();
    ASSERT_TRUE(saveLessonRecord(*model->scope(), lessonShareRecord(source.id, chosen, source.data, std::nullopt, database), "publish", {}));
    const auto saved = stored(source.id);
    std::set<std::string> paths;
    // Each entry is read as a reference, so this also relies on the backend having turned the sent
    // form back into references. Collecting into a set leaves the order out of the comparison.
    for (const auto& entry : *saved["gedeeldMetGroepen"]->arrayValue()) paths.insert(entry.referenceValue()->path);
    EXPECT_EQ(paths, chosen);
    EXPECT_TRUE(paths.contains("groepen/elders-opgeheven"));
}


TEST_F(LessonEndToEnd, TheShareSheetsGroupsAreTheConsolesPublishedGroupsByNameAsText)
{
    auto selection = OrganisationSelection::of(*model);
    selection.schoolID = "hoofdlocatie";
    const auto seeded = loadPublishedGroups(*model->scope(), selection);
    ASSERT_TRUE(seeded && !seeded->empty());
    const auto database = served.local->firestore("demoschool");
    const auto base = database->document("groepen/" + seeded->front().id).get();
    ASSERT_TRUE(base && base->exists());
    for (const std::string name : {"2c", "10b"}) {
        // A seeded group that is known to load serves as the template. Changing nothing but the
        // name keeps the other fields that decide whether a group is loaded.
        auto data = base->data();
        data["naam"] = AnyValue(name);
        ASSERT_TRUE(database->document("groepen/volgorde-" + name).set(data));
    }
    const auto groups = loadPublishedGroups(*model->scope(), selection);
    ASSERT_TRUE(groups);
    std::vector<std::string> names;
    for (const auto& group : *groups) names.push_back(group.name);
    EXPECT_TRUE(std::ranges::is_sorted(names)) << "by \"naam\" as text, as the console's groups are";
    const auto at = [&](const std::string& name) { return std::ranges::find(names, name) - names.begin(); };
    // As text "10b" precedes "2c", because "1" is less than "2". The lesson list differs: it
    // compares numbers in names by value.
    EXPECT_LT(at("10b"), at("2c"));
    // A name that is not found gets the position one past the end, equal to the size. Together
    // with the check above this proves that both added groups were loaded.
    EXPECT_LT(at("2c"), static_cast<std::ptrdiff_t>(names.size()));
}

TEST_F(LessonEndToEnd, APlainAdministratorChangesOnlyTheLessonsOfHisSchools)
{
    // Demoschool's seed has no plain administrator: the school administrator's staff record (main location
    // only) signs in here with the "admin" claim alone.
    const auto database = served.local->firestore("demoschool");
    auto other = database->document("lessen/les-docent-gedicht").get();
    ASSERT_TRUE(other && other->exists());
    auto moved = other->data();
    // The lesson moves to the other location by its school reference alone. set writes the full
    // data read before, so the remaining fields stay as seeded.
    moved["school"] = AnyValue(database->document("scholen/bijlocatie").value());
    ASSERT_TRUE(database->document("lessen/les-docent-gedicht").set(moved));
    struct Case {
        const char* lesson;
        M claims;
        bool allowed;
    };
    const M tenant{{"firebase", AnyValue(M{{"tenant", AnyValue("demoschool-tenant")}})}, {"email", AnyValue("beheerder@demoschool.test")}};
    // Copies the tenant claims on each call and adds one role, so no case inherits the role of
    // another.
    const auto with = [&](const char* claim) {
        auto claims = tenant;
        claims.emplace(claim, AnyValue(true));
        return claims;
    };
    // The order matters for "les-docent-gedicht": the refused "admin" case expects the status to
    // be "publish" still, and the "badmin" case after it turns the same lesson into a draft.
    const std::vector<Case> cases{{"les-docent-breuken", with("admin"), true},
                                  {"les-docent-gedicht", with("admin"), false},
                                  {"les-docent-gedicht", with("badmin"), true},
                                  {"les-docent-betoog", with("medewerker"), false}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.lesson);
        CloudBackend::CallContext context;
        context.uid = "demo-plainadmin";
        context.claims = entry.claims;
        const auto payload = lessonSavePayload({{"id", AnyValue(entry.lesson)}}, "demoschool", "draft");
        // Calls the function through the registry with a hand-made context, which lets each case
        // choose its claims without a new sign-in through the model.
        const auto reply = served.local->functionRegistry().invoke("saveLesson", AnyValue(payload), context, std::chrono::seconds(10), {},
                                                                   DesktopCore::CancellationToken());
        EXPECT_EQ(reply.has_value(), entry.allowed) << (reply ? "" : reply.error().message);
        // The stored status is checked as well as the reply, so a refusal must also have left the
        // lesson unwritten.
        EXPECT_EQ(*stored(entry.lesson)["_fl_meta_"]->mapValue()->at("status").stringValue(), entry.allowed ? "draft" : "publish");
    }
}

} // namespace
} // namespace Korvane::Admin

int main(int argc, char** argv)
{
    // The application object is created before the tests run and lives until they have finished,
    // as Qt's event handling needs it.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
