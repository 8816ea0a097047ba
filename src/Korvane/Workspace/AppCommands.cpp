// The application's menu items for the focused workspace and what choosing each does.

#include "Korvane/Workspace/AppCommands.h"

#include "Korvane/Localisation/L10n.h"

namespace Korvane {

namespace {

using Kind = Destination::Kind;
using Item = AppCommands::Item;
using Menu = AppCommands::Menu;
using Command = AppCommands::Command;

constexpr std::string_view ellipsis = "\u2026";

// None means that no chat is shown; an empty string means a chat destination that carries no ID.
// Callers that test only for presence treat the second case as a shown chat.
std::optional<std::string> shownChat(const WorkspaceModel* workspace)
{
    if (!workspace || workspace->destination().kind != Kind::chat) return std::nullopt;
    return workspace->destination().value.value_or(std::string());
}

Item separator(Menu menu) { return {menu, Command::separator, {}, {}, {}, false, {}, {}}; }

} // namespace

std::string AppCommands::menuTitleKey(Menu menu)
{
    switch (menu) {
    case Menu::file: return "NATIVE.MENU.FILE";
    case Menu::view: return "NATIVE.MENU.VIEW";
    case Menu::inspector: return "NATIVE.MENU.INSPECTOR";
    case Menu::chat: return "SHARED.NAVIGATION.CHAT";
    case Menu::go: return "NATIVE.MENU.GO";
    case Menu::help: return "NATIVE.MENU.HELP";
    }
    // The switch has no default, so a compiler can warn when a new menu lacks a title; this line
    // covers values outside the enumeration.
    return {};
}

// Builds one flat list in which each item names its own menu. Entries of different menus are
// interleaved, as with the inspector panels between two view items, so grouping must go by the
// menu field; the order within a menu is the order of insertion. Without a focused workspace the
// list is still built, with the workspace-dependent items disabled and no navigation entries.
std::vector<AppCommands::Item> AppCommands::items(WorkspaceModel* focused, const L10n& l10n)
{
    const bool hasWorkspace = focused != nullptr;
    const auto chat = shownChat(focused);
    const auto item = [&l10n](Menu menu, Command command, std::string key, std::string shortcut, bool enabled) {
        // The title must be looked up before the return statement, which moves the key into the
        // item.
        auto title = l10n.text(key);
        return Item{menu, command, std::move(key), std::move(title), std::move(shortcut), enabled, {}, {}};
    };

    std::vector<Item> items;
    items.push_back(item(Menu::file, Command::newChat, "DESKTOP_COMMAND_PALETTE.ACTION.NEW_CHAT", "Ctrl+N", hasWorkspace));
    items.push_back(item(Menu::file, Command::newChatInFolder, "NATIVE.MENU.NEW_CHAT_IN_FOLDER", "Ctrl+Shift+N", hasWorkspace));
    items.push_back(separator(Menu::file));
    auto folder = item(Menu::file, Command::workspaceFolder, "DESKTOP_COMMAND_PALETTE.ACTION.WORKSPACE_FOLDER", "Ctrl+Alt+O",
                       hasWorkspace);
    // Only the shown title gets the ellipsis; titleKey stays the plain lookup key.
    folder.title += ellipsis;
    items.push_back(std::move(folder));
    items.push_back(separator(Menu::file));
    auto settings = item(Menu::file, Command::settings, "DESKTOP_COMMAND_PALETTE.ACTION.SETTINGS", "Ctrl+,", true);
    settings.title += ellipsis;
    items.push_back(std::move(settings));

    items.push_back(item(Menu::view, Command::toggleRightPanel, "DESKTOP_COMMAND_PALETTE.SHORTCUTS.TOGGLE_RIGHT_PANEL",
                         "Ctrl+Shift+B", chat.has_value()));
    // Paired by index with allInspectorPanels, whose size bounds the loop below. Both must keep
    // the same order, and a panel added there needs a key here, or panelKeys[n] reads past the
    // end.
    static constexpr std::array<const char*, 5> panelKeys{"LOCAL_CHANGES.TITLE", "LOCAL_COMMANDS.PANEL_TITLE",
                                                          "AGENT_PROGRESS.TITLE", "DESKTOP_FILE_VIEWER.FILES_TAB",
                                                          "DESKTOP_BROWSER.TITLE"};
    // The digits run from 2: the first panel is Ctrl+Alt+2.
    for (std::size_t n = 0; n < allInspectorPanels.size(); ++n) {
        auto panel = item(Menu::inspector, Command::showPanel, panelKeys[n], "Ctrl+Alt+" + std::to_string(n + 2),
                          chat.has_value());
        // perform reads the panel from here; a showPanel item without one does nothing.
        panel.panel = allInspectorPanels[n];
        items.push_back(std::move(panel));
    }
    items.push_back(separator(Menu::view));
    items.push_back(item(Menu::view, Command::commandPalette, "DESKTOP_COMMAND_PALETTE.TITLE", "Ctrl+K", hasWorkspace));
    items.push_back(separator(Menu::view));

    items.push_back(item(Menu::chat, Command::focusComposer, "DESKTOP_COMMAND_PALETTE.SHORTCUTS.FOCUS_COMPOSER", "Ctrl+L",
                         hasWorkspace));
    const auto* runs = focused ? focused->runs() : nullptr;
    // The checks run left to right, so the chat and the run store are used only once both are
    // known to exist.
    items.push_back(item(Menu::chat, Command::stopTask, "DESKTOP_COMMAND_PALETTE.SHORTCUTS.STOP_TASK", "Ctrl+.",
                         chat && runs && runs->isBusy(*chat)));
    items.push_back(separator(Menu::chat));
    const auto* voice = focused ? focused->voice() : nullptr;
    const bool voiceActive = voice && voice->isActive();
    // Chats whose ID starts with "offline-" get a disabled voice item. With no chat shown this is
    // false, so voice can still be offered outside a chat.
    const bool localChat = chat && chat->starts_with("offline-");
    // One item serves both directions. An active session keeps it enabled even when canStart is
    // false, since ending the session goes through the same item.
    items.push_back(item(Menu::chat, Command::voice, voiceActive ? "NATIVE.VOICE.END" : "NATIVE.VOICE.START", "Ctrl+Shift+V",
                         voice && (voice->canStart() || voiceActive) && !localChat));

    // The same command also stands in the File menu under another title and key, so a command
    // alone does not identify an item.
    items.push_back(item(Menu::go, Command::newChat, "SHARED.NAVIGATION.NEW_CHAT", "Ctrl+0", true));
    if (focused) {
        const auto entries = focused->navigationEntries();
        for (std::size_t n = 0; n < entries.size(); ++n) {
            // The first eight entries get digit keys: n = 0 gives "Ctrl+1" and n = 7 gives
            // "Ctrl+8". From n = 8 on the shortcut is empty. "Ctrl+0" is already taken by the new
            // chat item above.
            auto entry = item(Menu::go, Command::navigate, entries[n].titleKey, n < 8 ? "Ctrl+" + std::to_string(n + 1) : "", true);
            entry.destination = entries[n].destination;
            items.push_back(std::move(entry));
        }
    }
    items.push_back(separator(Menu::go));
    // These destinations are listed with or without a focused workspace, after the workspace's own
    // entries; only the history has a key.
    const std::array<std::tuple<const char*, Kind, const char*>, 4> fixed{{{"DESKTOP_FOLDERS.TITLE", Kind::projects, ""},
                                                                           {"SHARED.NAVIGATION.GESCHIEDENIS", Kind::history, "Ctrl+Y"},
                                                                           {"SHARED.NAVIGATION.NIEUWS", Kind::news, ""},
                                                                           {"SHARED.NAVIGATION.ACCOUNT", Kind::account, ""}}};
    for (const auto& [key, kind, shortcut] : fixed) {
        auto entry = item(Menu::go, Command::navigate, key, shortcut, true);
        entry.destination = Destination{kind, {}};
        items.push_back(std::move(entry));
    }

    items.push_back(item(Menu::help, Command::shortcuts, "DESKTOP_COMMAND_PALETTE.ACTION.SHORTCUTS", "Ctrl+/", hasWorkspace));
    items.push_back(separator(Menu::help));
    // Linux has no application menu: the update check stands in the Help menu.
    auto updates = item(Menu::help, Command::checkUpdates, "DESKTOP_PREMIUM.CHECK_UPDATES", "", true);
    updates.title += ellipsis;
    items.push_back(std::move(updates));
    return items;
}

void AppCommands::newChat(WorkspaceModel& workspace)
{
    // The project is cleared and the start page set before the focus request, so the request is
    // made with the start page already the destination.
    workspace.setCloudProject(std::nullopt);
    workspace.setDestination({Kind::start, {}});
    workspace.setPendingCommand(WorkspaceCommand::focusComposer());
}

// Works from the workspace as it is at the moment of choosing, not as it was when the items were
// built. item.enabled is not consulted here; each case checks for itself what it needs and
// otherwise does nothing.
void AppCommands::perform(const Item& item, WorkspaceModel* focused, const Actions& actions)
{
    // The update check and the settings need no workspace, so they are handled ahead of the null
    // check below. An action left unset is skipped, because calling an empty std::function throws.
    if (item.command == Command::checkUpdates) {
        if (actions.checkForUpdates) actions.checkForUpdates();
        return;
    }
    if (item.command == Command::settings) {
        if (actions.openSettings) actions.openSettings();
        return;
    }
    // From here on focused is not null, and the cases below rely on that.
    if (!focused) return;
    const auto chat = shownChat(focused);
    // Each command is listed and there is no default, so a compiler can point out a new one that
    // is not handled. Two of the first three cases have already returned above and stand here for
    // completeness.
    switch (item.command) {
    case Command::separator:
    case Command::checkUpdates:
    case Command::settings:
        return;
    case Command::newChat:
        newChat(*focused);
        return;
    case Command::newChatInFolder:
        if (actions.newChatInFolder) actions.newChatInFolder(*focused);
        return;
    case Command::workspaceFolder:
        if (actions.chooseWorkspaceFolder) actions.chooseWorkspaceFolder(*focused);
        return;
    case Command::toggleRightPanel:
        if (chat) {
            // Changes a copy and writes it back, so the selected panel is kept while only the open
            // flag flips.
            auto state = focused->inspector(*chat);
            state.open = !state.open;
            focused->setInspector(state, *chat);
        }
        return;
    case Command::showPanel:
        // Replaces the whole state with the chosen panel, opened. Choosing the panel already on
        // show therefore leaves it open instead of closing it.
        if (chat && item.panel) focused->setInspector({*item.panel, true}, *chat);
        return;
    case Command::commandPalette:
        // Toggles, so the same key closes the palette again; the shortcuts case below only ever
        // opens.
        focused->setShowsCommandPalette(!focused->showsCommandPalette());
        return;
    case Command::focusComposer:
        focused->setPendingCommand(WorkspaceCommand::focusComposer());
        return;
    case Command::stopTask:
        // The run store is fetched again here and may be absent; stop is called only with both a
        // store and a shown chat.
        if (auto* runs = focused->runs(); chat && runs) runs->stop(*chat);
        return;
    case Command::voice:
        if (auto* voice = focused->voice()) {
            // Start or stop is decided by the session's present state, not by the item's title.
            // With no chat shown, startForChat receives an empty optional.
            if (voice->isActive()) voice->stop();
            else voice->startForChat(chat);
        }
        return;
    case Command::navigate:
        // The destination was stored in the item when the list was built; an item without one
        // changes nothing.
        if (item.destination) focused->setDestination(*item.destination);
        return;
    case Command::shortcuts:
        focused->setShowsShortcuts(true);
        return;
    }
}

} // namespace Korvane
