#include "Korvane/Window/ShortcutsOverview.h"
#include "Korvane/Workspace/CommandPalette.h"
#include "Korvane/Workspace/WorkspaceCommandsFixture.h"

#include <QSignalSpy>

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace Korvane {
namespace {

using Kind = Destination::Kind;
using Testing::WorkspaceCommandsFixture;

ChatSummary chat(std::string id, std::string title, std::int64_t modified, std::optional<std::string> folder = std::nullopt,
                 std::string search = {})
{
    ChatSummary summary;
    summary.id = std::move(id);
    summary.titel = std::move(title);
    summary.lastModified = ChatSummary::TimePoint(std::chrono::seconds(modified));
    summary.workingDirectory = std::move(folder);
    summary.zoekTekst = std::move(search);
    summary.offline = true;
    return summary;
}

std::vector<std::string> ids(const std::vector<PaletteItem>& items)
{
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.id());
    return out;
}

TEST(PaletteSearchText, FoldsCaseAccentsMarkupAndSchemes)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Café", "cafe"},
        {"CRÈME Brûlée", "creme brulee"},
        {"**Bold** _under_ `code` #tag [link](x) {a} > ~b~ |c|", "bold under code tag link x a b c"},
        {"HTTPS://docs.example.org/page", "docs example org page"},
        {"see http://a and https://b", "see a and b"},
        {"  ...  !!  ", ""},
        {"C:\\Users\\me\\project", "c users me project"},
        {"Version 2.10", "version 2 10"},
        {"Ελληνικά ΚΕΊΜΕΝΟ", "ελληνικα κειμενο"},
        {"مرحبا بالعالم", "مرحبا بالعالم"},
        {"Straße", "straße"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(paletteSearchText(input), expected) << input;

    EXPECT_EQ(paletteSearchTokens("https://docs"), std::vector<std::string>{"docs"});
    EXPECT_TRUE(paletteSearchTokens("-- // ,,").empty());
    EXPECT_TRUE(paletteMatches("Café au lait", paletteSearchTokens("LAIT cafe")));
    EXPECT_FALSE(paletteMatches("Café au lait", paletteSearchTokens("cafe thee")));
    EXPECT_TRUE(paletteMatches("anything", {}));
}

// A chat row's time is the named relative form: "yesterday" rather than "1 day ago"; a chat that
// was never changed shows none.
TEST(PaletteSearchText, ARowsTimeIsTheNamedRelativeForm)
{
    using namespace std::chrono;
    const ChatSummary::TimePoint now = sys_days{year{2026} / 3 / 15} + hours{12};
    EXPECT_EQ(paletteRelativeTime(now - hours{26}, now, "en"), "yesterday");
    EXPECT_EQ(paletteRelativeTime(now - hours{26}, now, "nl"), "gisteren");
    EXPECT_EQ(paletteRelativeTime(now - days{8}, now, "en"), "last week");
    EXPECT_EQ(paletteRelativeTime(now - minutes{5}, now, "en"), "5 minutes ago");
    EXPECT_EQ(paletteRelativeTime(ChatSummary::distantPast(), now, "en"), "");
}

TEST(PaletteSearchText, FolderDisplayNames)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"C:\\Users\\me\\project\\", "project"}, {"/", "/"}, {"/home/a/site/", "site"}, {"plain", "plain"}, {"", ""}, {"//", "//"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(folderDisplayName(path), expected) << path;
}

class CommandPaletteTest : public WorkspaceCommandsFixture {
protected:
    // The palette of a window that has a settings window to open.
    PaletteSections sections(std::string_view query) const { return CommandPalette::sections(query, *model, *l10n); }
    void SetUp() override
    {
        WorkspaceCommandsFixture::SetUp();
        model = workspace();
        auto archived = chat("archived", "Café archive", 100);
        archived.archived = true;
        std::vector<ChatSummary> chats{chat("cafe", "Café plans", 90), archived, chat("docs", "Reading", 80, std::nullopt, "docs notes"),
                                       chat("untitled", "", 70)};
        for (int i = 0; i < 10; ++i)
            chats.push_back(chat("site-" + std::to_string(i), "Page " + std::to_string(i), 60 - i, "/home/me/website"));
        model->chats().setOfflineChats(chats);
    }
    std::unique_ptr<WorkspaceModel> model;
};

TEST_F(CommandPaletteTest, SearchAndRanking)
{
    const std::vector<std::string> tableOrder{"action:newChat", "action:history", "action:settings", "action:workspaceFolder",
                                              "action:shortcuts", "action:navigate:SHARED.NAVIGATION.KENNISBANK"};
    struct Case {
        const char* query;
        std::vector<std::string> chats;
        std::vector<std::string> actions;
        bool actionsFirst;
    };
    const std::vector<Case> cases{
        // Empty and punctuation-only queries: chats first, eight of them, archived left out; actions in table order.
        {"", {"chat:cafe", "chat:docs", "chat:untitled", "chat:site-0", "chat:site-1", "chat:site-2", "chat:site-3", "chat:site-4"},
         tableOrder, false},
        {" ?! ", {"chat:cafe", "chat:docs", "chat:untitled", "chat:site-0", "chat:site-1", "chat:site-2", "chat:site-3", "chat:site-4"},
         tableOrder, false},
        {"CAFE", {"chat:cafe"}, {}, false},
        {"https://docs", {"chat:docs"}, {}, false},
        {"website", {"chat:site-0", "chat:site-1", "chat:site-2", "chat:site-3", "chat:site-4", "chat:site-5", "chat:site-6", "chat:site-7"},
         {}, false},
        // Inside a word only: listed, but the chats stay first.
        {"ttings", {}, {"action:settings"}, false},
        // Word starts in any order: a strong match moves the actions up.
        {"folder work", {}, {"action:workspaceFolder"}, true},
        {"sett", {}, {"action:settings"}, true},
        // Strong matches first, then the rest in table order.
        {"s", {"chat:cafe", "chat:docs", "chat:site-0", "chat:site-1", "chat:site-2", "chat:site-3", "chat:site-4", "chat:site-5"},
         {"action:settings", "action:shortcuts", "action:history", "action:workspaceFolder",
          "action:navigate:SHARED.NAVIGATION.KENNISBANK"},
         true},
        {"zzz", {}, {}, false},
    };
    for (const auto& item : cases) {
        const auto found = sections(item.query);
        EXPECT_EQ(ids(found.chats), item.chats) << item.query;
        EXPECT_EQ(ids(found.actions), item.actions) << item.query;
        EXPECT_EQ(found.actionsFirst, item.actionsFirst) << item.query;
        auto all = item.actionsFirst ? item.actions : item.chats;
        const auto& rest = item.actionsFirst ? item.chats : item.actions;
        all.insert(all.end(), rest.begin(), rest.end());
        EXPECT_EQ(ids(found.all), all) << item.query;
    }
}

// The palette lists "Settings" third, whatever the window, under the palette's own label; the
// shortcuts overview lists Ctrl+, tenth under the same label.
TEST_F(CommandPaletteTest, ThePaletteAlwaysOffersSettings)
{
    const auto actions = CommandPalette::actions(*model, *l10n);
    ASSERT_GE(actions.size(), 3u);
    EXPECT_EQ(actions[2].id, "settings");
    EXPECT_EQ(actions[2].shortcut, std::optional<std::string>("Ctrl+,"));
    EXPECT_EQ(actions[2].label, l10n->text("DESKTOP_COMMAND_PALETTE.ACTION.SETTINGS"));
    EXPECT_EQ(paletteActionLabel(*l10n, "SETTINGS"), actions[2].label);
    EXPECT_EQ(std::ranges::count_if(actions, [](const PaletteAction& action) { return action.id == "settings"; }), 1);
    EXPECT_EQ(ids(CommandPalette::sections("sett", *model, *l10n).actions), std::vector<std::string>{"action:settings"});

    const auto shortcuts = ShortcutsOverview::rows(*l10n);
    EXPECT_EQ(std::ranges::count_if(shortcuts, [](const ShortcutsOverview::Row& row) { return row.keys == "Ctrl+,"; }),
              1);
    ASSERT_EQ(shortcuts.size(), 13u);
    EXPECT_EQ(shortcuts[9], (ShortcutsOverview::Row{actions[2].label, "Ctrl+,", std::nullopt}));
}

TEST_F(CommandPaletteTest, PanelActionsOnlyWithAChatShown)
{
    EXPECT_TRUE(ids(sections("show").actions).empty());
    model->setDestination(Destination::chat("docs"));
    EXPECT_EQ(ids(sections("show").actions),
              (std::vector<std::string>{"action:panelChanges", "action:panelCommands", "action:panelProgress"}));
    const auto progress = sections("progress").actions.front();
    CommandPalette::activate(progress, *model, {});
    EXPECT_EQ(model->inspector("docs"), (InspectorState{InspectorPanel::progress, true}));
}

TEST_F(CommandPaletteTest, SelectionMovesAndWraps)
{
    const auto all = sections("").all;
    const auto first = all.front().id();
    const auto last = all.back().id();
    const std::vector<std::tuple<std::optional<std::string>, int, std::optional<std::string>>> cases{
        {std::nullopt, +1, first}, {std::nullopt, -1, last}, {"gone", -1, last}, {last, +1, first}, {first, -1, last},
        {first, +1, all[1].id()},
    };
    for (const auto& [from, step, expected] : cases)
        EXPECT_EQ(CommandPalette::move(from, step, all), expected) << from.value_or("none") << " " << step;
    EXPECT_EQ(CommandPalette::move(std::nullopt, +1, {}), std::nullopt);

    EXPECT_EQ(CommandPalette::submit(std::nullopt, all)->id(), first);
    EXPECT_EQ(CommandPalette::submit(all[2].id(), all)->id(), all[2].id());
    EXPECT_EQ(CommandPalette::submit("gone", all)->id(), first);
    EXPECT_EQ(CommandPalette::submit(first, {}), nullptr);

    // A row chosen in the list: the first selected id's item; an id the list lacks does nothing.
    const std::vector<std::pair<std::vector<std::string>, std::optional<std::string>>> chosen{
        {{all[2].id()}, all[2].id()}, {{last, first}, last}, {{"gone", first}, std::nullopt}, {{}, std::nullopt},
    };
    for (const auto& [selected, expected] : chosen) {
        const auto* item = CommandPalette::primaryAction(selected, all);
        EXPECT_EQ(item ? std::optional(item->id()) : std::nullopt, expected) << selected.size();
    }
}

// Items go into hashed sets and maps: equal ones hash alike, and a change to any field the
// equality reads makes them another key.
TEST_F(CommandPaletteTest, ItemsHashAsTheyCompare)
{
    const auto all = sections("").all;
    const auto settings = std::find_if(all.begin(), all.end(), [](const auto& item) { return item.id() == "action:settings"; });
    ASSERT_NE(settings, all.end());
    const PaletteItem base = *settings;
    const PaletteItem chatItem{chat("cafe", "Café plans", 90, "/home/me/menu")};
    const auto changed = [](PaletteItem item, auto change) {
        change(item);
        return item;
    };
    const auto action = [](PaletteItem& item) -> PaletteAction& { return std::get<PaletteAction>(item.kind); };
    const std::vector<std::pair<const char*, PaletteItem>> others{
        {"id", changed(base, [&](auto& item) { action(item).id = "other"; })},
        {"label", changed(base, [&](auto& item) { action(item).label = "Other"; })},
        {"symbol", changed(base, [&](auto& item) { action(item).systemImage = "star"; })},
        {"shortcut", changed(base, [&](auto& item) { action(item).shortcut = std::nullopt; })},
        {"run kind", changed(base, [&](auto& item) { action(item).run.kind = PaletteAction::Run::Kind::history; })},
        {"panel", changed(base, [&](auto& item) { action(item).run.panel = InspectorPanel::files; })},
        {"place", changed(base, [&](auto& item) { action(item).run.destination = Destination{Kind::files, std::nullopt}; })},
        {"place value", changed(base, [&](auto& item) { action(item).run.destination = Destination::chat("x"); })},
        {"chat", chatItem},
        {"chat title", changed(chatItem, [](auto& item) { std::get<ChatSummary>(item.kind).titel = "Other"; })},
        {"chat search text", changed(chatItem, [](auto& item) { std::get<ChatSummary>(item.kind).zoekTekst = "x"; })},
    };
    const std::hash<PaletteItem> hash;
    EXPECT_EQ(hash(PaletteItem(base)), hash(base));
    EXPECT_EQ(hash(PaletteItem{chat("cafe", "Café plans", 90, "/home/me/menu")}), hash(chatItem));
    for (const auto& [field, other] : others) {
        EXPECT_NE(other, base) << field;
        EXPECT_NE(hash(other), hash(base)) << field;
    }
    const auto panelRun = [](InspectorPanel panel) { return PaletteAction::Run{PaletteAction::Run::Kind::panel, panel, std::nullopt}; };
    EXPECT_EQ(std::hash<PaletteAction::Run>{}(panelRun(InspectorPanel::files)), std::hash<PaletteAction::Run>{}(panelRun(InspectorPanel::files)));
    EXPECT_NE(std::hash<PaletteAction::Run>{}(panelRun(InspectorPanel::files)), std::hash<PaletteAction::Run>{}(panelRun(InspectorPanel::browser)));

    std::unordered_set<PaletteItem> set(all.begin(), all.end());
    set.insert(all.begin(), all.end());
    EXPECT_EQ(set.size(), all.size());
}

TEST_F(CommandPaletteTest, ChoosingAChatShowsItAndClearsOnlyAFinishedMark)
{
    model->tracker().start("cafe", "m1", std::nullopt);
    model->tracker().update("cafe", "m1", RunTracker::State::done);
    model->tracker().start("docs", "m2", std::nullopt);
    const auto found = sections("").chats;
    CommandPalette::activate(found[0], *model, {});
    EXPECT_EQ(model->destination(), Destination::chat("cafe"));
    EXPECT_FALSE(model->tracker().entries().contains("cafe"));
    CommandPalette::activate(found[1], *model, {});
    EXPECT_TRUE(model->tracker().entries().contains("docs")) << "a running mark stays";

    QSignalSpy focus(model.get(), &WorkspaceModel::pendingCommandChanged);
    model->setCloudProject(Project::fromReply({{"id", "cp"}, {"name", "Leesweek"}}));
    model->setDestination({Kind::history, {}});
    const auto actions = sections("").actions;
    CommandPalette::activate(actions[0], *model, {});
    EXPECT_EQ(model->destination(), (Destination{Kind::start, {}}));
    EXPECT_EQ(model->cloudProject(), std::nullopt);
    EXPECT_EQ(focus.count(), 1);
    EXPECT_EQ(model->pendingCommand(), WorkspaceCommand::focusComposer());
    int settings = 0;
    CommandPalette::activate(actions[2], *model, {[&settings] { ++settings; }, {}});
    EXPECT_EQ(settings, 1);
    CommandPalette::activate(actions[4], *model, {});
    EXPECT_TRUE(model->showsShortcuts());
    CommandPalette::activate(actions[5], *model, {});
    EXPECT_EQ(model->destination(), (Destination{Kind::knowledge, {}}));
}

TEST_F(CommandPaletteTest, ShortcutsOverviewSearchesDescriptionsAndScopesOnly)
{
    const auto rows = ShortcutsOverview::rows(*l10n);
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows.front().keys, "Ctrl+K");
    EXPECT_EQ(rows.back().keys, "Tab");
    const auto descriptions = [](const std::vector<ShortcutsOverview::Row>& shown) {
        std::vector<std::string> out;
        for (const auto& row : shown)
            out.push_back(row.description);
        return out;
    };
    EXPECT_EQ(ShortcutsOverview::shown(rows, "").size(), 13u);
    EXPECT_EQ(ShortcutsOverview::shown(rows, "⌘ + / .").size(), 13u) << "symbols alone give no tokens";
    // "Within a chat" is the scope of exactly two rows.
    EXPECT_EQ(descriptions(ShortcutsOverview::shown(rows, "WITHIN")),
              (std::vector<std::string>{"Show or hide the side panel", "Stop the task"}));
    // A key text is not searched: "Ctrl+Y" looks for "ctrl" and "y" in the texts.
    EXPECT_TRUE(ShortcutsOverview::shown(rows, "Ctrl+Y").empty());
    EXPECT_EQ(descriptions(ShortcutsOverview::shown(rows, "review")),
              (std::vector<std::string>{"Next file", "Previous file"}));
    EXPECT_TRUE(ShortcutsOverview::shown(rows, "nothing-like-this").empty());
}

} // namespace
} // namespace Korvane
