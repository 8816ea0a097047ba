// The logbook's search: its filters as the backend takes them, its entries as rows show them, and their loads.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"

#include "DesktopCore/AnyValue.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The platform logbook's system form: its filters as "listAdminLogbook" receives them and the
// search that reloads once typing pauses. Filters and decoding are pure; the search runs on the
// main thread and waits on the injected clock.
namespace Korvane::Admin {

using LogbookMap = DesktopCore::AnyValue::Map;

struct LogbookFilters {
    std::string search;
    std::string type = "all"; // "all", "success" or "failure"
    std::optional<std::chrono::year_month_day> from;
    std::optional<std::chrono::year_month_day> until;
    friend bool operator==(const LogbookFilters&, const LogbookFilters&) = default;
};

// The start of the day in the time zone (IANA name), as "2025-03-01T23:00:00Z"; none for a day
// that does not exist or an unknown zone.
std::optional<std::string> logbookDayStart(std::chrono::year_month_day day, std::string_view timeZone);

// False only when both days are set and the last lies before the first.
bool logbookDatesValid(const LogbookFilters& filters);

// {"search": its first 100 characters, "type", "from": the first day's start, "until": the start
// of the day after the last}; the days in the time zone, sent in UTC.
LogbookMap logbookSystemFilters(const LogbookFilters& filters, std::string_view timeZone);

// One entry as its row and its detail page show it. Title: "themeName", else "scopeName", else the
// id; time: "createdAt" when not empty, else "periodStart", read as ISO 8601 with or without
// fractions; none when unreadable.
struct LogbookEntryView {
    std::string title;
    std::string message;
    std::string error;
    std::string email;
    std::string tenant;
    std::optional<std::chrono::sys_time<std::chrono::microseconds>> time;
};
LogbookEntryView logbookEntryView(const NativeInsightRecord& entry);

struct LogbookPage {
    std::vector<NativeInsightRecord> entries;
    std::optional<LogbookMap> cursor;
    bool hasMore = false;
};
// One map of a "listAdminLogbook" reply: its non-empty text "id" (else unavailable), and the whole
// map with "scopeName" its "functieNaam" (else the id) and "createdAt" its "datum" (else "").
AdminResult<NativeInsightRecord> decodeLogbookEntry(const LogbookMap& map);
// A reply of "listAdminLogbook": "entries" a list of maps each decoded as an entry, else
// unavailable; one bad entry fails the page.
AdminResult<LogbookPage> decodeLogbookPage(const LogbookMap& reply);

class LogbookSearch : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds pause{350};
    // One page for the filters and, for a next page, the cursor. Blocks; runs on the pool.
    using Request = std::function<AdminResult<LogbookMap>(const LogbookMap& filters, const std::optional<LogbookMap>& cursor)>;

    LogbookSearch(Request request, std::string timeZone, std::shared_ptr<const DesktopCore::Clock> clock,
                  QObject* parent = nullptr);
    ~LogbookSearch() override;

    const LogbookFilters& filters() const { return filters_; }
    const std::vector<NativeInsightRecord>& entries() const { return entries_; }
    bool loading() const { return loading_; }
    bool hasMore() const { return hasMore_; }
    const std::optional<std::string>& error() const { return error_; }

    // Each change reloads the first page after the pause; a change within the pause restarts it.
    // Until the pause ends the list and the loading stay as they are.
    void setFilters(LogbookFilters filters);
    // The first page again, after the same pause (the screen shown).
    void reload();
    // The first page at once (the load button, a refresh).
    void loadFirstPage();
    // The next page, at once, appended without the ids already listed.
    void loadMore();

Q_SIGNALS:
    void changed();

private:
    void loadAfterPause();
    void load(bool more);

    Request request_;
    std::string timeZone_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
    LogbookFilters filters_;
    std::vector<NativeInsightRecord> entries_;
    std::optional<LogbookMap> cursor_;
    bool hasMore_ = false;
    bool loading_ = false;
    std::optional<std::string> error_;
    std::uint64_t generation_ = 0;
    DesktopCore::CancellationToken wait_;
};

} // namespace Korvane::Admin
