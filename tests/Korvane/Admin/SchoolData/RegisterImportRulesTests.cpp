// The register import's reading and limits over a scripted register: when paging stops, which
// replies fail, the board number, the selection bound, and the location list's limit and held
// schools.

#include "Korvane/Admin/SchoolData/RegisterImport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;

// Makes one reply whose rows are numbered from `first`. The total has three forms: a number, a
// null value, or no optional at all, which leaves the key out. The reader is tested on each.
AnyValue page(std::size_t rows, std::optional<AnyValue> total, std::size_t first = 0)
{
    AnyValue::Array records;
    for (std::size_t index = 0; index < rows; ++index)
        records.push_back(AnyValue::map({{"N", static_cast<std::int64_t>(first + index)}}));
    AnyValue::Map result{{"records", AnyValue(std::move(records))}};
    if (total) result.emplace("total", *total);
    return AnyValue::map({{"success", true}, {"result", AnyValue(std::move(result))}});
}

// A register answering a fixed list of pages, counting the requests.
struct ScriptedRegister {
    std::vector<AnyValue> pages;
    // One entry for each request, so its size is also the number of requests made.
    std::vector<std::int64_t> offsets;
    // The returned search points back to this object, which must therefore stay alive and in place
    // for as long as the search is used.
    RegisterSearch search()
    {
        return [this](const AnyValue& request) -> AdminResult<AnyValue> {
            // A request without a usable offset is noted as -1, which no expected list contains.
            // The entry is added before the page is chosen, so the first request sees a size of 1
            // and takes page 0.
            offsets.push_back(request["offset"] ? request["offset"]->intValue().value_or(-1) : -1);
            // Beyond the script the answer is an empty page. A reader that asks too often ends
            // normally and is caught by the offsets.
            if (offsets.size() > pages.size()) return page(0, AnyValue(0));
            return pages[offsets.size() - 1];
        };
    }
};

TEST(RegisterImportRules, PagingStopsAtAnEmptyPageTheTotalOrTheCeiling)
{
    struct Case {
        const char* name;
        std::vector<AnyValue> pages;
        std::size_t rows;
        std::vector<std::int64_t> offsets;
    };
    // In the first case 5,000 and 2,000 rows make up the total of 7,000, so no third request
    // follows. An empty page ends the reading even though 20,000 were promised. Without a total,
    // or with a null one, a single page is read, even a full one.
    const std::vector<Case> cases{
        {"total reached on a short page", {page(5'000, AnyValue(7'000)), page(2'000, AnyValue(7'000), 5'000)}, 7'000, {0, 5'000}},
        {"total reached on a full page", {page(5'000, AnyValue(5'000))}, 5'000, {0}},
        {"an empty page", {page(5'000, AnyValue(20'000)), page(0, AnyValue(20'000))}, 5'000, {0, 5'000}},
        {"no total", {page(5'000, std::nullopt)}, 5'000, {0}},
        {"a null total", {page(3, AnyValue(nullptr))}, 3, {0}},
    };
    for (const auto& testCase : cases) {
        ScriptedRegister scripted{testCase.pages, {}};
        const auto rows = readRegisterRows(scripted.search(), "adressen_bo:vestigingen", {});
        ASSERT_TRUE(rows) << testCase.name;
        EXPECT_EQ(rows->size(), testCase.rows) << testCase.name;
        EXPECT_EQ(scripted.offsets, testCase.offsets) << testCase.name;
    }
    // A register that keeps answering stops once more than 99,999 rows are held.
    std::vector<AnyValue> endless;
    // Thirty pages are on offer and twenty are taken: after nineteen, 95,000 rows are held, which
    // is not yet more than 99,999, and the twentieth brings 100,000.
    for (int index = 0; index < 30; ++index) endless.push_back(page(5'000, AnyValue(1'000'000)));
    ScriptedRegister scripted{endless, {}};
    const auto rows = readRegisterRows(scripted.search(), "adressen_bo:vestigingen", {});
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 100'000u);
    EXPECT_EQ(scripted.offsets.size(), 20u);
}

TEST(RegisterImportRules, AnythingButARegisterReplyFails)
{
    const auto withResult = [](AnyValue result) { return AnyValue::map({{"success", true}, {"result", std::move(result)}}); };
    // Each reply is wrong in one respect. Success has to be the boolean true, not the text "true",
    // and a total given as text fails the reading, whereas a null total is accepted in the paging
    // test.
    const std::vector<std::pair<const char*, AnyValue>> replies{
        {"no success", AnyValue::map({{"result", AnyValue::map({{"records", AnyValue(AnyValue::Array{})}})}})},
        {"success false", AnyValue::map({{"success", false}, {"result", AnyValue::map({{"records", AnyValue(AnyValue::Array{})}})}})},
        {"success as text", AnyValue::map({{"success", "true"}, {"result", AnyValue::map({{"records", AnyValue(AnyValue::Array{})}})}})},
        {"no result", AnyValue::map({{"success", true}})},
        {"records not a list", withResult(AnyValue::map({{"records", "rows"}}))},
        {"a row not a map", withResult(AnyValue::map({{"records", AnyValue(AnyValue::Array{AnyValue(1)})}}))},
        {"a total as text", withResult(AnyValue::map({{"records", AnyValue(AnyValue::Array{})}, {"total", "12"}}))},
        {"not a map", AnyValue("ok")},
    };
    for (const auto& [name, reply] : replies) {
        // Any request after the first would get a valid empty page, so a reader that skipped the
        // bad reply and went on would succeed and be noticed here.
        ScriptedRegister scripted{{reply}, {}};
        EXPECT_FALSE(readRegisterRows(scripted.search(), "adressen_bo:vestigingen", {})) << name;
    }
    // A failed call is passed on unchanged.
    const RegisterSearch failing = [](const AnyValue&) -> AdminResult<AnyValue> { return std::unexpected(accessRefused()); };
    const auto failed = readRegisterRows(failing, "adressen_bo:vestigingen", {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description, accessRefused().description);
}

TEST(RegisterImportRules, BoardNumbersAndTheSelectionBound)
{
    // Text must be a whole number from end to end, with at most one sign and no spaces. A
    // floating-point value counts only when it is whole: 12.0 gives 12 and 12.5 nothing. A boolean
    // is not taken as 1.
    const std::vector<std::pair<AnyValue, std::optional<std::int64_t>>> numbers{
        {AnyValue("41234"), 41234}, {AnyValue("-7"), -7},     {AnyValue("+7"), 7},         {AnyValue(41234), 41234},
        {AnyValue(12.0), 12},       {AnyValue(12.5), std::nullopt}, {AnyValue("12a"), std::nullopt}, {AnyValue(" 12"), std::nullopt},
        {AnyValue(""), std::nullopt}, {AnyValue("+"), std::nullopt}, {AnyValue("++1"), std::nullopt}, {AnyValue(true), std::nullopt},
        {AnyValue(nullptr), std::nullopt},
    };
    for (const auto& [value, expected] : numbers) EXPECT_EQ(boardNumber(&value), expected) << value.describe();
    // The function takes a pointer, so a field that is not there can be passed as null and gives
    // no number.
    EXPECT_EQ(boardNumber(nullptr), std::nullopt);

    struct Bound {
        std::optional<std::int64_t> capacity;
        std::size_t selected;
        bool ticked;
        bool selectable;
    };
    // A capacity of 0 or below turns off each unticked row. With room for 2, a second row can be
    // added to one but not a third to two. A ticked row stays selectable at the bound, or it could
    // not be unticked again. Without a capacity the bound is 1,000 selected rows.
    for (const auto& [capacity, selected, ticked, selectable] :
         {Bound{0, 0, false, false}, Bound{-2, 0, false, false}, Bound{2, 1, false, true}, Bound{2, 2, false, false},
          Bound{2, 2, true, true}, Bound{std::nullopt, 999, false, true}, Bound{std::nullopt, 1'000, false, false},
          Bound{std::nullopt, 1'000, true, true}})
        EXPECT_EQ(duoRowSelectable(ticked, selected, capacity), selectable)
            << capacity.value_or(-99) << " " << selected << " " << ticked;
}

// Register rows of one kind with distinct codes.
AnyValue locations(std::size_t count, std::string_view prefix)
{
    AnyValue::Array records;
    for (std::size_t index = 0; index < count; ++index)
        records.push_back(AnyValue::map({{"VESTIGINGSCODE", std::string(prefix) + std::to_string(index)},
                                         {"VESTIGINGSNAAM", "School " + std::to_string(index)}}));
    // No total is given, so the reader stops after this one page and even 1,001 rows arrive in a
    // single request.
    return AnyValue::map({{"success", true}, {"result", AnyValue::map({{"records", AnyValue(std::move(records))}})}});
}

// Answers one resource with the given rows and any other with an empty page, so the rows are
// counted once however many resources are read. The filters and the offset are ignored.
RegisterSearch mboOnly(AnyValue rows)
{
    return [rows = std::move(rows)](const AnyValue& request) -> AdminResult<AnyValue> {
        if (*request["resourceKey"]->stringValue() == "adressen_mbo:instellingen") return rows;
        return page(0, AnyValue(0));
    };
}

TEST(RegisterImportRules, AtMostAThousandLocationsAndTheHeldOnesLeftOut)
{
    // Exactly 1,000 is still allowed; one more fails the whole list instead of cutting it off.
    EXPECT_TRUE(registerLocations(mboOnly(locations(1'000, "M")), 1, "demoschool", {}));
    EXPECT_FALSE(registerLocations(mboOnly(locations(1'001, "M")), 1, "demoschool", {})) << "1,001 locations";
    // The limit counts the locations before the held ones leave.
    EXPECT_FALSE(registerLocations(mboOnly(locations(1'001, "M")), 1, "demoschool", {"M0", "M1"}));

    // The held schools are named by their location code: M1 leaves, and M0 and M2 stay in the
    // order in which the register gave them.
    const auto found = registerLocations(mboOnly(locations(3, "M")), 1, "demoschool", {"M1"});
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ(found->at(0).data.at("naam"), AnyValue("School 0"));
    EXPECT_EQ(found->at(1).data.at("vestigingsNummer"), AnyValue("M2"));
    EXPECT_EQ(found->at(0).id, duoLocationID(found->at(0).data, "demoschool"));
    EXPECT_NE(found->at(0).id, duoLocationID(found->at(0).data, "andere")) << "the tenant is part of the id";
}

TEST(RegisterImportRules, TheFirstUsableRowOfEachKeyBecomesItsLocation)
{
    // A row without a name does not take the key from a later one; a code given as the number 0
    // falls back to the institution's code, so both rows below key as mbo:12AB.
    const auto rows = AnyValue::map(
        {{"success", true},
         {"result", AnyValue::map({{"records", AnyValue(AnyValue::Array{
                                                   AnyValue::map({{"VESTIGINGSCODE", "12AB"}, {"VESTIGINGSNAAM", ""}}),
                                                   AnyValue::map({{"VESTIGINGSCODE", 0}, {"INSTELLINGSCODE", "12AB"},
                                                                  {"INSTELLINGSNAAM", "Eerste"}}),
                                                   AnyValue::map({{"VESTIGINGSCODE", "12AB"}, {"VESTIGINGSNAAM", "Tweede"}}),
                                                   AnyValue::map({{"VESTIGINGSCODE", ""}, {"VESTIGINGSNAAM", "Zonder code"}}),
                                               })}})}});
    const auto found = registerLocations(mboOnly(rows), 1, "demoschool", {});
    ASSERT_TRUE(found);
    // Of four rows one remains. The first has no name, the second takes the key mbo:12AB, the
    // third comes too late for it, and the fourth has neither a location code nor an institution's
    // code to make a key from.
    ASSERT_EQ(found->size(), 1u);
    // This row has no location name, so the institution's name is used, just as its code is.
    EXPECT_EQ(found->at(0).data.at("vestigingsNaam"), AnyValue("Eerste"));
    EXPECT_EQ(found->at(0).data.at("duoSchoolKey"), AnyValue("mbo:12AB"));
}

} // namespace
} // namespace Korvane::Admin
