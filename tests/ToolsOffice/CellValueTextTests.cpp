/*
 * Checks the Dutch display text of cell values under spreadsheet format codes, first through
 * cellValueText and then through SheetRenderer::formatValue, which takes the sheet's own
 * CellValue. Both tests compare whole strings, so separators, signs and padding count. The second
 * repeats a few cases of the first, to show that either route gives the same text.
 */
#include "ToolsOffice/CellValueText.h"
#include "ToolsOffice/SheetRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ToolsOffice;

TEST(CellValueTextTests, ValuesUnderFormatCodes)
{
    struct Case {
        CellDisplayValue value;
        std::string code;
        std::string expected;
    };
    // General keeps ten significant digits: 123456789012 becomes 123456789000, and pi ends in 654.
    // A half goes to the even neighbour under "0", so 2.5 gives 2 and 3.5 gives 4. Date codes
    // share one fixed day-month-year form whatever their order or parts, and a time is dropped.
    // Serial 60 is the 29 February 1900 that spreadsheets count but the calendar lacks; it shows
    // as the 28th, like 59, and 61 is 1 March.
    const Case cases[] = {
        {true, "0.00", "WAAR"},
        {false, "General", "ONWAAR"},
        {std::monostate{}, "0", ""},
        {std::string("abc"), "0.00", "abc"},
        {1234.56, "General", "1234,56"},
        {1234.56, "#,##0", "1.235"},
        {1234.56, "#,##0.00", "1.234,56"},
        {1234.56, "0", "1235"},
        {1234.56, "0.0#", "1234,56"},
        {1234.5, "0.##", "1234,5"},
        {2.5, "0", "2"},
        {3.5, "0", "4"},
        {0.125, "0.00%", "12,50%"},
        {0.5, "0%", "50%"},
        {1234.5, "€ #,##0.00", "€ 1.234,50"},
        {1234.5, "[$€-413] #,##0.00", "€ 1.234,50"},
        {1234.5, "\"EUR \"0.00", "EUR 1234,50"},
        {1234.5, "0.00\" kg\"", "1234,50 kg"},
        {1234.5, "#,##0.00;[Red]-#,##0.00", "1.234,50"},
        {-1234.5, "#,##0.00;[Red]-#,##0.00", "-1.234,50"},
        {45292.0, "dd-mm-yyyy", "01-01-2024"},
        {45292.0, "d/m/yyyy", "01-01-2024"},
        {45292.0, "mmm yyyy", "01-01-2024"},
        {45292.75, "h:mm", "01-01-2024"},
        {60.0, "dd-mm-yyyy", "28-02-1900"},
        {59.0, "dd-mm-yyyy", "28-02-1900"},
        {61.0, "dd-mm-yyyy", "01-03-1900"},
        {1e11, "General", "100000000000"},
        {42.0, "", "42"},
        {-1500.0, "General", "-1500"},
        {0.1 + 0.2, "General", "0,3"},
        {0.00000015, "General", "1,5e-7"},
        // The engine's number text writes every exponent below -4 as such, the sheet's own way.
        {0.00005, "General", "5e-5"},
        {0.000001, "General", "1e-6"},
        {0.0001, "General", "0,0001"},
        // A serial beyond the calendar shows the number with all its digits.
        {1152921504606846976.0, "dd-mm-yyyy", "1152921504606846976"},
        {std::acos(-1.0), "General", "3,141592654"},
        {123456789012.0, "General", "123456789000"},
        {std::numeric_limits<double>::quiet_NaN(), "General", "NaN"},
        {-std::numeric_limits<double>::infinity(), "General", "-Infinity"},
        {std::numeric_limits<double>::infinity(), "dd-mm-yyyy", "Infinity"},
    };
    for (const auto& c : cases) EXPECT_EQ(cellValueText(c.value, c.code), c.expected) << c.code << " -> " << c.expected;
}

TEST(CellValueTextTests, SheetCellsOfEveryKindFormatTheirValue)
{
    struct Case {
        CellValue value;
        const char* code;
        const char* expected;
    };
    // Booleans, nulls and texts ignore the format code; numbers and dates follow it.
    const std::vector<Case> cases{
        {CellValue::boolean(true), "0.00", "WAAR"},   {CellValue::boolean(false), "General", "ONWAAR"},
        {CellValue::null(), "0.00", ""},              {CellValue::text("abc"), "0.00", "abc"},
        {CellValue::number(1234.56), "#,##0.00", "1.234,56"}, {CellValue::number(45292), "dd-mm-yyyy", "01-01-2024"},
    };
    for (const auto& c : cases) EXPECT_EQ(SheetRenderer::formatValue(c.value, c.code), c.expected) << c.code << " -> " << c.expected;
}
