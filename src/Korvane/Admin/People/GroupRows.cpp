// The rows of the console's groups table and the rules behind its search, sort, order numbers, moves and edits.

#include "Korvane/Admin/People/GroupRows.h"

#include <QCollator>
#include <QString>

#include <algorithm>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// The pointer leads into the record itself, so it holds only while the record lives and the entry
// stays in place. Null means the key is absent.
const AnyValue* member(const Record& record, std::string_view key)
{
    const auto found = record.find(key);
    return found == record.end() ? nullptr : &found->second;
}

// Only spaces and tabs count as blanks. The result is a view into the caller's text, so that text
// must outlive it. For "  5b\t" the first kept position is 2 and the last is 3, which gives a
// length of 2.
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
    // A whole number is preferred; a floating value is cut towards zero, so 2.9 counts as 2. Any
    // other kind of value falls through to 0.
    if (const auto whole = value->intValue()) return *whole;
    if (const auto number = value->doubleValue()) return static_cast<std::int64_t>(*number);
    return 0;
}

} // namespace

bool isPublishedRecord(const Record& record)
{
    const auto* meta = member(record, "_fl_meta_");
    // Every missing or wrongly typed step on the way to the status means not published.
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
    // The school id is filled in only when the field yields a reference; otherwise it keeps its
    // default.
    if (auto school = referenceID(member(record.data, "school"))) made.schoolID = std::move(*school);
    made.published = isPublishedRecord(record.data);
    made.order = order();
    made.studentCount = studentCount;
    return made;
}

std::vector<AdminGroupRow> visibleGroupRows(const std::vector<AdminGroupRow>& rows, std::string_view query,
                                            GroupColumn column, bool ascending)
{
    // Builds a whole index for a single query and copies the rows it shows. Repeated searches over
    // the same rows are cheaper with a GroupRowIndex that is kept.
    GroupRowIndex index(rows);
    std::vector<AdminGroupRow> shown;
    for (const auto position : index.visible(query, column, ascending)) shown.push_back(rows[position]);
    return shown;
}

GroupRowIndex::GroupRowIndex(const std::vector<AdminGroupRow>& rows)
{
    names_.reserve(rows.size());
    years_.reserve(rows.size());
    // Every list gets one entry per row in the same order, so position i means row i in all of
    // them. Skipping a row in one list would shift its later entries.
    for (const auto& row : rows) {
        names_.push_back(row.name());
        years_.push_back(row.schoolYear());
        search_.addRow({QString::fromStdString(names_.back()), QString::fromStdString(years_.back())});
        orders_.push_back(row.order());
        counts_.push_back(row.studentCountRank());
        statuses_.push_back(row.statusRank());
        created_.push_back(row.createdSortDate());
    }
}

const std::vector<std::uint32_t>& GroupRowIndex::ranks(GroupColumn column)
{
    const auto slot = static_cast<std::size_t>(column);
    auto& made = ranks_[slot];
    // A separate flag records that the ranks are made, since an index without rows has empty ranks
    // that are nonetheless finished. The slot is the enum's own value, so a new column needs
    // larger arrays and a case below.
    if (ranked_[slot]) return made;
    const auto keyed = [](const std::vector<std::string>& texts) {
        std::vector<std::string> keys;
        keys.reserve(texts.size());
        // The key for each text is made once, before the ranking, and not again for every
        // comparison.
        for (const auto& text : texts) keys.push_back(localizedStandardKey(text));
        return ranksOf(keys);
    };
    switch (column) {
    case GroupColumn::order: made = ranksOf(orders_); break;
    case GroupColumn::name: made = keyed(names_); break;
    case GroupColumn::schoolYear: made = keyed(years_); break;
    case GroupColumn::studentCount: made = ranksOf(counts_); break;
    case GroupColumn::status: made = ranksOf(statuses_); break;
    case GroupColumn::createdOn: made = ranksOf(created_); break;
    }
    ranked_[slot] = true;
    return made;
}

RowPositions GroupRowIndex::visible(std::string_view query, GroupColumn column, bool ascending)
{
    const auto needle = QString::fromStdString(std::string(trimmedBlanks(query)));
    return byRank(search_.matching(needle), ranks(column), ascending);
}

std::int64_t nextGroupOrder(const std::vector<AdminGroupRow>& rows)
{
    if (rows.empty()) return 0;
    // Starts from a real row and not from 0, so orders that are all negative work too: -5 and -3
    // give -2, while 0, 4 and 4 give 5.
    std::int64_t highest = rows.front().order();
    for (const auto& row : rows) highest = std::max(highest, row.order());
    return highest + 1;
}

std::optional<GroupMove> planGroupMove(const std::vector<AdminGroupRow>& rows, std::string_view id, int offset)
{
    auto sorted = rows;
    // Sorts a copy, so the caller's rows stay as they are. Rows with equal orders keep their
    // loaded sequence, which settles who is whose neighbour.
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
    // With orders 0, 1 and 2, moving the last group up gives it 1 and its neighbour 2. With two
    // orders of 3, moving down gives the moved group 4 and leaves the neighbour at 3. Negative
    // results are raised to 0.
    return GroupMove{found->record, std::max<std::int64_t>(0, movedOrder), neighbour.record, std::max<std::int64_t>(0, own)};
}

bool groupEditValid(std::string_view name, std::string_view schoolYear)
{
    // The year is converted to a QString so that its characters are counted and not its UTF-8
    // bytes. After trimming, "2024-2025" has exactly nine and passes; "2024-25" has seven and
    // fails.
    return !trimmedBlanks(name).empty() && QString::fromStdString(std::string(trimmedBlanks(schoolYear))).size() >= 9;
}

std::optional<AdminGroupRow> firstGroupWithPupils(const std::vector<AdminGroupRow>& rows, const std::set<std::string>& ids)
{
    // The first match follows the order of the rows, not of the ids. A row without a known count
    // is passed over, as are ids that no row has.
    for (const auto& row : rows)
        if (ids.contains(row.id()) && row.studentCount && *row.studentCount > 0) return row;
    return std::nullopt;
}

} // namespace Korvane::Admin
