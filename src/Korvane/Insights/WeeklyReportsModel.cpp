// How the weekly reports are decoded, filtered and grouped into sections.

#include "Korvane/Insights/WeeklyReportsModel.h"

#include "DesktopAgent/Support/Hashing.h"
#include "Korvane/Insights/ReportPeriod.h"
#include "Korvane/Records/NameCollator.h"
#include "Korvane/Records/RecordTimes.h"

#include <QCollator>
#include <QLocale>
#include <QPointer>

#include <cmath>
#include <map>
#include <tuple>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Returns a pointer into the map, valid only while the map lives and keeps that entry. A null
// result means the key is absent; a present value can still be of any kind, so callers check the
// kind themselves.
const AnyValue* member(const InsightMap& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// Absent keys, values that are neither boolean nor number, infinities and NaN give none, so each
// caller picks its own default. 2.9 becomes 2 and -2.9 becomes -2.
std::optional<std::int64_t> number(const InsightMap& map, std::string_view key)
{
    const auto* value = member(map, key);
    if (!value) return std::nullopt;
    if (const auto flag = value->boolValue()) return *flag ? 1 : 0;
    const auto real = value->numberValue();
    if (!real || !std::isfinite(*real)) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(*real));
}

// Strict about the list, lenient about its entries: one element that is not a map empties the
// whole result, while a map without a usable name is merely left out. A list of {name: "A"} and 5
// gives nothing; {name: "A"} and {} gives one count.
std::vector<WeeklyReport::Count> counts(const InsightMap& map, std::string_view key)
{
    std::vector<WeeklyReport::Count> out;
    const auto* value = member(map, key);
    const auto* list = value ? value->arrayValue() : nullptr;
    if (!list || !std::ranges::all_of(*list, [](const AnyValue& item) { return item.mapValue() != nullptr; })) return out;
    for (const auto& item : *list)
        if (auto count = WeeklyReport::Count::decode(*item.mapValue())) out.push_back(std::move(*count));
    return out;
}

} // namespace

std::optional<WeeklyReport::Count> WeeklyReport::Count::decode(const InsightMap& map)
{
    const auto* name = member(map, "name");
    // "label" is tried only when "name" is missing or not text. An empty "name" still counts as
    // text, so it ends in none below without a look at "label".
    const auto* text = name && name->stringValue() ? name->stringValue() : nullptr;
    if (!text) {
        const auto* label = member(map, "label");
        text = label ? label->stringValue() : nullptr;
    }
    if (!text || text->empty()) return std::nullopt;
    // The change stays optional, so a missing figure can be told from a reported 0.
    return Count{*text, number(map, "count").value_or(0), number(map, "change")};
}

std::optional<WeeklyReport> WeeklyReport::decode(const InsightMap& map)
{
    WeeklyReport report;
    report.id = insightText(map, "id");
    // The id is the one required field, because the screen keys its open weeks and object names by
    // it. Everything read below falls back to empty or 0.
    if (report.id.empty()) return std::nullopt;
    report.scopeID = insightText(map, "scopeId");
    report.scopeName = insightText(map, "scopeName");
    report.groupID = insightText(map, "groepId");
    report.groupName = insightText(map, "groepName");
    report.studentID = insightText(map, "leerlingId");
    report.studentName = insightText(map, "leerlingName");
    report.start = firestoreDate(member(map, "periodStart"));
    report.end = firestoreDate(member(map, "periodEnd"));
    report.conversations = number(map, "conversationCount").value_or(0);
    report.guided = number(map, "guidedConversationCount").value_or(0);
    report.activeStudents = number(map, "activeUserCount").value_or(0);
    report.alerts = number(map, "alertCount").value_or(0);
    report.conversationChange = number(map, "conversationChange").value_or(0);
    report.topics = counts(map, "topics");
    report.alertThemes = counts(map, "alertThemes");
    return report;
}

std::string WeeklyReport::periodLabel() const
{
    // The system locale is the user's; the default locale follows the interface language.
    const auto locale = QLocale::system().bcp47Name().toStdString();
    std::string out;
    // The start carries no year; the label's year comes from the end alone. Without an end, the
    // label is just day and month.
    if (start) out = localDateFields(*start, "dMMM", locale);
    if (end) out += (out.empty() ? "" : " \u2013 ") + localDateFields(*end, "dMMMy", locale);
    return out;
}

WeeklyReportsModel::WeeklyReportsModel(InsightCall call, std::optional<std::string> groupID,
                                       std::optional<std::string> studentID, QObject* parent)
    : QObject(parent), call_(std::move(call)), groupID_(std::move(groupID)), studentID_(std::move(studentID))
{
}

InsightMap WeeklyReportsModel::filters() const
{
    // The pupil takes precedence: with both ids set, the group's id is not sent. With neither,
    // reports of all groups are asked for, under a higher limit.
    if (studentID_) return {{"scopeType", "leerling"}, {"scopeId", *studentID_}, {"limit", 52}};
    if (groupID_) return {{"scopeType", "groep"}, {"scopeId", *groupID_}, {"limit", 52}};
    return {{"scopeType", "groep"}, {"limit", 100}};
}

std::vector<WeeklyReportsModel::Section> WeeklyReportsModel::sectionsOf(const std::vector<WeeklyReport>& reports, bool pupilScope)
{
    std::vector<Section> sections;
    // Maps a key to an index rather than to a pointer, because growing the vector may move its
    // sections.
    std::map<std::string, std::size_t> places;
    for (const auto& report : reports) {
        auto key = pupilScope ? report.studentID : report.groupID;
        if (key.empty()) key = report.scopeID;
        auto name = pupilScope ? report.studentName : report.groupName;
        if (name.empty()) name = report.scopeName;
        // A new key claims the next free index, a known one returns its old index. Keys A, B, A
        // give places 0, 1, 0, so the third report joins the first section.
        auto [place, fresh] = places.try_emplace(key, sections.size());
        // The section is named after its first report; differing names in later reports with the
        // same key are ignored.
        if (fresh) sections.push_back({key, name, {}});
        sections[place->second].reports.push_back(report);
    }
    const auto collator = nameCollator();
    // Sorting comes last because it makes the indices in `places` stale. Sections of equal name
    // keep the order of first appearance, and the reports inside each section keep the order they
    // were given.
    std::ranges::stable_sort(sections, [&](const Section& a, const Section& b) {
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
    return sections;
}

void WeeklyReportsModel::load(std::function<void()> done)
{
    // A call while another load is running alters none of the flags, so it announces nothing.
    const bool same = loading_ && !failed_;
    loading_ = true;
    failed_ = false;
    if (!same) Q_EMIT changed();
    // The reply may outlive the model; in that case nothing is touched and `done` does not run.
    call_("listWeeklyAiReports", {{"filters", AnyValue(filters())}}, [guard = QPointer(this), done](InsightReply reply) {
        if (!guard) return;
        auto& model = *guard;
        const auto before = std::tuple(model.sections_, model.loading_, model.loaded_, model.failed_);
        if (!reply) {
            // A failure leaves the earlier sections in place and only raises the flag.
            model.failed_ = true;
        } else {
            std::vector<WeeklyReport> reports;
            const auto* value = member(*reply, "reports");
            const auto* list = value ? value->arrayValue() : nullptr;
            // As in `counts`, one element that is not a map voids the list. That is not a failure:
            // the sections are then replaced by none.
            if (list && std::ranges::all_of(*list, [](const AnyValue& item) { return item.mapValue() != nullptr; }))
                for (const auto& item : *list)
                    if (auto report = WeeklyReport::decode(*item.mapValue())) reports.push_back(std::move(*report));
            model.sections_ = sectionsOf(reports, model.studentID_.has_value());
        }
        // Also set after a failure: it tells that a reply has come, not that it brought reports.
        model.loaded_ = true;
        model.loading_ = false;
        // An overlapped load that brings what the screen already shows wakes nobody.
        if (before != std::tuple(model.sections_, model.loading_, model.loaded_, model.failed_)) Q_EMIT model.changed();
        // Runs after `changed`, so listeners have already taken in the new sections, and runs on
        // failure too.
        if (done) done();
    });
}

} // namespace Korvane

namespace {

// Turns a moment into a plain integer for hashing. An absent moment stays absent and is not
// confused with a count of 0.
std::optional<std::int64_t> ticks(const std::optional<Korvane::RecordTime>& moment)
{
    if (!moment) return std::nullopt;
    return static_cast<std::int64_t>(moment->time_since_epoch().count());
}

} // namespace

// Takes in the same fields as the defaulted equality; equal counts must give equal hashes.
std::size_t std::hash<Korvane::WeeklyReport::Count>::operator()(const Korvane::WeeklyReport::Count& count) const noexcept
{
    return DesktopAgent::Hashing::all(count.name, count.count, count.change);
}

// Covers every field that equality compares, with the two moments passed as tick counts.
std::size_t std::hash<Korvane::WeeklyReport>::operator()(const Korvane::WeeklyReport& report) const noexcept
{
    return DesktopAgent::Hashing::all(report.id, report.scopeID, report.scopeName, report.groupID, report.groupName,
                                      report.studentID, report.studentName, ticks(report.start), ticks(report.end),
                                      report.conversations, report.guided, report.activeStudents, report.alerts,
                                      report.conversationChange, report.topics, report.alertThemes);
}

std::size_t std::hash<Korvane::WeeklyReportsModel::Section>::operator()(const Korvane::WeeklyReportsModel::Section& section) const noexcept
{
    return DesktopAgent::Hashing::all(section.id, section.name, section.reports);
}
