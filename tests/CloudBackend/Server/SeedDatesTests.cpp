// A seed's dates moved to the day it is served on: each form of date in a text, and a folder whose
// newest record lands on that day with the spacing kept, the documents' ids and month keys with it.

#include "CloudBackend/Server/BackendSeed.h"
#include "CloudBackend/Server/SeedDates.h"

#include "CloudBackend/Firestore.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace CloudBackend {
namespace {

using namespace std::chrono;

// The qualified std::chrono::day is needed because the plain name means this function here. Pass
// real months: outside 1 to 12 the conversion gives an unspecified day.
sys_days day(int y, unsigned m, unsigned d) { return sys_days(year(y) / month(m) / std::chrono::day(d)); }

TEST(SeedDatesTest, MovesEachFormOfDateInATextAndLeavesOtherNumbersAlone)
{
    // From the seed's day, 17 December 2026, to 2 March 2027: 75 days, 3 months.
    const auto shift = SeedShift::between(day(2026, 12, 17), day(2027, 3, 2));
    EXPECT_EQ(shift.days, days(75));
    EXPECT_EQ(shift.months, months(3));
    // Full dates move by days and month keys by months: "2026-11-30" plus 75 days is 13 February,
    // while "2026-11" plus 3 months is "2027-02". A week key moves by the days too: 75 days are
    // ten weeks and five days, so w10 becomes w20 and is not rounded up to w21.
    const struct {
        const char* written;
        const char* moved;
    } cases[] = {
        {"2026-12-17", "2027-03-02"},
        {"2026-12-17T11:00:00Z", "2027-03-02T11:00:00Z"},
        {"2026-11-30T23:59:59.123456Z", "2027-02-13T23:59:59.123456Z"},
        {"2026-12", "2027-03"},
        {"2026-11", "2027-02"},
        {"budgetCosts/h-docent-gpt41-2026-11", "budgetCosts/h-docent-gpt41-2027-02"},
        {"run-20261208-0", "run-20270221-0"},
        {"weeklyAiReports/klas-1a-2026-w10", "weeklyAiReports/klas-1a-2026-w20"},
        {"van 2026-12-01 tot 2026-12-17", "van 2027-02-14 tot 2027-03-02"},
        // No dates: an invoice number, a school year, a password's year, a long id, an impossible day.
        {"Factuur 2026-097", "Factuur 2026-097"},
        {"2026-0007", "2026-0007"},
        {"2024-2025", "2024-2025"},
        {"demo-docent-2024", "demo-docent-2024"},
        {"438710000000000001", "438710000000000001"},
        {"2026-13", "2026-13"},
        {"2026-02-30", "2026-02-30"},
        {"19991231", "19991231"},
        {"", ""},
    };
    for (const auto& entry : cases) EXPECT_EQ(movedDates(entry.written, shift), entry.moved) << entry.written;
    // A default shift is zero days and zero months, and leaves even a proper date as it stands.
    EXPECT_EQ(movedDates("2026-12-17", SeedShift{}), "2026-12-17") << "no shift changes nothing";
    // Across a year's end backwards, and a week key into the next year.
    const auto back = SeedShift::between(day(2026, 12, 17), day(2026, 1, 5));
    // From December to January of the same year is 11 months back, and January 2026 less 11 months
    // is February 2025.
    EXPECT_EQ(movedDates("2026-01", back), "2025-02");
    // The shift is 14 days. By ISO 8601, 2026 has 53 weeks, so two weeks after w52 is the first
    // week of 2027 and not a w54.
    EXPECT_EQ(movedDates("2026-w52", SeedShift::between(day(2026, 12, 17), day(2026, 12, 31))), "2027-w01");
}

// The temporary stream is closed at the end of the statement, so the file is complete before the
// seed is read. An existing file is overwritten.
void write(const std::filesystem::path& file, std::string_view text) { std::ofstream(file, std::ios::binary) << text; }

TEST(SeedDatesTest, AFolderWrittenForADayIsServedAsOfTodayAndAsWrittenWithoutOne)
{
    TestSupport::TemporaryFolder folder;
    // This file alone carries "writtenFor", yet the records of the second file have to move by the
    // same shift.
    write(folder.path() / "10-day.json", R"({"writtenFor": "2026-12-17",
        "documents": [{"path": "chats/c1", "database": "acme", "data": {"titel": "Nieuwste", "aangemaakt": "2026-12-17T11:00:00Z"}}]})");
    // Both ways of writing a document are covered: plain "data" with a date inside a string, and
    // typed "fields" with a real timestamp.
    write(folder.path() / "20-more.json", R"({"documents": [
        {"path": "budgetCosts/k-2026-11", "database": "acme", "data": {"month": "2026-11"}},
        {"path": "chats/c2", "database": "acme", "fields": {"aangemaakt": {"timestampValue": "2026-11-20T09:00:00Z"}}}]})");

    // Opens a fresh engine for each call, so documents seeded under one shift can't be mistaken
    // for those of the other.
    const auto served = [&](SeedOptions options) {
        LocalBackendOptions engine;
        engine.passwordIterations = 1000;
        auto backend = *LocalBackend::open(engine);
        const auto applied = applySeedFile(*backend, folder.path(), options);
        EXPECT_TRUE(applied.has_value()) << (applied ? "" : applied.error().description());
        return backend;
    };
    {
        // From 17 December to 2 January is 16 days and one month: 20 November becomes 6 December,
        // and the month key 2026-11 becomes 2026-12.
        const auto backend = served({day(2027, 1, 2)});
        auto db = backend->firestore("acme");
        const auto newest = db->document("chats/c1").get();
        ASSERT_TRUE(newest && newest->exists());
        EXPECT_EQ(*newest->get("aangemaakt")->stringValue(), "2027-01-02T11:00:00Z") << "the newest lands on today";
        const auto older = db->document("chats/c2").get();
        ASSERT_TRUE(older && older->exists());
        EXPECT_EQ(older->get("aangemaakt")->timestampValue()->timePoint(), sys_days(day(2026, 12, 6)) + hours(9))
            << "27 days before the newest, as written";
        const auto month = db->document("budgetCosts/k-2026-12").get();
        ASSERT_TRUE(month && month->exists()) << "the id moved with its month key";
        EXPECT_EQ(*month->get("month")->stringValue(), "2026-12");
        // The document is moved and not copied, so nothing is left under the id as written.
        EXPECT_FALSE(db->document("budgetCosts/k-2026-11").get()->exists());
    }
    {
        const auto backend = served({});
        const auto newest = backend->firestore("acme")->document("chats/c1").get();
        EXPECT_EQ(*newest->get("aangemaakt")->stringValue(), "2026-12-17T11:00:00Z") << "without a day nothing moves";
    }

    // The day is a day, and only one file of a folder tells it.
    write(folder.path() / "30-again.json", R"({"writtenFor": "2026-12-18"})");
    // One engine serves both refusals below, which look at the error alone.
    LocalBackendOptions engine;
    engine.passwordIterations = 1000;
    auto backend = *LocalBackend::open(engine);
    const auto twice = applySeedFile(*backend, folder.path(), {day(2027, 1, 2)});
    ASSERT_FALSE(twice.has_value());
    EXPECT_NE(twice.error().description().find("writtenFor is given in both"), std::string::npos) << twice.error().description();
    std::filesystem::remove(folder.path() / "30-again.json");
    // 10-day.json still gives its own "writtenFor", yet the error is about the form of the day: an
    // unreadable day is reported ahead of the duplicate.
    write(folder.path() / "30-bad.json", R"({"writtenFor": "17 december"})");
    const auto bad = applySeedFile(*backend, folder.path(), {day(2027, 1, 2)});
    ASSERT_FALSE(bad.has_value());
    EXPECT_NE(bad.error().description().find("expected a day as YYYY-MM-DD"), std::string::npos) << bad.error().description();
}

} // namespace
} // namespace CloudBackend
