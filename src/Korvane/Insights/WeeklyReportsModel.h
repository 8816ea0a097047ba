// The weekly AI reports of the groups, in one section per group.

#pragma once

#include "Korvane/Insights/InsightServices.h"
#include "Korvane/Records/RecordTimes.h"

#include <QObject>

#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// One week of a group's or pupil's AI use as the backend reports it.
struct WeeklyReport {
    struct Count {
        std::string name;
        std::int64_t count = 0;
        std::optional<std::int64_t> change;
        // "name" (else "label") not empty; none otherwise.
        static std::optional<Count> decode(const InsightMap& map);
        friend bool operator==(const Count&, const Count&) = default;
    };

    std::string id;
    std::string scopeID;
    std::string scopeName;
    std::string groupID;
    std::string groupName;
    std::string studentID;
    std::string studentName;
    std::optional<RecordTime> start;
    std::optional<RecordTime> end;
    std::int64_t conversations = 0;
    std::int64_t guided = 0;
    std::int64_t activeStudents = 0;
    std::int64_t alerts = 0;
    std::int64_t conversationChange = 0;
    std::vector<Count> topics;
    std::vector<Count> alertThemes;

    // None without a non-empty text "id"; numbers cut toward zero, other kinds take the default.
    static std::optional<WeeklyReport> decode(const InsightMap& map);
    // "2 mrt. – 8 mrt. 2026" in the user's own locale (not the interface language), in its order and
    // punctuation; the present parts only.
    std::string periodLabel() const;
    friend bool operator==(const WeeklyReport&, const WeeklyReport&) = default;
};

// The weekly reports of one group (or all), in one section per group, sections ordered by name as
// the locale sorts them with digit runs by value. Main thread only.
class WeeklyReportsModel : public QObject {
    Q_OBJECT

public:
    struct Section {
        std::string id;
        std::string name;
        std::vector<WeeklyReport> reports;
        friend bool operator==(const Section&, const Section&) = default;
    };

    WeeklyReportsModel(InsightCall call, std::optional<std::string> groupID, std::optional<std::string> studentID = {},
                       QObject* parent = nullptr);

    const std::optional<std::string>& groupID() const { return groupID_; }
    const std::vector<Section>& sections() const { return sections_; }
    bool loading() const { return loading_; }
    bool loaded() const { return loaded_; }
    bool failed() const { return failed_; }

    void load(std::function<void()> done = {});
    // The filters a load sends.
    InsightMap filters() const;
    // Groups by "groepId" (pupil scope: "leerlingId"), else "scopeId"; a stable name sort.
    static std::vector<Section> sectionsOf(const std::vector<WeeklyReport>& reports, bool pupilScope);

Q_SIGNALS:
    void changed();

private:
    InsightCall call_;
    std::optional<std::string> groupID_;
    std::optional<std::string> studentID_;
    std::vector<Section> sections_;
    bool loading_ = false;
    bool loaded_ = false;
    bool failed_ = false;
};

} // namespace Korvane

template <> struct std::hash<Korvane::WeeklyReport::Count> {
    std::size_t operator()(const Korvane::WeeklyReport::Count& count) const noexcept;
};
template <> struct std::hash<Korvane::WeeklyReport> {
    std::size_t operator()(const Korvane::WeeklyReport& report) const noexcept;
};
template <> struct std::hash<Korvane::WeeklyReportsModel::Section> {
    std::size_t operator()(const Korvane::WeeklyReportsModel::Section& section) const noexcept;
};
