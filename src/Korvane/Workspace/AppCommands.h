// The application's menu items: titles, keys, whether each is enabled, and what choosing it does.

#pragma once

#include "Korvane/Workspace/WorkspaceModel.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

class L10n;

// The application's menu items: what each is titled, its key and whether it is enabled for the
// focused workspace, and what choosing it does. Recomputed whenever the menus are about to show.
class AppCommands {
public:
    enum class Menu { file, view, inspector, chat, go, help };
    enum class Command {
        separator, checkUpdates, newChat, newChatInFolder, workspaceFolder, toggleRightPanel, showPanel,
        commandPalette, focusComposer, stopTask, voice, navigate, shortcuts, settings
    };

    struct Item {
        Menu menu = Menu::file;
        Command command = Command::separator;
        std::string titleKey;
        // Translated; the two that open a chooser or an alert end in "…".
        std::string title;
        // Portable key text ("Ctrl+Shift+N"); empty: no key.
        std::string shortcut;
        bool enabled = false;
        std::optional<InspectorPanel> panel;
        std::optional<Destination> destination;

        friend bool operator==(const Item&, const Item&) = default;
    };

    // What lies outside the workspace model: the folder chooser and the updater.
    struct Actions {
        std::function<void(WorkspaceModel&)> newChatInFolder;
        std::function<void(WorkspaceModel&)> chooseWorkspaceFolder;
        std::function<void()> checkForUpdates;
        // Shows the settings window, signed in or not.
        std::function<void()> openSettings;
    };

    static std::string menuTitleKey(Menu menu);
    static std::vector<Item> items(WorkspaceModel* focused, const L10n& l10n);
    static void perform(const Item& item, WorkspaceModel* focused, const Actions& actions);

    // Clears the cloud project, shows the start page and asks the composer for the focus.
    static void newChat(WorkspaceModel& workspace);
};

} // namespace Korvane
