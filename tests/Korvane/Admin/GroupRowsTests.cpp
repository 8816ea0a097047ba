// The groups table's rules as tables: moves of one place with different and equal orders, the next
// order of a new group, search and sort, the editor's validity and the published test.

#include "Korvane/Admin/People/GroupRows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;

// Checks the functions behind the groups table on rows built in memory, without a backend or a
// window. `row` leaves a field out of the record when its argument is null or empty, so a case can
// tell a missing order or name from a stored one; the pupil count sits beside the record, not in
// it. The same builder feeds the moves, the next order, search, sort and the delete guard.
// Creation days and the publication status are read from the nested `_fl_meta_` map, for which two
// tests have their own small builders.
AdminGroupRow row(std::string id, std::optional<std::int64_t> order, std::string name = {}, std::string year = {},
                  std::optional<std::int64_t> pupils = 0)
{
    Record data;
    if (order) data["order"] = AnyValue(*order);
    if (!name.empty()) data["naam"] = AnyValue(name);
    if (!year.empty()) data["schooljaar"] = AnyValue(year);
    return {{std::move(id), std::move(data)}, pupils};
}

TEST(GroupRows, AMoveTakesTheNeighboursPlaceOrSeparatesEqualOrders)
{
    // A case with null `orders` expects no move at all; its `neighbour` is then not compared.
    struct Case {
        const char* name;
        std::vector<AdminGroupRow> rows;
        std::string moved;
        int offset;
        std::optional<std::pair<std::int64_t, std::int64_t>> orders; // moved, neighbour
        std::string neighbour;
    };
    // Different orders are swapped. Equal orders would stay equal after a swap, so the moved group
    // steps one aside instead: 5 and 5 going up become 4 and 5, 2 and 2 going down become 3 and 2.
    // An order does not go below 0, and a missing one counts as 0, so that pair stays at 0 and 0.
    const std::vector<Case> cases{
        {"3 up past 1 swaps", {row("a", 1), row("b", 3)}, "b", -1, std::pair<std::int64_t, std::int64_t>{1, 3}, "a"},
        {"equal 5 up", {row("a", 5), row("b", 5)}, "b", -1, std::pair<std::int64_t, std::int64_t>{4, 5}, "a"},
        {"equal 0 up stays 0", {row("a", 0), row("b", std::nullopt)}, "b", -1, std::pair<std::int64_t, std::int64_t>{0, 0}, "a"},
        {"equal 2 down", {row("a", 2), row("b", 2)}, "a", 1, std::pair<std::int64_t, std::int64_t>{3, 2}, "b"},
        {"first row up", {row("a", 1), row("b", 3)}, "a", -1, std::nullopt, ""},
        {"last row down", {row("a", 1), row("b", 3)}, "b", 1, std::nullopt, ""},
        {"not loaded", {row("a", 1)}, "x", -1, std::nullopt, ""},
        {"sorted by order, not load order", {row("c", 9), row("a", 1), row("b", 3)}, "c", -1,
         std::pair<std::int64_t, std::int64_t>{3, 9}, "b"},
    };
    for (const auto& c : cases) {
        const auto move = planGroupMove(c.rows, c.moved, c.offset);
        // Both sides being empty or filled together is what lets the lines after the `continue`
        // dereference `c.orders`.
        ASSERT_EQ(move.has_value(), c.orders.has_value()) << c.name;
        if (!move) continue;
        EXPECT_EQ(move->moved.id, c.moved) << c.name;
        EXPECT_EQ(move->neighbour.id, c.neighbour) << c.name;
        EXPECT_EQ(std::pair(move->movedOrder, move->neighbourOrder), *c.orders) << c.name;
    }
}

// A group without a readable creation day sorts as made in the distant past, before every dated one.
TEST(GroupRows, AnUndatedGroupSortsFirstByCreationDay)
{
    const auto created = [](std::string id, AnyValue day) {
        return AdminGroupRow{{std::move(id), {{"_fl_meta_", AnyValue::map({{"createdDate", std::move(day)}})}}}, 0};
    };
    // The dated row is loaded first, so the sort has to move it. The two undated ones share the
    // minimum date and keep the order they were loaded in.
    const std::vector<AdminGroupRow> rows{created("dated", AnyValue("2024-03-05T10:00:00Z")),
                                          created("unreadable", AnyValue("gisteren")),
                                          AdminGroupRow{{"no-meta", {}}, 0}};
    ASSERT_TRUE(rows[0].createdDate());
    EXPECT_EQ(rows[0].createdSortDate(), *rows[0].createdDate());
    for (const auto& undated : {rows[1], rows[2]})
        EXPECT_EQ(undated.createdSortDate(), AdminDate::min()) << undated.id();
    std::vector<std::string> ids;
    for (const auto& shown : visibleGroupRows(rows, "", GroupColumn::createdOn))
        ids.push_back(shown.id());
    EXPECT_EQ(ids, (std::vector<std::string>{"unreadable", "no-meta", "dated"}));
}

TEST(GroupRows, NewGroupOrdersSearchSortAndTheDeleteGuard)
{
    // The next order is one above the highest, not the first gap: 0, 4, 2 and none give 5,
    // although 1 and 3 are free.
    EXPECT_EQ(nextGroupOrder({}), 0);
    EXPECT_EQ(nextGroupOrder({row("a", 0), row("b", 4), row("c", 2), row("d", std::nullopt)}), 5);
    EXPECT_EQ(nextGroupOrder({row("a", 3), row("b", 7)}), 8);

    // The group without an order, the one without a count and the load order all differ, so that a
    // sort by the wrong field shows up.
    const std::vector<AdminGroupRow> rows{row("g3", 2, "Klas 10", "2024/2025", 3), row("g1", 1, "Klas 9", "2025/2026", std::nullopt),
                                          row("g2", std::nullopt, "", "", 0)};
    const auto ids = [](const std::vector<AdminGroupRow>& shown) {
        std::vector<std::string> out;
        for (const auto& entry : shown) out.push_back(entry.id());
        return out;
    };
    EXPECT_EQ(ids(visibleGroupRows(rows, "  \t")), (std::vector<std::string>{"g2", "g1", "g3"})) << "by order, none counts 0";
    EXPECT_EQ(ids(visibleGroupRows(rows, "2024/")), (std::vector<std::string>{"g3"})) << "the school year is searched";
    EXPECT_EQ(ids(visibleGroupRows(rows, "g2")), (std::vector<std::string>{"g2"})) << "a nameless group is named by its id";
    EXPECT_EQ(ids(visibleGroupRows(rows, "", GroupColumn::name)), (std::vector<std::string>{"g2", "g1", "g3"}))
        << "digits by value: Klas 9 before Klas 10";
    EXPECT_EQ(ids(visibleGroupRows(rows, "", GroupColumn::studentCount)), (std::vector<std::string>{"g1", "g2", "g3"}))
        << "an uncounted group first";
    EXPECT_EQ(ids(visibleGroupRows(rows, "", GroupColumn::studentCount, false)), (std::vector<std::string>{"g3", "g2", "g1"}));

    // A null count and a count of 0 both pass; g3 with 3 pupils is the one that stops a deletion.
    EXPECT_EQ(firstGroupWithPupils(rows, {"g1", "g2"}), std::nullopt) << "an uncounted group passes the table's guard";
    EXPECT_EQ(firstGroupWithPupils(rows, {"g1", "g3"})->id(), "g3");
    // The name falls back to the id, the school year stays empty.
    EXPECT_EQ(rows[2].name(), "g2");
    EXPECT_EQ(rows[2].schoolYear(), "");
}

TEST(GroupRows, TheEditorsValidityAndThePublishedTest)
{
    // Both fields are trimmed first. The years that pass have nine characters, whatever these are;
    // "2025/26" has seven and fails.
    for (const auto& [name, year, valid] : std::vector<std::tuple<std::string, std::string, bool>>{
             {"   ", "2025/2026", false},
             {" 1A ", "2025/2026", true},
             {"1A", "2025/26", false},
             {"1A", "2025-2026", true},
             {"1A", " 2025/2026 ", true},
             {"1A", "abcdefghi", true},
         })
        EXPECT_EQ(groupEditValid(name, year), valid) << "'" << name << "' '" << year << "'";

    const auto meta = [](AnyValue status) { return Record{{"_fl_meta_", AnyValue::map({{"status", std::move(status)}})}}; };
    // The status must be exactly the text "publish". Another case, a number, no meta or a meta
    // that is no map all count as unpublished.
    EXPECT_TRUE(isPublishedRecord(meta(AnyValue("publish"))));
    EXPECT_FALSE(isPublishedRecord(meta(AnyValue("Publish"))));
    EXPECT_FALSE(isPublishedRecord(meta(AnyValue("draft"))));
    EXPECT_FALSE(isPublishedRecord(meta(AnyValue(1))));
    EXPECT_FALSE(isPublishedRecord({}));
    EXPECT_FALSE(isPublishedRecord({{"_fl_meta_", AnyValue("publish")}}));
}

} // namespace
} // namespace Korvane::Admin
