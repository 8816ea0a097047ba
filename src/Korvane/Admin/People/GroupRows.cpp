#include "Korvane/Admin/People/GroupRows.h"

#include <QCollator>
#include <QString>

#include <algorithm>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

const AnyValue* member(const Record& record, std::string_view key)
{
    const auto found = record.find(key);
    return found == record.end() ? nullptr : &found->second;
}

std::string_view trimmedBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::int64_t orderOf(const Record& data)
{
    const auto* value = member(data, "order");
    if (!value) return 0;
    if (const auto whole = value->intValue()) return *whole;
    if (const auto number = value->doubleValue()) return static_cast<std::int64_t>(*number);
    return 0;
}

} // namespace

bool isPublishedRecord(const Record& record)
{
    const auto* meta = member(record, "_fl_meta_");
    if (!meta || !meta->mapValue()) return false;
    const auto* status = (*meta)["status"];
    return status && status->stringValue() && *status->stringValue() == "publish";
}

std::string AdminGroupRow::name() const { return recordName(record.data, record.id); }

std::string AdminGroupRow::schoolYear() const
{
    const auto* value = member(record.data, "schooljaar");
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

std::int64_t AdminGroupRow::order() const { return orderOf(record.data); }

std::optional<AdminDate> AdminGroupRow::createdDate() const
{
    const auto* meta = member(record.data, "_fl_meta_");
    return meta ? adminDate((*meta)["createdDate"]) : std::nullopt;
}

AdminGroup AdminGroupRow::group() const
{
    AdminGroup made;
    made.id = record.id;
    made.name = name();
    made.schoolYear = schoolYear();
    if (auto school = referenceID(member(record.data, "school"))) made.schoolID = std::move(*school);
    made.published = isPublishedRecord(record.data);
    made.order = order();
    made.studentCount = studentCount;
    return made;
}

std::vector<AdminGroupRow> visibleGroupRows(const std::vector<AdminGroupRow>& rows, std::string_view query,
                                            GroupColumn column, bool ascending)
{
    const auto needle = QString::fromStdString(std::string(trimmedBlanks(query)));
    std::vector<AdminGroupRow> shown;
    for (const auto& row : rows)
        if (needle.isEmpty() || QString::fromStdString(row.name()).contains(needle, Qt::CaseInsensitive) ||
            QString::fromStdString(row.schoolYear()).contains(needle, Qt::CaseInsensitive))
            shown.push_back(row);
    const auto less = [column](const AdminGroupRow& a, const AdminGroupRow& b) {
        switch (column) {
        case GroupColumn::order: return a.order() < b.order();
        case GroupColumn::name: return localizedStandardLess(a.name(), b.name());
        case GroupColumn::schoolYear: return localizedStandardLess(a.schoolYear(), b.schoolYear());
        case GroupColumn::studentCount: return a.studentCountRank() < b.studentCountRank();
        case GroupColumn::status: return a.statusRank() < b.statusRank();
        case GroupColumn::createdOn: return a.createdDate().value_or(AdminDate::min()) < b.createdDate().value_or(AdminDate::min());
        }
        return false;
    };
    if (ascending) std::ranges::stable_sort(shown, less);
    else std::ranges::stable_sort(shown, [&](const auto& a, const auto& b) { return less(b, a); });
    return shown;
}

std::int64_t nextGroupOrder(const std::vector<AdminGroupRow>& rows)
{
    if (rows.empty()) return 0;
    std::int64_t highest = rows.front().order();
    for (const auto& row : rows) highest = std::max(highest, row.order());
    return highest + 1;
}

std::optional<GroupMove> planGroupMove(const std::vector<AdminGroupRow>& rows, std::string_view id, int offset)
{
    auto sorted = rows;
    std::ranges::stable_sort(sorted, [](const auto& a, const auto& b) { return a.order() < b.order(); });
    const auto found = std::ranges::find_if(sorted, [&](const auto& row) { return row.id() == id; });
    if (found == sorted.end()) return std::nullopt;
    const auto position = found - sorted.begin();
    const auto neighbourPosition = position + offset;
    if (neighbourPosition < 0 || neighbourPosition >= static_cast<std::ptrdiff_t>(sorted.size())) return std::nullopt;
    const auto& neighbour = sorted[static_cast<std::size_t>(neighbourPosition)];
    const auto own = found->order();
    const auto other = neighbour.order();
    // Equal orders are separated by one, the moved group taking the place before (up) or after (down).
    const auto movedOrder = own != other ? other : other + offset;
    return GroupMove{found->record, std::max<std::int64_t>(0, movedOrder), neighbour.record, std::max<std::int64_t>(0, own)};
}

bool groupEditValid(std::string_view name, std::string_view schoolYear)
{
    return !trimmedBlanks(name).empty() && QString::fromStdString(std::string(trimmedBlanks(schoolYear))).size() >= 9;
}

std::optional<AdminGroupRow> firstGroupWithPupils(const std::vector<AdminGroupRow>& rows, const std::set<std::string>& ids)
{
    for (const auto& row : rows)
        if (ids.contains(row.id()) && row.studentCount && *row.studentCount > 0) return row;
    return std::nullopt;
}

} // namespace Korvane::Admin
