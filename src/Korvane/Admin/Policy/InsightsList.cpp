// The state behind the console's insights screens: the list, an alert's detail and a weekly report.

#include "Korvane/Admin/Policy/InsightsList.h"

#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Errors/InterfaceLanguage.h"

#include <QString>

#include <cctype>
#include <cmath>
#include <limits>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

// The separator goes in only once the line has text, so a group without a school name gets no
// leading dot.
std::string insightHierarchyLine(const InsightMap& record)
{
    std::string line;
    for (const auto* key : {"schoolName", "groepName"})
        if (const auto part = insightText(record, key); !part.empty()) line += (line.empty() ? "" : " · ") + part;
    return line;
}

namespace {

// Integers are tried first because a double holds whole numbers exactly only up to 2^53. Other
// numbers are cut toward zero, 2.9 to 2 and -2.9 to -2. Null, a value that is no number and a
// non-finite one give none.
std::optional<std::int64_t> wholeOf(const AnyValue* value)
{
    if (const auto whole = value ? value->intValue() : std::nullopt) return *whole;
    const auto number = value ? value->numberValue() : std::nullopt;
    if (!number || !std::isfinite(*number)) return std::nullopt;
    const double cut = std::trunc(*number);
    // Converting a double outside the 64-bit range is undefined behaviour, so the bound sits just
    // inside that range, whose maximum is about 9.22e18.
    if (cut >= 9.2e18 || cut <= -9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(cut);
}

// The pointer goes into the record and lasts no longer than its entry. Null for an absent key can
// be passed straight to wholeOf().
const AnyValue* member(const InsightMap& record, std::string_view key)
{
    const auto found = record.find(std::string(key));
    return found == record.end() ? nullptr : &found->second;
}

} // namespace

// A stored 0 and an absent number look the same here. Where the difference matters,
// WeeklyReportLines::of checks that the key is present or keeps the optional from wholeOf().
std::int64_t insightWhole(const InsightMap& record, std::string_view key) { return wholeOf(member(record, key)).value_or(0); }

std::optional<ISOMoment> insightMoment(const InsightMap& record, std::string_view key)
{
    const auto* value = member(record, key);
    if (!value) return std::nullopt;
    // A text is decided here alone; one that does not parse gives none.
    if (const auto* text = value->stringValue()) return parseISODate(*text);
    // The backend sends stored timestamps as {"_seconds", "_nanoseconds"} maps, not ISO texts;
    // reading only texts would drop the date lines of every stored report.
    const auto* stored = value->mapValue();
    if (!stored) return std::nullopt;
    // The seconds are required, while missing nanoseconds count as 0.
    const auto seconds = wholeOf(member(*stored, "_seconds"));
    const auto nanoseconds = wholeOf(member(*stored, "_nanoseconds")).value_or(0);
    // Years 0001 to 9999, as the ISO texts allow.
    if (!seconds || *seconds < -62135596800LL || *seconds > 253402300799LL || nanoseconds < 0 || nanoseconds >= 1000000000) return std::nullopt;
    // Digits below a microsecond are cut: 123456789 ns becomes 123456 µs. Nanoseconds always count
    // forward, so -1 s with 500000000 ns is half a second before zero.
    return ISOMoment(std::chrono::seconds(*seconds) + std::chrono::microseconds(nanoseconds / 1000));
}

// ---- the list ----

InsightsList::InsightsList(NativeAdminModel& model, bool reports, InsightMap baseFilters, QObject* parent)
    : QObject(parent), model_(&model), reports_(reports), baseFilters_(std::move(baseFilters))
{
}

// The search covers only records already loaded; filters() does not send it.
bool InsightsList::matchesSearch(const NativeInsightRecord& record) const
{
    return searchMatches(search_, {insightScopeName(record.id, record.data), insightText(record.data, "summary"),
                                   insightText(record.data, "schoolName"), insightText(record.data, "groepName"),
                                   insightText(record.data, "userEmail")});
}

std::vector<NativeInsightRecord> InsightsList::visible() const
{
    std::vector<NativeInsightRecord> out;
    for (const auto& record : records_)
        if (matchesSearch(record)) out.push_back(record);
    return out;
}

void InsightsList::setStatus(const std::string& status)
{
    if (status == status_) return;
    // Stored before load(), which builds its request from the current filter members.
    status_ = status;
    load();
}

void InsightsList::setSeverity(const std::string& severity)
{
    if (severity == severity_) return;
    severity_ = severity;
    load();
}

// The level is sent only in report mode; filters() sends status and severity for alerts instead.
void InsightsList::setScopeType(const std::string& scopeType)
{
    if (scopeType == scopeType_) return;
    scopeType_ = scopeType;
    load();
}

// The selection is left alone, so a record the search now hides stays selected and still takes
// part in a bulk change.
void InsightsList::setSearch(const std::string& search)
{
    if (search == search_) return;
    search_ = search;
    Q_EMIT changed();
}

// The id is not checked against the loaded records. One that matches none is ignored by
// selectedRecords() and dropped by the next successful load.
void InsightsList::setSelected(const std::string& id, bool selected)
{
    const bool was = selected_.contains(id);
    if (was == selected) return;
    if (selected)
        selected_.insert(id);
    else
        selected_.erase(id);
    Q_EMIT changed();
}

// Compares whole sets, so a selected record hidden by the search makes this false. With nothing
// visible and nothing selected it is true, which is why toggleSelectAll() deals with an empty list
// first.
bool InsightsList::allVisibleSelected() const
{
    std::set<std::string> shown;
    for (const auto& record : visible()) shown.insert(record.id);
    return shown == selected_;
}

void InsightsList::toggleSelectAll()
{
    const auto shown = visible();
    if (shown.empty()) return;
    // Decided once before the loop, since the loop changes the very selection this test reads.
    // With a and b visible and only a selected, the first toggle ticks both and the next unticks
    // both.
    const bool unticking = allVisibleSelected();
    for (const auto& record : shown) {
        if (unticking)
            selected_.erase(record.id);
        else
            selected_.insert(record.id);
    }
    Q_EMIT changed();
}

void InsightsList::setBulkStatus(const std::string& status)
{
    if (status == bulkStatus_) return;
    bulkStatus_ = status;
    Q_EMIT changed();
}

// Goes through all loaded records rather than visible(), so selected records hidden by the search
// are included.
std::vector<NativeInsightRecord> InsightsList::selectedRecords() const
{
    std::vector<NativeInsightRecord> out;
    for (const auto& record : records_)
        if (selected_.contains(record.id)) out.push_back(record);
    return out;
}

bool InsightsList::canMoveToBulkStatus() const
{
    const auto chosen = selectedRecords();
    // The check for an empty selection is needed because all_of is true for an empty range.
    return !chosen.empty() && std::ranges::all_of(chosen, [&](const NativeInsightRecord& record) {
        return insightStatusAllowed(record.data, bulkStatus_);
    });
}

bool InsightsList::applyBulkStatus(std::function<void(bool)> done)
{
    if (!model_) {
        if (done) done(false);
        return false;
    }
    // The list may be destroyed before the reply comes; the guard then skips its update, but
    // `done` still runs. On failure the selection stays, so the same change can be tried again.
    return bulkUpdateAiAlerts(*model_, selectedRecords(), bulkStatus_, [guard = QPointer<InsightsList>(this), done](bool ok) {
        if (guard && ok) {
            guard->selected_.clear();
            // Needed besides the signals of load(), which returns without one while the model is
            // busy; the emptied selection would then go unannounced.
            Q_EMIT guard->changed();
            guard->load();
        }
        if (done) done(ok);
    });
}

InsightMap InsightsList::filters() const
{
    InsightMap filters = reports_ ? InsightMap{{"scopeType", AnyValue(scopeType_)}, {"limit", AnyValue(std::int64_t{100})}}
                                  : InsightMap{{"status", AnyValue(status_)}, {"severity", AnyValue(severity_)},
                                               {"limit", AnyValue(std::int64_t{200})}};
    // Assignment replaces equal keys, so a base filter can override even the limit: a base "limit"
    // of 20 goes out instead of 200 for alerts.
    for (const auto& [key, value] : baseFilters_) filters[key] = value;
    return filters;
}

// While the model is busy or gone, `done` runs at once and the list stays as it was, so `done`
// alone does not mean that new records arrived.
void InsightsList::load(std::function<void()> done)
{
    if (!model_ || model_->busy()) {
        if (done) done();
        return;
    }
    // Each request gets its own number. If a filter change sends request 2 while 1 is still out,
    // the reply to 1 no longer matches and is dropped, and `loading_` stays true until 2 answers.
    // The `done` of request 1 still runs.
    const auto token = ++token_;
    loading_ = true;
    error_.reset();
    Q_EMIT changed();
    loadInsights(*model_, reports_, filters(),
                 [guard = QPointer<InsightsList>(this), token, done](AdminResult<std::vector<NativeInsightRecord>> loaded) {
                     if (guard && token == guard->token_) {
                         if (loaded) {
                             guard->records_ = std::move(*loaded);
                             // Ids no longer in the new list leave the selection, so the selected
                             // ids shown always belong to loaded records after a reply.
                             std::set<std::string> kept;
                             for (const auto& record : guard->records_)
                                 if (guard->selected_.contains(record.id)) kept.insert(record.id);
                             guard->selected_ = std::move(kept);
                         } else {
                             // The old records go as well, since they may belong to filters that
                             // have changed since.
                             guard->records_.clear();
                             guard->selected_.clear();
                             guard->error_ = errorMessage(loaded.error(), guard->reports_);
                         }
                         guard->loading_ = false;
                         Q_EMIT guard->changed();
                     }
                     if (done) done();
                 });
}

std::string InsightsList::errorMessage(const AdminError& failure, bool reports)
{
    const auto message = userMessage(failure);
    // The kind of failure is recognised by its finished text, so this works only as long as
    // userMessage() gives a lost connection exactly this wording.
    if (message == chatText("COMMON.NO_CONNECTION")) return message;
    return adminLocalized(reports ? "ADMIN.WEEKLY_REPORTS.ERROR" : "ADMIN.AI_ALERTS.ERROR");
}

// ---- one alert ----

AlertDetail::AlertDetail(NativeAdminModel& model, NativeInsightRecord initial, QObject* parent)
    : QObject(parent), model_(&model), initial_(std::move(initial))
{
}

void AlertDetail::setNote(std::string note)
{
    if (note == note_) return;
    note_ = std::move(note);
    Q_EMIT changed();
}

// Counted on the converted text, not on the stored bytes: "é" is one unit, an emoji outside the
// basic plane two, so 500 such emoji fill the limit.
std::size_t AlertDetail::noteLength() const { return static_cast<std::size_t>(QString::fromStdString(note_).size()); }

// Trimming serves only the blank test; addNote() sends the note as typed, outer spaces included.
bool AlertDetail::noteAddable() const
{
    return noteLength() <= noteLimit && !QString::fromStdString(note_).trimmed().isEmpty();
}

std::vector<std::string> AlertDetail::statusChoices() const
{
    std::vector<std::string> out;
    const auto now = insightText(shown().data, "status");
    // The present status is left out explicitly, whatever insightStatusAllowed() says about
    // staying in it.
    for (const auto status : alertStatuses)
        if (status != now && insightStatusAllowed(shown().data, status)) out.emplace_back(status);
    return out;
}

bool AlertDetail::assignAllowed() const
{
    const auto now = insightText(shown().data, "status");
    // A status outside the known ones is refused before the transition is looked at. Unlike in
    // statusChoices(), the present status is not excluded, so an alert already in "in_behandeling"
    // can still be taken on.
    return std::ranges::find(alertStatuses, now) != alertStatuses.end() &&
           insightStatusAllowed(shown().data, "in_behandeling");
}

// Fetches by the id of the list's record, which never changes here. `loading_` starts out true, so
// the detail counts as loading even before the first call.
void AlertDetail::loadAlert(std::function<void()> done)
{
    if (!model_) {
        if (done) done();
        return;
    }
    loading_ = true;
    Q_EMIT changed();
    getAiAlert(*model_, initial_.id, [guard = QPointer<AlertDetail>(this), done](AdminResult<NativeInsightRecord> fetched) {
        if (guard) {
            if (fetched) {
                guard->current_ = std::move(*fetched);
                guard->error_.reset();
            } else {
                // Dropping the fetched record makes shown() fall back to the list's record, so
                // there is still an alert to show beside the error.
                guard->current_.reset();
                guard->error_ = userMessage(fetched.error());
            }
            guard->loading_ = false;
            Q_EMIT guard->changed();
        }
        if (done) done();
    });
}

void AlertDetail::loadChat(std::function<void()> done)
{
    if (!model_) {
        if (done) done();
        return;
    }
    chatLoading_ = true;
    Q_EMIT changed();
    loadAlertChat(*model_, shown(), [guard = QPointer<AlertDetail>(this), done](AdminResult<std::vector<InspectedMessage>> chat) {
        if (guard) {
            if (chat) {
                guard->messages_ = std::move(*chat);
                guard->error_.reset();
            } else {
                // No messages means not loaded or failed, which differs from a loaded chat that is
                // empty.
                guard->messages_.reset();
                guard->error_ = userMessage(chat.error());
            }
            guard->chatLoading_ = false;
            Q_EMIT guard->changed();
        }
        if (done) done();
    });
}

bool AlertDetail::applyChange(InsightMap change, std::function<void(bool)> done)
{
    if (!model_) {
        if (done) done(false);
        return false;
    }
    // Must be read before `change` is moved into the call below; the reply needs it to know
    // whether a note was sent.
    const bool note = change.contains("note");
    return updateAiAlert(*model_, shown(), std::move(change),
                         [guard = QPointer<AlertDetail>(this), note, done](std::optional<NativeInsightRecord> returned) {
                             // Without a returned alert both the shown record and the typed note
                             // stay, so a failed send loses no text.
                             if (guard && returned) {
                                 guard->current_ = std::move(*returned);
                                 // A change of status alone leaves a note still being written in
                                 // place.
                                 if (note) guard->note_.clear();
                                 Q_EMIT guard->changed();
                             }
                             if (done) done(returned.has_value());
                         });
}

bool AlertDetail::changeStatus(const std::string& status, std::function<void(bool)> done)
{
    return applyChange({{"status", AnyValue(status)}}, std::move(done));
}

bool AlertDetail::assignToSelf(std::function<void(bool)> done)
{
    // Assignment and status travel in one change, so there is a single request and a single
    // returned alert.
    return applyChange({{"assignToSelf", AnyValue(true)}, {"status", AnyValue("in_behandeling")}}, std::move(done));
}

bool AlertDetail::addNote(std::function<void(bool)> done)
{
    if (!noteAddable()) {
        if (done) done(false);
        return false;
    }
    return applyChange({{"note", AnyValue(note_)}}, std::move(done));
}

// ---- a weekly report ----

WeeklyReportLines WeeklyReportLines::of(const NativeInsightRecord& report)
{
    const auto& data = report.data;
    WeeklyReportLines lines;
    lines.title = insightScopeName(report.id, data);
    // A date that is absent or unreadable is left out, so the list has zero to three entries and
    // must be read by key, not by position.
    for (const auto* key : {"periodStart", "periodEnd", "generatedAt"})
        if (const auto moment = insightMoment(data, key)) lines.dates.emplace_back(key, *moment);
    lines.counts.emplace_back("ADMIN.WEEKLY_REPORTS.CONVERSATIONS", insightWhole(data, "conversationCount"));
    // These rows appear only if the report has the key, whereas the conversations, active pupils
    // and alerts rows are always there, with 0 when absent. A key present without a readable
    // number also shows 0.
    for (const auto& [key, label] : std::initializer_list<std::pair<const char*, const char*>>{
             {"guidedConversationCount", "GROUPS_DASHBOARD.GUIDED_CONVERSATIONS"},
             {"messageCount", "CHATBERICHTEN.CHAT_MESSAGES_COUNT"},
             {"activeDayCount", "NATIVE.REPORT_ACTIVE_DAYS"}})
        if (data.contains(key)) lines.counts.emplace_back(label, insightWhole(data, key));
    lines.counts.emplace_back("ADMIN.WEEKLY_REPORTS.ACTIVE_STUDENTS", insightWhole(data, "activeUserCount"));
    lines.alertCount = insightWhole(data, "alertCount");
    lines.counts.emplace_back("ADMIN.WEEKLY_REPORTS.ALERTS", lines.alertCount);
    lines.conversationChange = insightWhole(data, "conversationChange");
    lines.alertChange = insightWhole(data, "alertChange");
    const auto items = [&](const char* key) {
        std::vector<Item> out;
        const auto* list = member(data, key);
        if (list && list->arrayValue())
            for (const auto& element : *list->arrayValue()) {
                const auto* map = element.mapValue();
                if (!map) continue;
                // The change stays optional so that "no comparison" differs from "changed by 0";
                // insightWhole() would turn both into 0. Elements that are not maps are skipped
                // above.
                out.push_back({insightText(*map, "name"), insightWhole(*map, "count"), wholeOf(member(*map, "change"))});
            }
        return out;
    };
    lines.topics = items("topics");
    lines.features = items("features");
    lines.alertThemes = items("alertThemes");
    if (const auto* severities = member(data, "alertsBySeverity"); severities && severities->mapValue())
        for (const auto& [severity, code] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"laag", "LOW"}, {"middel", "MEDIUM"}, {"hoog", "HIGH"}, {"urgent", "URGENT"}})
            lines.severities.emplace_back(std::string("ADMIN.AI_POLICY.SEVERITY_") + code, insightWhole(*severities->mapValue(), severity));
    if (const auto* alerts = member(data, "alerts"); alerts && alerts->arrayValue())
        for (const auto& element : *alerts->arrayValue())
            if (const auto* map = element.mapValue()) lines.alerts.push_back({insightText(*map, "themeName"), insightText(*map, "summary")});
    return lines;
}

// A count of 12 with change -3 ends in "12 (-3)". A rise has no plus sign, "12 (3)", and a change
// of 0 is still written as "(0)".
std::string WeeklyReportLines::itemLine(const Item& item)
{
    auto line = item.name + ": " + std::to_string(item.count);
    if (item.change) line += " (" + std::to_string(*item.change) + ")";
    return line;
}

} // namespace Korvane::Admin
