// The group detail's lessons, reports, chats and pupil histories against korvane-backend over the
// REST client, as the demo teacher with the demo seed.

#include "Korvane/Groups/GroupDetailModel.h"
#include "Korvane/Groups/SignedInGroupsEnvironment.h"
#include "Korvane/Session/DemoSchoolSessions.h"

#include "CloudBackend/Server/GroupChatFunctions.h"
#include "CloudBackend/Server/GroupFunctions.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"
#include "support/JSONParsing.h"

#include <QCoreApplication>

#include <mutex>
#include <variant>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using namespace SessionTesting;
using CloudBackend::Source;
using DesktopCore::AnyValue;

// Stands in for the translations by returning the key, so a test can compare a shown text with its
// key, such as "GROUP_CHAT.ERRORS.NAME".
std::string keyText(std::string_view key, const TranslationParameters&) { return std::string(key); }

// Each test gets a fresh backend, a REST client to it, a signed-in session and a groups model;
// klas1A or lessonGroup then builds the detail model under test. The models talk to the backend
// through the client, while the helpers also look straight into served.local to prepare records
// and check what was stored.
class GroupDetailTabs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp ends it and keeps the test body from running, so tests may
        // use the members without checks. TearDown still runs and has to cope with members that
        // were not made.
        ASSERT_TRUE(served.start());
        CloudBackend::registerGroupFunctions(*served.local);
        // Pages of two: the five turns of Bram's chat take three pages.
        CloudBackend::registerTeacherOversightFunctions(*served.local, DesktopCore::SystemClock::shared(), 2);
        CloudBackend::registerGroupChatFunctions(*served.local);
        rest = served.restClient();
        session = std::make_unique<DesktopSession>(served.sessionServices(rest, defaults.defaults()));
        // Sign-in has to come before the next line, which builds the groups' environment from the
        // signed-in session.
        ASSERT_TRUE(signInToDemoSchool(*session, "docent@demoschool.test", "demo-docent-2024"));
        groups = std::make_unique<GroupsModel>(GroupsTesting::signedInEnvironment(*session, rest, defaults.defaults(), keyText));
    }
    void TearDown() override
    {
        // The detail model goes first, while the session and the groups model it works with still
        // exist.
        model.reset();
        // Signing out needs a server to answer, so it is skipped when starting failed or when a
        // test has stopped the server itself.
        if (session && served.server) finish([this](auto done) { session->signOut(done); });
    }

    // Builds the detail as if the group had been picked from the list, then waits for its load.
    // The reference stays good until the next call of this helper or lessonGroup, which replaces
    // the model, or until TearDown.
    GroupDetailModel& klas1A()
    {
        // The group record is read directly from the backend, not through the client under test.
        auto record = *served.local->firestore("demoschool")->document("groepen/klas-1a").get(Source::server);
        auto data = GroupsModel::documentRecord(record);
        model = std::make_unique<GroupDetailModel>(GroupEntry{*TeacherGroup::fromRecord(data, TeacherGroup::Kind::home, {}), data}, *groups);
        // Pupils and the policy form can be used once this returns; tests still wait with
        // spinUntil for lessons, reports and chats.
        EXPECT_TRUE(finish([&](auto done) { model->load(done); }));
        return *model;
    }
    // Differs from klas1A in the collection and in the kind, which decides how the group is named
    // to the chat backend.
    GroupDetailModel& lessonGroup(const std::string& id)
    {
        auto record = *served.local->firestore("demoschool")->document("lesgroepen/" + id).get(Source::server);
        auto data = GroupsModel::documentRecord(record);
        model = std::make_unique<GroupDetailModel>(GroupEntry{*TeacherGroup::fromRecord(data, TeacherGroup::Kind::lesson, {}), data}, *groups);
        EXPECT_TRUE(finish([&](auto done) { model->load(done); }));
        return *model;
    }
    // Reads the stored lesson and not the model's list, so a test can tell a change on the server
    // from one in the model alone. A lesson without a status gives an empty text.
    std::string lessonStatus(const std::string& id) const
    {
        // The pointers below reach into this snapshot, so it is held in a variable; the returned
        // status is a copy.
        const auto snapshot = served.local->firestore("demoschool")->document("lessen/" + id).get(Source::server);
        const auto* meta = snapshot->get("_fl_meta_");
        const auto* status = meta ? (*meta)["status"] : nullptr;
        return status && status->stringValue() ? *status->stringValue() : std::string();
    }
    // Keeps the model's order, so comparing with a list of names checks the sorting too.
    std::vector<std::string> lessonNames() const
    {
        std::vector<std::string> names;
        for (const auto& lesson : model->lessons()) names.push_back(lesson.name);
        return names;
    }
    // The account of a pupil, and an account's chats, as the history sheet asks for them.
    std::expected<std::string, GroupDetailModel::HistoryError> accountOf(const StudentRow& student)
    {
        // The outer optional records that the callback came, the expected inside it what it
        // brought. The two helpers below work the same way.
        std::optional<std::expected<std::string, GroupDetailModel::HistoryError>> result;
        model->findAccountID(student, [&result](auto reply) { result = std::move(reply); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        // Silence becomes an error result, so the calling test fails at its own check and never
        // reads an empty optional.
        return result ? *result : std::unexpected(GroupDetailModel::HistoryError(unanswered()));
    }
    std::expected<std::vector<GroupDetailModel::ChatSummary>, CloudBackend::BackendError> chatsOf(const std::string& accountId)
    {
        std::optional<std::expected<std::vector<GroupDetailModel::ChatSummary>, CloudBackend::BackendError>> result;
        model->pupilChats(accountId, [&result](auto reply) { result = std::move(reply); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        return result ? *result : std::unexpected(unanswered());
    }
    std::expected<std::vector<NativeChatMessage>, CloudBackend::BackendError> messagesOf(const std::string& chatId)
    {
        std::optional<std::expected<std::vector<NativeChatMessage>, CloudBackend::BackendError>> result;
        model->pupilMessages(chatId, [&result](auto reply) { result = std::move(reply); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        return result ? *result : std::unexpected(unanswered());
    }
    // The code differs from the refusals the tests expect, so an answer that never came can't pass
    // for permissionDenied or invalidArgument.
    static CloudBackend::BackendError unanswered()
    {
        return CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::deadlineExceeded, "no answer");
    }

    // Members are destroyed from last to first: the detail model before the groups model it refers
    // to, the session before the client, and the backend at the end. Keep this order when adding
    // one.
    ServedBackend served;
    std::shared_ptr<CloudBackend::RestBackend> rest;
    DefaultsFile defaults;
    std::unique_ptr<DesktopSession> session;
    std::unique_ptr<GroupsModel> groups;
    std::unique_ptr<GroupDetailModel> model;
};

TEST_F(GroupDetailTabs, OwnSharedLessonsAreListedByNameAndHidingOneSendsItBackToReview)
{
    auto& detail = klas1A();
    // Only the teacher's own lessons: the seed's other lessons shared with Klas 1A have no maker.
    ASSERT_TRUE(spinUntil([&] { return detail.lessons().size() == 3; })) << detail.lessons().size();
    // The names come in alphabetical order, which the seed's order need not be.
    EXPECT_EQ(lessonNames(), (std::vector<std::string>{"Betoog opbouwen", "Breuken oefenen met hints", "Gedicht analyseren"}));

    ASSERT_TRUE(finish([&](auto done) { detail.hideLesson("les-docent-gedicht", done); }));
    EXPECT_FALSE(detail.error()) << *detail.error();
    // Hiding doesn't delete the lesson; its stored status goes to "review".
    EXPECT_EQ(lessonStatus("les-docent-gedicht"), "review");
    // Nothing is reloaded here, so the wait covers the time the change needs to reach the list.
    ASSERT_TRUE(spinUntil([&] { return detail.lessons().size() == 2; })) << "the live list drops the withdrawn lesson";

    // Someone else's lesson: the server refuses, the banner shows the failure and nothing changes.
    ASSERT_TRUE(finish([&](auto done) { detail.hideLesson("les-hoofdstuk-10", done); }));
    EXPECT_TRUE(detail.error() && !detail.error()->empty());
    EXPECT_EQ(detail.lessons().size(), 2u);
    // The refused lesson is still published in the store, so the failure in the banner matches
    // what really happened.
    EXPECT_EQ(lessonStatus("les-hoofdstuk-10"), "publish");
}

TEST_F(GroupDetailTabs, ReportsAndChatsOfTheGroupAndANewChatForIt)
{
    auto& detail = klas1A();
    ASSERT_TRUE(spinUntil([&] { return !detail.reportsLoading() && !detail.reports().empty(); }));
    EXPECT_FALSE(detail.reportsFailed());
    EXPECT_EQ(detail.reports().size(), 2u);
    EXPECT_TRUE(detail.reports().front().start.has_value());

    ASSERT_TRUE(spinUntil([&] { return detail.chats().size() == 2; })) << detail.chats().size();
    EXPECT_TRUE(detail.canCreateChat()) << "the teacher of Klas 1A may start its chats";
    // One of the two is archived, so archived chats stay in the list and are marked, not left out.
    EXPECT_EQ(std::ranges::count_if(detail.chats(), &GroupChatRow::archived), 1);

    // Outer and inner optional mean different things: the outer is filled once the callback has
    // come, the inner is empty when no chat was made.
    std::optional<std::optional<std::string>> created;
    detail.createChat("Debat over AI", "debate", [&](std::optional<std::string> id) { created = id; });
    ASSERT_TRUE(spinUntil([&] { return created.has_value(); }));
    ASSERT_TRUE(*created) << detail.error().value_or("");
    // Checked without waiting, so the new row has to be in the list at the moment the callback
    // runs.
    ASSERT_EQ(detail.chats().size(), 3u) << "the list was reloaded before the id came back";
    const auto row = std::ranges::find(detail.chats(), **created, &GroupChatRow::id);
    ASSERT_NE(row, detail.chats().end());
    EXPECT_EQ(row->name, "Debat over AI");
    EXPECT_EQ(row->activity, "debate");

    // A blank name is refused by the server and shown; no chat comes back.
    created.reset();
    detail.createChat("", "debate", [&](std::optional<std::string> id) { created = id; });
    // The result was cleared before this call; otherwise it would still hold the first chat's id
    // and the wait would end at once.
    ASSERT_TRUE(spinUntil([&] { return created.has_value(); }));
    EXPECT_FALSE(*created);
    EXPECT_EQ(detail.error(), "GROUP_CHAT.ERRORS.NAME") << "the refusal in the interface language";
}

TEST_F(GroupDetailTabs, AFailedPupilReadKeepsThePupilsAndTheFormBeingEdited)
{
    auto& detail = klas1A();
    ASSERT_FALSE(detail.error()) << *detail.error();
    // A copy, so the count before the failed load can be compared with the one after it.
    const auto pupils = detail.students();
    ASSERT_FALSE(pupils.empty());
    auto editing = detail.policyForm();
    // Makes sure the next line is a real change; a form already blocking images would pass the
    // final check without proving anything.
    ASSERT_FALSE(editing.blockImages);
    editing.blockImages = true;
    detail.setPolicyForm(editing);

    // From here requests find no server. TearDown sees the missing server and leaves out the
    // sign-out.
    served.server.reset();
    // The load must report back after a failure too, or this wait would not succeed.
    ASSERT_TRUE(finish([&](auto done) { detail.load(done); }));
    EXPECT_TRUE(detail.error().has_value());
    EXPECT_EQ(detail.students().size(), pupils.size());
    EXPECT_TRUE(detail.policyForm().blockImages) << "the form is not read afresh after a failure";
    // The loading flag is cleared on the failing path as well.
    EXPECT_FALSE(detail.loading());
}

TEST_F(GroupDetailTabs, TheGroupChatCallsNameTheTenantByTenantIdAlone)
{
    auto& detail = klas1A();
    // Held by shared pointers that the handler copies, because the handler stays registered in the
    // backend, which outlives this test's local variables.
    auto seen = std::make_shared<std::vector<AnyValue>>();
    auto lock = std::make_shared<std::mutex>();
    // Replaced after klas1A has loaded, with the smallest reply the test needs: no groups, and
    // creating allowed.
    served.local->functionRegistry().replaceFunction("groupChat", [seen, lock](const AnyValue& payload, const CloudBackend::CallContext&,
                                                             const CloudBackend::StreamMessageHandler&)
                                                     -> std::expected<AnyValue, CloudBackend::BackendError> {
        // The call may be handled on another thread than the test's, so both sides take the lock
        // before touching the list.
        std::lock_guard hold(*lock);
        seen->push_back(payload);
        return AnyValue(GroupRecord{{"groups", AnyValue(AnyValue::Array{})}, {"canCreate", AnyValue(true)}});
    });
    ASSERT_TRUE(finish([&](auto done) { detail.loadChats(done); }));
    std::lock_guard hold(*lock);
    // Without a recorded call the loop below would check nothing and still pass.
    ASSERT_FALSE(seen->empty());
    for (const auto& payload : *seen) {
        const auto* map = payload.mapValue();
        ASSERT_TRUE(map);
        EXPECT_TRUE(map->contains("tenantId"));
        EXPECT_FALSE(map->contains("tenant")) << "the group-chat backend knows no \"tenant\"";
    }
}

// The group-chat backend names a lesson group "lesgroepen/" and its id.
TEST_F(GroupDetailTabs, ALessonGroupListsTheChatsMadeForIt)
{
    auto& detail = lessonGroup("1a-nederlands");
    // Ends on a failure as well as on a chat, so a refused load shows at the next line and not as
    // a timeout.
    ASSERT_TRUE(spinUntil([&] { return !detail.chats().empty() || detail.chatsFailed(); }));
    EXPECT_FALSE(detail.chatsFailed());
    EXPECT_NE(std::ranges::find(detail.chats(), std::string("1a-nederlands-gedichten"), &GroupChatRow::id), detail.chats().end());
    EXPECT_TRUE(detail.canCreateChat());

    // Only chats naming the group by its path are its own; a new chat may be made only when the
    // offered groups hold that path.
    const struct {
        const char* offered;
        std::vector<std::string> chats;
        bool canCreate;
    } cases[] = {
        {"lesgroepen/1a-nederlands", {"by-path"}, true},
        {"1a-nederlands", {"by-path"}, false},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.offered);
        // Copied into a string that the handler captures by value, as the handler is called later
        // than this line.
        const std::string offered = expected.offered;
        served.local->functionRegistry().replaceFunction(
            "groupChat", [offered](const AnyValue&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
                             -> std::expected<AnyValue, CloudBackend::BackendError> {
                return TestSupport::parsedAnyValue(R"({"groups": [
                    {"id": "by-path", "groupIds": ["lesgroepen/1a-nederlands"]},
                    {"id": "bare", "groupIds": ["1a-nederlands"]},
                    {"id": "other", "groupIds": ["lesgroepen/2b-engels"]}],
                  "canCreate": true, "availableGroups": [{"id": ")" + offered + R"("}]})");
            });
        // Each case loads again, which must replace the chats of the case before.
        ASSERT_TRUE(finish([&](auto done) { detail.loadChats(done); }));
        std::vector<std::string> listed;
        for (const auto& chat : detail.chats()) listed.push_back(chat.id);
        EXPECT_EQ(listed, expected.chats);
        EXPECT_EQ(detail.canCreateChat(), expected.canCreate);
    }
}

TEST_F(GroupDetailTabs, APupilsHistoryIsFoundByEmailAndAChatIsReadPageByPage)
{
    auto& detail = klas1A();
    // Looked up by id, because the place of a pupil in the list says nothing about who it is.
    const auto emma = std::ranges::find(detail.students(), "klas1a-05", &StudentRow::id);
    ASSERT_NE(emma, detail.students().end());
    const auto account = accountOf(*emma);
    ASSERT_TRUE(account);
    // The account's id is not the pupil's id, and the chats below are asked for with the
    // account's.
    EXPECT_EQ(*account, "klas1a-05-account");
    auto chats = chatsOf(*account);
    ASSERT_TRUE(chats) << chats.error().message;
    ASSERT_EQ(chats->size(), 2u);
    // A chat without a title is listed with an empty one, not dropped.
    EXPECT_TRUE(std::ranges::any_of(*chats, [](const GroupDetailModel::ChatSummary& chat) { return chat.title.empty(); }));
    // The stored creation times arrive in the form the strict date reader accepts, or these dates
    // would be unset.
    EXPECT_TRUE(std::ranges::all_of(*chats, [](const GroupDetailModel::ChatSummary& chat) { return chat.created.has_value(); }));

    // The messages are asked for by the chat alone; five turns in pages of two are three calls.
    chats = chatsOf("klas1a-02-account");
    ASSERT_TRUE(chats) << chats.error().message;
    ASSERT_EQ(chats->size(), 1u);
    const auto messages = messagesOf(chats->front().id);
    ASSERT_TRUE(messages) << messages.error().message;
    // Pages of 2, 2 and 1 joined in order; stopping at the first page would give two.
    ASSERT_EQ(messages->size(), 5u);
    EXPECT_EQ(messages->front().prompt, "Welke proefjes kan ik thuis doen?");
    // This is the type a message starts with, as the fetch doesn't take the type from the reply.
    EXPECT_EQ(messages->front().type, "tekst");
}

// Without the database the accounts live in, the lookup fails as that query does, not as a pupil without an account.
TEST_F(GroupDetailTabs, APupilsLookupWithoutTheAccountsDatabaseFailsWithTheDatabasesError)
{
    // The usual environment with one part replaced, so a failure can come from nothing but the
    // missing database.
    auto environment = GroupsTesting::signedInEnvironment(*session, rest, defaults.defaults(), keyText);
    // A database asked for by name is still served, which keeps the group itself loading; the one
    // asked for without a name is missing, and that is where the accounts are looked up.
    environment.databases = [client = rest](std::optional<std::string_view> name) -> std::shared_ptr<CloudBackend::Firestore> {
        return name ? client->firestore(*name) : nullptr;
    };
    // Has to happen before klas1A, which ties the detail model to the groups model it finds. No
    // detail model exists yet that could still refer to the old one.
    groups = std::make_unique<GroupsModel>(std::move(environment));
    auto& detail = klas1A();
    const auto emma = std::ranges::find(detail.students(), "klas1a-05", &StudentRow::id);
    ASSERT_NE(emma, detail.students().end());
    const auto found = accountOf(*emma);
    ASSERT_FALSE(found);
    // The error can be a backend error or the history's own failure, and the type held tells a
    // lookup that broke from a pupil who has no account.
    EXPECT_TRUE(std::holds_alternative<CloudBackend::BackendError>(found.error())) << "the database's error, unchanged";
}

TEST_F(GroupDetailTabs, TheEmptyAccountAPupilWithoutAccountAndAnotherTeachersPupilFailEachInTheirOwnWay)
{
    auto& detail = klas1A();
    // The chats of the empty account are asked for, and refused by the server.
    const auto empty = chatsOf("");
    ASSERT_FALSE(empty);
    // The code comes from the server, so an empty account id is sent on and not answered by the
    // model itself.
    EXPECT_EQ(empty.error().code, CloudBackend::StatusCode::invalidArgument);
    // A pupil whose e-mail has no account record: the history's own failure, with its own text.
    const auto amira = std::ranges::find(detail.students(), "klas1a-01", &StudentRow::id);
    ASSERT_NE(amira, detail.students().end());
    const auto none = accountOf(*amira);
    ASSERT_FALSE(none);
    // Gives null when the error is the backend's, so the next check must come before the pointer
    // is used.
    const auto* failure = std::get_if<GroupDetailModel::HistoryFailure>(&none.error());
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->value, GroupDetailModel::HistoryFailure::Case::noAccount);
    // The text is compared as its key, since this fixture's translations return the key.
    EXPECT_EQ(failure->errorDescription, "APP_MESSAGES.M_3A875F0A7F5F");
    // Another teacher's pupil: the server's refusal.
    const auto foreign = chatsOf("iemand-anders");
    ASSERT_FALSE(foreign);
    // A well-formed id of someone else's pupil gets a different code than the empty id above,
    // which keeps the two refusals apart.
    EXPECT_EQ(foreign.error().code, CloudBackend::StatusCode::permissionDenied);
}

} // namespace
} // namespace Korvane

// The tests bring their own main because the waiting helpers need Qt's event loop, and that needs
// an application object.
int main(int argc, char** argv)
{
    // Made before the first test and alive until the last has finished, since clients and sessions
    // are created and destroyed in between.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The result becomes the exit code, so a failed test makes the program report failure.
    return RUN_ALL_TESTS();
}
