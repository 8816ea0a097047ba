// The rows of the keyboard shortcuts overview and the search over them.

#include "Korvane/Window/ShortcutList.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Workspace/CommandPalette.h"

#include <array>

namespace Korvane {

// Texts are looked up at each call, so rows kept across a change of language stay in the old one
// until this is called again.
std::vector<ShortcutRow> ShortcutList::rows(const L10n& l10n, bool settingsWindow)
{
    struct Row {
        const char* description;
        const char* keys;
        const char* scope;
    };
    static constexpr const char* inChat = "DESKTOP_COMMAND_PALETTE.IN_CHAT";
    static constexpr const char* review = "DESKTOP_PARITY_POLISH.SHORTCUTS.SCOPE_CHANGE_REVIEW";
    // The size must match the number of entries: one too many does not compile, and one too few
    // leaves a last row with null texts.
    static constexpr std::array<Row, 13> table{{
        {"DESKTOP_COMMAND_PALETTE.SHORTCUTS.COMMAND_PALETTE", "Ctrl+K", nullptr},
        {"DESKTOP_COMMAND_PALETTE.SHORTCUTS.NEW_CHAT", "Ctrl+N", nullptr},
        {"NATIVE.MENU.NEW_CHAT_IN_FOLDER", "Ctrl+Shift+N", nullptr},
        {"DESKTOP_COMMAND_PALETTE.ACTION.WORKSPACE_FOLDER", "Ctrl+Alt+O", nullptr},
        {"DESKTOP_COMMAND_PALETTE.SHORTCUTS.FOCUS_COMPOSER", "Ctrl+L", nullptr},
        {"DESKTOP_COMMAND_PALETTE.SHORTCUTS.TOGGLE_RIGHT_PANEL", "Ctrl+Shift+B", inChat},
        {"DESKTOP_COMMAND_PALETTE.SHORTCUTS.STOP_TASK", "Ctrl+.", inChat},
        {"DESKTOP_COMMAND_PALETTE.SHORTCUTS.OVERVIEW", "Ctrl+/", nullptr},
        {"DESKTOP_COMMAND_PALETTE.ACTION.HISTORY", "Ctrl+Y", nullptr},
        {"DESKTOP_COMMAND_PALETTE.ACTION.SETTINGS", "Ctrl+,", nullptr},
        {"DESKTOP_PARITY_POLISH.SHORTCUTS.REVIEW_NEXT_FILE", "J", review},
        {"DESKTOP_PARITY_POLISH.SHORTCUTS.REVIEW_PREVIOUS_FILE", "K", review},
        {"DESKTOP_PARITY_POLISH.SHORTCUTS.FOLLOW_UP_ALTERNATIVE", "Tab", "DESKTOP_PARITY_POLISH.SHORTCUTS.SCOPE_TASK"},
    }};
    std::vector<ShortcutRow> rows;
    for (const auto& row : table) {
        // The string_view makes this a comparison of characters, where two plain pointers would
        // compare addresses. By default 12 of the 13 entries remain.
        if (!settingsWindow && std::string_view(row.keys) == "Ctrl+,") continue;
        // A null scope becomes an empty optional, so it is never looked up as a text.
        rows.push_back({l10n.text(row.description), row.keys, row.scope ? std::optional(l10n.text(row.scope)) : std::nullopt});
    }
    return rows;
}

std::vector<ShortcutRow> ShortcutList::shown(const std::vector<ShortcutRow>& rows, std::string_view query)
{
    // The query is split once and the tokens serve every row.
    const auto tokens = paletteSearchTokens(query);
    std::vector<ShortcutRow> shown;
    // The space keeps the description's last word and the scope's first from running together into
    // one word that a search could match by accident.
    for (const auto& row : rows)
        if (paletteMatches(row.description + " " + row.scope.value_or(std::string()), tokens)) shown.push_back(row);
    return shown;
}

} // namespace Korvane
