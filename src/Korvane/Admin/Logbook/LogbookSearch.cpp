// The logbook's filters, entry views and loads, and the search that reloads once typing pauses.

#include "Korvane/Admin/Logbook/LogbookSearch.h"

#include "Korvane/Admin/Billing/BillingCalls.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Insights/InsightServices.h"
#include "Korvane/Records/GroupRecords.h"

#include "DesktopCore/TextMeasures.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QTimeZone>

#include <set>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

// Each failure ends as no value and never as a wrong moment: a day that does not exist, a zone Qt
// does not know, and a start that Qt cannot give.
std::optional<std::string> logbookDayStart(std::chrono::year_month_day day, std::string_view timeZone)
{
    if (!day.ok()) return std::nullopt;
    const QTimeZone zone(QByteArray(timeZone.data(), static_cast<qsizetype>(timeZone.size())));
    if (!zone.isValid()) return std::nullopt;
    const QDate date(static_cast<int>(day.year()), static_cast<int>(static_cast<unsigned>(day.month())),
                     static_cast<int>(static_cast<unsigned>(day.day())));
    // The zone gives the day's first moment, which need not be 00:00 where a clock change skips
    // midnight. In Europe/Amsterdam 2 March 2025 starts at 2025-03-01T23:00:00Z, since winter time
    // there is one hour ahead of UTC.
    const auto start = date.startOfDay(zone);
    if (!start.isValid()) return std::nullopt;
    return start.toUTC().toString(Qt::ISODate).toStdString();
}

bool logbookDatesValid(const LogbookFilters& filters)
{
    // Both days count as days since the epoch, so months and years need no comparison of their
    // own. The same day twice is a valid range of one day.
    return !(filters.from && filters.until && std::chrono::sys_days(*filters.until) < std::chrono::sys_days(*filters.from));
}

LogbookMap logbookSystemFilters(const LogbookFilters& filters, std::string_view timeZone)
{
    // Characters as a reader sees them: a search in any script, emoji too, is cut whole.
    const auto search = std::string(DesktopCore::prefixGraphemes(filters.search, 100));
    LogbookMap map{{"search", AnyValue(search)}, {"type", AnyValue(filters.type)}};
    // A bound whose start can't be worked out is left out of the map, so that side of the range is
    // then not limited.
    if (filters.from)
        if (const auto start = logbookDayStart(*filters.from, timeZone)) map["from"] = AnyValue(*start);
    // Adding the day through sys_days carries over the end of a month or year: 31 March becomes 1
    // April. With 1 March 2025 as last day in Europe/Amsterdam, "until" is the start of 2 March,
    // 2025-03-01T23:00:00Z.
    if (filters.until)
        if (const auto end = logbookDayStart(std::chrono::year_month_day(std::chrono::sys_days(*filters.until) + std::chrono::days(1)), timeZone))
            map["until"] = AnyValue(*end);
    return map;
}

LogbookEntryView logbookEntryView(const NativeInsightRecord& entry)
{
    const auto& read = entry.data;
    LogbookEntryView view;
    view.title = insightScopeName(entry.id, read);
    view.message = insightText(read, "bericht");
    view.error = insightText(read, "error");
    view.email = insightText(read, "email");
    view.tenant = insightText(read, "tenant");
    view.time = insightPeriodStart(read);
    return view;
}

// Blocks on the read, so loadOwn calls it from a background task. It works from its arguments
// alone, with the current time handed in by the caller.
AdminResult<std::vector<NativeInsightRecord>>
NativeAdminModel::loadOwnLogbook(const AdminScope& scope, int hours, std::chrono::system_clock::time_point now)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    // Without canOpen, a user needs both roles and a tenant other than "default" to read their own
    // entries.
    const bool teacher = scope.context.tenant.tenant != "default" && scope.hasRole("medewerker") && scope.hasRole("docent");
    // The hours are checked here too, whatever range the caller's control has; 168 hours are seven
    // days.
    if ((!scope.canOpen && !teacher) || hours < 1 || hours > 168) return std::unexpected(unavailableFailure());
    const auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    const auto since = now - std::chrono::hours(hours);
    const auto found = database->collection("logboeken")
                           .where("_fl_meta_.locale", CloudBackend::FilterOperator::equal, AnyValue(scope.context.tenant.tenant))
                           .where("_fl_meta_.env", CloudBackend::FilterOperator::equal, AnyValue("production"))
                           .where("_fl_meta_.schema", CloudBackend::FilterOperator::equal, AnyValue("logboeken"))
                           .where("_fl_meta_.createdBy", CloudBackend::FilterOperator::equal, AnyValue(scope.uid))
                           .where("_fl_meta_.createdDate", CloudBackend::FilterOperator::greaterThanOrEqual,
                                  AnyValue(DesktopCore::Timestamp::fromTimePoint(since)))
                           .orderBy("_fl_meta_.createdDate", true)
                           .limit(1000)
                           .get(CloudBackend::Source::server);
    if (!found) return std::unexpected(errorInfo(found.error()));
    // Access is asked again because it can change while the read blocks; the entries are then
    // dropped instead of returned.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    std::vector<NativeInsightRecord> entries;
    for (const auto& document : found->documents) {
        auto data = document.data();
        const auto id = std::string(document.id());
        const auto function = data.find("functieNaam");
        // A "functieNaam" that is absent or no text gives way to the document's id, so "scopeName"
        // is always set.
        data["scopeName"] = function != data.end() && function->second.stringValue() ? function->second : AnyValue(id);
        // "createdAt" is written only when the metadata is a map whose "createdDate" is a
        // timestamp. An entry without one is still listed.
        if (const auto meta = data.find("_fl_meta_"); meta != data.end() && meta->second.mapValue())
            if (const auto created = meta->second.mapValue()->find("createdDate"); created != meta->second.mapValue()->end())
                if (const auto moment = created->second.timestampValue()) {
                    // Whole seconds in UTC: "2025-03-01T23:00:00Z".
                    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(moment->timePoint().time_since_epoch()).count();
                    data["createdAt"] = AnyValue(QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toString(Qt::ISODate).toStdString());
                }
        entries.push_back({id, std::move(data)});
    }
    return entries;
}

// The filters come by value because two keys are added: "tenant" replaces whatever the caller put
// there, and "cursor" is always present, as an empty value for the first page.
AdminResult<LogbookMap> NativeAdminModel::listAdminLogbook(const AdminScope& scope, LogbookMap filters,
                                                           const std::optional<LogbookMap>& cursor)
{
    filters["tenant"] = AnyValue("default");
    filters["cursor"] = cursor ? AnyValue(*cursor) : AnyValue();
    return callBillingFunction(scope, "listAdminLogbook", std::move(filters));
}

AdminResult<NativeInsightRecord> decodeLogbookEntry(const LogbookMap& map)
{
    // A missing key and a value that is no text both give none, so the fallbacks below cover the
    // two cases alike.
    const auto text = [&](std::string_view key) {
        const auto found = map.find(key);
        return found != map.end() && found->second.stringValue() ? std::optional(*found->second.stringValue()) : std::nullopt;
    };
    const auto id = text("id");
    if (!id || id->empty()) return std::unexpected(unavailableFailure());
    NativeInsightRecord entry{*id, map};
    entry.data["scopeName"] = AnyValue(text("functieNaam").value_or(*id));
    entry.data["createdAt"] = AnyValue(text("datum").value_or(std::string()));
    return entry;
}

AdminResult<LogbookPage> decodeLogbookPage(const LogbookMap& reply)
{
    const auto entries = reply.find("entries");
    if (entries == reply.end() || !entries->second.arrayValue()) return std::unexpected(unavailableFailure());
    LogbookPage page;
    for (const auto& value : *entries->second.arrayValue()) {
        const auto* map = value.mapValue();
        if (!map) return std::unexpected(unavailableFailure());
        auto entry = decodeLogbookEntry(*map);
        if (!entry) return std::unexpected(entry.error());
        page.entries.push_back(std::move(*entry));
    }
    if (const auto cursor = reply.find("cursor"); cursor != reply.end() && cursor->second.mapValue())
        page.cursor = *cursor->second.mapValue();
    // Only a boolean true counts; a missing "hasMore" or one of another type means there is no
    // next page.
    if (const auto more = reply.find("hasMore"); more != reply.end()) page.hasMore = more->second.boolValue() == true;
    return page;
}

LogbookSearch::LogbookSearch(Request request, std::string timeZone, std::shared_ptr<const DesktopCore::Clock> clock, QObject* parent)
    : QObject(parent), request_(std::move(request)), timeZone_(std::move(timeZone)), clock_(std::move(clock))
{
    if (!clock_) clock_ = DesktopCore::SystemClock::shared();
}

LogbookSearch::~LogbookSearch() { wait_.cancel(); }

void LogbookSearch::setFilters(LogbookFilters filters)
{
    // Equal filters start no load, so a caller who wants the same search run again uses reload().
    if (filters == filters_) return;
    filters_ = std::move(filters);
    loadAfterPause();
}

void LogbookSearch::reload() { loadAfterPause(); }

void LogbookSearch::loadFirstPage() { load(false); }

void LogbookSearch::loadMore()
{
    // One next page at a time: a second request during a load would start from the same cursor.
    if (loading_ || !hasMore_) return;
    load(true);
}

void LogbookSearch::loadAfterPause()
{
    // The pause lets a burst of keystrokes end in one load; a wait cut short by a newer change
    // leaves everything as it was.
    wait_.cancel();
    // Each wait gets a token of its own. The task below keeps a copy of it, so the next change
    // cancels that wait and not the one started after it.
    wait_ = DesktopCore::CancellationToken();
    inBackground([guard = QPointer<LogbookSearch>(this), clock = clock_, token = wait_] {
        if (!clock->sleepFor(pause, token)) return;
        onMainThread(guard, [token](LogbookSearch& search) {
            // The token is asked again on the main thread, because a change can arrive after the
            // sleep has ended but before this call runs.
            if (!token.isCancelled()) search.load(false);
        });
    });
}

void LogbookSearch::load(bool more)
{
    // Every call takes a new number, also one that stops at an invalid range. If load 4 replies
    // after load 5 has begun, 4 no longer equals generation_ and its page is dropped.
    const auto generation = ++generation_;
    if (!logbookDatesValid(filters_)) {
        entries_.clear();
        cursor_.reset();
        hasMore_ = false;
        // The running load is overtaken, so its page never fills a list whose range is invalid; it
        // would no longer end the loading either.
        loading_ = false;
        Q_EMIT changed();
        return;
    }
    loading_ = true;
    if (!more) {
        entries_.clear();
        cursor_.reset();
        hasMore_ = false;
    }
    Q_EMIT changed();
    // The task gets copies of the request, filters and cursor, made here on the main thread, so
    // later changes to the members don't reach a running load.
    inBackground([guard = QPointer<LogbookSearch>(this), request = request_, filters = logbookSystemFilters(filters_, timeZone_),
                  cursor = more ? cursor_ : std::nullopt, generation] {
        auto reply = request(filters, cursor);
        auto page = reply ? decodeLogbookPage(*reply) : AdminResult<LogbookPage>(std::unexpected(reply.error()));
        auto shared = std::make_shared<AdminResult<LogbookPage>>(std::move(page));
        onMainThread(guard, [shared, generation](LogbookSearch& search) {
            // Only the newest load writes.
            if (generation != search.generation_) return;
            search.loading_ = false;
            if (!*shared) {
                // A failed next page leaves the entries, cursor and hasMore_ as they were, so
                // loadMore() can try the same page again.
                search.error_ = userMessage(shared->error());
            } else {
                std::set<std::string> listed;
                for (const auto& entry : search.entries_) listed.insert(entry.id);
                // The set grows with each insert, so repeats within the page are skipped as well:
                // with a and b listed, a page of b, c, c adds one c.
                for (auto& entry : (*shared)->entries)
                    if (listed.insert(entry.id).second) search.entries_.push_back(std::move(entry));
                search.cursor_ = (*shared)->cursor;
                search.hasMore_ = (*shared)->hasMore;
                search.error_.reset();
            }
            Q_EMIT search.changed();
        });
    });
}

} // namespace Korvane::Admin
