// The chat report's month keys and how a reply is read into totals and model rows.

#include "Korvane/Admin/Policy/ChatReport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;
using M = AnyValue::Map;

// The rules under test are plain functions over maps, so tables of inputs and expected results
// cover them without a backend or window. This helper turns a local clock time and its offset from
// UTC into a point in time by subtracting the offset from the minutes. A second helper builds the
// model records from which the row tests make their reports.
std::chrono::system_clock::time_point at(int y, unsigned m, unsigned d, int hour, int minute, int offsetMinutes = 0)
{
    using namespace std::chrono;
    return sys_days(year_month_day(year(y), month(m), day(d))) + hours(hour) + minutes(minute - offsetMinutes);
}

TEST(ChatReport, MonthKeysAreCountedInUtc)
{
    struct Case {
        std::chrono::system_clock::time_point now;
        bool previous;
        const char* key;
    };
    // At 00:30 on 1 April, 120 minutes ahead of UTC, it is still 22:30 on 31 March in UTC, hence
    // "2026-03". The previous month of 31 March must be February although that has no day 31, and
    // January goes back to December of the year before.
    for (const auto& test : std::vector<Case>{{at(2027, 1, 15, 12, 0), true, "2026-12"},
                                              {at(2026, 3, 31, 9, 0), true, "2026-02"},
                                              {at(2026, 4, 1, 0, 30, 120), false, "2026-03"},
                                              {at(2026, 3, 2, 0, 0), false, "2026-03"},
                                              {at(2026, 12, 31, 23, 59), false, "2026-12"},
                                              {at(2026, 5, 31, 23, 0), true, "2026-04"}})
        EXPECT_EQ(ChatReportRules::monthKey(test.now, test.previous), test.key) << test.key;
}

TEST(ChatReport, CountsAreWholeNumbersAndAnythingElseIsZero)
{
    // Fractions are cut towards zero, so 12.9 gives 12 and -3.7 gives -3. Five billion does not
    // fit in 32 bits and must survive; 1e300 does not fit in 64 either and counts as zero.
    const PolicyMap report{{"messages", AnyValue(12.9)}, {"images", AnyValue("7")}, {"negative", AnyValue(-3.7)},
                           {"large", AnyValue(std::int64_t{5'000'000'000})}, {"huge", AnyValue(1e300)}};
    EXPECT_EQ(ChatReportRules::count(report, "messages"), 12);
    EXPECT_EQ(ChatReportRules::count(report, "images"), 0);
    EXPECT_EQ(ChatReportRules::count(report, "activeAccounts"), 0);
    EXPECT_EQ(ChatReportRules::count(report, "negative"), -3);
    EXPECT_EQ(ChatReportRules::count(report, "large"), 5'000'000'000);
    EXPECT_EQ(ChatReportRules::count(report, "huge"), 0) << "no overflow";
}

AnyValue model(const char* id, AnyValue messages, AnyValue images = AnyValue(0))
{
    M map{{"messages", std::move(messages)}, {"images", std::move(images)}};
    // A null id leaves the field out altogether, which is not the same record as one with an empty
    // identifier.
    if (id) map.emplace("identifier", AnyValue(id));
    return AnyValue(std::move(map));
}

TEST(ChatReport, AModelRowTakesTheIdentifierAndBothCounts)
{
    // Each field falls back on its own: a bad identifier becomes empty while the message count
    // beside it is kept.
    const struct {
        const char* name;
        DesktopCore::AnyValue::Map model;
        ChatReportRules::ModelRow row;
    } cases[] = {
        {"whole", {{"identifier", AnyValue("gpt-9")}, {"messages", AnyValue(12)}, {"images", AnyValue(2.9)}}, {"gpt-9", 12, 2}},
        {"no identifier, counts of the wrong type", {{"messages", AnyValue("12")}, {"images", AnyValue(M{})}}, {"", 0, 0}},
        {"an identifier of the wrong type", {{"identifier", AnyValue(7)}, {"messages", AnyValue(1)}}, {"", 1, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(ChatReportRules::modelRow(c.model), c.row) << c.name;
}

TEST(ChatReport, ModelRowsNeedAListOfMapsAndSortByTheChosenColumn)
{
    const auto ids = [](const std::vector<ChatReportRules::ModelRow>& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows) out.push_back(row.id);
        return out;
    };
    const PolicyMap report{{"models", AnyValue(AnyValue::Array{model("gpt-10", AnyValue(3)), model("GPT-9", AnyValue(8), AnyValue(2)),
                                                               model(nullptr, AnyValue(5.8)), model("claude", AnyValue("x"), AnyValue(9))})}};
    const auto rows = ChatReportRules::rows(report);
    // The counts are 8, 5 (from 5.8), 3 and 0 (from a string), so the nameless row stands second.
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"GPT-9", "", "gpt-10", "claude"})) << "messages, largest first";
    EXPECT_EQ(rows[1].messages, 5);
    EXPECT_EQ(rows[3].messages, 0);
    // Ascending, the empty name comes first, and GPT-9 precedes gpt-10 because 9 is less than 10;
    // comparing character by character would turn them round.
    EXPECT_EQ(ids(ChatReportRules::rows(report, ChatReportRules::Column::model, false)), (std::vector<std::string>{"", "claude", "GPT-9", "gpt-10"}))
        << "case ignored, digits by value";
    EXPECT_EQ(ids(ChatReportRules::rows(report, ChatReportRules::Column::images, true)).front(), "claude");

    EXPECT_TRUE(ChatReportRules::rows({}).empty());
    EXPECT_TRUE(ChatReportRules::rows({{"models", AnyValue(M{})}}).empty());
    EXPECT_TRUE(ChatReportRules::rows({{"models", AnyValue(AnyValue::Array{model("a", AnyValue(1)), AnyValue("b")})}}).empty())
        << "one element that is no map empties the table";
}

} // namespace
} // namespace Korvane::Admin
