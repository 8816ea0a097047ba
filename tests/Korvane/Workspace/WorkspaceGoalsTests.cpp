// The goals of a workspace's chats over a real local store: the cache, the one goal-reached notice,
// pausing (which stops a busy run), clearing, and a run's end reading the local list again and
// releasing or holding the chat's follow-up queue.

#include "Korvane/KorvaneTests.h"
#include "support/TemporaryFolder.h"
#include "Korvane/Workspace/FollowUpQueue.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopAgent/Goals/ChatGoals.h"
#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Store/ApprovedFolders.h"
#include "DesktopAgent/Store/LocalProjects.h"
#include "DesktopAgent/Store/OfflineChats.h"
#include "DesktopCore/DataProtection.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using DesktopAgent::DesktopGoal;
using Status = DesktopGoal::Status;

// Records what the workspace asks of the run coordinator and starts nothing. `busy` is set by the
// test alone: neither a stop nor a submitted prompt changes it.
class StoppingRuns final : public RunControl {
public:
    bool isBusy(const std::string& chatId) const override { return busy.contains(chatId); }
    // A plain stop is stored with the reason "user", so one list covers both kinds and a test can
    // tell a user's stop from one with a reason of its own.
    void stop(const std::string& chatId) override { stops.emplace_back(chatId, "user"); }
    void stopFor(const std::string& chatId, const std::string& reason) override { stops.emplace_back(chatId, reason); }
    void leavePlanMode(const std::string& chatId) override { leftPlanMode.push_back(chatId); }
    void setNotice(std::optional<std::string> notice) override { notices.push_back(std::move(notice)); }
    bool submitText(const std::string& chatId, const std::string& text, const DesktopModel& model,
                    const std::optional<std::string>& folder, const std::vector<std::string>& seedTodos) override
    {
        sent.push_back({chatId, text, model.identifier, folder, seedTodos});
        return true;
    }
    // Takes the prompt and keeps `done` for the test to answer, as a message write would later.
    bool submitTextReporting(const std::string& chatId, const std::string& text, const DesktopModel& model,
                             const std::optional<std::string>& folder, const std::vector<std::string>& seedTodos,
                             std::function<void(bool)> done) override
    {
        // The prompt is listed in `sent` like any other; only the report of its outcome is held
        // back.
        const bool taken = submitText(chatId, text, model, folder, seedTodos);
        reports.push_back(std::move(done));
        return taken;
    }
    // Compared as a whole, so an expectation on `sent` covers chat, text, model, folder and to-dos
    // at once. Of the model only the identifier is kept.
    struct Sent {
        std::string chatId;
        std::string text;
        std::string model;
        std::optional<std::string> folder;
        std::vector<std::string> seedTodos;
        friend bool operator==(const Sent&, const Sent&) = default;
    };
    std::set<std::string> busy;
    std::vector<Sent> sent;
    // Callbacks still owed an answer, in order of submission. The fake never calls them itself.
    std::vector<std::function<void(bool)>> reports;
    std::vector<std::pair<std::string, std::string>> stops;
    std::vector<std::string> leftPlanMode;
    std::vector<std::optional<std::string>> notices;
};

// Builds a workspace over a real runtime store with a recording coordinator. Models, default
// folder and goal notices are reached through `this`, so a test can change or read them after the
// workspace has been made.
class WorkspaceGoalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KorvaneTests::coreApplication();
        auto opened = DesktopAgent::RuntimeStore::open(std::nullopt, DesktopCore::DataProtection());
        ASSERT_TRUE(opened);
        store = *opened;
        WorkspaceModel::Environment environment;
        environment.context.uid = "u1";
        environment.context.tenant.tenant = "t1";
        // The same store goes to the workspace and to the tests, which lets a test write a record
        // behind the workspace's back or check what it saved.
        environment.chats = {"u1", "t1", {}, store, {}, {}};
        environment.runs = runs;
        // Asked through a function, so filling `models` later takes effect without a new
        // workspace.
        environment.availableModels = [this] { return models; };
        environment.defaultRoot = [this] { return defaultRoot; };
        environment.goalReached = [this](const std::string& chatId, const std::optional<std::string>& title) {
            reached.emplace_back(chatId, title);
        };
        // Returns the key itself, so the tests expect keys such as
        // `DESKTOP_PLAN_GOAL.GOAL_CLEARED` and do not depend on a translation.
        environment.text = [](std::string_view key) { return std::string(key); };
        environment.language = "en";
        workspace = std::make_unique<WorkspaceModel>(std::move(environment));
        goals = workspace.get();
    }
    // User, tenant and environment must match the account the workspace works with; under another
    // scope the store would look empty to one of the two.
    DesktopAgent::ChatScope scope(std::string chatId) const { return {{"u1", "t1", "production"}, std::move(chatId)}; }
    static DesktopGoal goal(std::string chatId, Status status)
    {
        DesktopGoal made;
        made.chatId = std::move(chatId);
        made.text = "Een werkstuk";
        // The only criterion is met just when the goal is achieved, which keeps the made goal
        // consistent with its status.
        made.criteria = {{"Inleiding", status == Status::achieved}};
        made.status = status;
        return made;
    }

    std::shared_ptr<DesktopAgent::RuntimeStore> store;
    std::shared_ptr<StoppingRuns> runs = std::make_shared<StoppingRuns>();
    std::unique_ptr<WorkspaceModel> workspace;
    WorkspaceModel* goals = nullptr;
    std::vector<std::pair<std::string, std::optional<std::string>>> reached;
    std::vector<DesktopModel> models;
    std::optional<std::string> defaultRoot;
};

TEST_F(WorkspaceGoalsTest, OnlyTheStepIntoAchievedIsTold)
{
    // The order carries the test, as each status is judged against the one before. Achieved after
    // achieved is silent, but leaving it through paused and active makes the next achieved count
    // again, so six updates give two notices.
    const std::vector<std::pair<Status, bool>> steps{
        {Status::active, false}, {Status::achieved, true}, {Status::achieved, false},
        {Status::paused, false}, {Status::active, false},  {Status::achieved, true},
    };
    for (const auto& [status, told] : steps) {
        // Compares the growth in one step, not the total, so a notice given twice or too late is
        // caught at the step where it happens.
        const auto before = reached.size();
        goals->updateGoal(goal("c1", status));
        EXPECT_EQ(reached.size() - before, told ? 1u : 0u) << DesktopGoal::rawValue(status);
        EXPECT_EQ(goals->goal("c1")->status, status);
    }
    ASSERT_FALSE(reached.empty());
    EXPECT_EQ(reached.front(), (std::pair<std::string, std::optional<std::string>>{"c1", std::nullopt}))
        << "a chat that is not listed has no title";
}

TEST_F(WorkspaceGoalsTest, PausingStoresTheStatusAndStopsOnlyABusyRun)
{
    // Saved straight to the store before the workspace was asked for this chat, so the first
    // `goal()` can only have found it there.
    ASSERT_TRUE(DesktopAgent::ChatGoals::saveGoal(*store, scope("c1"), "Een werkstuk", {{"Inleiding", false}}, Status::active));
    EXPECT_EQ(goals->goal("c1")->text, "Een werkstuk") << "read from the store the first time";

    // Looks at the workspace's cached goals; the store is read separately below, because pausing
    // has to change both.
    const auto paused = [&] { return goals->goals().at("c1").status == Status::paused; };
    goals->setGoalPaused(true, "c1");
    EXPECT_TRUE(paused());
    EXPECT_EQ((*DesktopAgent::ChatGoals::loadGoal(*store, scope("c1")))->status, Status::paused);
    EXPECT_TRUE(runs->stops.empty()) << "an idle chat has nothing to stop";

    runs->busy.insert("c1");
    goals->setGoalPaused(false, "c1");
    EXPECT_FALSE(paused());
    EXPECT_TRUE(runs->stops.empty()) << "resuming stops nothing";
    goals->setGoalPaused(true, "c1");
    // The run is stopped with the reason "goal_paused" and not as a user's stop. There is exactly
    // one entry, so neither the pause while idle nor the resume while busy added any.
    EXPECT_EQ(runs->stops, (std::vector<std::pair<std::string, std::string>>{{"c1", "goal_paused"}}));

    goals->clearGoal("c1");
    EXPECT_EQ(goals->goal("c1"), std::nullopt);
    // The outer dereference says the read succeeded, and the empty optional inside says there is
    // no goal any more. A failed read would not pass for a cleared goal.
    EXPECT_EQ(*DesktopAgent::ChatGoals::loadGoal(*store, scope("c1")), std::nullopt);
    EXPECT_EQ(runs->notices, (std::vector<std::optional<std::string>>{"DESKTOP_PLAN_GOAL.GOAL_CLEARED"}))
        << "the notice is the coordinator's";
    EXPECT_EQ(workspace->notice(), std::nullopt);
    EXPECT_EQ(goals->goal("elders"), std::nullopt);
}

TEST_F(WorkspaceGoalsTest, ARunsEndReadsTheLocalListAgainAndReleasesOrHoldsTheQueue)
{
    std::vector<std::pair<std::string, std::string>> delivered;
    // Runs delayed work at once, so a released queue delivers before `runDidEnd` returns and the
    // test can check `delivered` without waiting.
    FollowUpQueue queue([](std::chrono::milliseconds, std::function<void()> work) { work(); });
    queue.setSender([&](const std::string& chatId, const std::string& text, std::function<void(bool)> done) {
        delivered.emplace_back(chatId, text);
        // Reports the prompt as accepted.
        done(true);
    });
    WorkspaceModel::Collaborators collaborators;
    collaborators.followUps = &queue;
    workspace->setCollaborators(collaborators);
    const DesktopAgent::AccountScope account{"u1", "t1", "production"};
    // Written to the store directly, so the workspace's list stays empty until something makes it
    // read again.
    ASSERT_TRUE(DesktopAgent::OfflineChats(store).saveLocalChat(account, "offline-1",
                                                                {{"id", DesktopCore::AnyValue("offline-1")},
                                                                 {"titel", DesktopCore::AnyValue("Lokaal")}},
                                                                false));
    workspace->runDidEnd("cloud-1", true);
    EXPECT_TRUE(workspace->chats().offlineChats().empty()) << "a cloud chat's end reads nothing";
    // The list is read again although the run failed: reading depends on the chat being a local
    // one, while the queue depends on how the run ended.
    workspace->runDidEnd("offline-1", false);
    ASSERT_EQ(workspace->chats().offlineChats().size(), 1u);
    EXPECT_EQ(workspace->chats().offlineChats().front().titel, "Lokaal");
    EXPECT_TRUE(queue.isPaused("offline-1")) << "a run that did not complete holds the queue";

    // A completed run sends the next queued prompt, unless the chat's goal is paused.
    ASSERT_TRUE(queue.enqueue("daarna", "cloud-1"));
    // The goal is paused after the prompt was queued, so the completed run finds both. The paused
    // goal wins: the queue is held and nothing is delivered.
    goals->updateGoal(goal("cloud-1", Status::paused));
    workspace->runDidEnd("cloud-1", true);
    EXPECT_TRUE(queue.isPaused("cloud-1"));
    EXPECT_TRUE(delivered.empty());
    goals->updateGoal(goal("cloud-1", Status::active));
    // With the goal active, the same end of a run lifts the hold set before and sends the prompt
    // that had stayed in the queue.
    workspace->runDidEnd("cloud-1", true);
    EXPECT_FALSE(queue.isPaused("cloud-1"));
    EXPECT_EQ(delivered, (std::vector<std::pair<std::string, std::string>>{{"cloud-1", "daarna"}}));
}

// A plain prompt runs in the chat's project folder, else its own folder, else the default folder;
// a busy chat or one without a model gets nothing.
TEST_F(WorkspaceGoalsTest, APlainPromptFindsItsModelAndFolderOrIsRefused)
{
    using Sent = StoppingRuns::Sent;
    // `models` is still empty, so this refusal cannot come from the chat being busy; the next one
    // has a model and is refused for being busy.
    EXPECT_FALSE(workspace->submit("Hallo", "c1")) << "no model";
    DesktopModel cloud;
    cloud.identifier = "gpt-x";
    cloud.label = "GPT";
    cloud.provider = "OpenAI";
    models = {cloud};
    runs->busy.insert("c1");
    EXPECT_FALSE(workspace->submit("Hallo", "c1")) << "busy";
    runs->busy.clear();
    EXPECT_TRUE(runs->sent.empty());

    ChatSummary own;
    own.id = "c2";
    own.workingDirectory = "/w/eigen";
    workspace->chats().setCloudChats({own});
    const DesktopAgent::AccountScope account{"u1", "t1", "production"};
    const DesktopAgent::LocalProjects projects(store);
    TestSupport::TemporaryFolder folder;
    // The folder is created on disk before it is approved, and the path that `approveRoot` returns
    // is the one used from here on, in the project and in the expectation.
    std::filesystem::create_directories(folder.path() / "scriptie");
    const auto approved = DesktopAgent::ApprovedFolders(store).approveRoot((folder.path() / "scriptie").string(), account);
    ASSERT_TRUE(approved);
    const auto project = projects.saveProject(account, std::nullopt, "Scriptie", {*approved}, *approved, "");
    ASSERT_TRUE(project) << project.error().description();
    ASSERT_TRUE(projects.setChatProject(account, "c3", project->id));
    ASSERT_TRUE(projects.setChatProject(account, "c2b", project->id));
    // Set before the first three prompts, so c3 and c2 show that a project folder and a chat's own
    // folder go before it. Only c4, which has neither, gets `/w/standaard`.
    defaultRoot = "/w/standaard";
    EXPECT_TRUE(workspace->submit("een", "c3"));
    EXPECT_TRUE(workspace->submit("twee", "c2"));
    EXPECT_TRUE(workspace->submit("drie", "c4"));
    // Without a default folder c4 has none left. The prompt is still taken, with an empty folder,
    // so a folder is optional where a model is not.
    defaultRoot.reset();
    EXPECT_TRUE(workspace->submit("vier", "c4", {"stap"}));
    EXPECT_EQ(runs->sent, (std::vector<Sent>{{"c3", "een", "gpt-x", *approved, {}},
                                             {"c2", "twee", "gpt-x", "/w/eigen", {}},
                                             {"c4", "drie", "gpt-x", "/w/standaard", {}},
                                             {"c4", "vier", "gpt-x", std::nullopt, {"stap"}}}));

    // The caller hears whether a run was started: a taken prompt whose message was then not stored
    // says no, as does a refused one at once.
    std::vector<bool> heard;
    const auto hear = [&](bool started) { heard.push_back(started); };
    EXPECT_TRUE(workspace->submit("vijf", "c4", {}, hear));
    // Taking the prompt is not yet an answer: `submit` returned true, but the callback waits until
    // the coordinator reports.
    EXPECT_TRUE(heard.empty());
    ASSERT_EQ(runs->reports.size(), 1u);
    // Empties the list before the callback runs, so the check further down can tell that the
    // refused prompt never reached the coordinator. The false means that no run started, although
    // the prompt was taken.
    std::exchange(runs->reports, {}).front()(false);
    runs->busy.insert("c4");
    EXPECT_FALSE(workspace->submit("zes", "c4", {}, hear));
    EXPECT_TRUE(runs->reports.empty());
    // One false came late from the report and one at once from the refusal; a caller cannot tell
    // them apart by value, only by what `submit` returned.
    EXPECT_EQ(heard, (std::vector<bool>{false, false}));
}

// An approved plan leaves plan mode at once and runs on the next turn with its steps as to-dos.
TEST_F(WorkspaceGoalsTest, AnApprovedPlanRunsWithItsStepsAsToDos)
{
    DesktopModel cloud;
    cloud.identifier = "gpt-x";
    models = {cloud};
    DesktopAgent::AgentPlan plan;
    plan.goal = "Een werkstuk";
    plan.steps = {"Bronnen zoeken", "Inleiding schrijven", "Nakijken"};
    // Leaving plan mode happens inside this call, while the prompt is posted for later, so the two
    // are checked before and after events are turned.
    goals->executePlan(plan, "c1");
    EXPECT_EQ(runs->leftPlanMode, std::vector<std::string>{"c1"});
    EXPECT_TRUE(runs->sent.empty()) << "submitted on the next turn";
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !runs->sent.empty(); }));
    const auto& sent = runs->sent.front();
    EXPECT_EQ(sent.seedTodos, plan.steps);
    // The heading appears as its key, since the fixture's texts are the keys. Steps are numbered
    // from 1, and only the beginning of the prompt is compared, up to the first step.
    EXPECT_TRUE(sent.text.starts_with("DESKTOP_PLAN_GOAL.EXECUTE_PROMPT\n\n**Goal:** Een werkstuk\n\n**Steps:**\n1. Bronnen zoeken"))
        << sent.text;

    // A busy chat still leaves plan mode; the plan is not carried out.
    runs->busy.insert("c2");
    goals->executePlan(plan, "c2");
    // Gives a wrongly posted prompt ten turns to show up, as the normal one also arrives only
    // after the call.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(runs->leftPlanMode, (std::vector<std::string>{"c1", "c2"}));
    EXPECT_EQ(runs->sent.size(), 1u);
}

} // namespace
} // namespace Korvane
