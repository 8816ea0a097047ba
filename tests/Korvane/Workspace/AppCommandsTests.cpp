#include "Korvane/Workspace/AppCommands.h"
#include "Korvane/Workspace/AppModel.h"
#include "Korvane/Workspace/WorkspaceCommandsFixture.h"

#include <QSignalSpy>

#include <map>
#include <set>

namespace Korvane {
namespace {

using Command = AppCommands::Command;
using Kind = Destination::Kind;
using Testing::WorkspaceCommandsFixture;

class AppCommandsTest : public WorkspaceCommandsFixture {
protected:
    std::set<std::string> enabledKeys(WorkspaceModel* focused) const
    {
        std::set<std::string> keys;
        for (const auto& item : AppCommands::items(focused, *l10n))
            if (item.enabled && item.command != Command::separator) keys.insert(item.titleKey);
        return keys;
    }
    static AppCommands::Item find(const std::vector<AppCommands::Item>& items, Command command)
    {
        for (const auto& item : items)
            if (item.command == command) return item;
        ADD_FAILURE() << "no such item";
        return {};
    }
};

TEST_F(AppCommandsTest, EnabledStatesFollowTheFocusedWorkspace)
{
    // Settings opens signed out too: the window then asks to sign in.
    const std::set<std::string> always{"DESKTOP_PREMIUM.CHECK_UPDATES", "DESKTOP_COMMAND_PALETTE.ACTION.SETTINGS",
                                       "SHARED.NAVIGATION.NEW_CHAT", "DESKTOP_FOLDERS.TITLE",
                                       "SHARED.NAVIGATION.GESCHIEDENIS", "SHARED.NAVIGATION.NIEUWS", "SHARED.NAVIGATION.ACCOUNT"};
    const std::set<std::string> withWorkspace{"DESKTOP_COMMAND_PALETTE.ACTION.NEW_CHAT", "NATIVE.MENU.NEW_CHAT_IN_FOLDER",
                                              "DESKTOP_COMMAND_PALETTE.ACTION.WORKSPACE_FOLDER", "DESKTOP_COMMAND_PALETTE.TITLE",
                                              "DESKTOP_COMMAND_PALETTE.SHORTCUTS.FOCUS_COMPOSER",
                                              "DESKTOP_COMMAND_PALETTE.ACTION.SHORTCUTS",
                                              // The one sidebar entry every account sees.
                                              "SHARED.NAVIGATION.KENNISBANK"};
    const std::set<std::string> inChat{"DESKTOP_COMMAND_PALETTE.SHORTCUTS.TOGGLE_RIGHT_PANEL", "LOCAL_CHANGES.TITLE",
                                       "LOCAL_COMMANDS.PANEL_TITLE", "AGENT_PROGRESS.TITLE", "DESKTOP_FILE_VIEWER.FILES_TAB",
                                       "DESKTOP_BROWSER.TITLE"};
    const auto join = [](std::initializer_list<std::set<std::string>> sets, std::initializer_list<const char*> more = {}) {
        std::set<std::string> out;
        for (const auto& set : sets) out.insert(set.begin(), set.end());
        out.insert(more.begin(), more.end());
        return out;
    };
    struct Case {
        const char* name;
        bool focused;
        std::optional<Destination> destination;
        bool busy;
        bool voiceActive;
        bool voiceStartable;
        std::set<std::string> expected;
    };
    const std::vector<Case> cases{
        {"nothing focused", false, std::nullopt, false, false, true, always},
        {"start page", true, Destination{Kind::start, {}}, false, false, false, join({always, withWorkspace})},
        {"history page, voice may start", true, Destination{Kind::history, {}}, false, false, true,
         join({always, withWorkspace}, {"NATIVE.VOICE.START"})},
        {"finished chat", true, Destination::chat("c1"), false, false, false, join({always, withWorkspace, inChat})},
        {"running chat", true, Destination::chat("c1"), true, false, false,
         join({always, withWorkspace, inChat}, {"DESKTOP_COMMAND_PALETTE.SHORTCUTS.STOP_TASK"})},
        {"voice running in a chat", true, Destination::chat("c1"), false, true, false,
         join({always, withWorkspace, inChat}, {"NATIVE.VOICE.END"})},
        {"local chat while voice runs", true, Destination::chat("offline-1"), false, true, true,
         join({always, withWorkspace, inChat})},
    };
    for (const auto& item : cases) {
        auto model = workspace();
        if (item.destination) model->setDestination(*item.destination);
        runs->busy = item.busy ? std::set<std::string>{"c1"} : std::set<std::string>{};
        voice->active = item.voiceActive;
        voice->startable = item.voiceStartable;
        EXPECT_EQ(enabledKeys(item.focused ? model.get() : nullptr), item.expected) << item.name;
    }
}

TEST_F(AppCommandsTest, KeysAndTitlesAsTheMenusShowThem)
{
    auto model = workspace();
    model->closedMode().setRestrictions({true, true, true, true, {}});
    model->setSupportAllowed(true);
    const auto items = AppCommands::items(model.get(), *l10n);
    std::map<std::string, std::string> keys;
    for (const auto& item : items)
        if (item.command != Command::separator) keys[item.titleKey] = item.shortcut;
    const std::map<std::string, std::string> expected{
        {"DESKTOP_COMMAND_PALETTE.ACTION.NEW_CHAT", "Ctrl+N"}, {"NATIVE.MENU.NEW_CHAT_IN_FOLDER", "Ctrl+Shift+N"},
        {"DESKTOP_COMMAND_PALETTE.ACTION.WORKSPACE_FOLDER", "Ctrl+Alt+O"}, {"DESKTOP_COMMAND_PALETTE.ACTION.SETTINGS", "Ctrl+,"},
        {"DESKTOP_COMMAND_PALETTE.SHORTCUTS.TOGGLE_RIGHT_PANEL", "Ctrl+Shift+B"},
        {"LOCAL_CHANGES.TITLE", "Ctrl+Alt+2"}, {"LOCAL_COMMANDS.PANEL_TITLE", "Ctrl+Alt+3"}, {"AGENT_PROGRESS.TITLE", "Ctrl+Alt+4"},
        {"DESKTOP_FILE_VIEWER.FILES_TAB", "Ctrl+Alt+5"}, {"DESKTOP_BROWSER.TITLE", "Ctrl+Alt+6"},
        {"DESKTOP_COMMAND_PALETTE.TITLE", "Ctrl+K"}, {"DESKTOP_COMMAND_PALETTE.SHORTCUTS.FOCUS_COMPOSER", "Ctrl+L"},
        {"DESKTOP_COMMAND_PALETTE.SHORTCUTS.STOP_TASK", "Ctrl+."}, {"NATIVE.VOICE.START", "Ctrl+Shift+V"},
        {"SHARED.NAVIGATION.NEW_CHAT", "Ctrl+0"},
        // The sidebar entries in their order.
        {"SHARED.NAVIGATION.TRANSCRIPTIE", "Ctrl+1"}, {"SHARED.NAVIGATION.ASSISTENTEN", "Ctrl+2"},
        {"SHARED.NAVIGATION.BESTANDSBEHEER", "Ctrl+3"}, {"SHARED.NAVIGATION.KENNISBANK", "Ctrl+4"},
        {"SHARED.NAVIGATION.SUPPORT", "Ctrl+5"},
        {"DESKTOP_FOLDERS.TITLE", ""}, {"SHARED.NAVIGATION.GESCHIEDENIS", "Ctrl+Y"}, {"SHARED.NAVIGATION.NIEUWS", ""},
        {"SHARED.NAVIGATION.ACCOUNT", ""}, {"DESKTOP_COMMAND_PALETTE.ACTION.SHORTCUTS", "Ctrl+/"},
        {"DESKTOP_PREMIUM.CHECK_UPDATES", ""},
    };
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(find(items, Command::checkUpdates).title, "Check for updates\u2026");
    EXPECT_EQ(find(items, Command::workspaceFolder).title, "Choose work folder\u2026");
    EXPECT_EQ(find(items, Command::settings).title, "Settings\u2026");
    EXPECT_EQ(find(items, Command::newChatInFolder).title, "New chat in folder");
}

TEST_F(AppCommandsTest, CommandsChangeTheWorkspace)
{
    auto model = workspace();
    const auto items = AppCommands::items(model.get(), *l10n);
    const auto perform = [&](Command command) { AppCommands::perform(find(items, command), model.get(), {}); };

    perform(Command::commandPalette);
    EXPECT_TRUE(model->showsCommandPalette());
    perform(Command::commandPalette);
    EXPECT_FALSE(model->showsCommandPalette()) << "the palette item toggles";
    perform(Command::shortcuts);
    perform(Command::shortcuts);
    EXPECT_TRUE(model->showsShortcuts()) << "the overview item only opens";

    model->setCloudProject(Project::fromReply({{"id", "cp1"}, {"name", "Leesweek"}}));
    model->setDestination({Kind::history, {}});
    QSignalSpy focus(model.get(), &WorkspaceModel::pendingCommandChanged);
    perform(Command::focusComposer);
    perform(Command::newChat);
    EXPECT_EQ(focus.count(), 1) << "a pending focus request is not posted twice";
    EXPECT_EQ(model->pendingCommand(), WorkspaceCommand::focusComposer());
    EXPECT_EQ(model->destination(), (Destination{Kind::start, {}}));
    EXPECT_EQ(model->cloudProject(), std::nullopt);

    // The chat's commands act on the chat on screen themselves, and only with a chat on screen; of
    // them only the composer's focus is posted for the window's views.
    model->setPendingCommand(std::nullopt);
    perform(Command::toggleRightPanel);
    perform(Command::stopTask);
    EXPECT_EQ(model->pendingCommand(), std::nullopt);
    EXPECT_TRUE(runs->stopped.empty());
    model->setDestination(Destination::chat("c1"));
    runs->busy = {"c1"};
    const auto chatItems = AppCommands::items(model.get(), *l10n);
    const auto panelItem = [&chatItems](InspectorPanel panel) {
        for (const auto& item : chatItems)
            if (item.panel == panel) return item;
        return AppCommands::Item{};
    };
    // A state held in memory only (the browser asking to be seen) is the one the toggle flips.
    model->showInMemory({InspectorPanel::browser, true}, "c1");
    const std::vector<std::pair<AppCommands::Item, WorkspaceModel::InspectorState>> steps{
        {find(chatItems, Command::toggleRightPanel), {InspectorPanel::browser, false}},
        {find(chatItems, Command::toggleRightPanel), {InspectorPanel::browser, true}},
        {panelItem(InspectorPanel::files), {InspectorPanel::files, true}},
        {panelItem(InspectorPanel::files), {InspectorPanel::files, true}},
        {panelItem(InspectorPanel::changes), {InspectorPanel::changes, true}},
    };
    for (const auto& [item, state] : steps) {
        AppCommands::perform(item, model.get(), {});
        EXPECT_EQ(model->inspector("c1"), state) << item.titleKey;
        EXPECT_EQ(model->pendingCommand(), std::nullopt) << item.titleKey;
    }
    EXPECT_TRUE(defaults->value(model->inspectorKey("c1")).has_value()) << "a menu choice is stored";
    model->setPendingCommand(WorkspaceCommand::focusComposer());
    AppCommands::perform(find(chatItems, Command::stopTask), model.get(), {});
    EXPECT_EQ(runs->stopped, std::vector<std::string>{"c1"});
    EXPECT_EQ(model->pendingCommand(), WorkspaceCommand::focusComposer()) << "a pending focus request is kept";
    model->setPendingCommand(std::nullopt);
    AppCommands::perform(find(chatItems, Command::focusComposer), model.get(), {});
    EXPECT_EQ(model->pendingCommand(), WorkspaceCommand::focusComposer());

    voice->startable = true;
    AppCommands::perform(find(chatItems, Command::voice), model.get(), {});
    EXPECT_EQ(voice->started, (std::vector<std::optional<std::string>>{"c1"}));

    int checks = 0;
    int settings = 0;
    const AppCommands::Actions outside{{}, {}, [&checks] { ++checks; }, [&settings] { ++settings; }};
    AppCommands::perform(find(items, Command::checkUpdates), nullptr, outside);
    EXPECT_EQ(checks, 1) << "the update check needs no workspace";
    AppCommands::perform(find(items, Command::settings), nullptr, outside);
    EXPECT_EQ(settings, 1) << "nor do the settings";
}

TEST(WorkspaceCommandTest, CommandsAreEqualByCaseAndAShownPanelByItsPanel)
{
    using C = WorkspaceCommand;
    const std::vector<std::tuple<C, C, bool>> cases{
        {C::showPanel(InspectorPanel::files), C::showPanel(InspectorPanel::files), true},
        {C::showPanel(InspectorPanel::files), C::showPanel(InspectorPanel::browser), false},
        {C::toggleInspector(), C{C::Kind::toggleInspector, InspectorPanel::browser}, true},
        {C::focusComposer(), C::stopTask(), false},
        {C::showPanel(InspectorPanel::changes), C::toggleInspector(), false},
    };
    for (const auto& [a, b, equal] : cases) EXPECT_EQ(a == b, equal);
}

TEST_F(AppCommandsTest, InspectorStatesAreKeptPerAccountEditionAndTenant)
{
    {
        auto model = workspace();
        EXPECT_EQ(model->inspector("c1"), WorkspaceModel::InspectorState{}) << "never stored: changes, closed";
        model->setInspector({InspectorPanel::files, true}, "c1");
    }
    EXPECT_EQ(workspace()->inspector("c1"), (InspectorState{InspectorPanel::files, true}));
    EXPECT_EQ(workspace("t2")->inspector("c1"), InspectorState{});
    EXPECT_EQ(workspace("t1", "other-app")->inspector("c1"), InspectorState{});
    EXPECT_TRUE(defaults->value("desktop-panel-v1:velmora-app|production|u1|t1|c1").has_value());

    const auto model = workspace();
    ASSERT_TRUE(defaults->set(model->inspectorKey("c2"), DesktopCore::JSONValue::object({{"panel", DesktopCore::JSONValue("browser")}})));
    EXPECT_EQ(model->inspector("c2"), InspectorState{}) << "a stored state without \"open\" is passed over";
    ASSERT_TRUE(defaults->set(model->inspectorKey("c3"), DesktopCore::JSONValue::object({{"panel", DesktopCore::JSONValue("drawer")},
                                                                                       {"open", DesktopCore::JSONValue(true)}})));
    EXPECT_EQ(model->inspector("c3"), InspectorState{}) << "an unknown panel is passed over";
}

TEST_F(AppCommandsTest, AWindowLeavingDoesNotClearItsSuccessor)
{
    auto first = workspace();
    auto second = workspace();
    auto& app = AppModel::shared();
    app.setWorkspace(first.get());
    app.setWorkspace(second.get());
    app.withdraw(first.get());
    EXPECT_EQ(app.workspace(), second.get());
    app.withdraw(second.get());
    EXPECT_EQ(app.workspace(), nullptr);
    app.setWorkspace(first.get());
    first.reset();
    EXPECT_EQ(app.workspace(), nullptr) << "a destroyed workspace is never handed out";
}

} // namespace
} // namespace Korvane
