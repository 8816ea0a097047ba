// The rows of the console's groups table and the rules behind its actions.

#pragma once

#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/Admin/Records/RowIndex.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The rows of the console's groups table and the rules behind its actions: search and sort, the
// next order number, a move's two new orders, the editor's validity. Stateless; any thread.
namespace Korvane::Admin {

// "_fl_meta_" is a map whose "status" is exactly "publish".
bool isPublishedRecord(const Record& record);

struct AdminGroupRow {
    AdminManagedRecord record;
    std::optional<std::int64_t> studentCount;

    const std::string& id() const { return record.id; }
    std::string name() const;
    std::string schoolYear() const;
    // The whole number under "order"; 0 without one.
    std::int64_t order() const;
    int statusRank() const { return isPublishedRecord(record.data) ? 1 : 0; }
    std::int64_t studentCountRank() const { return studentCount.value_or(-1); }
    std::optional<AdminDate> createdDate() const;
    // The creation day, or the distant past without one, so that undated groups sort first.
    AdminDate createdSortDate() const { return createdDate().value_or(AdminDate::min()); }
    AdminGroup group() const;
};

enum class GroupColumn { order, name, schoolYear, studentCount, status, createdOn };

// The rows whose name or school year holds the query (blanks and tabs at its ends ignored), sorted
// stably by the column.
std::vector<AdminGroupRow> visibleGroupRows(const std::vector<AdminGroupRow>& rows, std::string_view query,
                                            GroupColumn column = GroupColumn::order, bool ascending = true);

// The same choice as positions into the rows, from what is prepared once per load: the searched texts
// folded, and each column's rank made the first time it sorts. Built again whenever the rows change.
class GroupRowIndex {
public:
    GroupRowIndex() = default;
    explicit GroupRowIndex(const std::vector<AdminGroupRow>& rows);

    RowPositions visible(std::string_view query, GroupColumn column = GroupColumn::order, bool ascending = true);

private:
    const std::vector<std::uint32_t>& ranks(GroupColumn column);

    FoldedSearch search_{2};
    std::vector<std::string> names_;
    std::vector<std::string> years_;
    std::vector<std::int64_t> orders_;
    std::vector<std::int64_t> counts_;
    std::vector<int> statuses_;
    std::vector<AdminDate> created_;
    std::array<std::vector<std::uint32_t>, 6> ranks_;
    std::array<bool, 6> ranked_{};
};

// One more than the highest order of all loaded rows; 0 without rows.
std::int64_t nextGroupOrder(const std::vector<AdminGroupRow>& rows);

// The two writes of a move one place up (-1) or down (+1) in the order of groups.
struct GroupMove {
    AdminManagedRecord moved;
    std::int64_t movedOrder = 0;
    AdminManagedRecord neighbour;
    std::int64_t neighbourOrder = 0;
};
// None for a row not loaded or a move past either end.
std::optional<GroupMove> planGroupMove(const std::vector<AdminGroupRow>& rows, std::string_view id, int offset);

// A name that is not blank and a school year of at least nine characters.
bool groupEditValid(std::string_view name, std::string_view schoolYear);

// The first row of the ids that still has pupils; deleting the selection is then refused.
std::optional<AdminGroupRow> firstGroupWithPupils(const std::vector<AdminGroupRow>& rows, const std::set<std::string>& ids);

} // namespace Korvane::Admin
