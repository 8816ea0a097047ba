// How the weekly reports are decoded, filtered and grouped into sections.

#include "Korvane/Insights/WeeklyReportsModel.h"

#include "Korvane/Records/NameCollator.h"
#include "Korvane/Records/RecordTimes.h"

#include <QCollator>
#include <QDateTime>
#include <QLocale>
#include <QPointer>

#include <cmath>
#include <map>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

const AnyValue* member(const InsightMap& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

std::optional<std::int64_t> number(const InsightMap& map, std::string_view key)
{
    const auto* value = member(map, key);
    if (!value) return std::nullopt;
    if (const auto flag = value->boolValue()) return *flag ? 1 : 0;
    const auto real = value->numberValue();
    if (!real || !std::isfinite(*real)) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(*real));
}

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
    const auto* text = name && name->stringValue() ? name->stringValue() : nullptr;
    if (!text) {
        const auto* label = member(map, "label");
        text = label ? label->stringValue() : nullptr;
    }
    if (!text || text->empty()) return std::nullopt;
    return Count{*text, number(map, "count").value_or(0), number(map, "change")};
}

std::optional<WeeklyReport> WeeklyReport::decode(const InsightMap& map)
{
    WeeklyReport report;
    report.id = insightText(map, "id");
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
    const auto format = [](RecordTime moment, bool year) {
        const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
        const auto local = QDateTime::fromMSecsSinceEpoch(milliseconds).date();
        return QLocale().toString(local, year ? QStringLiteral("d MMM yyyy") : QStringLiteral("d MMM")).toStdString();
    };
    std::string out;
    if (start) out = format(*start, false);
    if (end) out += (out.empty() ? "" : " \u2013 ") + format(*end, true);
    return out;
}

WeeklyReportsModel::WeeklyReportsModel(InsightCall call, std::optional<std::string> groupID,
                                       std::optional<std::string> studentID, QObject* parent)
    : QObject(parent), call_(std::move(call)), groupID_(std::move(groupID)), studentID_(std::move(studentID))
{
}

InsightMap WeeklyReportsModel::filters() const
{
    if (studentID_) return {{"scopeType", "leerling"}, {"scopeId", *studentID_}, {"limit", 52}};
    if (groupID_) return {{"scopeType", "groep"}, {"scopeId", *groupID_}, {"limit", 52}};
    return {{"scopeType", "groep"}, {"limit", 100}};
}

std::vector<WeeklyReportsModel::Section> WeeklyReportsModel::sectionsOf(const std::vector<WeeklyReport>& reports, bool pupilScope)
{
    std::vector<Section> sections;
    std::map<std::string, std::size_t> places;
    for (const auto& report : reports) {
        auto key = pupilScope ? report.studentID : report.groupID;
        if (key.empty()) key = report.scopeID;
        auto name = pupilScope ? report.studentName : report.groupName;
        if (name.empty()) name = report.scopeName;
        auto [place, fresh] = places.try_emplace(key, sections.size());
        if (fresh) sections.push_back({key, name, {}});
        sections[place->second].reports.push_back(report);
    }
    const auto collator = nameCollator();
    std::ranges::stable_sort(sections, [&](const Section& a, const Section& b) {
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
    return sections;
}

void WeeklyReportsModel::load(std::function<void()> done)
{
    loading_ = true;
    failed_ = false;
    Q_EMIT changed();
    call_("listWeeklyAiReports", {{"filters", AnyValue(filters())}}, [guard = QPointer(this), done](InsightReply reply) {
        if (!guard) return;
        auto& model = *guard;
        if (!reply) {
            model.failed_ = true;
        } else {
            std::vector<WeeklyReport> reports;
            const auto* value = member(*reply, "reports");
            const auto* list = value ? value->arrayValue() : nullptr;
            if (list && std::ranges::all_of(*list, [](const AnyValue& item) { return item.mapValue() != nullptr; }))
                for (const auto& item : *list)
                    if (auto report = WeeklyReport::decode(*item.mapValue())) reports.push_back(std::move(*report));
            model.sections_ = sectionsOf(reports, model.studentID_.has_value());
        }
        model.loaded_ = true;
        model.loading_ = false;
        Q_EMIT model.changed();
        if (done) done();
    });
}

} // namespace Korvane
