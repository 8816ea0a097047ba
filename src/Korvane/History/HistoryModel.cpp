// How the history's chats are loaded, filtered, searched, sorted and acted on.

#include "Korvane/History/HistoryModel.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Calendar/ICUCalendar.h"
#include "Korvane/ChatData/ChatTitleText.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Workspace/CommandPalette.h"
#include "Korvane/Workspace/ModelCatalog.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopAgent/Store/LocalProjects.h"
#include "DesktopAgent/Support/Hashing.h"

#include <QTimer>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <functional>
#include <ranges>

namespace Korvane {

using DesktopCore::AnyValue;

// Holds the history's filters, search, sort order and selection, and derives the visible rows from
// them on demand. Cloud chats come from a store of its own, offline chats from the workspace's
// store. rows() passes each chat through matches, the search terms and makeRow and then sorts; the
// result is not kept, and rowsChanged tells views to ask again. Bulk actions go through runAction,
// one write at a time, and end in finishAction. Assistant names and usage figures are read in the
// background and handed back on the main thread.
std::vector<std::string> searchTerms(std::string_view text)
{
    std::vector<std::string> terms;
    const auto normalised = ChatTitleText::normalizedSearchText(text);
    std::size_t start = 0;
    while (start < normalised.size()) {
        auto end = normalised.find(' ', start);
        if (end == std::string::npos) end = normalised.size();
        if (end > start) terms.push_back(normalised.substr(start, end - start));
        start = end + 1;
    }
    return terms;
}

HistoryRow::Kind HistoryRow::kind() const
{
    // The order decides for a chat with several ids: an assistant outranks a role, and a role a
    // lesson. assistantLabel follows the same order, so label and kind agree.
    if (!chat.assistentId.empty()) return Kind::assistant;
    if (!chat.rolId.empty()) return Kind::role;
    if (!chat.lesId.empty()) return Kind::lesson;
    return Kind::plain;
}

std::string_view HistoryModel::rawValue(Scope scope)
{
    return scope == Scope::archived ? "archived" : "active";
}

std::optional<HistoryModel::Scope> HistoryModel::scopeFrom(std::string_view raw)
{
    // Reading back goes through rawValue, so the two directions cannot drift apart; text that
    // matches no scope gives nullopt.
    for (const auto scope : allScopes)
        if (rawValue(scope) == raw) return scope;
    return std::nullopt;
}

std::string_view HistoryModel::rawValue(DateRange range)
{
    switch (range) {
    case DateRange::all:
        return "all";
    case DateRange::today:
        return "today";
    case DateRange::week:
        return "week";
    case DateRange::month:
        return "month";
    case DateRange::older:
        return "older";
    }
    return "all";
}

std::optional<HistoryModel::DateRange> HistoryModel::dateRangeFrom(std::string_view raw)
{
    for (const auto range : allDateRanges)
        if (rawValue(range) == raw) return range;
    return std::nullopt;
}

bool historyDateRangeContains(HistoryModel::DateRange range, ChatSummary::TimePoint date, ChatSummary::TimePoint now,
                              const UserCalendar& calendar, int firstWeekday)
{
    if (range == HistoryModel::DateRange::all) return true;
    auto first = ICUCalendar::make(calendar);
    auto second = ICUCalendar::make(calendar);
    // A calendar the platform cannot make filters nothing out rather than everything.
    if (!first || !second) return true;
    // ICU numbers the weekdays from 1 for Sunday to 7 for Saturday; a value outside that range is
    // pulled to the nearest end.
    const auto weekday = static_cast<UCalendarDaysOfWeek>(std::clamp(firstWeekday, 1, 7));
    first->setFirstDayOfWeek(weekday);
    second->setFirstDayOfWeek(weekday);
    UErrorCode status = U_ZERO_ERROR;
    first->setTime(ICUCalendar::fromTimePoint(date), status);
    second->setTime(ICUCalendar::fromTimePoint(now), status);
    // ICU calls do nothing once the status holds a failure, so one check covers both setTime
    // calls. As with a missing calendar, the chat is then kept.
    if (U_FAILURE(status)) return true;
    auto same = [&](UCalendarDateFields field) {
        UErrorCode fieldStatus = U_ZERO_ERROR;
        const bool equal = first->get(field, fieldStatus) == second->get(field, fieldStatus);
        return U_SUCCESS(fieldStatus) && equal;
    };
    // The era is compared too because years count within an era: in a calendar with several eras
    // the same year number can mean different years.
    const bool sameMonth = same(UCAL_ERA) && same(UCAL_YEAR) && same(UCAL_MONTH);
    switch (range) {
    case HistoryModel::DateRange::all: return true;
    case HistoryModel::DateRange::today: return sameMonth && same(UCAL_DAY_OF_MONTH);
    // The week has its own year. With Monday as first day, 31 December 2025 and 2 January 2026
    // both fall in week 1 of week-year 2026 and match, although their calendar years and months
    // differ.
    case HistoryModel::DateRange::week: return same(UCAL_YEAR_WOY) && same(UCAL_WEEK_OF_YEAR);
    case HistoryModel::DateRange::month: return sameMonth;
    // "Older" is the exact opposite of "month", not of "week": on 2 January, a chat of 31 December
    // can match both the week and the older range.
    case HistoryModel::DateRange::older: return !sameMonth;
    }
    return true;
}

HistoryModel::Usage HistoryModel::Usage::fromLimits(const AnyValue::Map* record)
{
    Usage usage;
    if (!record) return usage;
    auto number = [&](const char* key) -> std::optional<int> {
        const auto found = record->find(key);
        if (found == record->end()) return std::nullopt;
        const auto value = found->second.numberValue();
        if (!value || !std::isfinite(*value)) return std::nullopt;
        // The value is cut to a whole number and clamped before the cast, since casting a double
        // outside int's range is undefined. 12.9 becomes 12.
        return static_cast<int>(std::clamp(std::trunc(*value), -2.0e9, 2.0e9));
    };
    // A missing or unusable number gives the default, while a stored 0 or negative number becomes
    // 1, so a limit is never below 1.
    usage.chatLimit = std::max(1, number("aantalChatberichten").value_or(200));
    usage.imageLimit = std::max(1, number("aantalBeelden").value_or(20));
    const auto hard = record->find("heeftHardeLimiet");
    // Hard limits count only when the flag is a stored boolean true; a missing flag or one of
    // another type leaves both unset.
    if (hard != record->end() && hard->second.boolValue() == true) {
        // A hard limit below 1 is treated as no hard limit, unlike the soft limits above, which
        // are raised to 1.
        auto atLeastOne = [](std::optional<int> value) { return value && *value >= 1 ? value : std::nullopt; };
        usage.chatHardLimit = atLeastOne(number("aantalChatberichtenHard"));
        usage.imageHardLimit = atLeastOne(number("aantalBeeldenHard"));
    }
    return usage;
}

UsageGaugeState UsageGaugeState::of(int value, int limit, std::optional<int> hardLimit)
{
    UsageGaugeState state;
    // The gauge runs to the hard limit when there is one, else to the soft limit. For 250 used
    // with a soft limit of 200, it stands full at 200 of 200; with a hard limit of 300 added, it
    // stands at 250 of 300.
    state.maximum = std::max(1, hardLimit.value_or(limit));
    state.value = std::min<double>(std::max(0, value), state.maximum);
    // Red needs a hard limit that is reached: 300 of a hard 300 is red, while exceeding a soft
    // limit alone changes only the text.
    state.red = hardLimit && value >= *hardLimit;
    // Using exactly the soft limit is not yet exceeding it, so 200 of 200 still gives the plain
    // text; a hard limit counts as reached at equality.
    if (!hardLimit) state.limitKey = value > limit ? "GEBRUIKSLIMIETEN.SOFT_EXCEEDED" : "GEBRUIKSLIMIETEN.SOFT";
    else state.limitKey = value < *hardLimit ? "GEBRUIKSLIMIETEN.SOFT_AND_HARD" : "GEBRUIKSLIMIETEN.HARD_REACHED";
    return state;
}

namespace {

// Locale-aware, case-blind, digits by value: "Map 2" before "map 10".
std::unique_ptr<icu::Collator> makeCollator(const std::string& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale(locale.c_str()), status));
    if (U_FAILURE(status) || !collator) return nullptr;
    // Secondary strength ignores case but still tells accented letters from plain ones.
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return collator;
}

std::string sortKey(const icu::Collator* collator, const std::string& text)
{
    // Without a collator the raw text is its own key, so sorting still works, by byte value.
    if (!collator) return text;
    const auto unicode = icu::UnicodeString::fromUTF8(text);
    std::string key(unicode.length() * 4 + 16, '\0');
    auto length = collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    // getSortKey returns the length the key needs even if the buffer was too small; the first
    // guess suffices for most text, and otherwise a second call with the exact size fills it.
    if (static_cast<std::size_t>(length) > key.size()) {
        key.resize(static_cast<std::size_t>(length));
        length = collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    }
    // Cut to the real length so that unused zero bytes do not take part in comparisons.
    key.resize(static_cast<std::size_t>(std::max(0, length)));
    return key;
}

template <typename Pairs> void sortByLabel(Pairs& pairs, const std::string& locale)
{
    // Sorts pairs by their second member, the label shown. Each key is made once and not per
    // comparison, and entries with equal keys keep their incoming order.
    const auto collator = makeCollator(locale);
    std::vector<std::pair<std::string, std::size_t>> keys;
    for (std::size_t i = 0; i < pairs.size(); ++i) keys.emplace_back(sortKey(collator.get(), pairs[i].second), i);
    std::ranges::stable_sort(keys, {}, &std::pair<std::string, std::size_t>::first);
    Pairs sorted;
    for (const auto& entry : keys) sorted.push_back(pairs[entry.second]);
    pairs = std::move(sorted);
}

} // namespace

HistoryModel::HistoryModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment))
{
    auto& workspace = *environment_.workspace;
    // This store is separate from the workspace's, so the history can raise its own limit without
    // changing the other list; it uses the same environment.
    store_ = std::make_unique<ChatListStore>(workspace.chats().environment());
    connect(store_.get(), &ChatListStore::cloudChatsChanged, this, &HistoryModel::rowsChanged);
    connect(store_.get(), &ChatListStore::loadedChanged, this, &HistoryModel::rowsChanged);
    connect(store_.get(), &ChatListStore::limitChanged, this, &HistoryModel::rowsChanged);
    // Offline chats are followed on the workspace's store because allChats takes them from there.
    connect(&workspace.chats(), &ChatListStore::offlineChatsChanged, this, &HistoryModel::rowsChanged);
    // A switch of offline mode needs more than a redraw: refresh restarts the listener in the new
    // mode.
    connect(&workspace, &WorkspaceModel::offlineModeChanged, this, &HistoryModel::refresh);
    connect(&workspace, &WorkspaceModel::groupsChanged, this, &HistoryModel::rowsChanged);
    noticeTimer_ = new QTimer(this);
    noticeTimer_->setSingleShot(true);
    connect(noticeTimer_, &QTimer::timeout, this, [this] {
        notice_.reset();
        Q_EMIT noticeChanged();
    });
}

HistoryModel::~HistoryModel() = default;

std::string HistoryModel::text(std::string_view key, const std::map<std::string, std::string, std::less<>>& parameters) const
{
    return environment_.l10n ? environment_.l10n->text(key, parameters) : std::string(key);
}

void HistoryModel::refresh()
{
    auto& workspace = *environment_.workspace;
    const bool offline = workspace.offlineMode();
    // The limit goes back to one page, so pages added by loadMore are given up on each refresh.
    store_->startListening(offline, ChatListStore::historyPage);
    workspace.reloadOfflineChats();
    // Offline, the usage is not read and the last known figures stay.
    if (!offline) loadUsage();
}

void HistoryModel::loadMore()
{
    // Listening restarts with the limit raised by one page above the current one, not with a query
    // for just the next page.
    store_->startListening(environment_.workspace->offlineMode(), store_->limit() + ChatListStore::historyPage);
}

bool HistoryModel::mayHaveMore() const
{
    if (environment_.workspace->offlineMode()) return false;
    // A full list suggests there may be more: 100 chats at a limit of 100 gives true, 99 gives
    // false. When exactly 100 exist, one more load is needed to find that out.
    return static_cast<int>(store_->cloudChats().size()) >= store_->limit();
}

std::vector<ChatSummary> HistoryModel::allChats() const
{
    const auto& workspace = *environment_.workspace;
    const auto& offline = workspace.chats().offlineChats();
    // In offline mode the cloud chats are left out even if the store still holds some from before.
    if (workspace.offlineMode()) return offline;
    std::vector<ChatSummary> all;
    all.reserve(store_->cloudChats().size() + offline.size());
    all.insert(all.end(), store_->cloudChats().begin(), store_->cloudChats().end());
    all.insert(all.end(), offline.begin(), offline.end());
    return all;
}

std::map<std::string, DesktopAgent::DesktopProject> HistoryModel::projectsByChat() const
{
    std::map<std::string, DesktopAgent::DesktopProject> map;
    // If two projects list the same chat, the later one wins, so a chat has at most one project
    // here.
    for (const auto& project : environment_.workspace->projects())
        for (const auto& id : project.chatIds) map.insert_or_assign(id, project);
    return map;
}

std::vector<ChatSummary> HistoryModel::chatsWithIDs(const std::set<std::string>& ids) const
{
    std::vector<ChatSummary> found;
    // allChats returns a fresh copy that lives for the whole loop, so its chats can be moved out.
    // Ids without a chat are dropped, so the result can be shorter than `ids`.
    for (auto& chat : allChats())
        if (ids.contains(chat.id)) found.push_back(std::move(chat));
    return found;
}

int HistoryModel::archivedCount() const
{
    return static_cast<int>(std::ranges::count_if(allChats(), &ChatSummary::archived));
}

std::string HistoryModel::folderKey(const std::string& path)
{
    // The answer is remembered per path, a failed lookup too: then the path itself becomes the key
    // and is not resolved again.
    if (const auto found = folderKeys_.find(path); found != folderKeys_.end()) return found->second;
    auto key = environment_.resolveFolder ? environment_.resolveFolder(path).value_or(path) : path;
    folderKeys_.emplace(path, key);
    return key;
}

std::string HistoryModel::modelLabel(const std::string& identifier) const
{
    if (identifier.empty()) return {};
    // While rows() runs, passModels_ points to its copy of the catalogue and nothing is read here;
    // other callers, such as modelOptions, cause a read per call.
    const auto models = passModels_ ? std::vector<DesktopModel>{} : (environment_.models ? environment_.models() : std::vector<DesktopModel>{});
    // The catalogue lookup also knows a renamed model by its former identifiers.
    const auto found = ModelCatalog::model(identifier, passModels_ ? *passModels_ : models);
    // A model the catalogue does not know is shown by its raw identifier.
    return found ? found->label : identifier;
}

std::string HistoryModel::assistantLabel(const ChatSummary& chat) const
{
    if (!chat.assistentId.empty()) {
        const auto found = assistantNames_.find(chat.assistentId);
        // Until the name has been read, or if it could not be, a general text stands in;
        // readAssistantNames signals rowsChanged when a name arrives.
        return found != assistantNames_.end() ? found->second : text("HISTORY.CARD.TOOLTIPS.ASSISTANT_CHAT");
    }
    if (!chat.rolId.empty()) return text("HISTORY.CARD.TOOLTIPS.ROLE_CHAT");
    if (!chat.lesId.empty()) return text("HISTORY.CARD.TOOLTIPS.LESSON_CHAT");
    return {};
}

bool HistoryModel::matches(const ChatSummary& chat, const std::optional<std::string>& projectId)
{
    // The scope is no optional filter: a chat is either in the archive or not, and only the chosen
    // side passes.
    if (chat.archived != (scope_ == Scope::archived)) return false;
    if (pinnedOnly_ && !chat.pinned) return false;
    if (offlineOnly_ && !chat.offline) return false;
    // Tested for "all" here as well, so the usual case does not build two calendars per chat.
    if (dateRange_ != HistoryModel::DateRange::all &&
        !historyDateRangeContains(dateRange_, chat.lastModified, environment_.clock->wallNow(), environment_.calendar,
                                  environment_.firstWeekday))
        return false;
    if (model_ && chat.modelIdentifier != *model_) return false;
    switch (place_.kind) {
    case PlaceFilter::Kind::all: break;
    case PlaceFilter::Kind::project:
        // A chat without a project holds nullopt, which never equals the wanted id, so it is
        // turned away as well.
        if (projectId != place_.value) return false;
        break;
    case PlaceFilter::Kind::folder:
        // A project takes precedence over a folder: a chat in a project does not match its folder,
        // just as folderOptions does not count it. Resolved keys are compared, so different
        // spellings of one folder can match.
        if (projectId || !chat.workingDirectory || folderKey(*chat.workingDirectory) != place_.value) return false;
        break;
    case PlaceFilter::Kind::none:
        if (projectId || chat.workingDirectory) return false;
        break;
    }
    switch (assistant_.kind) {
    case AssistantFilter::Kind::all: return true;
    // These tests look at the ids separately, without the precedence of HistoryRow::kind, so a
    // chat with both a role and a lesson id passes either filter.
    case AssistantFilter::Kind::plain: return chat.assistentId.empty() && chat.rolId.empty() && chat.lesId.empty();
    case AssistantFilter::Kind::assistant: return chat.assistentId == assistant_.assistantId;
    case AssistantFilter::Kind::role: return !chat.rolId.empty();
    case AssistantFilter::Kind::lesson: return !chat.lesId.empty();
    }
    return true;
}

HistoryRow HistoryModel::makeRow(const ChatSummary& chat, const std::map<std::string, DesktopAgent::DesktopProject>& projects)
{
    HistoryRow row;
    row.chat = chat;
    row.title = chat.titel.empty() ? text("DESKTOP_PROJECTS.RUNS.UNTITLED") : chat.titel;
    if (const auto found = projects.find(chat.id); found != projects.end()) {
        row.place = found->second.name;
        row.placeIsProject = true;
    } else if (chat.workingDirectory) {
        row.place = folderDisplayName(*chat.workingDirectory);
    }
    row.model = modelLabel(chat.modelIdentifier);
    row.assistant = assistantLabel(chat);
    row.created = chat.createdDate.value_or(chat.lastModified);
    row.modified = chat.lastModified;
    // A chat that does not expire gets the latest possible time, so it sorts after every expiring
    // one in ascending order.
    row.expires = chat.expiresAt.value_or(HistoryRow::TimePoint::max());
    return row;
}

std::vector<HistoryRow> HistoryModel::rows()
{
    const auto projects = projectsByChat();
    const auto terms = searchTerms(search_);
    // One catalogue read per pass; the labels of a pass come from this copy.
    const auto models = environment_.models ? environment_.models() : std::vector<DesktopModel>{};
    // The pointer refers to a local of this function, so it must be cleared before returning;
    // modelLabel would otherwise read a dead vector.
    passModels_ = &models;
    std::vector<HistoryRow> rows;
    for (const auto& chat : allChats()) {
        const auto project = projects.find(chat.id);
        if (!matches(chat, project != projects.end() ? std::optional(project->second.id) : std::nullopt)) continue;
        if (!terms.empty()) {
            // Title and search text are normalised like the terms, joined by a space so that no
            // term matches across the seam. Each term must occur somewhere, in any order: "map 2"
            // finds "2 old maps".
            const auto haystack = ChatTitleText::normalizedSearchText(chat.titel + " " + chat.zoekTekst);
            if (!std::ranges::all_of(terms, [&](const std::string& term) { return haystack.find(term) != std::string::npos; }))
                continue;
        }
        rows.push_back(makeRow(chat, projects));
    }
    passModels_ = nullptr;

    // Text columns compare by collation keys made once per row and column.
    const auto collator = makeCollator(environment_.collationLocale);
    // keys[i][k] belongs to row i and sort key k. Date columns get an empty string, which keeps
    // the positions aligned with sortOrder_.
    std::vector<std::vector<std::string>> keys(rows.size());
    auto textOf = [](const HistoryRow& row, Column column) -> const std::string* {
        switch (column) {
        case Column::title: return &row.title;
        case Column::place: return &row.place;
        case Column::model: return &row.model;
        case Column::assistant: return &row.assistant;
        default: return nullptr;
        }
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (const auto& sort : sortOrder_)
            keys[i].push_back(textOf(rows[i], sort.column) ? sortKey(collator.get(), *textOf(rows[i], sort.column)) : std::string());
    auto dateOf = [](const HistoryRow& row, Column column) {
        switch (column) {
        case Column::created: return row.created;
        case Column::expires: return row.expires;
        default: return row.modified;
        }
    };
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The first sort key that differs decides; if none does, the stable sort keeps the chats'
    // order from allChats.
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
        for (std::size_t k = 0; k < sortOrder_.size(); ++k) {
            const auto& sort = sortOrder_[k];
            int compared = 0;
            if (textOf(rows[a], sort.column)) compared = keys[a][k].compare(keys[b][k]);
            else {
                const auto left = dateOf(rows[a], sort.column), right = dateOf(rows[b], sort.column);
                compared = left < right ? -1 : (right < left ? 1 : 0);
            }
            // Descending order swaps the comparison and does not reverse the finished list, so
            // rows that tie keep their order in both directions.
            if (compared != 0) return sort.ascending ? compared < 0 : compared > 0;
        }
        return false;
    });
    std::vector<HistoryRow> sorted;
    sorted.reserve(rows.size());
    // `order` holds each index once, so each row is moved out exactly once.
    for (const auto index : order) sorted.push_back(std::move(rows[index]));
    return sorted;
}

std::vector<std::string> HistoryModel::folderOptions()
{
    const auto projects = projectsByChat();
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& chat : allChats()) {
        // Only chats without a project offer their folder, matching the folder case in matches;
        // otherwise a menu entry could lead to an empty list.
        if (projects.contains(chat.id) || !chat.workingDirectory) continue;
        auto key = folderKey(*chat.workingDirectory);
        // Paths that resolve to one key give one entry. The name shown is made from the key, not
        // from the path of the first chat found.
        if (std::ranges::find(keys, key, &std::pair<std::string, std::string>::first) == keys.end())
            keys.emplace_back(key, folderDisplayName(key));
    }
    sortByLabel(keys, environment_.collationLocale);
    std::vector<std::string> options;
    for (auto& entry : keys) options.push_back(std::move(entry.first));
    return options;
}

std::vector<std::pair<std::string, std::string>> HistoryModel::modelOptions() const
{
    // Options come from all loaded chats, whatever the scope, search or other filters, so choosing
    // one filter does not shrink the other menus.
    std::set<std::string> identifiers;
    for (const auto& chat : allChats())
        if (!chat.modelIdentifier.empty()) identifiers.insert(chat.modelIdentifier);
    std::vector<std::pair<std::string, std::string>> options;
    // Entries are kept apart by identifier, because that is what matches compares; two identifiers
    // of one renamed model can therefore appear with the same label.
    for (const auto& identifier : identifiers) options.emplace_back(identifier, modelLabel(identifier));
    sortByLabel(options, environment_.collationLocale);
    return options;
}

std::vector<std::pair<std::string, std::string>> HistoryModel::assistantOptions() const
{
    std::set<std::string> ids;
    for (const auto& chat : allChats())
        if (!chat.assistentId.empty()) ids.insert(chat.assistentId);
    std::vector<std::pair<std::string, std::string>> options;
    for (const auto& id : ids) {
        const auto found = assistantNames_.find(id);
        // Assistants without a known name all get the same general text, but each keeps its own id
        // and filters separately.
        options.emplace_back(id, found != assistantNames_.end() ? found->second : text("HISTORY.CARD.TOOLTIPS.ASSISTANT_CHAT"));
    }
    sortByLabel(options, environment_.collationLocale);
    return options;
}

bool HistoryModel::hasActiveFilters() const
{
    // Scope and search are not counted as filters, and clearFilters leaves them alone too.
    return dateRange_ != HistoryModel::DateRange::all || place_.kind != PlaceFilter::Kind::all || model_ ||
           assistant_.kind != AssistantFilter::Kind::all || pinnedOnly_ || offlineOnly_;
}

void HistoryModel::clearFilters()
{
    // Each setter signals only if its filter was set, so clearing can emit rowsChanged several
    // times, or not at all.
    setDateRange(HistoryModel::DateRange::all);
    setPlace({});
    setModel(std::nullopt);
    setAssistant({});
    setPinnedOnly(false);
    setOfflineOnly(false);
}

namespace {
// Stores the value and tells whether it differed. The setters signal only on true, so a view that
// writes back what it has just read starts no loop.
template <typename Value> bool assign(Value& field, Value value)
{
    if (field == value) return false;
    field = std::move(value);
    return true;
}
} // namespace

void HistoryModel::setScope(Scope scope)
{
    if (assign(scope_, scope)) Q_EMIT rowsChanged();
    // The selection is emptied even when the scope stays the same, so ids picked in one scope are
    // not carried into actions in the other.
    setSelection({});
}
void HistoryModel::setSearch(std::string search)
{
    if (assign(search_, std::move(search))) Q_EMIT rowsChanged();
}
void HistoryModel::setDateRange(HistoryModel::DateRange range)
{
    if (assign(dateRange_, range)) Q_EMIT rowsChanged();
}
void HistoryModel::setPlace(PlaceFilter place)
{
    if (assign(place_, std::move(place))) Q_EMIT rowsChanged();
}
void HistoryModel::setModel(std::optional<std::string> model)
{
    if (assign(model_, std::move(model))) Q_EMIT rowsChanged();
}
void HistoryModel::setAssistant(AssistantFilter assistant)
{
    if (assign(assistant_, std::move(assistant))) Q_EMIT rowsChanged();
}
void HistoryModel::setPinnedOnly(bool value)
{
    if (assign(pinnedOnly_, value)) Q_EMIT rowsChanged();
}
void HistoryModel::setOfflineOnly(bool value)
{
    if (assign(offlineOnly_, value)) Q_EMIT rowsChanged();
}
void HistoryModel::setSortOrder(std::vector<SortKey> order)
{
    if (assign(sortOrder_, std::move(order))) Q_EMIT rowsChanged();
}
void HistoryModel::setSelection(std::set<std::string> selection)
{
    if (assign(selection_, std::move(selection))) Q_EMIT selectionChanged();
}
void HistoryModel::setError(std::optional<std::string> error)
{
    if (assign(error_, std::move(error))) Q_EMIT errorChanged();
}
void HistoryModel::setBusy(bool busy)
{
    if (assign(busy_, busy)) Q_EMIT busyChanged();
}
void HistoryModel::setUsage(Usage usage)
{
    // The field is an optional, so the first result signals even if its figures equal the
    // defaults; an empty field means no usage has been set yet.
    if (assign(usage_, std::optional(usage))) Q_EMIT usageChanged();
}

void HistoryModel::loadAssistantNames()
{
    if (environment_.workspace->offlineMode() || !environment_.assistantName) return;
    std::vector<std::string> wanted;
    for (const auto& chat : allChats()) {
        if (chat.assistentId.empty() || requestedAssistants_.contains(chat.assistentId)) continue;
        // Marked before the read starts, so repeated calls while a read is under way do not ask
        // twice. A failed read stays marked and is not tried again.
        requestedAssistants_.insert(chat.assistentId);
        wanted.push_back(chat.assistentId);
    }
    // readAssistantNames takes from the back, so reversing makes it read in list order: [a, b, c]
    // becomes [c, b, a] and a is taken first.
    std::ranges::reverse(wanted);
    readAssistantNames(std::move(wanted));
}

void HistoryModel::readAssistantNames(std::vector<std::string> remaining)
{
    // The names are read one at a time: each finished read calls this again with the rest, and an
    // empty rest ends the chain.
    if (remaining.empty()) return;
    auto id = std::move(remaining.back());
    remaining.pop_back();
    // The project goes with the read as the chats stand now: the list may have changed since the
    // ids were collected.
    std::optional<std::string> project;
    for (const auto& chat : allChats())
        if (chat.assistentId == id && chat.cloudProjectId) {
            project = chat.cloudProjectId;
            break;
        }
    const QPointer<HistoryModel> guard(this);
    // The background part works on copies and never touches the model; the name is stored only in
    // the step that onMainThread runs.
    inBackground([read = environment_.assistantName, id = std::move(id), project = std::move(project), remaining = std::move(remaining),
                  guard]() mutable {
        auto name = read(id, project);
        onMainThread(guard, [id, name = std::move(name), remaining = std::move(remaining)](HistoryModel& self) mutable {
            // The name is tested before the map is accessed, because operator[] creates an entry:
            // an empty one would make assistantLabel show a blank instead of the general text. The
            // chain goes on either way.
            if (name && !name->empty() && assign(self.assistantNames_[id], *name)) Q_EMIT self.rowsChanged();
            self.readAssistantNames(std::move(remaining));
        });
    });
}

void HistoryModel::loadUsage()
{
    const auto& workspace = *environment_.workspace;
    const auto environment = workspace.chats().environment();
    // Without databases there is nothing to ask, and the defaults are shown.
    if (!environment.databases) return setUsage(Usage{});
    const QPointer<HistoryModel> guard(this);
    // The month starts at its first local instant.
    auto monthStart = environment_.clock->wallNow();
    if (auto calendar = ICUCalendar::make(environment_.calendar)) {
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(ICUCalendar::fromTimePoint(monthStart), status);
        // Going from 17 March 14:30 this ends at 1 March 00:00 in the user's calendar and time
        // zone. If the calendar fails, monthStart stays the current moment.
        calendar->set(UCAL_DAY_OF_MONTH, 1);
        calendar->set(UCAL_HOUR_OF_DAY, 0);
        calendar->set(UCAL_MINUTE, 0);
        calendar->set(UCAL_SECOND, 0);
        calendar->set(UCAL_MILLISECOND, 0);
        const auto start = calendar->getTime(status);
        if (U_SUCCESS(status))
            if (const auto point = ICUCalendar::toTimePoint(start)) monthStart = *point;
    }
    inBackground([environment, monthStart, guard] {
        FlamelinkStore store(environment.uid, environment.tenant, environment.databases);
        // Starts from the defaults, so a missing, empty or failed limits query still gives usable
        // limits. Only the first limits document counts.
        Usage usage;
        if (const auto limits = store.query("limieten"))
            if (const auto snapshot = limits->get(); snapshot && !snapshot->empty())
                usage = Usage::fromLimits(&snapshot->documents.front().data());
        auto base = store.query("chatberichten");
        if (base)
            base = base->where("_fl_meta_.createdBy", CloudBackend::FilterOperator::equal, AnyValue(environment.uid))
                       .where("_fl_meta_.createdDate", CloudBackend::FilterOperator::greaterThanOrEqual,
                              AnyValue(DesktopCore::Timestamp::fromTimePoint(monthStart)));
        const auto count = [&](const char* type) { return base ? countMessages(type, *base) : 0; };
        const int tekst = count("tekst");
        const int thread = count("thread");
        const int beeld = count("beeld");
        // Both types count towards the chat limit, while each "beeld" message counts as two
        // images: 120 and 30 give 150 chats, and 7 give 14 images.
        usage.chats = tekst + thread;
        usage.images = 2 * beeld;
        onMainThread(guard, [usage](HistoryModel& self) { self.setUsage(usage); });
    });
}

int HistoryModel::countMessages(const std::string& type, const CloudBackend::Query& query)
{
    // A server-side count: no document is downloaded.
    const auto counted = query.where("type", CloudBackend::FilterOperator::equal, AnyValue(type)).count();
    // A failed count shows as 0. The cap also protects the sums in loadUsage: twice 1,000,000,000
    // still fits an int.
    return counted ? static_cast<int>(std::clamp<std::int64_t>(*counted, 0, 1'000'000'000)) : 0;
}

void HistoryModel::setPinned(const std::set<std::string>& ids, bool pinned)
{
    // Busy is set before the first write and cleared in runAction's `done`, on failure, or in
    // finishAction, on success; a new action has to end in one of them.
    setBusy(true);
    runAction(Action::pin, chatsWithIDs(ids), ids, pinned, 0);
}

void HistoryModel::setArchived(const std::set<std::string>& ids, bool archived)
{
    setBusy(true);
    runAction(Action::archive, chatsWithIDs(ids), ids, archived, 0);
}

void HistoryModel::keep(const std::set<std::string>& ids)
{
    setBusy(true);
    runAction(Action::keep, chatsWithIDs(ids), ids, false, 0);
}

void HistoryModel::remove(const std::set<std::string>& ids)
{
    setBusy(true);
    runAction(Action::remove, chatsWithIDs(ids), ids, false, 0);
}

namespace {

// Writes the chats one after another through the workspace's list, which outlives the history place, so leaving
// the place does not stop an action midway; `done` gets the first failure or the end.
void runChatAction(ChatListStore& list, int action, std::vector<ChatSummary> chats, bool flag, std::size_t index,
                   std::function<void(std::expected<void, std::string>)> done)
{
    // An empty list counts as success and calls `done` at once. After a failure the remaining
    // chats are not written, and those already written are not rolled back.
    if (index >= chats.size()) return done({});
    const auto chat = chats[index];
    auto next = [&list, action, chats, flag, index, done](std::expected<void, std::string> result) mutable {
        if (!result) return done(std::move(result));
        runChatAction(list, action, std::move(chats), flag, index + 1, std::move(done));
    };
    // The numbers are the values of HistoryModel::Action, cast in runAction. Reordering that enum
    // without changing these cases would run the wrong action.
    switch (action) {
    case 0: return list.setPinned(chat, flag, std::move(next));
    case 1: return list.setFlags(chat, flag, std::move(next));
    case 2: return list.keep(chat, std::move(next));
    default: return list.remove(chat, std::move(next));
    }
}

}

void HistoryModel::runAction(Action action, std::vector<ChatSummary> chats, std::set<std::string> ids, bool flag, std::size_t index)
{
    const QPointer<HistoryModel> guard(this);
    // Taken before `chats` is moved into runChatAction; the count is needed later for the notice.
    const auto found = chats.size();
    auto done = [guard, action, ids = std::move(ids), flag, found](std::expected<void, std::string> result) {
        // If the history place is gone, the writes still go on through the workspace's list, and
        // only the result is dropped.
        if (!guard) return;
        if (!result) {
            // Removal shows one fixed text, the other actions the error they received. The
            // selection stays, so the person can try again.
            guard->setError(action == Action::remove ? guard->text("APP_MESSAGES.M_F23B802C1D33") : result.error());
            guard->setBusy(false);
            return;
        }
        guard->finishAction(action, ids, flag, found);
    };
    runChatAction(environment_.workspace->chats(), static_cast<int>(action), std::move(chats), flag, index, std::move(done));
}

void HistoryModel::finishAction(Action action, const std::set<std::string>& ids, bool flag, std::size_t found)
{
    setBusy(false);
    if (action == Action::pin) return;
    // Keeping counts the chats that were found, the other actions the ids asked for: with 3 ids of
    // which 2 were found, the notice says 2 for keeping and 3 for archiving.
    const auto n = action == Action::keep ? found : ids.size();
    const std::map<std::string, std::string, std::less<>> count{{"count", std::to_string(n)}};
    if (action != Action::keep) {
        // Archived, restored or removed chats leave the list shown, so their ids leave the
        // selection; other selected ids stay. Keeping a chat does not move it.
        auto kept = selection_;
        for (const auto& id : ids) kept.erase(id);
        setSelection(std::move(kept));
    }
    switch (action) {
    case Action::pin: break;
    case Action::archive:
        if (flag) showNotice(n == 1 ? text("DESKTOP_PROJECTS.HISTORY.ARCHIVED_DONE") : text("NATIVE.HISTORY.ARCHIVED_COUNT", count));
        else showNotice(n == 1 ? text("DESKTOP_PROJECTS.HISTORY.RESTORED_DONE") : text("NATIVE.HISTORY.RESTORED_COUNT", count));
        break;
    case Action::keep: {
        const auto chats = chatsWithIDs(ids);
        // The chat is looked up again for its title and may have left the list meanwhile; the test
        // for empty guards front() and falls back to the counted text.
        showNotice(n == 1 && !chats.empty() ? text("APP_MESSAGES.M_8C2044D6487E", {{"value1", chats.front().titel}})
                                            : text("NATIVE.HISTORY.KEPT_COUNT", count));
        break;
    }
    case Action::remove: {
        auto& workspace = *environment_.workspace;
        const auto& shown = workspace.destination();
        // If the chat being shown was just removed, the workspace returns to the history so that
        // it does not stay on a chat that is gone.
        if (shown.kind == Destination::Kind::chat && shown.value && ids.contains(*shown.value))
            workspace.setDestination({Destination::Kind::history, {}});
        showNotice(n == 1 ? text("APP_MESSAGES.M_4AA782A1C711") : text("NATIVE.HISTORY.DELETED_COUNT", count));
        break;
    }
    }
}

void HistoryModel::rename(const ChatSummary& chat, const std::string& title)
{
    const QPointer<HistoryModel> guard(this);
    environment_.workspace->chats().rename(chat, title, [guard](std::expected<void, std::string> result) {
        // The answer can arrive after the model is gone; the rename itself runs in the workspace's
        // store and does not depend on it.
        if (!guard) return;
        if (result) guard->showNotice(guard->text("HISTORY.CARD.LABELS.TITLE_SAVED"));
        else guard->setError(guard->text("HISTORY.CARD.LABELS.TITLE_SAVE_ERROR"));
    });
}

void HistoryModel::moveToProject(const std::set<std::string>& ids, const std::optional<std::string>& projectId)
{
    auto& workspace = *environment_.workspace;
    const auto runtime = workspace.chats().environment().runtime.lock();
    // Without a runtime nothing can be saved, which is an error only if there was something to
    // move.
    bool failed = !runtime && !ids.empty();
    if (runtime) {
        const DesktopAgent::AccountScope scope{workspace.context().uid, workspace.context().tenant.tenant, "production"};
        for (const auto& id : ids)
            if (!DesktopAgent::LocalProjects(runtime).setChatProject(scope, id, projectId)) {
                // The first failure stops the loop, and chats moved before it stay moved.
                failed = true;
                break;
            }
    }
    if (failed) setError(text("DESKTOP_PROJECTS.ERRORS.SAVE"));
    // Done after a failure too, since some chats may already have moved. The signal comes after
    // the reload because rows() takes its projects from the workspace.
    workspace.reloadProjects();
    Q_EMIT rowsChanged();
}

void HistoryModel::showNotice(std::string text)
{
    notice_ = std::move(text);
    Q_EMIT noticeChanged();
    // Restarting the one timer gives a newer notice its full time.
    noticeTimer_->start(environment_.noticeMilliseconds);
}

} // namespace Korvane

std::size_t std::hash<Korvane::HistoryRow>::operator()(const Korvane::HistoryRow& row) const noexcept
{
    // Equal rows must give equal hashes, so a field added here has to count in the row's equality
    // too. Time points go in as their tick counts.
    return DesktopAgent::Hashing::all(row.chat, row.title, row.place, row.placeIsProject, row.model, row.assistant,
                                      row.created.time_since_epoch().count(), row.modified.time_since_epoch().count(),
                                      row.expires.time_since_epoch().count());
}

std::size_t std::hash<Korvane::HistoryModel::PlaceFilter>::operator()(
    const Korvane::HistoryModel::PlaceFilter& place) const noexcept
{
    // The kind is part of the hash because the same value under another kind, a project or a
    // folder, is a different filter.
    return DesktopAgent::Hashing::all(static_cast<int>(place.kind), place.value);
}

std::size_t std::hash<Korvane::HistoryModel::AssistantFilter>::operator()(
    const Korvane::HistoryModel::AssistantFilter& assistant) const noexcept
{
    // Filters for two assistants share their kind and differ only in the id, so both go in.
    return DesktopAgent::Hashing::all(static_cast<int>(assistant.kind), assistant.assistantId);
}
