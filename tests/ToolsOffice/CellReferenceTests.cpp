/*
 * Pins the exact answers of the cell value and cell reference functions. Numbers become text,
 * values are compared and hashed, column numbers turn into letters and back, and references and
 * ranges are parsed. The tests share no state and can run in any order. Most run a table of inputs
 * with expected results, so a new edge case is one more row.
 */
#include "ToolsOffice/CellReference.h"
#include "ToolsOffice/CellValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ToolsOffice;

TEST(CellReferenceTests, NumbersBecomeTextOneWay)
{
    // The switch to exponents lies between 0.00012 and 0.00001 at the small end, and between 1e20
    // and 1e21 at the large end. Below it whole numbers keep their exact digits, as 2 to the 60th
    // shows, and fractions take the digits needed to read the same double back: 0.1 + 0.2 ends in
    // 04.
    const std::vector<std::pair<double, std::string>> cases{
        {0, "0"}, {-0.0, "-0"}, {2.5, "2.5"}, {0.0001, "0.0001"}, {0.00012, "0.00012"}, {0.00001, "1e-5"},
        {1.5e-7, "1.5e-7"}, {1152921504606846976.0, "1152921504606846976"}, {1e20, "100000000000000000000"},
        {1e21, "1e+21"}, {1.2345e22, "1.2345e+22"}, {1.5e300, "1.5e+300"}, {1e100, "1e+100"}, {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"}, {42, "42"}, {-3, "-3"}, {0.1, "0.1"},
        {3.14, "3.14"}, {-2.5, "-2.5"}, {1234.5, "1234.5"}, {0.1 + 0.2, "0.30000000000000004"},
        {std::nan(""), "NaN"}, {HUGE_VAL, "Infinity"}, {-HUGE_VAL, "-Infinity"}, {-1.5e-10, "-1.5e-10"},
    };
    for (const auto& [number, text] : cases) EXPECT_EQ(formatCellNumber(number), text) << number;
}

TEST(CellReferenceTests, ValuesCompareByCaseAndCanonicalText)
{
    // Equal although their texts differ ("0" and "-0"), so equality cannot rest on
    // formatCellNumber.
    EXPECT_EQ(CellValue::number(0), CellValue::number(-0.0));
    EXPECT_NE(CellValue::number(std::nan("")), CellValue::number(std::nan("")));
    EXPECT_NE(CellValue::text("abc"), CellValue::text("ABC"));
    EXPECT_EQ(CellValue::null(), CellValue::null());
    EXPECT_NE(CellValue::number(1), CellValue::boolean(true));
    EXPECT_NE(CellValue::number(1), CellValue::text("1"));
    const CellValue precomposed = CellValue::text("\xC3\xA9");  // é
    const CellValue combining = CellValue::text("e\xCC\x81");    // e + combining acute
    EXPECT_EQ(precomposed, combining);
    // Equal values must hash alike, or a hash table would file the two spellings of é as different
    // keys.
    EXPECT_EQ(CellValueHash{}(precomposed), CellValueHash{}(combining));
    EXPECT_EQ(CellValueHash{}(CellValue::number(0)), CellValueHash{}(CellValue::number(-0.0)));
    EXPECT_EQ(textForm(CellValue::boolean(true)), "true");
    EXPECT_EQ(textForm(CellValue::boolean(false)), "false");
    EXPECT_EQ(textForm(CellValue::null()), "");
}

TEST(CellReferenceTests, ColumnsConvertBothWays)
{
    // Letters count in base 26 without a zero: XFD is 24 × 676 + 6 × 26 + 4 = 16384. AAAA lies
    // beyond the sheet and still converts; the limit belongs to parseCellReference.
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}, {18279, "AAAA"},
    };
    for (const auto& [number, letters] : cases) {
        EXPECT_EQ(columnLetters(number), letters);
        EXPECT_EQ(columnNumber(letters), number);
    }
    EXPECT_EQ(columnLetters(0), "");
    EXPECT_EQ(columnLetters(-5), "");
    EXPECT_EQ(columnNumber("xfd"), 16384);
    EXPECT_EQ(columnNumber(""), 0);
    (void)columnNumber("ZZZZZZZZZZZZZZZZZZZZ"); // overlong input must not be undefined behaviour
}

TEST(CellReferenceTests, ReferencesReadWithinTheSheetLimits)
{
    struct Case {
        std::string text;
        std::optional<CellReference> expected;
    };
    // Column comes first, then row. Outer blanks are dropped, the no-break and ideographic space
    // included, but a line feed makes the text invalid.
    const std::vector<Case> cases{
        {"B3", CellReference{2, 3}}, {"$aa$10", CellReference{27, 10}}, {" \tC4 ", CellReference{3, 4}},
        {"\u00A0D5\u3000", CellReference{4, 5}},
        {"A007", CellReference{1, 7}}, {"XFD1048576", CellReference{16384, 1048576}}, {"a$1", CellReference{1, 1}},
        {"A0", std::nullopt}, {"XFE1", std::nullopt}, {"A1048577", std::nullopt}, {"AAAA1", std::nullopt},
        {"A1:B2", std::nullopt}, {"ZZZ1", std::nullopt}, {"A", std::nullopt}, {"1", std::nullopt}, {"", std::nullopt},
        {"A99999999999999999999999", std::nullopt}, {"$$A1", std::nullopt}, {"A-1", std::nullopt}, {"A1\n", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto result = parseCellReference(text);
        if (expected) {
            ASSERT_TRUE(result) << text;
            EXPECT_EQ(*result, *expected) << text;
        } else {
            ASSERT_FALSE(result) << text;
            EXPECT_EQ(result.error().message, "Ongeldige celverwijzing: " + text);
        }
    }
}

TEST(CellReferenceTests, RangesVisitRowsTopToBottomWhicheverCornerComesFirst)
{
    const auto forward = parseCellRange("A1", "C6");
    const auto backward = parseCellRange("C6", "A1");
    ASSERT_TRUE(forward && backward);
    const auto names = cellNames(*forward);
    EXPECT_EQ(names, cellNames(*backward));
    // Three columns by six rows. The assert stops the test before begin() + 4 could run past a
    // shorter list.
    ASSERT_EQ(names.size(), 18u);
    EXPECT_EQ((std::vector<std::string>(names.begin(), names.begin() + 4)), (std::vector<std::string>{"A1", "B1", "C1", "A2"}));
    EXPECT_FALSE(parseCellRange("A1", "A1048577"));
}
