// The cloud projects model against korvane-backend over the REST client, with the demo seed's
// project "Leesweek 2026" of the teacher, shared with the employee and Klas 1A: creating with a
// retried identifier, overview replies out of order, notes, the shared chat, moving chats, the
// backend's refusals, a shared chat leaving its project, and the local project chats model reading cloud chats.

#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/KorvaneTests.h"
#include "Korvane/Projects/ProjectChatsModel.h"
#include "Korvane/Session/LoginMessages.h"
#include "Korvane/Session/SessionFixture.h"
#include "Korvane/Session/NativeKnowledgeModel.h"
#include "Korvane/Workspace/NativeProjectsModel.h"

#include "CloudBackend/Server/ProjectFunctions.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Korvane {
namespace {

using namespace SessionTesting;
using CloudBackend::Source;
using DesktopCore::AnyValue;

// Each test gets a fresh fixture, so its own served backend, teacher sign-in, flags and counters;
// nothing a test stores or switches reaches the next one. Tests make their models as locals, which
// are destroyed before the fixture whose members the models' callbacks read.
class ProjectsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        KorvaneTests::coreApplication();
        ASSERT_TRUE(served.start());
        // Taken before the replacement, since the wrapper below forwards to it; the wrapper holds
        // its own copy because it is still called long after SetUp has returned.
        const auto real = CloudBackend::projectFunction(*served.local);
        // The real function, with a pause before the overview answers while `slowOverview` is set,
        // so a test can make an older reply arrive last.
        served.local->functionRegistry().replaceFunction(
            "projecten", [this, real](const AnyValue& request, const CloudBackend::CallContext& context,
                                      const CloudBackend::StreamMessageHandler& emit) -> std::expected<AnyValue, CloudBackend::BackendError> {
                const auto* action = CloudBackend::callPayload(request)["action"];
                // Counted on arrival, before the real function runs, so this is the number of
                // overview requests that reached the backend, whatever becomes of their replies.
                if (action && action->stringValue() && *action->stringValue() == "overview") ++overviews;
                // The exchange stands last in the condition, so only an overview call can use up
                // the flag. It also clears it, so exactly one overview is held back and the next
                // one passes straight through.
                if (action && action->stringValue() && *action->stringValue() == "overview" && slowOverview.exchange(false)) {
                    // The real function reads before the pause, so the held reply shows the store
                    // as it was then. Sleeping first would let it pick up later changes, and it
                    // would no longer be an outdated reply.
                    auto reply = real(request, context, emit);
                    overviewRead = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(600));
                    return reply;
                }
                return real(request, context, emit);
            });
        teacher = signedIn("docent@demoschool.test", "demo-docent-2024");
        ASSERT_TRUE(teacher);
    }

    // Every call makes a new client, so teacher and employee can be signed in side by side. The
    // tenant is set before signing in, because the accounts belong to it. A refused sign-in gives
    // a null pointer, which callers check before use.
    std::shared_ptr<CloudBackend::RestBackend> signedIn(const char* email, const char* password) const
    {
        auto client = served.restClient();
        client->auth()->setTenantID("demoschool-tenant");
        if (!client->auth()->signInWithPassword(email, password)) return nullptr;
        return client;
    }

    // Each model counts its own requests from zero, even when two share a client. Passing false
    // for available gives a model that must not call the backend at all, although the client
    // underneath is signed in.
    std::unique_ptr<NativeProjectsModel> model(const std::shared_ptr<CloudBackend::RestBackend>& client, bool available = true)
    {
        LoginTenant tenant;
        tenant.tenant = "demoschool";
        tenant.tenantId = "demoschool-tenant";
        // While the session counts as gone, the backend's user reads as somebody else.
        NativeKnowledgeModel::Backend backend{client->functions("europe-west1"),
                                              [auth = client->auth(), this]() -> std::optional<std::pair<std::string, std::string>> {
                                                  // The user is looked up on every call rather than
                                                  // once, so a test can flip sessionValid between
                                                  // sending a request and handling its reply.
                                                  const auto user = auth->currentUser();
                                                  if (!user) return std::nullopt;
                                                  return std::pair{sessionValid ? user->uid : "somebody-else", user->tenantID.value_or("default")};
                                              }};
        auto knowledge = std::make_shared<NativeKnowledgeModel>(tenant, LoginIdentity{}, std::nullopt, std::move(backend));
        return std::make_unique<NativeProjectsModel>(NativeProjectsModel::Transport{std::move(knowledge)}, available);
    }

    // True means only that the load called back, not that it succeeded. A test that depends on the
    // data also checks loaded() or looks the project up.
    static bool loaded(NativeProjectsModel& projects)
    {
        bool done = false;
        projects.load([&] { done = true; });
        return spinUntil([&] { return done; });
    }

    // Counts in the store itself, past the model and the overview, so a duplicate project would
    // show even if the model listed it once.
    std::size_t storedProjects() const
    {
        return served.local->firestore("demoschool")->collection("projecten").get(Source::server)->size();
    }

    ServedBackend served;
    std::shared_ptr<CloudBackend::RestBackend> teacher;
    // One-shot: set it just before the load that must be slow; the backend wrapper clears it.
    std::atomic<bool> slowOverview = false;
    // Set once the held overview has read the store, and not reset within a test. It marks the
    // moment from which a change to the store can no longer appear in that reply.
    std::atomic<bool> overviewRead = false;
    std::atomic<bool> sessionValid = true;
    std::atomic<int> overviews = 0;
};

TEST_F(ProjectsEndToEnd, OneGuardedActionAtATimeAndEachStartsWithoutTheLastOnesError)
{
    auto projects = model(teacher);
    ASSERT_TRUE(loaded(*projects));
    // The outer optional tells whether the callback has run, the inner one what it delivered.
    // EXPECT_FALSE on the dereferenced value therefore checks that the inner optional is empty; a
    // delivered false would fail it.
    std::optional<std::optional<bool>> first;
    projects->addFile("no-such-project", "f1", [&](std::optional<bool> added) { first = added; });
    ASSERT_TRUE(projects->busy());
    std::optional<std::optional<bool>> second;
    // Sent before any events are processed, while the first action still holds the guard. Its
    // callback runs inside the call, which is why the result is checked without spinning.
    projects->addFile("leesweek-2026", "f2", [&](std::optional<bool> added) { second = added; });
    ASSERT_TRUE(second.has_value()) << "a second action while one runs yields at once";
    EXPECT_FALSE(*second);
    ASSERT_TRUE(spinUntil([&] { return first.has_value(); }));
    EXPECT_FALSE(*first) << "the backend refuses a project it does not have";
    const auto failure = projects->error();
    ASSERT_TRUE(failure);
    EXPECT_FALSE(projects->busy());

    std::optional<std::optional<bool>> third;
    projects->addFile("no-such-project", "f3", [&](std::optional<bool> added) { third = added; });
    // Checked before spinning, so it is the start of the action that cleared the error, not its
    // outcome. The same unknown project then brings back the same text, compared with the one kept
    // above.
    EXPECT_FALSE(projects->error()) << "starting an action clears the former error";
    ASSERT_TRUE(spinUntil([&] { return third.has_value(); }));
    EXPECT_EQ(projects->error(), failure);
}

TEST(ProjectsErrors, TheNineBackendKeysAreWordedByTheProjectsTextsAndEverythingElseByUserMessage)
{
    using CloudBackend::BackendError;
    using CloudBackend::Service;
    using CloudBackend::StatusCode;
    // The status code is the same for every error built here, so the difference in wording can
    // come only from the service and the message.
    const auto backend = [](Service service, const char* message) {
        return ProjectsError{ProjectsError::Kind::backend, BackendError(service, StatusCode::failedPrecondition, message)};
    };
    for (const auto* key : {"PROJECTS.NOT_FOUND", "PROJECTS.ERRORS.SAVE", "PROJECTS.ERRORS.LIMIT", "PROJECTS.ERRORS.OWNER_ONLY",
                            "PROJECTS.ERRORS.STAFF_ONLY", "PROJECTS.ERRORS.CHAT_NOT_ALLOWED", "PROJECTS.ERRORS.FILE_NOT_ALLOWED",
                            "PROJECTS.ERRORS.OWNER_CANNOT_LEAVE", "PROJECTS.ERRORS.ASSISTANT_NOT_ALLOWED"})
        EXPECT_EQ(projectsErrorText(backend(Service::functions, key)), projectsLocalized(key)) << key;
    // The first three cases are near misses of a known pair, the functions service with a known
    // key. Each changes one thing, the case, the key or the service, to show that all of them must
    // match exactly.
    const std::pair<const char*, ProjectsError> others[] = {
        {"another letter case", backend(Service::functions, "projects.errors.limit")},
        {"another message", backend(Service::functions, "PROJECTS.ERRORS.UNKNOWN")},
        {"another domain", backend(Service::firestore, "PROJECTS.ERRORS.LIMIT")},
    };
    for (const auto& [why, error] : others) EXPECT_EQ(projectsErrorText(error), userMessage(*error.backend)) << why;
    EXPECT_EQ(projectsErrorText({ProjectsError::Kind::accountMissing, std::nullopt}),
              loginErrorMessage(AccountLoadFailure::accountMissing, NativeBrand::current()))
        << "a changed sign-in is an account that is not found";
}

// Loading if needed starts a load only when none has read the overview and none runs: a running
// load is not waited for, a read overview answers at once, and a failed load is tried again.
TEST_F(ProjectsEndToEnd, LoadingIfNeededLoadsOnlyWhatIsNeitherReadNorBeingRead)
{
    auto projects = model(teacher);
    // Holds the first reply back, so the model is certain to be still loading when loadIfNeeded is
    // called.
    slowOverview = true;
    projects->load();
    ASSERT_TRUE(projects->loading());
    bool answered = false;
    projects->loadIfNeeded([&] { answered = true; });
    EXPECT_TRUE(answered) << "it returns at once while the projects load";
    EXPECT_FALSE(projects->loaded());
    EXPECT_EQ(projects->requests(), 1u) << "no second request while one runs";
    // Waits on the loading state because this load was started without a callback. Afterwards the
    // backend's own count must agree with the model's: one overview.
    ASSERT_TRUE(spinUntil([&] { return !projects->loading(); }));
    EXPECT_TRUE(projects->loaded());
    EXPECT_EQ(overviews, 1);

    bool again = false;
    projects->loadIfNeeded([&] { again = true; });
    EXPECT_TRUE(again) << "a read overview answers at once";
    EXPECT_EQ(projects->requests(), 1u);

    // Not read yet: it waits for the load it starts; after a failed one it starts another.
    auto fresh = model(teacher);
    // The model was made while the session was valid and the flag changes before its load, so that
    // load fails. The failed request still counts, which makes two in total after the retry below.
    sessionValid = false;
    bool failed = false;
    fresh->loadIfNeeded([&] { failed = true; });
    EXPECT_FALSE(failed) << "its own load is awaited";
    ASSERT_TRUE(spinUntil([&] { return failed; }));
    EXPECT_FALSE(fresh->loaded());
    sessionValid = true;
    bool read = false;
    fresh->loadIfNeeded([&] { read = true; });
    ASSERT_TRUE(spinUntil([&] { return read; }));
    EXPECT_TRUE(fresh->loaded()) << fresh->error().value_or("");
    EXPECT_NE(fresh->project("leesweek-2026"), nullptr);
    EXPECT_EQ(fresh->requests(), 2u);
}

TEST_F(ProjectsEndToEnd, TheTeachersOverviewHoldsTheDemoProjectWithItsPeopleFileAndSharedChat)
{
    auto projects = model(teacher);
    ASSERT_TRUE(loaded(*projects));
    ASSERT_TRUE(projects->loaded()) << projects->error().value_or("");
    EXPECT_TRUE(projects->canShare());
    const auto* week = projects->project("leesweek-2026");
    ASSERT_NE(week, nullptr);
    EXPECT_TRUE(week->isOwner);
    // The list mixes groups and persons and leaves out the owner, who is reported separately, as
    // the employee's view below shows.
    EXPECT_EQ(week->memberNames(), (std::vector<std::string>{"Klas 1A", "Mira Medewerker"}));
    ASSERT_EQ(week->files.size(), 1u);
    EXPECT_EQ(week->files.front().title, "Jaarplan 2026.pdf");
    ASSERT_EQ(week->sharedChats.size(), 1u);
    // isOwn is relative to whoever reads the overview: the chat belongs to the employee, so it is
    // not the teacher's own even though the project is his.
    EXPECT_FALSE(week->sharedChats.front().isOwn);
    EXPECT_EQ(week->sharedChats.front().owner, "Mira Medewerker");

    // The employee sees it shared with her, and may leave it.
    auto employee = signedIn("medewerker@demoschool.test", "demo-medewerker-2024");
    ASSERT_TRUE(employee);
    auto hers = model(employee);
    ASSERT_TRUE(loaded(*hers));
    const auto* shared = hers->project("leesweek-2026");
    ASSERT_NE(shared, nullptr);
    EXPECT_FALSE(shared->isOwner);
    EXPECT_TRUE(shared->canLeave);
    EXPECT_EQ(shared->owner, "Dirk Docent");
}

TEST_F(ProjectsEndToEnd, AFailedCreateRetriedWithTheSameIdStoresOneProject)
{
    auto projects = model(teacher);
    ASSERT_TRUE(loaded(*projects));
    const auto before = storedProjects();
    ProjectDraft draft;
    draft.name = "  Ouderavond  ";
    // The caller picks the identifier and sends it again on a retry. That is what lets the backend
    // recognise the second create as the same project instead of storing another.
    const std::string id = "4f9d3c2a-0000-4000-8000-000000000001";
    // The sign-in changes while the reply is under way: the backend stored it, the model drops it.
    std::optional<std::optional<Project>> first;
    projects->saveProject(std::nullopt, id, draft, false, [&](std::optional<Project> saved) { first = saved; });
    // Changed after the request has been sent but before this thread handles the reply, so the
    // create goes out under the right user and only its answer meets a different one.
    sessionValid = false;
    ASSERT_TRUE(spinUntil([&] { return first.has_value(); }));
    EXPECT_FALSE(*first);
    EXPECT_TRUE(projects->error()) << "the failure is shown";
    EXPECT_EQ(projects->project(id), nullptr);
    sessionValid = true;

    std::optional<std::optional<Project>> second;
    projects->saveProject(std::nullopt, id, draft, false, [&](std::optional<Project> saved) { second = saved; });
    ASSERT_TRUE(spinUntil([&] { return second.has_value(); }));
    ASSERT_TRUE(*second) << projects->error().value_or("");
    EXPECT_EQ((*second)->name, "Ouderavond") << "sent trimmed";
    EXPECT_EQ(storedProjects(), before + 1) << "one project, however often the create is sent";
    EXPECT_NE(projects->project(id), nullptr);

    // The same identifier from someone else is refused with the backend's key, worded for the user.
    auto employee = signedIn("medewerker@demoschool.test", "demo-medewerker-2024");
    // Her model has not loaded an overview; saving does not need one. She sends the identifier the
    // teacher's project already has, so the backend sees an attempt on someone else's project.
    auto hers = model(employee);
    std::optional<std::optional<Project>> taken;
    hers->saveProject(std::nullopt, id, draft, false, [&](std::optional<Project> saved) { taken = saved; });
    ASSERT_TRUE(spinUntil([&] { return taken.has_value(); }));
    EXPECT_FALSE(*taken);
    EXPECT_EQ(hers->error(), projectsLocalized("PROJECTS.ERRORS.OWNER_ONLY"));
    EXPECT_EQ(storedProjects(), before + 1);
}

TEST_F(ProjectsEndToEnd, AnOlderOverviewReplyIsDropped)
{
    auto projects = model(teacher);
    slowOverview = true;
    bool firstDone = false;
    projects->load([&] { firstDone = true; });
    // Once the first has read, and while its reply waits, a project appears and a second load reads it.
    ASSERT_TRUE(spinUntil([&] { return overviewRead.load(); }));
    // Written straight to the store, so the model cannot know of it and its request count stays at
    // the two loads. The owner field puts it in the teacher's overview.
    served.local->firestore("demoschool")->document("projecten/later").set({{"name", AnyValue("Later")}, {"ownerUid", AnyValue("demo-docent")}});
    bool secondDone = false;
    projects->load([&] { secondDone = true; });
    // Both callbacks must come, also that of the dropped reply; a caller waiting on an overtaken
    // load is not left hanging.
    ASSERT_TRUE(spinUntil([&] { return firstDone && secondDone; }));
    EXPECT_NE(projects->project("later"), nullptr) << "the older reply, arriving last, changed nothing";
    EXPECT_FALSE(projects->loading());
    EXPECT_EQ(projects->requests(), 2u);
}

TEST_F(ProjectsEndToEnd, ASavedNoteMovesToTheEndAndTheSharedChatReadsItsTurns)
{
    auto projects = model(teacher);
    std::optional<NativeProjectsModel::Result<std::vector<PersonalKnowledgeNote>>> listed;
    projects->notes("leesweek-2026", [&](auto result) { listed = std::move(result); });
    ASSERT_TRUE(spinUntil([&] { return listed.has_value(); }));
    ASSERT_TRUE(*listed);
    // The first star opens the optional that marks the callback as done, the second the result,
    // which was just checked to hold a value.
    auto notes = **listed;
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes.front().title, "Leeslijst");

    // The first note is edited on purpose: the order goes from first, second to second, first.
    // Editing the last one would leave the order as it was and prove nothing.
    auto edited = notes.front();
    edited.content = "Vier boeken per niveau.";
    std::optional<NativeProjectsModel::Result<PersonalKnowledgeNote>> saved;
    projects->saveNote(edited, "leesweek-2026", [&](auto result) { saved = std::move(result); });
    ASSERT_TRUE(spinUntil([&] { return saved.has_value(); }));
    ASSERT_TRUE(*saved);
    notes = withSavedNote(notes, **saved);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes.back().id, edited.id) << "a saved note moves to the end";
    EXPECT_EQ(notes.back().content, "Vier boeken per niveau.");

    std::optional<NativeProjectsModel::Result<ProjectSharedChatContent>> chat;
    projects->sharedChat("demo-project-chat-01", "leesweek-2026", [&](auto result) { chat = std::move(result); });
    ASSERT_TRUE(spinUntil([&] { return chat.has_value(); }));
    ASSERT_TRUE(*chat);
    EXPECT_EQ((*chat)->chat.title, "Opdrachten voor de leesweek");
    ASSERT_EQ((*chat)->messages.size(), 2u);
    EXPECT_EQ((*chat)->messages.front().prompt, "Bedenk drie leesopdrachten voor klas 1A.");
    EXPECT_FALSE(projects->busy()) << "a plain call leaves the guard alone";
}

TEST_F(ProjectsEndToEnd, MovingTwoChatsStopsAtTheFirstRefusalWithItsNotice)
{
    auto projects = model(teacher);
    ASSERT_TRUE(loaded(*projects));
    // The first chat is the employee's: not the teacher's to move. The second is his own.
    std::optional<std::optional<std::string>> notice;
    bool done = false;
    // Each pair is a chat and the project it comes from, if one is given. The refused chat stands
    // first, so a loop that carried on after a refusal would move the second and be caught by the
    // check on the store.
    moveChatsToProject(*projects, {{"demo-project-chat-01", std::nullopt}, {"demo-chat-02", std::nullopt}}, "leesweek-2026",
                       [&](std::optional<std::string> text) { notice = std::move(text); }, [&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(notice, projectsLocalized("PROJECTS.ERRORS.CHAT_NOT_ALLOWED"));
    const auto second = served.local->firestore("demoschool")->document("chats/demo-chat-02").get(Source::server);
    EXPECT_EQ(second->get("projectId"), nullptr) << "the second chat was left where it was";

    // Alone, the teacher's own chat moves; a guarded action while one runs is ignored.
    std::optional<std::optional<bool>> moved;
    std::optional<std::optional<bool>> ignored;
    projects->moveChat("leesweek-2026", "demo-chat-02", [&](std::optional<bool> result) { moved = result; });
    projects->moveChat("leesweek-2026", "demo-chat-03", [&](std::optional<bool> result) { ignored = result; });
    ASSERT_TRUE(spinUntil([&] { return moved.has_value(); }));
    EXPECT_EQ(*moved, true);
    // Read without waiting: the ignored call answered inside moveChat, before the spin above
    // began. An empty inner optional means nothing was attempted.
    EXPECT_EQ(*ignored, std::nullopt);
    // The overview, the refused move and the accepted move make three. Sending the second chat of
    // the list or the ignored move would have made it more.
    EXPECT_EQ(projects->requests(), 3u) << "overview and one move; the ignored one sent nothing";
    // Fetched anew, since the earlier snapshot shows the chat as it was before the move.
    const auto after = served.local->firestore("demoschool")->document("chats/demo-chat-02").get(Source::server);
    ASSERT_NE(after->get("projectId"), nullptr);
    EXPECT_EQ(*after->get("projectId")->stringValue(), "leesweek-2026");

    // Its runs now get the project's context; a chat outside every project asks nothing.
    std::optional<std::optional<ProjectChatContext>> context;
    // The chat's stored fields are passed along, and the project is found through the projectId
    // among them; that is why the snapshot taken after the move is used.
    cloudProjectChatContext(*projects, "demo-chat-02", after->data(), [&](std::optional<ProjectChatContext> found) { context = found; });
    ASSERT_TRUE(spinUntil([&] { return context.has_value(); }));
    ASSERT_TRUE(*context);
    EXPECT_EQ((*context)->name, "Leesweek 2026");
    EXPECT_EQ((*context)->fileNames, (std::vector<std::string>{"Jaarplan 2026.pdf"}));
    const auto sent = projects->requests();
    std::optional<std::optional<ProjectChatContext>> none;
    cloudProjectChatContext(*projects, "demo-chat-03", {{"projectId", AnyValue("")}}, [&](std::optional<ProjectChatContext> found) { none = found; });
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(*none);
    EXPECT_EQ(projects->requests(), sent);

    // A run asks from its own thread and waits; a stopped run stops waiting with none.
    std::atomic<bool> answered = false;
    std::optional<ProjectChatContext> fromRun;
    std::thread run([&] {
        fromRun = awaitCloudProjectChatContext(projects.get(), "demo-chat-02", after->data(), {});
        answered = true;
    });
    // Spins before joining. A join at once would block this thread's events while the run may be
    // waiting for the model to answer here, and neither would get further. The result is read only
    // after the join.
    ASSERT_TRUE(spinUntil([&] { return answered.load(); }));
    run.join();
    ASSERT_TRUE(fromRun);
    EXPECT_EQ(fromRun->name, "Leesweek 2026");
    DesktopCore::CancellationToken stopped;
    // Cancelled before the call, which is made on the test's own thread with nobody processing
    // events meanwhile, so it has to return without waiting for an answer.
    stopped.cancel();
    EXPECT_FALSE(awaitCloudProjectChatContext(projects.get(), "demo-chat-02", after->data(), stopped));
}

TEST_F(ProjectsEndToEnd, MovingASharedChatOutOfItsProjectReloadsTheOverview)
{
    // The employee's chat is shared in the teacher's project; she takes it out of every project.
    auto employee = signedIn("medewerker@demoschool.test", "demo-medewerker-2024");
    ASSERT_TRUE(employee);
    auto hers = model(employee);
    ASSERT_TRUE(loaded(*hers));
    ASSERT_NE(hers->project("leesweek-2026"), nullptr);
    // Makes sure the chat is listed to begin with; otherwise the empty list at the end would say
    // nothing about the move.
    ASSERT_EQ(hers->project("leesweek-2026")->sharedChats.size(), 1u);
    std::optional<std::optional<std::string>> notice;
    bool done = false;
    moveChatsToProject(*hers, {{"demo-project-chat-01", "leesweek-2026"}}, std::nullopt,
                       [&](std::optional<std::string> text) { notice = std::move(text); }, [&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    // Here the outer optional itself is empty: the notice callback was not called at all, as no
    // move was refused.
    EXPECT_EQ(notice, std::nullopt);
    EXPECT_EQ(hers->requests(), 3u) << "overview, the move, and the overview again";
    // Looked up again instead of keeping the pointer from before, so the check reads the reloaded
    // overview and does not rely on the old entry still existing.
    ASSERT_NE(hers->project("leesweek-2026"), nullptr);
    EXPECT_TRUE(hers->project("leesweek-2026")->sharedChats.empty()) << "the project no longer lists the moved chat";
}

TEST_F(ProjectsEndToEnd, AProjectsModelOfAnAnonymousSignInSendsNothing)
{
    // The client is the signed-in teacher's, so only the false flag can be what keeps the requests
    // back. Load and action both answer within the call, but only the action is checked for its
    // error text.
    auto projects = model(teacher, false);
    bool done = false;
    projects->load([&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_FALSE(projects->loading());
    std::optional<std::optional<bool>> added;
    projects->addFile("leesweek-2026", "demo-bestand-02", [&](std::optional<bool> result) { added = result; });
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, std::nullopt);
    EXPECT_EQ(projects->error(), projectsErrorText(ProjectsError::unavailable()));
    EXPECT_EQ(projects->requests(), 0u);
}

TEST_F(ProjectsEndToEnd, TheProjectChatsModelReadsEachUnknownCloudChatOnceAndNothingOffline)
{
    std::atomic<int> reads = 0;
    bool offline = true;
    ProjectChatsModel::Sources sources;
    // With no chats listed, every identifier in the project is unknown locally and has to be
    // looked up in the cloud.
    sources.listed = [] { return std::vector<ChatSummary>{}; };
    sources.offline = [&] { return offline; };
    sources.cloudChat = [&, database = teacher->firestore("demoschool")](const std::string& id) -> std::optional<AnyValue::Map> {
        // Counted before the read, so a chat that turns out to be missing counts too.
        ++reads;
        const auto snapshot = database->getDocument("chats/" + id, Source::server, std::nullopt);
        if (!snapshot || !snapshot->fields) return std::nullopt;
        return *snapshot->fields;
    };
    ProjectChatsModel chats(sources);
    DesktopAgent::DesktopProject project;
    project.chatIds = {"demo-chat-01", "does-not-exist"};
    chats.load(project);
    EXPECT_EQ(reads, 0) << "nothing is read offline";
    EXPECT_TRUE(chats.chats().empty());
    offline = false;
    // The same project again, now online. The offline load must not have marked the chats as read,
    // or nothing would be fetched here.
    chats.load(project);
    // Waits for both conditions: one chat could already be present while the read of the missing
    // one is still running, and the count below would then come too early.
    ASSERT_TRUE(spinUntil([&] { return !chats.loading() && chats.chats().size() == 1; }));
    EXPECT_EQ(chats.chats().front().titel, "Breuken vereenvoudigen");
    chats.load(project);
    chats.load(project);
    QCoreApplication::processEvents();
    // Two identifiers over three online loads give two reads. Repeating only the missing chat
    // would give four, repeating both six.
    EXPECT_EQ(reads, 2) << "each unknown chat, the missing one too, is read once";
}

} // namespace
} // namespace Korvane
