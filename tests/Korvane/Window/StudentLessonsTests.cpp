// A pupil's lessons: which groups are asked, which lessons are listed and in which order, and the
// chat a lesson starts, over the embedded document engine.

#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/KorvaneTests.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Window/LessonChatStart.h"
#include "Korvane/Window/SidebarModel.h"
#include "Korvane/Window/StudentLessonsSection.h"
#include "Korvane/Workspace/StudentLessonsModel.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

// Checks a pupil's lessons from the plain rules up to the sidebar. Small builders make references,
// lessons and pupil contexts, and the early tests hand these straight to the model and chat
// functions without a database. The fixture's tests run over the embedded engine and pump events
// until a listener or a start has answered. The last test joins section, cache and sidebar rows.
// Data runs from the context to group paths, from one snapshot per path into the model, and from
// its merged lessons to rows; a single lesson with the context makes a chat document.
AnyValue reference(std::string path) { return AnyValue(DesktopCore::DocumentReference{"t1", std::move(path)}); }

// Without data the record has no fields at all, which is how the tests reach the fallbacks, such
// as the id in place of a name.
LessonItem lesson(std::string id, AnyValue::Map data = {}) { return {std::move(id), std::move(data)}; }
// A lesson as the library hands it to the one road every start takes.
AssistantItem asItem(const LessonItem& lesson) { return {AssistantItem::Kind::lesson, lesson.recordID, lesson.data}; }

// A flag given as nullopt is left out of the map, which is not the same as false. The flags are
// AnyValue rather than bool so that a case can also put in text or a number.
AnyValue form(std::optional<AnyValue> digital, std::optional<AnyValue> worksheet)
{
    AnyValue::Map map;
    if (digital) map.emplace("digitaal", *digital);
    if (worksheet) map.emplace("werkblad", *worksheet);
    return AnyValue(map);
}

// The group ids are bare; the model puts groepen/ or lesgroepen/ before them. "leerling" in
// realRoles makes this a pupil, and tests add "medewerker" to a copy to get a teacher. Without a
// profile there is no home group and no profile id, so chat ids are not repeatable.
SignedInContext pupil(std::vector<std::string> members, std::vector<std::string> lessonGroups,
                      std::optional<AnyValue::Map> profile = std::nullopt)
{
    SignedInContext context;
    context.uid = "u1";
    context.tenant.tenant = "t1";
    context.realRoles = {"leerling"};
    context.session.memberGroupIDs = std::move(members);
    context.session.lessonGroupIDs = std::move(lessonGroups);
    context.session.profile = std::move(profile);
    context.session.schoolID = "hoofd";
    return context;
}

TEST(StudentLessons, WorksheetOnlyLessonsAndNamesFollowTheRecord)
{
    struct Case {
        const char* what;
        AnyValue::Map data;
        bool digital;
        std::string name;
    };
    // Just one case is not digital: digitaal is the Boolean false and werkblad the Boolean true. A
    // missing flag, flags of another type or a form that is no map leave the lesson digital. The
    // name falls back to the record id "rec" when it is missing, empty or no text.
    const std::vector<Case> cases{
        {"no lesson form", {}, true, "rec"},
        {"worksheet and not digital", {{"lesvorm", form(AnyValue(false), AnyValue(true))}}, false, "rec"},
        {"worksheet, digital missing", {{"lesvorm", form(std::nullopt, AnyValue(true))}}, true, "rec"},
        {"not digital, worksheet missing", {{"lesvorm", form(AnyValue(false), std::nullopt)}}, true, "rec"},
        {"flags that are no Booleans", {{"lesvorm", form(AnyValue("nee"), AnyValue(1))}}, true, "rec"},
        {"a lesson form that is no map", {{"lesvorm", AnyValue("werkblad")}}, true, "rec"},
        {"a name", {{"naam", AnyValue("Breuken")}}, true, "Breuken"},
        {"an empty name", {{"naam", AnyValue("")}}, true, "rec"},
        {"a name that is no text", {{"naam", AnyValue(std::int64_t{4})}}, true, "rec"},
    };
    for (const auto& c : cases) {
        const auto item = lesson("rec", c.data);
        EXPECT_EQ(item.isDigital(), c.digital) << c.what;
        EXPECT_EQ(item.name(), c.name) << c.what;
    }
}

TEST(StudentLessons, GroupPathsComeFromTheHomeGroupMemberAndLessonGroupsOnce)
{
    struct Case {
        const char* what;
        SignedInContext context;
        std::vector<std::string> paths;
    };
    // Order counts: home group, member groups, lesson groups. In the second case groep gives
    // groepen/a, member b gives groepen/b and n gives lesgroepen/n, while groepen/s is dropped
    // because stamgroep is read only when groep is no reference. A member group equal to the home
    // group keeps the home group's place and is listed once. The ids "../x" and "n/m" contain a
    // slash and are left out, without stopping the good ids beside them.
    const std::vector<Case> cases{
        {"no groups", pupil({}, {}), {}},
        {"both home entries: only groep",
         pupil({"b"}, {"n"}, AnyValue::Map{{"groep", reference("groepen/a")}, {"stamgroep", reference("groepen/s")}}),
         {"groepen/a", "groepen/b", "lesgroepen/n"}},
        {"groep no reference: stamgroep",
         pupil({}, {}, AnyValue::Map{{"groep", AnyValue("groepen/a")}, {"stamgroep", reference("groepen/s")}}),
         {"groepen/s"}},
        {"home group is also a member group", pupil({"a", "b"}, {}, AnyValue::Map{{"groep", reference("groepen/a")}}),
         {"groepen/a", "groepen/b"}},
        {"ids that are no plain segment are never asked", pupil({"../x", "b"}, {"n/m", "n"}),
         {"groepen/b", "lesgroepen/n"}},
    };
    for (const auto& c : cases) EXPECT_EQ(StudentLessonsModel::groupPaths(c.context), c.paths) << c.what;
}

TEST(StudentLessons, EventsMergeListOnceOrderByNameAndEndTheLoading)
{
    KorvaneTests::coreApplication();
    // The database provider is empty and startListening() is not called; the test pushes each
    // group's answer in by hand, so it decides their order. The model counts as loading from its
    // construction.
    StudentLessonsModel model(pupil({"a"}, {"n"}), {});
    ASSERT_TRUE(model.loading());
    const std::vector<LessonItem> first{
        lesson("l10", {{"naam", AnyValue("Hoofdstuk 10")}}),
        lesson("shared", {{"naam", AnyValue("gedichten")}}),
        lesson("sheet", {{"naam", AnyValue("Spelling")}, {"lesvorm", form(AnyValue(false), AnyValue(true))}}),
    };
    // The 2 equals the number of groups this pupil has, so one answer leaves the model loading and
    // the second ends it.
    model.applySnapshot("groepen/a", 2, first);
    EXPECT_TRUE(model.loading()) << "the second group has not answered";
    EXPECT_FALSE(model.failed());
    // "shared" comes from both groups under the same id. "Anoniem" has no name field, so its id
    // serves as its name in the sorting too.
    model.applySnapshot("lesgroepen/n", 2,
                        std::vector<LessonItem>{lesson("shared", {{"naam", AnyValue("gedichten")}}),
                                                lesson("l2", {{"naam", AnyValue("Hoofdstuk 2")}}), lesson("Anoniem")});
    EXPECT_FALSE(model.loading());
    std::vector<std::string> names;
    for (const auto& item : model.lessons()) names.push_back(item.name());
    // Plain byte order would put "gedichten" last, since lower case follows upper case, and
    // "Hoofdstuk 10" before "Hoofdstuk 2". "Spelling" is absent because its form makes it
    // worksheet-only.
    EXPECT_EQ(names, (std::vector<std::string>{"Anoniem", "gedichten", "Hoofdstuk 2", "Hoofdstuk 10"}))
        << "once each, no worksheet, digits by value, case aside";

    // An error replaces what this path delivered before: l2 and Anoniem go, but "shared" stays
    // because groepen/a delivered it as well. An error also counts as an answer, so the model does
    // not go back to loading.
    model.applySnapshot("lesgroepen/n", 2, std::unexpected(std::string("permission denied")));
    EXPECT_TRUE(model.failed());
    EXPECT_FALSE(model.loading());
    names.clear();
    for (const auto& item : model.lessons()) names.push_back(item.name());
    EXPECT_EQ(names, (std::vector<std::string>{"gedichten", "Hoofdstuk 10"})) << "the failed group's lessons leave";
    // An empty list is a good answer, and it comes from the group that did not fail; even so
    // failed() stays set.
    model.applySnapshot("groepen/a", 2, std::vector<LessonItem>{});
    EXPECT_TRUE(model.failed()) << "a failure is never forgotten";
    EXPECT_FALSE(model.loading());
}

TEST(StudentLessons, APupilWithoutGroupsAsksNothing)
{
    KorvaneTests::coreApplication();
    StudentLessonsModel model(pupil({}, {}), {});
    // With no paths there is nothing to wait for, so loading is over when this returns, without a
    // turn of the event loop. The provider is empty and a query would have failed, so failed()
    // staying false shows that none was made.
    model.startListening();
    EXPECT_FALSE(model.loading());
    EXPECT_FALSE(model.failed());
    EXPECT_TRUE(model.lessons().empty());
}

TEST(StudentLessons, TheLessonChatInheritsTheLessonAndItsGroup)
{
    // The lesson is shared with groepen/b and lesgroepen/n, and the pupil below belongs to both.
    // The lesson group wins and is stored as a full path. The owning school differs from the
    // pupil's school "hoofd" on purpose, to tell which one ends up in the chat.
    const auto shared = lesson("les1", {{"naam", AnyValue("Gedichten")},
                                        {"systeemPrompt", AnyValue("Wees een dichter.")},
                                        {"toolSettings", AnyValue(AnyValue::Map{{"web", AnyValue(true)}})},
                                        {"school", reference("scholen/eigenaar")},
                                        {"gedeeldMetGroepen", AnyValue::array({reference("groepen/b"), reference("lesgroepen/n")})}});
    const auto context = pupil({"b", "c"}, {"n"});
    const auto fields = AssistantChats::chatDocument(asItem(shared), context, "chat-1", "gpt-x", std::nullopt, std::string("/w"));
    // Comparing the whole map catches a field too many as well as a missing one. The unused ids
    // are written as empty text instead of being left out, heeftTitel is false although titel is
    // filled, and schoolId is the pupil's own school.
    const AnyValue::Map expected{
        {"id", AnyValue("chat-1")}, {"titel", AnyValue("Gedichten")}, {"modelIdentifier", AnyValue("gpt-x")},
        {"assistentId", AnyValue("")}, {"lesId", AnyValue("les1")}, {"rolId", AnyValue("")}, {"spraakId", AnyValue("")},
        {"systeemPrompt", AnyValue("Wees een dichter.")}, {"heeftTitel", AnyValue(false)}, {"inputMode", AnyValue("tekst")},
        {"toolSettings", AnyValue(AnyValue::Map{{"web", AnyValue(true)}})}, {"schoolId", AnyValue("hoofd")},
        {"groepId", AnyValue("lesgroepen/n")}, {"workingDirectory", AnyValue("/w")},
    };
    EXPECT_EQ(fields, expected);

    // Without a lesson group among the shared ones: the first member group, bare.
    auto member = AssistantChats::chatDocument(asItem(lesson("les2")), pupil({"b", "c"}, {"x"}), "chat-2", "", std::nullopt, std::nullopt);
    // The lesson names no groups, so membership of x does not count. The first of b and c is
    // taken, as a bare id and not as the path used for a lesson group.
    EXPECT_EQ(member.at("groepId"), AnyValue("b"));
    // Optional fields are left out rather than written empty: this lesson has no tool settings and
    // no directory was given. The same holds for groepId when the pupil has no groups.
    EXPECT_FALSE(member.contains("toolSettings"));
    EXPECT_FALSE(member.contains("workingDirectory"));
    EXPECT_FALSE(AssistantChats::chatDocument(asItem(lesson("les2")), pupil({}, {}), "c", "", std::nullopt, std::nullopt).contains("groepId"));

    // A teacher who is also a pupil is no pupil: the owning school, no group.
    auto teacher = context;
    teacher.realRoles = {"leerling", "medewerker"};
    // The medewerker role outweighs leerling here. The schoolId is the last segment of the
    // lesson's reference scholen/eigenaar.
    const auto taught = AssistantChats::chatDocument(asItem(shared), teacher, "chat-3", "", std::nullopt, std::nullopt);
    EXPECT_EQ(taught.at("schoolId"), AnyValue("eigenaar"));
    EXPECT_FALSE(taught.contains("groepId"));
}

TEST(StudentLessons, APupilAlwaysReachesTheSameChatForALesson)
{
    // The profile id together with the lesson decides the chat id; the group lists are empty
    // because they are not needed for it.
    const auto context = pupil({}, {}, AnyValue::Map{{"id", AnyValue("p-7")}});
    const auto id = AssistantChats::chatIdentifier(asItem(lesson("les1")), context);
    EXPECT_EQ(id, AssistantChats::chatIdentifier(asItem(lesson("les1")), context));
    EXPECT_NE(id, AssistantChats::chatIdentifier(asItem(lesson("les2")), context));
    // A version 5 UUID is a SHA-1 hash of a name, so the same input gives the same id again and
    // nothing has to be stored to find the chat. The text form is pinned to lower case because
    // document ids are compared by case.
    EXPECT_TRUE(QUuid::fromString(QString::fromStdString(id)).version() == QUuid::Sha1);
    EXPECT_EQ(id, QString::fromStdString(id).toLower().toStdString());

    auto teacher = context;
    teacher.realRoles = {"leerling", "medewerker"};
    // Two calls with equal arguments differ, so outside the pupil's case a caller must keep the id
    // it got and not ask for it a second time.
    EXPECT_NE(AssistantChats::chatIdentifier(asItem(lesson("les1")), teacher), AssistantChats::chatIdentifier(asItem(lesson("les1")), teacher));
    EXPECT_NE(AssistantChats::chatIdentifier(asItem(lesson("les1")), pupil({}, {})), AssistantChats::chatIdentifier(asItem(lesson("les1")), pupil({}, {})))
        << "without a profile id every start is new";

    // Gives the text key of the refusal, or nullopt when the lesson may start. Offline even a
    // plain digital lesson is refused; online the worksheet-only one is, while a form with
    // digitaal missing still starts.
    const auto failure = [](const LessonItem& lesson, bool offline) -> std::optional<std::string> {
        const auto found = AssistantChats::startFailure(asItem(lesson), offline);
        return found ? std::optional(std::string(AssistantChats::failureKey(*found))) : std::nullopt;
    };
    EXPECT_EQ(failure(lesson("les1"), true), "OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE");
    EXPECT_EQ(failure(lesson("les1", {{"lesvorm", form(AnyValue(false), AnyValue(true))}}), false), "LESSONS.WORKSHEET.CHIP_ONLY");
    EXPECT_EQ(failure(lesson("les1", {{"lesvorm", form(std::nullopt, AnyValue(true))}}), false), std::nullopt);
}

// --- Over the embedded engine ---

class LessonsFixture : public ::testing::Test {
protected:
    // A failed assertion here makes the framework skip the test body, so the tests use local
    // without checking it.
    void SetUp() override
    {
        KorvaneTests::coreApplication();
        auto opened = CloudBackend::LocalBackend::open();
        ASSERT_TRUE(opened);
        local = *opened;
    }
    // The lambda holds its own copy of the shared pointer, so a model or store that keeps the
    // provider also keeps the backend alive. A call without a name gets the default database.
    FlamelinkStore::DatabaseProvider databases() const
    {
        return [local = local](std::optional<std::string_view> name) {
            return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
        };
    }
    // Writes through FlamelinkStore, the lesson's status included, instead of setting the document
    // directly. The groups are full paths such as groepen/klas, unlike the bare ids that pupil()
    // takes.
    void addLesson(const std::string& tenant, const std::string& id, const std::string& name,
                   std::vector<std::string> groups, std::string status = "publish")
    {
        // The tenant "default" is kept in the engine's default database, any other tenant in the
        // database of its own name. The group references must come from that same database.
        const auto database = local->firestore(tenant == "default" ? std::string(CloudBackend::defaultDatabaseName) : tenant);
        AnyValue::Array shared;
        for (const auto& group : groups) shared.push_back(AnyValue(database->document(group).value()));
        FlamelinkStore store("author", tenant, databases());
        ASSERT_TRUE(store.createDocument("lessen", id, {{"naam", AnyValue(name)}, {"gedeeldMetGroepen", AnyValue(shared)}}, status));
    }
    std::vector<std::string> names(const StudentLessonsModel& model)
    {
        std::vector<std::string> result;
        for (const auto& item : model.lessons()) result.push_back(item.name());
        return result;
    }

    std::shared_ptr<CloudBackend::LocalBackend> local;
};

TEST_F(LessonsFixture, OnlyPublishedLessonsOfThePupilsGroupsInTheOrganisationsDatabase)
{
    // Both tenants are filled before either is read, and each name carries its tenant, so a lesson
    // from the wrong database would show. Lesson b is shared with both of the pupil's groups and
    // must appear once, c belongs to another group, and d is still in review.
    for (const std::string tenant : {"t1", "default"}) {
        addLesson(tenant, "a", tenant + " klas", {"groepen/klas"});
        addLesson(tenant, "b", tenant + " nederlands", {"lesgroepen/ned", "groepen/klas"});
        addLesson(tenant, "c", tenant + " andere klas", {"groepen/andere"});
        addLesson(tenant, "d", tenant + " concept", {"groepen/klas"}, "review");
    }
    for (const std::string tenant : {"t1", "default"}) {
        auto context = pupil({"klas"}, {"ned"});
        context.tenant.tenant = tenant;
        StudentLessonsModel model(context, databases());
        model.startListening();
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !model.loading(); }));
        EXPECT_FALSE(model.failed());
        EXPECT_EQ(names(model), (std::vector<std::string>{tenant + " klas", tenant + " nederlands"})) << tenant;

        // Added after listening began and shared with the lesson group alone, so the third entry
        // has to come through that group's running query.
        addLesson(tenant, "e", tenant + " nieuw", {"lesgroepen/ned"});
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.lessons().size() == 3; })) << "the list is live";
    }
}

TEST_F(LessonsFixture, StartingALessonWritesItsChatOnceAndShowsIt)
{
    WorkspaceModel::Environment environment;
    environment.context = pupil({"klas"}, {}, AnyValue::Map{{"id", AnyValue("p-7")}});
    environment.chats = {"u1", "t1", databases(), {}, {}, {}};
    // There is no file at this path, so no saved settings play a part.
    environment.defaults = std::make_shared<DesktopCore::UserDefaults>(std::filesystem::path("/nonexistent/defaults.json"));
    environment.clock = std::make_shared<DesktopCore::ManualClock>();
    environment.edition = DesktopBrand::school;
    // No folder resolves, which leaves defaultRoot to supply the directory that is expected in the
    // stored chat further down.
    environment.resolveFolder = [](const std::string&) { return std::nullopt; };
    environment.defaultRoot = [] { return std::optional<std::string>("/home/lotte/school"); };
    WorkspaceModel workspace(std::move(environment));
    // A folder place answers with its own path although resolveFolder finds nothing. An unknown
    // project gives no folder at all and does not fall back to the default root.
    EXPECT_EQ(workspace.folder(ChatPlace::folder("/tmp/x")), "/tmp/x");
    EXPECT_EQ(workspace.folder(ChatPlace::project("onbekend")), std::nullopt);
    const auto item = lesson("les1", {{"naam", AnyValue("Gedichten")}, {"model", AnyValue("gpt-x")}});

    // The outer optional tells whether the callback has run, the inner expected holds the chat id
    // or the failure; hence the double dereference. The callbacks write to it by reference, so it
    // has to outlive a start that is under way.
    std::optional<std::expected<std::string, AssistantChats::Failure>> started;
    LessonChatStart::start(item, workspace, databases(), [&](auto result) { started = result; });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return started.has_value(); }));
    ASSERT_TRUE(*started);
    const auto chatId = **started;
    // Nothing in the test set this destination; the start itself moved the workspace to the new
    // chat.
    EXPECT_EQ(workspace.destination(), Destination::chat(chatId));
    const auto stored = local->firestore("t1")->document("chats/" + chatId).get();
    ASSERT_TRUE(stored && stored->exists());
    EXPECT_EQ(*stored->get("lesId"), AnyValue("les1"));
    EXPECT_EQ(*stored->get("titel"), AnyValue("Gedichten"));
    EXPECT_EQ(*stored->get("workingDirectory"), AnyValue("/home/lotte/school")) << "the default folder of the window's place";
    // Comes from the lesson's "model" field and is stored in the chat under a different name.
    EXPECT_EQ(*stored->get("modelIdentifier"), AnyValue("gpt-x"));

    // Renamed by the pupil meanwhile: a second start opens the same chat and writes nothing.
    ASSERT_TRUE(local->firestore("t1")->document("chats/" + chatId).set({{"titel", AnyValue("Mijn gedicht")}}, true));
    // Moving away first gives the destination check below its meaning: it passes only if the
    // second start opens the chat again.
    workspace.setDestination({Destination::Kind::history, {}});
    // Without the reset the wait below would end at once on the first start's result.
    started.reset();
    LessonChatStart::start(item, workspace, databases(), [&](auto result) { started = result; });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return started.has_value(); }));
    ASSERT_TRUE(*started);
    EXPECT_EQ(**started, chatId);
    EXPECT_EQ(workspace.destination(), Destination::chat(chatId));
    EXPECT_EQ(*local->firestore("t1")->document("chats/" + chatId).get()->get("titel"), AnyValue("Mijn gedicht"));

    // Refused before anything is written.
    workspace.setDestination({Destination::Kind::history, {}});
    started.reset();
    LessonChatStart::start(lesson("sheet", {{"lesvorm", form(AnyValue(false), AnyValue(true))}}), workspace, databases(),
                           [&](auto result) { started = result; });
    // No events are pumped before this check, so a refusal has to reach the callback before
    // start() returns.
    ASSERT_TRUE(started && !*started);
    EXPECT_EQ(started->error(), AssistantChats::Failure(AssistantChats::StartFailure::worksheetOnly));
    EXPECT_EQ(workspace.destination().kind, Destination::Kind::history);
}

// The section's rows in the sidebar: only for a pupil of the school edition, between the
// navigation and the chats; a failure with no lesson listed shows the error text as its only row.
TEST(StudentLessons, TheSidebarSectionShowsAPupilsStateBetweenNavigationAndChats)
{
    KorvaneTests::coreApplication();
    TestSupport::TemporaryFolder folder;
    const auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    L10n l10n(std::make_shared<TranslationLanguage>(defaults, std::make_shared<CoreLanguagePlatform>(), TranslationCatalogs::shared()));
    struct Case {
        const char* what;
        std::vector<std::string> roles;
        DesktopBrand edition;
        bool shown;
    };
    // A pupil who also teaches still sees the section, although the same two roles count as a
    // teacher when a chat document is made. Outside the school edition the pupil role is not
    // enough.
    const std::vector<Case> cases{
        {"a pupil at school", {"leerling"}, DesktopBrand::school, true},
        {"a pupil who also teaches", {"leerling", "medewerker"}, DesktopBrand::school, true},
        {"a pupil elsewhere", {"leerling"}, DesktopBrand::corporate, false},
        {"a teacher", {"medewerker"}, DesktopBrand::school, false},
    };
    for (const auto& c : cases) {
        auto context = pupil({"klas"}, {});
        context.realRoles = c.roles;
        EXPECT_EQ(StudentLessonsSection::isShown(context, c.edition), c.shown) << c.what;
    }

    WorkspaceModel::Environment environment;
    environment.context = pupil({"klas"}, {"ned"});
    environment.chats = {"u1", "t1", {}, {}, {}, {}};
    environment.defaults = defaults;
    environment.edition = DesktopBrand::school;
    WorkspaceModel workspace(std::move(environment));
    SidebarModel rows(workspace, l10n);
    // Holds the model that the section shows. It is declared before the section and so is
    // destroyed after it.
    StudentLessonsCache cache;
    // Without a database every group's query fails at once.
    StudentLessonsSection section(workspace, l10n, {}, cache);
    rows.setLessons(&section);
    section.appear();
    ASSERT_NE(section.model(), nullptr);
    // Both groups failed inside appear(), with no events pumped. Failures count as answers, so
    // loading has ended too.
    EXPECT_TRUE(section.model()->failed());
    EXPECT_FALSE(section.model()->loading());
    EXPECT_EQ(&cache.model(workspace.context(), {}), section.model()) << "one model per account and organisation";

    using Kind = SidebarModel::RowKind;
    std::vector<std::pair<Kind, QString>> shown;
    // Other kinds of row are passed over, so the expectation does not depend on how many
    // navigation entries or chats there are.
    for (int row = 0; row < rows.rowCount(); ++row)
        if (rows.kind(row) == Kind::sectionHeader || rows.kind(row) == Kind::lessonsStatus || rows.kind(row) == Kind::lesson)
            shown.emplace_back(rows.kind(row), rows.index(row).data().toString());
    // Expected texts are looked up through the same L10n object the rows use, so the test holds in
    // whichever language is active.
    const auto text = [&](std::string_view key) { return QString::fromStdString(l10n.text(key)); };
    // Taking end() - 3 on a shorter list would be undefined, so the size is asserted first. Only
    // the last three rows are compared, which leaves room for other section headers above them.
    ASSERT_GE(shown.size(), 3u);
    const std::vector<std::pair<Kind, QString>> tail{{Kind::sectionHeader, text("SHARED.NAVIGATION.LESSEN")},
                                                     {Kind::lessonsStatus, text("PENDING_MESSAGE.ERROR")},
                                                     {Kind::sectionHeader, text("DESKTOP_SIDEBAR.TITLE")}};
    EXPECT_EQ(std::vector(shown.end() - 3, shown.end()), tail);

    // A lesson that arrives later replaces the error row; the failure stays known.
    section.model()->applySnapshot("groepen/klas", 2, std::vector<LessonItem>{lesson("l1", {{"naam", AnyValue("Breuken")}})});
    shown.clear();
    for (int row = 0; row < rows.rowCount(); ++row)
        if (rows.kind(row) == Kind::lessonsStatus || rows.kind(row) == Kind::lesson)
            shown.emplace_back(rows.kind(row), rows.index(row).data().toString());
    EXPECT_EQ(shown, (std::vector<std::pair<Kind, QString>>{{Kind::lesson, QStringLiteral("Breuken")}}));

    // Sign-out: the account's model goes, and the next one starts afresh.
    cache.signedOut();
    // An object given to deleteLater() goes only when control returns to an event loop, and none
    // runs here. Sending the DeferredDelete events by hand carries the deletion out now, after
    // which the section must report null and not the old address.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(section.model(), nullptr);
    // The old model held "Breuken", so an empty list for the same context shows that this is a new
    // one.
    EXPECT_TRUE(cache.model(workspace.context(), {}).lessons().empty());
}

} // namespace
} // namespace Korvane
