// The console's chat report of one month: the month's key, the counts and the rows per AI model.

#include "Korvane/Admin/Policy/ChatReport.h"

#include "Korvane/Admin/Records/AdminRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

std::string ChatReportRules::monthKey(std::chrono::system_clock::time_point now, bool previous)
{
    using namespace std::chrono;
    year_month month{year_month_day(floor<days>(now)).year(), year_month_day(floor<days>(now)).month()};
    if (previous) month -= months(1);
    char text[16] = {};
    std::snprintf(text, sizeof text, "%04d-%02u", static_cast<int>(month.year()), static_cast<unsigned>(month.month()));
    return text;
}

namespace {

std::int64_t countOf(const AnyValue* value)
{
    if (!value) return 0;
    if (const auto whole = value->intValue()) return *whole;
    const auto number = value->numberValue();
    if (!number || !std::isfinite(*number) || std::fabs(*number) >= 9.2e18) return 0;
    return static_cast<std::int64_t>(std::trunc(*number));
}

} // namespace

std::int64_t ChatReportRules::count(const PolicyMap& report, std::string_view key)
{
    const auto found = report.find(std::string(key));
    return found == report.end() ? 0 : countOf(&found->second);
}

ChatReportRules::ModelRow ChatReportRules::modelRow(const AnyValue::Map& model)
{
    const auto* id = recordTextAt(model, "identifier");
    const auto at = [&](const char* key) {
        const auto value = model.find(key);
        return value == model.end() ? std::int64_t{0} : countOf(&value->second);
    };
    return {id ? *id : std::string(), at("messages"), at("images")};
}

std::vector<ChatReportRules::ModelRow> ChatReportRules::rows(const PolicyMap& report, Column column, bool descending)
{
    const auto found = report.find("models");
    const auto* list = found == report.end() ? nullptr : found->second.arrayValue();
    if (!list || !std::ranges::all_of(*list, [](const AnyValue& entry) { return entry.mapValue() != nullptr; })) return {};
    std::vector<ModelRow> rows;
    for (const auto& entry : *list) rows.push_back(modelRow(*entry.mapValue()));
    const auto less = [column](const ModelRow& a, const ModelRow& b) {
        switch (column) {
        case Column::model: return localizedStandardLess(a.id, b.id);
        case Column::messages: return a.messages < b.messages;
        case Column::images: return a.images < b.images;
        }
        return false;
    };
    std::ranges::stable_sort(rows, [&](const ModelRow& a, const ModelRow& b) { return descending ? less(b, a) : less(a, b); });
    return rows;
}

} // namespace Korvane::Admin
