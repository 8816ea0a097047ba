// The start screen without widgets: the first prompt of a new chat, the place menu and the
// offline card's line.

#include "Korvane/Chat/StartChatActions.h"
#include "Korvane/ChatData/OfflineStatus.h"
#include "Korvane/Workspace/PlaceMenu.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>

namespace Korvane {
namespace {

// Stands in for the translation lookup and gives the key back, so the tests compare keys and do
// not depend on a language.
std::string key(std::string_view text) { return std::string(text); }

// A fake of what StartChatActions works with: the callbacks read the fields below and record what
// they are told. They capture this, so a Start must stay where it was built and outlive each call
// made through its environment.
struct Start {
    Start()
    {
        // The fields are read at the moment of the call, so a test may change hasModel or offline
        // after the environment has been built.
        environment.hasModel = [this] { return hasModel; };
        environment.offline = [this] { return offline; };
        environment.inPlanMode = [this](std::string_view id) { return planMode.contains(std::string(id)); };
        environment.setPlanMode = [this](std::string_view id, bool on) {
            if (on) planMode.insert(std::string(id));
            else planMode.erase(std::string(id));
        };
        environment.pendingGoal = [this] { return pendingGoal; };
        environment.setPendingGoal = [this](std::optional<std::string> goal) { pendingGoal = std::move(goal); };
        // Plays both ways a start can go. Normally done is kept in finish and the chat stays
        // starting until the test calls it with a chat id, or with nullopt for a failure. With
        // refuseAtOnce, done runs before this callback returns, so the caller must already be
        // prepared for its own completion here.
        environment.startNewChat = [this](const ChatSendRequest& request, const ChatPlace& place, bool plan,
                                          std::function<void(std::optional<std::string>)> done) {
            started.push_back({request.text, place, plan});
            // Logged before done can run, so an immediate refusal reads as "start" followed by
            // "restore:...".
            composer.push_back("start");
            if (refuseAtOnce) return done(std::nullopt);
            finish = std::move(done);
        };
        // Chat id and goal are joined into one string, as in "c2:Write a summary", so one
        // comparison shows that the goal went to the right chat.
        environment.saveGoal = [this](const std::string& chatId, const std::string& goal) {
            goals.push_back(chatId + ":" + goal);
            return true;
        };
        environment.setNotice = [this](std::string text) { notices.push_back(std::move(text)); };
        environment.setLastError = [this](std::string text) { errors.push_back(std::move(text)); };
        // Recorded twice: in composer for its place among the other steps, and in restored for the
        // bare text.
        environment.restoreText = [this](std::string text) {
            composer.push_back("restore:" + text);
            restored = std::move(text);
        };
        environment.setComposerText = [this](std::string text) { composer.push_back("text:" + text); };
        environment.emptyComposer = [this] { composer.push_back("empty"); };
        environment.sendingChanged = [this](bool on) { locked.push_back(on); };
        environment.text = key;
    }
    struct Started {
        std::string prompt;
        ChatPlace place;
        bool plan;
    };
    // Returns the draft the composer is left with: empty once a prompt is taken, unchanged when it
    // is refused. The attached file name lets a test see that files share the fate of the text.
    ComposerDraft submit(StartChatActions& actions, std::string text)
    {
        ComposerDraft draft;
        draft.text = std::move(text);
        draft.fileNames = {"rooster.xlsx"};
        return actions.submit(draft, ChatPlace::folder("/home/u/lessen"));
    }

    StartChatActions::Environment environment;
    bool hasModel = true;
    bool offline = false;
    std::set<std::string> planMode;
    std::optional<std::string> pendingGoal;
    std::vector<Started> started;
    // Holds the completion of the latest start only. A test with two starts under way has to take
    // the first one out before the second overwrites it.
    std::function<void(std::optional<std::string>)> finish;
    std::vector<std::string> goals, notices, errors;
    std::optional<std::string> restored;
    bool refuseAtOnce = false;
    // What was done to the composer, in order.
    std::vector<std::string> composer;
    // Each lock and unlock of the composer, in order.
    std::vector<bool> locked;
};

// The command is recognised whatever its case and the blanks around it: "  /PLAN   outline the
// report" sends "outline the report" with plan set.
TEST(StartChat, APlanCommandInCapitalsStartsAPlanRun)
{
    Start start;
    StartChatActions actions(start.environment);
    const auto after = start.submit(actions, "  /PLAN   outline the report");
    EXPECT_TRUE(after.text.empty());
    EXPECT_TRUE(after.fileNames.empty());
    ASSERT_EQ(start.started.size(), 1u);
    EXPECT_EQ(start.started[0].prompt, "outline the report");
    EXPECT_TRUE(start.started[0].plan);
    EXPECT_EQ(start.started[0].place, ChatPlace::folder("/home/u/lessen"));
    // The start has not been finished yet, so the actions still count as sending after submit has
    // returned.
    EXPECT_TRUE(actions.sending());
    EXPECT_EQ(start.locked, std::vector<bool>{true}) << "the composer is locked while the chat starts";
    // A refused submit hands the draft back, so what the user typed meanwhile is not lost, and the
    // count of starts stays at one.
    EXPECT_EQ(start.submit(actions, "second").text, "second") << "no second send while the first starts";
    EXPECT_EQ(start.started.size(), 1u);
    start.finish(std::string("c9"));
    EXPECT_FALSE(actions.sending());
    EXPECT_EQ(start.locked, (std::vector<bool>{true, false}));
    // Plan mode was held under the placeholder id for a chat that does not exist yet. It must be
    // gone after the start, or the next new chat would be a plan run too.
    EXPECT_FALSE(start.planMode.contains("__new__"));
}

TEST(StartChat, PlanAloneAndGoals)
{
    Start start;
    StartChatActions actions(start.environment);
    // Without a prompt the command only switches plan mode on for the chat still to come. The
    // plain prompt that follows then starts with plan set, although it holds no command.
    EXPECT_TRUE(start.submit(actions, "/plan").text.empty());
    EXPECT_TRUE(start.started.empty());
    EXPECT_TRUE(start.planMode.contains("__new__")) << "the next prompt starts the chat in plan mode";
    start.submit(actions, "make a rota");
    ASSERT_EQ(start.started.size(), 1u);
    EXPECT_TRUE(start.started[0].plan);
    // The start has to end before the next submit, which would otherwise be turned away because
    // one is still running.
    start.finish(std::string("c1"));

    // Blanks do not count as a goal. The draft comes back exactly as typed, trailing blanks
    // included, and a hint is shown in place of a start.
    EXPECT_EQ(start.submit(actions, "/goal   ").text, "/goal   ");
    EXPECT_EQ(start.notices, std::vector<std::string>{"DESKTOP_PLAN_GOAL.GOAL_COMMAND_HINT"});

    start.submit(actions, "/goal Write a summary");
    EXPECT_EQ(start.started.back().prompt, "Write a summary");
    // False here also proves that the plan mode of the earlier start was used up.
    EXPECT_FALSE(start.started.back().plan);
    // A goal is stored under a chat id, which is not known until the start ends. Until then it
    // waits as the pending goal; finishing with "c2" saves it and clears the wait.
    EXPECT_EQ(start.pendingGoal, "Write a summary");
    start.finish(std::string("c2"));
    EXPECT_EQ(start.goals, std::vector<std::string>{"c2:Write a summary"});
    EXPECT_FALSE(start.pendingGoal);

    // A command has to be a whole word: "/goals" merely begins like "/goal", so the text is sent
    // unchanged as a prompt.
    start.submit(actions, "/goals today");
    EXPECT_EQ(start.started.back().prompt, "/goals today");
}

TEST(StartChat, TheComposerIsSetBeforeTheChatStarts)
{
    // The composer column lists the expected steps in order, since the order matters as much as
    // the steps. Were the composer emptied after the start, an immediate refusal would have its
    // restored text wiped.
    struct Row {
        std::string name;
        std::string text;
        bool refuseAtOnce;
        std::vector<std::string> composer;
    };
    const std::vector<Row> rows{
        {"plan alone empties the text, whatever else the draft holds", "/plan", false, {"text:"}},
        {"a prompt empties the composer before the start", "make a rota", false, {"empty", "start"}},
        {"a start refused at once gives the prompt back", "/plan do this", true, {"empty", "start", "restore:do this"}},
        {"a goal without text leaves it", "/goal", false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Start start;
        start.refuseAtOnce = row.refuseAtOnce;
        StartChatActions actions(start.environment);
        start.submit(actions, row.text);
        EXPECT_EQ(start.composer, row.composer);
        // Checked just for the row that is refused at once. The plain prompt is never finished in
        // this test, so its actions may still be sending.
        EXPECT_FALSE(row.refuseAtOnce && actions.sending());
    }
}

TEST(StartChat, AFailedStartGivesBackTheRequest)
{
    Start start;
    StartChatActions actions(start.environment);
    start.submit(actions, "/plan do this");
    start.finish(std::nullopt);
    // What comes back is the prompt without its command: "/plan do this" returns as "do this".
    // Plan mode is cleared as well.
    EXPECT_EQ(start.restored, "do this");
    EXPECT_EQ(start.locked, (std::vector<bool>{true, false})) << "a failed start unlocks the composer too";
    EXPECT_FALSE(start.planMode.contains("__new__"));
    EXPECT_FALSE(actions.sending());

    Start failedGoal;
    StartChatActions goalActions(failedGoal.environment);
    failedGoal.submit(goalActions, "/goal Lesplan maken");
    failedGoal.finish(std::nullopt);
    // A failed start has no chat id to save the goal under, so nothing reaches goals and the goal
    // stays pending.
    EXPECT_EQ(failedGoal.pendingGoal, "Lesplan maken") << "kept for the next chat this screen creates";
    EXPECT_TRUE(failedGoal.goals.empty());

    // Without a model nothing starts and the draft comes back with its file. Being offline changes
    // only which message is reported.
    for (const bool offline : {false, true}) {
        Start none;
        none.hasModel = false;
        none.offline = offline;
        StartChatActions noModel(none.environment);
        EXPECT_EQ(none.submit(noModel, "hallo").fileNames.size(), 1u);
        EXPECT_EQ(none.errors, std::vector<std::string>{offline ? "CHAT.LOCAL_MODEL_MISSING" : "CHAT.MODEL_MISSING"});
        EXPECT_TRUE(none.started.empty());
    }
}

// Each start screen has its own actions: one opened while another's start runs may send, and the
// start of a screen that went away still ends, clears plan mode and keeps the goal for the chat.
TEST(StartChat, EachScreenSendsOnItsOwnAndAStartOutlivesItsScreen)
{
    Start start;
    auto first = std::make_unique<StartChatActions>(start.environment);
    start.submit(*first, "/goal Lesplan maken");
    // The second submit below stores its own completion in finish, so the first is taken out here.
    auto finishFirst = std::exchange(start.finish, nullptr);
    // The first actions object is destroyed while its start is still running. Its completion,
    // called later, must work without that object.
    first.reset();

    StartChatActions second(start.environment);
    EXPECT_FALSE(second.sending()) << "a new screen is not locked by another's start";
    EXPECT_TRUE(start.submit(second, "/plan rooster").text.empty());
    ASSERT_EQ(start.started.size(), 2u) << "the new screen sends";
    EXPECT_EQ(start.started[1].prompt, "rooster");

    finishFirst(std::string("c1"));
    EXPECT_EQ(start.goals, std::vector<std::string>{"c1:Lesplan maken"});
    // Two locks, one for each submit, then the unlock of the first start. The second start has not
    // unlocked anything yet.
    EXPECT_EQ(start.locked, (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(second.sending()) << "the first start's end leaves the second one running";
    start.finish(std::string("c2"));
    EXPECT_FALSE(second.sending());
}

TEST(PlaceMenu, EntriesOfTheMenu)
{
    DesktopAgent::DesktopProject project;
    project.id = "p1";
    project.name = "Examens";
    const std::optional<std::string> defaultRoot = "/home/u/lessen";
    // One folder ends in a separator, one equals the default folder and one is written with
    // backslashes, so the list covers label shortening and the removal of the duplicate.
    const std::vector<std::string> allowed{"/srv/rooster/", "/home/u/lessen", "C:\\data\\weird\\name"};

    auto menu = PlaceMenu::build({}, defaultRoot, allowed, ChatPlace::folder("/srv/rooster/"), "standaard");
    EXPECT_TRUE(menu.projects.empty());
    ASSERT_EQ(menu.folders.size(), 3u) << "the default folder is listed once";
    // The default folder comes first, although it is second in the allowed list, and its place is
    // defaultFolder() and not a folder with that path. The label joins the short name, two spaces
    // and the given word in parentheses.
    EXPECT_EQ(menu.folders[0], (PlaceMenu::Entry{ChatPlace::defaultFolder(), "lessen  (standaard)", "/home/u/lessen", false, false}));
    // The trailing separator is dropped for the label only; place and path keep it, so the entry
    // still matches the current place and is checked.
    EXPECT_EQ(menu.folders[1], (PlaceMenu::Entry{ChatPlace::folder("/srv/rooster/"), "rooster", "/srv/rooster/", false, true}));
    EXPECT_EQ(menu.folders[2].label, "name");

    // With neither a default root nor allowed folders the folder part stays empty, while the
    // current project is still checked.
    menu = PlaceMenu::build({project}, std::nullopt, {}, ChatPlace::project("p1"), "standaard");
    ASSERT_EQ(menu.projects.size(), 1u);
    EXPECT_TRUE(menu.projects[0].checked);
    EXPECT_EQ(menu.projects[0].label, "Examens");
    EXPECT_TRUE(menu.folders.empty());

    // A path of nothing but separators has no last part, so it is returned whole to avoid an empty
    // label. Otherwise trailing separators are skipped: "/a/b//" gives "b".
    EXPECT_EQ(PlaceMenu::shortName("///"), "///");
    EXPECT_EQ(PlaceMenu::shortName("/a/b//"), "b");
    // A picked folder equal to the default root becomes the default place, which keeps one folder
    // from being known as two different places.
    EXPECT_EQ(PlaceMenu::approvedPlace("/home/u/lessen", defaultRoot), ChatPlace::defaultFolder());
    EXPECT_EQ(PlaceMenu::approvedPlace("/tmp/x", defaultRoot), ChatPlace::folder("/tmp/x"));
}

// The first argument decides before the count does: with false the line says not running even when
// the count is 3. With true, a count of 0 asks for a model and offers a retry, and a count of 2
// needs none.
TEST(OfflineStatus, TheLineAndTheRetry)
{
    EXPECT_EQ(OfflineStatus::of(true, 2).key, "OFFLINE_MODE.ACTIVE_DESCRIPTION");
    EXPECT_FALSE(OfflineStatus::of(true, 2).offersRetry);
    EXPECT_EQ(OfflineStatus::of(true, 0).key, "OFFLINE_MODE.OLLAMA_NO_MODEL");
    EXPECT_TRUE(OfflineStatus::of(true, 0).offersRetry);
    EXPECT_EQ(OfflineStatus::of(false, 3).key, "OFFLINE_MODE.OLLAMA_NOT_RUNNING");
    EXPECT_TRUE(OfflineStatus::of(false, 0).offersRetry);
}

} // namespace
} // namespace Korvane
