// The command palette's search rules and the sections of chats and actions it lists.

#pragma once

#include "Korvane/Workspace/ChatSummary.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Korvane {

class L10n;

// Lower case, accents folded away, markup, web-address schemes and every run of characters that
// are neither letters nor digits turned into single spaces, trimmed.
std::string paletteSearchText(std::string_view text);
// The palette's own label for an action: "DESKTOP_COMMAND_PALETTE.ACTION." and the suffix, translated.
std::string paletteActionLabel(const L10n& l10n, std::string_view suffix);
std::vector<std::string> paletteSearchTokens(std::string_view text);
// True when the normalised text holds every token; no tokens match everything.
bool paletteMatches(std::string_view text, const std::vector<std::string>& tokens);
// The last piece of a path written with either slash; the path itself when it has none.
std::string folderDisplayName(std::string_view path);

// "3 hours ago" in the given interface language, in the largest whole unit.
std::string paletteRelativeTime(ChatSummary::TimePoint then, ChatSummary::TimePoint now, std::string_view languageCode);

struct PaletteAction {
    struct Run {
        enum class Kind { newChat, history, settings, workspaceFolder, panel, shortcuts, navigate };
        Kind kind = Kind::newChat;
        std::optional<InspectorPanel> panel;
        std::optional<Destination> destination;
        friend bool operator==(const Run&, const Run&) = default;
    };

    std::string id;
    std::string label;
    std::string systemImage;
    // Portable key text, shown only; the palette binds no keys.
    std::optional<std::string> shortcut;
    Run run;

    friend bool operator==(const PaletteAction&, const PaletteAction&) = default;
};

struct PaletteItem {
    std::variant<ChatSummary, PaletteAction> kind;

    // "chat:<id>" or "action:<id>".
    std::string id() const;
    const ChatSummary* chat() const { return std::get_if<ChatSummary>(&kind); }
    const PaletteAction* action() const { return std::get_if<PaletteAction>(&kind); }
    friend bool operator==(const PaletteItem&, const PaletteItem&) = default;
};

struct PaletteSections {
    std::vector<PaletteItem> chats;
    std::vector<PaletteItem> actions;
    bool actionsFirst = false;
    std::vector<PaletteItem> all;
};

// The palette's rules: what it lists for a query, where the selection moves and what choosing an
// item does. The view only shows them.
class CommandPalette {
public:
    static constexpr std::size_t chatLimit = 8;

    struct Actions {
        std::function<void()> openSettings;
        std::function<void(WorkspaceModel&)> chooseWorkspaceFolder;
    };

    static std::vector<PaletteAction> actions(const WorkspaceModel& workspace, const L10n& l10n);
    static PaletteSections sections(std::string_view query, const WorkspaceModel& workspace, const L10n& l10n);
    // Wraps at both ends; with no selection down takes the first item and up the last.
    static std::optional<std::string> move(const std::optional<std::string>& selection, int step,
                                           const std::vector<PaletteItem>& all);
    // Return in the search field: the selected item, else the first; none for an empty list.
    static const PaletteItem* submit(const std::optional<std::string>& selection, const std::vector<PaletteItem>& all);
    // A row chosen in the list (double click, or Return there): the item of the selection's first
    // id; none when `all` has no such item.
    static const PaletteItem* primaryAction(const std::vector<std::string>& selectedIds, const std::vector<PaletteItem>& all);
    // Runs after the palette has closed.
    static void activate(const PaletteItem& item, WorkspaceModel& workspace, const Actions& actions);
};

} // namespace Korvane

// Consistent with the equalities: a run over its kind, then the panel's raw name or the place.
template <> struct std::hash<Korvane::PaletteAction::Run> {
    std::size_t operator()(const Korvane::PaletteAction::Run& run) const noexcept;
};
template <> struct std::hash<Korvane::PaletteAction> {
    std::size_t operator()(const Korvane::PaletteAction& action) const noexcept;
};
// Over the kind: which of the two it holds, and the chat or action itself.
template <> struct std::hash<Korvane::PaletteItem> {
    std::size_t operator()(const Korvane::PaletteItem& item) const noexcept;
};
