// The state behind the console's insights screens: the list, an alert's detail and a weekly report.

#pragma once

#include "Korvane/Admin/Policy/AdminInsights.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What the console's insights screens hold apart from their widgets: the list of alerts or weekly
// reports with its filters, search and bulk selection, one alert's detail with its changes, and a
// weekly report read into lines. Main thread; tested without widgets.
namespace Korvane::Admin {

inline constexpr std::array<std::string_view, 3> reportScopeTypes{"school", "groep", "leerling"};

// "schoolName" and "groepName", the empty ones left out, joined by " · ".
std::string insightHierarchyLine(const InsightMap& record);
// A number of the record read as a whole number (a fraction cut off); 0 when absent or no number.
std::int64_t insightWhole(const InsightMap& record, std::string_view key);

// The moment under `key`: an ISO 8601 text (with or without fractional seconds) or a stored time as
// the backend sends it ({"_seconds", "_nanoseconds"}); none otherwise.
std::optional<ISOMoment> insightMoment(const InsightMap& record, std::string_view key);

class InsightsList : public QObject {
    Q_OBJECT

public:
    // `baseFilters` go with every load and win over the screen's own filters.
    InsightsList(NativeAdminModel& model, bool reports, InsightMap baseFilters = {}, QObject* parent = nullptr);

    bool reports() const { return reports_; }
    const InsightMap& baseFilters() const { return baseFilters_; }
    NativeAdminModel* model() const { return model_; }
    const std::vector<NativeInsightRecord>& records() const { return records_; }
    // The records the search lets through, in received order.
    std::vector<NativeInsightRecord> visible() const;
    bool matchesSearch(const NativeInsightRecord& record) const;
    bool loading() const { return loading_; }
    const std::optional<std::string>& error() const { return error_; }

    const std::string& status() const { return status_; }
    const std::string& severity() const { return severity_; }
    const std::string& scopeType() const { return scopeType_; }
    const std::string& search() const { return search_; }
    // A changed status, severity or hierarchy level loads again; the search never does.
    void setStatus(const std::string& status);
    void setSeverity(const std::string& severity);
    void setScopeType(const std::string& scopeType);
    void setSearch(const std::string& search);

    const std::set<std::string>& selectedIDs() const { return selected_; }
    void setSelected(const std::string& id, bool selected);
    // Whether the selection is exactly the visible records' ids.
    bool allVisibleSelected() const;
    // Unticks the visible records when they are exactly the selection, else ticks them all.
    void toggleSelectAll();
    const std::string& bulkStatus() const { return bulkStatus_; }
    void setBulkStatus(const std::string& status);
    // The selected records, in list order.
    std::vector<NativeInsightRecord> selectedRecords() const;
    // Every selected alert may take the bulk status (and at least one is selected).
    bool canMoveToBulkStatus() const;
    // The model's bulk change of the selection; on success the selection empties and the list
    // loads again. False when the model refused before sending.
    bool applyBulkStatus(std::function<void(bool)> done = {});

    // What a load sends: the mode's own filters, then the base filters over them.
    InsightMap filters() const;
    // Nothing while the model is busy; only the newest request's reply is applied.
    void load(std::function<void()> done = {});
    // A lost connection in its own words; any other failure is the mode's general error.
    static std::string errorMessage(const AdminError& failure, bool reports);

Q_SIGNALS:
    void changed();

private:
    QPointer<NativeAdminModel> model_;
    bool reports_ = false;
    InsightMap baseFilters_;
    std::vector<NativeInsightRecord> records_;
    std::string status_ = "open";
    std::string severity_ = "alle";
    std::string scopeType_ = "school";
    std::string search_;
    std::set<std::string> selected_;
    std::string bulkStatus_ = "gezien";
    bool loading_ = false;
    std::optional<std::string> error_;
    std::uint64_t token_ = 0;
};

// One alert as its detail sheet holds it: the list's record until the fetch answers, the fetched
// one after it and after each change, the note being written and the alert's chat once asked for.
class AlertDetail : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t noteLimit = 1000;

    AlertDetail(NativeAdminModel& model, NativeInsightRecord initial, QObject* parent = nullptr);

    NativeAdminModel* model() const { return model_; }
    const NativeInsightRecord& initial() const { return initial_; }
    const std::optional<NativeInsightRecord>& current() const { return current_; }
    // The fetched record, else the list's.
    const NativeInsightRecord& shown() const { return current_ ? *current_ : initial_; }
    bool loading() const { return loading_; }
    bool chatLoading() const { return chatLoading_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::vector<InspectedMessage>>& messages() const { return messages_; }
    const std::string& note() const { return note_; }
    void setNote(std::string note);
    // The note's length in UTF-16 units.
    std::size_t noteLength() const;
    // Not blank and at most 1,000 units.
    bool noteAddable() const;

    // The statuses the shown alert may move to, in the order of the five.
    std::vector<std::string> statusChoices() const;
    // Taking the alert on needs "in_behandeling" to be its status or allowed from it.
    bool assignAllowed() const;

    void loadAlert(std::function<void()> done = {});
    void loadChat(std::function<void()> done = {});
    // Checked and sent through the model; the returned alert replaces the shown one and a sent
    // note empties the field. False when nothing was sent.
    bool applyChange(InsightMap change, std::function<void(bool)> done = {});
    bool changeStatus(const std::string& status, std::function<void(bool)> done = {});
    bool assignToSelf(std::function<void(bool)> done = {});
    bool addNote(std::function<void(bool)> done = {});

Q_SIGNALS:
    void changed();

private:
    QPointer<NativeAdminModel> model_;
    NativeInsightRecord initial_;
    std::optional<NativeInsightRecord> current_;
    bool loading_ = true;
    bool chatLoading_ = false;
    std::optional<std::string> error_;
    std::optional<std::vector<InspectedMessage>> messages_;
    std::string note_;
};

// A weekly report as its sheet shows it, every figure the report's own.
struct WeeklyReportLines {
    struct Item {
        std::string name;
        std::int64_t count = 0;
        std::optional<std::int64_t> change;
        friend bool operator==(const Item&, const Item&) = default;
    };
    struct Alert {
        std::string themeName;
        std::string summary;
        friend bool operator==(const Alert&, const Alert&) = default;
    };
    std::string title;
    // "periodStart", "periodEnd", "generatedAt" that read as ISO 8601 moments, in that order.
    std::vector<std::pair<std::string, ISOMoment>> dates;
    // Label key and number: conversations, the three optional counts when present, active pupils, alerts.
    std::vector<std::pair<std::string, std::int64_t>> counts;
    std::int64_t conversationChange = 0;
    std::int64_t alertCount = 0;
    std::int64_t alertChange = 0;
    std::vector<Item> topics;
    std::vector<Item> features;
    std::vector<Item> alertThemes;
    // The four severities with their numbers, only when "alertsBySeverity" is a map.
    std::vector<std::pair<std::string, std::int64_t>> severities;
    std::vector<Alert> alerts;

    static WeeklyReportLines of(const NativeInsightRecord& report);
    // "name: count" and " (change)" when the item has one.
    static std::string itemLine(const Item& item);
};

} // namespace Korvane::Admin
