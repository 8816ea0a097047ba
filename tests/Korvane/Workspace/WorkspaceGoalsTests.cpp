// The goals of a window's chats over a real local store: the cache, the one goal-reached notice,
// pausing (which stops a busy run), clearing, and a local chat's run end reading the list again.

#include "Korvane/KorvaneTests.h"
#include "Korvane/Workspace/WorkspaceGoals.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopAgent/Goals/ChatGoals.h"
#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Store/OfflineChats.h"
#include "DesktopCore/DataProtection.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using DesktopAgent::DesktopGoal;
using Status = DesktopGoal::Status;

class StoppingRuns final : public RunControl {
public:
    bool isBusy(const std::string& chatId) const override { return busy.contains(chatId); }
    void stop(const std::string& chatId) override { stops.emplace_back(chatId, "user"); }
    void stopFor(const std::string& chatId, const std::string& reason) override { stops.emplace_back(chatId, reason); }
    std::set<std::string> busy;
    std::vector<std::pair<std::string, std::string>> stops;
};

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
        environment.chats = {"u1", "t1", {}, store, {}, {}};
        environment.runs = runs;
        workspace = std::make_unique<WorkspaceModel>(std::move(environment));
        WorkspaceGoals::Environment goalsEnvironment;
        goalsEnvironment.store = store;
        goalsEnvironment.goalReached = [this](const std::string& chatId, const std::optional<std::string>& title) {
            reached.emplace_back(chatId, title);
        };
        goalsEnvironment.text = [](std::string_view key) { return std::string(key); };
        goals = std::make_unique<WorkspaceGoals>(*workspace, std::move(goalsEnvironment));
    }
    DesktopAgent::ChatScope scope(std::string chatId) const { return {{"u1", "t1", "production"}, std::move(chatId)}; }
    static DesktopGoal goal(std::string chatId, Status status)
    {
        DesktopGoal made;
        made.chatId = std::move(chatId);
        made.text = "Een werkstuk";
        made.criteria = {{"Inleiding", status == Status::achieved}};
        made.status = status;
        return made;
    }

    std::shared_ptr<DesktopAgent::RuntimeStore> store;
    std::shared_ptr<StoppingRuns> runs = std::make_shared<StoppingRuns>();
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<WorkspaceGoals> goals;
    std::vector<std::pair<std::string, std::optional<std::string>>> reached;
};

TEST_F(WorkspaceGoalsTest, OnlyTheStepIntoAchievedIsTold)
{
    const std::vector<std::pair<Status, bool>> steps{
        {Status::active, false}, {Status::achieved, true}, {Status::achieved, false},
        {Status::paused, false}, {Status::active, false},  {Status::achieved, true},
    };
    for (const auto& [status, told] : steps) {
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
    ASSERT_TRUE(DesktopAgent::ChatGoals::saveGoal(*store, scope("c1"), "Een werkstuk", {{"Inleiding", false}}, Status::active));
    EXPECT_EQ(goals->goal("c1")->text, "Een werkstuk") << "read from the store the first time";

    goals->setGoalPaused(true, "c1");
    EXPECT_TRUE(goals->isPaused("c1"));
    EXPECT_EQ((*DesktopAgent::ChatGoals::loadGoal(*store, scope("c1")))->status, Status::paused);
    EXPECT_TRUE(runs->stops.empty()) << "an idle chat has nothing to stop";

    runs->busy.insert("c1");
    goals->setGoalPaused(false, "c1");
    EXPECT_FALSE(goals->isPaused("c1"));
    EXPECT_TRUE(runs->stops.empty()) << "resuming stops nothing";
    goals->setGoalPaused(true, "c1");
    EXPECT_EQ(runs->stops, (std::vector<std::pair<std::string, std::string>>{{"c1", "goal_paused"}}));

    goals->clearGoal("c1");
    EXPECT_EQ(goals->goal("c1"), std::nullopt);
    EXPECT_EQ(*DesktopAgent::ChatGoals::loadGoal(*store, scope("c1")), std::nullopt);
    EXPECT_EQ(workspace->notice(), "DESKTOP_PLAN_GOAL.GOAL_CLEARED");
    EXPECT_EQ(goals->goal("elders"), std::nullopt);
}

TEST_F(WorkspaceGoalsTest, ALocalChatsRunEndReadsTheListAgain)
{
    std::vector<std::pair<QString, bool>> ended;
    QObject::connect(workspace.get(), &WorkspaceModel::runEnded,
                     [&](const QString& chatId, bool completed) { ended.emplace_back(chatId, completed); });
    const DesktopAgent::AccountScope account{"u1", "t1", "production"};
    ASSERT_TRUE(DesktopAgent::OfflineChats(store).saveLocalChat(account, "offline-1",
                                                                {{"id", DesktopCore::AnyValue("offline-1")},
                                                                 {"titel", DesktopCore::AnyValue("Lokaal")}},
                                                                false));
    workspace->runDidEnd("cloud-1", true);
    EXPECT_TRUE(workspace->chats().offlineChats().empty()) << "a cloud chat's end reads nothing";
    workspace->runDidEnd("offline-1", false);
    ASSERT_EQ(workspace->chats().offlineChats().size(), 1u);
    EXPECT_EQ(workspace->chats().offlineChats().front().titel, "Lokaal");
    EXPECT_EQ(ended, (std::vector<std::pair<QString, bool>>{{"cloud-1", true}, {"offline-1", false}}));
}

} // namespace
} // namespace Korvane
