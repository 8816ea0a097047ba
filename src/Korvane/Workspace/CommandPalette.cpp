// The command palette's search: normalising texts, matching them, and the sections of chats and actions it lists.

#include "Korvane/Workspace/CommandPalette.h"

#include "Korvane/Localisation/L10n.h"

#include "DesktopAgent/Support/Hashing.h"
#include "DesktopCore/NaturalText.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>

namespace Korvane {

namespace {

using Kind = PaletteAction::Run::Kind;

// Compiled once; a pattern is shared by threads, each call takes its own matcher.
const icu::RegexPattern* compiled(const char* source)
{
    // Gives null for a pattern that does not compile, which replaceAll takes as nothing to
    // replace. A compiled pattern is never freed: the callers keep it in function statics.
    UErrorCode status = U_ZERO_ERROR;
    auto* pattern = icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), 0, status);
    if (U_FAILURE(status)) {
        delete pattern;
        return nullptr;
    }
    return pattern;
}

// Turns each match into one space. A missing pattern or an ICU error leaves the text as it was, so
// a search degrades instead of failing.
void replaceAll(icu::UnicodeString& text, const icu::RegexPattern* pattern)
{
    if (!pattern) return;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    if (U_FAILURE(status)) return;
    // The matcher refers to `text` while it works, so the result is built apart and assigned only
    // afterwards.
    auto replaced = matcher->replaceAll(icu::UnicodeString(u' '), status);
    if (U_SUCCESS(status)) text = replaced;
}

// Decomposing splits "é" into "e" and a combining accent, the loop drops the accent, and composing
// joins again what was split for other reasons, such as Hangul syllables. If ICU fails before the
// loop, the text comes back with its marks.
icu::UnicodeString withoutMarks(const icu::UnicodeString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfd = icu::Normalizer2::getNFDInstance(status);
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    const auto decomposed = nfd->normalize(text, status);
    if (U_FAILURE(status)) return text;
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
        // One or two UTF-16 units, so a character outside the basic plane is read once and not cut
        // in half.
        i += U16_LENGTH(c);
    }
    auto composed = nfc->normalize(kept, status);
    return U_SUCCESS(status) ? composed : kept;
}

// Splits at spaces and skips empty pieces: "a  b" gives "a" and "b". After the last piece `end` is
// the text's size, so `start` moves one past it and the loop ends.
std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find(' ', start), text.size());
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// Expects a label already normalised by paletteSearchText. For "new chat" the tokens "new", "ch"
// match as a prefix of the whole label, and "chat", "ne" match because each starts some word;
// "hat" does neither and remains a weak match. Two tokens may match the same word.
bool strongMatch(const std::string& label, const std::vector<std::string>& tokens)
{
    std::string joined;
    for (const auto& token : tokens) joined += (joined.empty() ? "" : " ") + token;
    if (label.starts_with(joined)) return true;
    const auto labelWords = words(label);
    return std::ranges::all_of(tokens, [&labelWords](const std::string& token) {
        return std::ranges::any_of(labelWords, [&token](const std::string& word) { return word.starts_with(token); });
    });
}

PaletteAction action(const L10n& l10n, const char* id, const char* suffix, const char* image, std::optional<std::string> shortcut,
                     PaletteAction::Run run)
{
    return {id, paletteActionLabel(l10n, suffix), image, std::move(shortcut), std::move(run)};
}

} // namespace

std::string paletteSearchText(std::string_view text)
{
    static const auto* markup = compiled("[`*_#\\[\\](){}>~|]");
    static const auto* scheme = compiled("https?://");
    static const auto* gaps = compiled("[^\\p{L}\\p{N}]+");
    auto folded = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result independent of the user's language; Turkish rules would
    // turn "I" into a dotless "ı".
    folded.toLower(icu::Locale::getRoot());
    folded = withoutMarks(folded);
    replaceAll(folded, markup);
    replaceAll(folded, scheme);
    replaceAll(folded, gaps);
    folded.trim();
    std::string out;
    folded.toUTF8String(out);
    return out;
}

std::string paletteActionLabel(const L10n& l10n, std::string_view suffix)
{
    return l10n.text("DESKTOP_COMMAND_PALETTE.ACTION." + std::string(suffix));
}

std::string paletteRelativeTime(ChatSummary::TimePoint then, ChatSummary::TimePoint now, std::string_view languageCode)
{
    // distantPast() marks a chat without a usable date, so it gets no text instead of an absurd
    // age.
    if (then == ChatSummary::distantPast()) return {};
    return DesktopCore::namedRelativeTime(then, now, languageCode);
}

// Queries go through the same normalisation as the texts they are compared with, so a token never
// holds a space or punctuation: "Foo-Bar" gives "foo" and "bar". A query of punctuation alone
// gives no tokens and so matches everything.
std::vector<std::string> paletteSearchTokens(std::string_view text) { return words(paletteSearchText(text)); }

bool paletteMatches(std::string_view text, const std::vector<std::string>& tokens)
{
    if (tokens.empty()) return true;
    const auto normalised = paletteSearchText(text);
    // Tokens may sit anywhere and in any order: "port re" finds "report". They are compared as
    // given, so they must come from paletteSearchTokens; one with a capital would not be found.
    return std::ranges::all_of(tokens, [&normalised](const std::string& token) { return normalised.find(token) != std::string::npos; });
}

// Empty pieces are skipped, so a trailing slash does no harm: "C:\work\site\" gives "site". A path
// of slashes alone is returned unchanged.
std::string folderDisplayName(std::string_view path)
{
    std::string text(path);
    std::ranges::replace(text, '\\', '/');
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find('/', start), text.size());
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces.empty() ? std::string(path) : pieces.back();
}

// The selection is kept and compared as this text; the prefix keeps a chat and an action with the
// same id apart.
std::string PaletteItem::id() const
{
    if (const auto* found = chat()) return "chat:" + found->id;
    return "action:" + std::get<PaletteAction>(kind).id;
}

std::vector<PaletteAction> CommandPalette::actions(const WorkspaceModel& workspace, const L10n& l10n)
{
    using Run = PaletteAction::Run;
    std::vector<PaletteAction> list{
        action(l10n, "newChat", "NEW_CHAT", "square.and.pencil", "Ctrl+N", Run{Kind::newChat, {}, {}}),
        action(l10n, "history", "HISTORY", "clock.arrow.circlepath", "Ctrl+Y", Run{Kind::history, {}, {}}),
        action(l10n, "settings", "SETTINGS", "gearshape", "Ctrl+,", Run{Kind::settings, {}, {}}),
    };
    list.push_back(action(l10n, "workspaceFolder", "WORKSPACE_FOLDER", "folder", "Ctrl+Alt+O", Run{Kind::workspaceFolder, {}, {}}));
    // The panels belong to an open chat, so they are offered only while one is shown; activate()
    // checks this again.
    if (workspace.destination().kind == Destination::Kind::chat) {
        list.push_back(action(l10n, "panelChanges", "PANEL_CHANGES", "plus.forwardslash.minus", std::nullopt,
                              Run{Kind::panel, InspectorPanel::changes, {}}));
        list.push_back(action(l10n, "panelCommands", "PANEL_COMMANDS", "terminal", std::nullopt,
                              Run{Kind::panel, InspectorPanel::commands, {}}));
        list.push_back(action(l10n, "panelProgress", "PANEL_PROGRESS", "checklist", std::nullopt,
                              Run{Kind::panel, InspectorPanel::progress, {}}));
    }
    list.push_back(action(l10n, "shortcuts", "SHORTCUTS", "keyboard", "Ctrl+/", Run{Kind::shortcuts, {}, {}}));
    for (const auto& entry : workspace.navigationEntries()) {
        // An entry no catalogue names would show its bare key: it is left out.
        if (!l10n.hasText(entry.titleKey)) continue;
        list.push_back({"navigate:" + entry.titleKey, l10n.text(entry.titleKey), entry.systemImage, std::nullopt,
                        Run{Kind::navigate, {}, entry.destination}});
    }
    return list;
}

// Chats keep the order of allChats(), and actions are split into strong and weak matches. A strong
// action match puts the actions above the chats.
PaletteSections CommandPalette::sections(std::string_view query, const WorkspaceModel& workspace, const L10n& l10n)
{
    const auto tokens = paletteSearchTokens(query);
    PaletteSections sections;
    for (const auto& chat : workspace.chats().allChats()) {
        // Tested before each chat, so the scan stops once the list is full; archived and unmatched
        // chats do not count towards the limit.
        if (sections.chats.size() == chatLimit) break;
        if (chat.archived) continue;
        const auto folder = chat.workingDirectory ? folderDisplayName(*chat.workingDirectory) : std::string();
        // The spaces keep a token from matching across two fields: title "ab" and folder "cd" are
        // not found by "bc".
        if (!paletteMatches(chat.titel + " " + folder + " " + chat.zoekTekst, tokens)) continue;
        sections.chats.push_back({chat});
    }

    std::vector<PaletteItem> strong;
    std::vector<PaletteItem> weak;
    for (auto& entry : actions(workspace, l10n)) {
        const auto label = paletteSearchText(entry.label);
        // Compared directly instead of through paletteMatches, as the label is already normalised.
        // With no tokens every action passes.
        const bool matched = std::ranges::all_of(tokens, [&label](const std::string& token) { return label.find(token) != std::string::npos; });
        if (!matched) continue;
        // The empty query is kept out because strongMatch would accept it for every label; this
        // way the chats come first until something is typed.
        if (!tokens.empty() && strongMatch(label, tokens)) strong.push_back({std::move(entry)});
        else weak.push_back({std::move(entry)});
    }
    // Has to be read before the next line moves `strong` away.
    sections.actionsFirst = !strong.empty();
    sections.actions = std::move(strong);
    sections.actions.insert(sections.actions.end(), weak.begin(), weak.end());

    const auto& first = sections.actionsFirst ? sections.actions : sections.chats;
    const auto& second = sections.actionsFirst ? sections.chats : sections.actions;
    // The same items in the order shown, the one list in which move() and submit() find their way.
    sections.all = first;
    sections.all.insert(sections.all.end(), second.begin(), second.end());
    return sections;
}

// A selection that is no longer in the list counts as none, as happens when the query changes.
std::optional<std::string> CommandPalette::move(const std::optional<std::string>& selection, int step,
                                                const std::vector<PaletteItem>& all)
{
    if (all.empty()) return selection;
    const auto count = static_cast<long>(all.size());
    const auto found = std::ranges::find_if(all, [&selection](const PaletteItem& item) { return selection && item.id() == *selection; });
    if (found == all.end()) return (step > 0 ? all.front() : all.back()).id();
    // Adding the count keeps the sum from going negative for steps down to minus the count. With
    // three items, up from the first is (0 - 1 + 3) % 3 = 2, and down from the last is (2 + 1 + 3)
    // % 3 = 0.
    const auto index = (std::distance(all.begin(), found) + step + count) % count;
    return all[static_cast<std::size_t>(index)].id();
}

// The result points into `all`, so it holds only while that vector lives unchanged. The same goes
// for primaryAction.
const PaletteItem* CommandPalette::submit(const std::optional<std::string>& selection, const std::vector<PaletteItem>& all)
{
    if (all.empty()) return nullptr;
    const auto found = std::ranges::find_if(all, [&selection](const PaletteItem& item) { return selection && item.id() == *selection; });
    return found == all.end() ? &all.front() : &*found;
}

// Unlike submit, this does not fall back to the first item: a row that has vanished runs nothing.
const PaletteItem* CommandPalette::primaryAction(const std::vector<std::string>& selectedIds, const std::vector<PaletteItem>& all)
{
    if (selectedIds.empty()) return nullptr;
    const auto found = std::ranges::find_if(all, [&selectedIds](const PaletteItem& item) { return item.id() == selectedIds.front(); });
    return found == all.end() ? nullptr : &*found;
}

void CommandPalette::activate(const PaletteItem& item, WorkspaceModel& workspace, const Actions& actions)
{
    if (const auto* chat = item.chat()) {
        workspace.setDestination(Destination::chat(chat->id));
        workspace.tracker().dismiss(chat->id);
        return;
    }
    // An item holds either a chat or an action, and chats have returned above, so action() is not
    // null here.
    const auto& run = item.action()->run;
    switch (run.kind) {
    case Kind::newChat:
        // A new chat from the palette starts outside any cloud project, even if one was set.
        workspace.setCloudProject(std::nullopt);
        workspace.setDestination({Destination::Kind::start, {}});
        workspace.setPendingCommand(WorkspaceCommand::focusComposer());
        return;
    case Kind::history:
        workspace.setDestination({Destination::Kind::history, {}});
        return;
    case Kind::settings:
        // Calling an empty std::function throws, so a handler nobody set makes the choice do
        // nothing.
        if (actions.openSettings) actions.openSettings();
        return;
    case Kind::workspaceFolder:
        if (actions.chooseWorkspaceFolder) actions.chooseWorkspaceFolder(workspace);
        return;
    case Kind::shortcuts:
        workspace.setShowsShortcuts(true);
        return;
    case Kind::panel:
        // The place is tested again because the destination may have changed since the list was
        // built.
        if (workspace.destination().kind == Destination::Kind::chat && run.panel)
            workspace.setInspector({*run.panel, true}, workspace.destination().value.value_or(std::string()));
        return;
    case Kind::navigate:
        if (run.destination) workspace.setDestination(*run.destination);
        return;
    }
}

} // namespace Korvane

// Whatever is hashed here must also count in the equality. A field compared but not hashed only
// costs collisions; the reverse would give equal runs different hashes.
std::size_t std::hash<Korvane::PaletteAction::Run>::operator()(const Korvane::PaletteAction::Run& run) const noexcept
{
    std::size_t seed = DesktopAgent::Hashing::all(static_cast<int>(run.kind));
    DesktopAgent::Hashing::add(seed, run.panel ? std::optional(std::string(Korvane::rawValue(*run.panel))) : std::nullopt);
    DesktopAgent::Hashing::add(seed, run.destination ? std::optional(static_cast<int>(run.destination->kind)) : std::nullopt);
    DesktopAgent::Hashing::add(seed, run.destination ? run.destination->value : std::nullopt);
    return seed;
}

std::size_t std::hash<Korvane::PaletteAction>::operator()(const Korvane::PaletteAction& action) const noexcept
{
    return DesktopAgent::Hashing::all(action.id, action.label, action.systemImage, action.shortcut, action.run);
}

std::size_t std::hash<Korvane::PaletteItem>::operator()(const Korvane::PaletteItem& item) const noexcept
{
    // The index goes in first, so the hash also tells which alternative is held.
    std::size_t seed = DesktopAgent::Hashing::all(item.kind.index());
    if (const auto* chat = item.chat()) DesktopAgent::Hashing::add(seed, *chat);
    if (const auto* action = item.action()) DesktopAgent::Hashing::add(seed, *action);
    return seed;
}
