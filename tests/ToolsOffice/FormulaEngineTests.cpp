/*
 * Checks the formula engine from the bottom up: first the tokenizer, then single formulas
 * evaluated against a fixed two-sheet workbook, then whole workbooks through evaluateAll, and last
 * the criterion and rounding helpers. The table tests hand formula text to evaluate, which builds
 * the workbook anew and turns the outcome into a string, so values, error codes and refusals are
 * all compared in one form. Expected strings therefore depend on the format that describe
 * produces.
 */
#include "ToolsOffice/FormulaEvaluator.h"
#include "ToolsOffice/FormulaFunctions.h"
#include "ToolsOffice/FormulaParser.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ToolsOffice;

namespace {

using Sheets = std::vector<std::pair<std::string, SheetCells>>;

FormulaCell value(CellValue v) { return FormulaCell{std::move(v), std::nullopt}; }
// The stored value is null, so a result for such a cell can come only from calculating its text.
// The text may start with "=" or leave it out; the workbook test uses both.
FormulaCell formula(std::string text) { return FormulaCell{CellValue::null(), std::move(text)}; }

// Text is wrapped in quotes so that its type shows: the number 5 gives 5, the text 5 gives "5".
// Quotes inside the text are not escaped, which is why a"b is expected as "a"b".
std::string describe(const CellValue& v)
{
    switch (v.kind()) {
    case CellValue::Kind::number: return formatCellNumber(v.asNumber());
    case CellValue::Kind::string: return "\"" + v.asText() + "\"";
    case CellValue::Kind::boolean: return v.asBoolean() ? "TRUE" : "FALSE";
    case CellValue::Kind::null: return "null";
    }
    return {};
}

// The order is value, formula error code such as #DIV/0!, then the message of a ToolsOfficeError.
// Whatever other error alternative is held becomes "unsupported", so the tables can't tell reasons
// for refusal apart.
std::string describe(const FormulaResult<CellValue>& result)
{
    if (result) return describe(*result);
    if (const auto* failure = std::get_if<FormulaFailure>(&result.error())) return failure->code;
    if (const auto* error = std::get_if<ToolsOfficeError>(&result.error())) return error->message;
    return "unsupported";
}

// A fixed sheet the formula tables read: numbers, texts, booleans, empty cells.
Sheets fixture()
{
    // D2 is absent while D1 holds empty text, so column D tests both kinds of emptiness:
    // COUNTA(D1:D4) is 2, from D3 and D4. E1 and E2 hold 5 as number and as text. Changing a cell
    // here shifts expected results in both formula tables.
    SheetCells sheet1{
        {"A1", value(CellValue::number(1))},      {"A2", value(CellValue::text("2"))},    {"A3", value(CellValue::boolean(true))},
        {"B1", value(CellValue::number(10))},     {"B2", value(CellValue::number(-4))},   {"B3", value(CellValue::number(7))},
        {"C1", value(CellValue::text("apple"))},  {"C2", value(CellValue::text("Apple"))}, {"C3", value(CellValue::text("APPLE"))},
        {"D1", value(CellValue::text(""))},       {"D3", value(CellValue::boolean(false))}, {"D4", value(CellValue::number(0))},
        {"E1", value(CellValue::number(5))},      {"E2", value(CellValue::text("5"))},    {"E3", value(CellValue::number(6))},
        {"F1", value(CellValue::text("a*"))},     {"F2", value(CellValue::text("abc"))},
    };
    SheetCells sales{{"B2", value(CellValue::number(2024))}};
    return {{"Sheet1", sheet1}, {"Sales 2024", sales}};
}

// References without a sheet name resolve against Sheet1.
std::string evaluate(const std::string& text)
{
    const Sheets sheets = fixture();
    FormulaEvaluator evaluator(sheets);
    return describe(evaluateFormula(text, "Sheet1", evaluator));
}

struct Case {
    std::string formula;
    std::string expected;
};

// EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed formula text identifies
// the row that failed.
void check(const std::vector<Case>& cases)
{
    for (const auto& [text, expected] : cases) EXPECT_EQ(evaluate(text), expected) << text;
}

} // namespace

TEST(FormulaEngineTests, TokensFollowTheTokenExpression)
{
    using K = Token::Kind;
    struct TokenCase {
        std::string formula;
        std::vector<Token> tokens;
    };
    // A function token takes in its opening parenthesis, so "sum (A1;B2)" yields a closing paren
    // token but no opening one. Function names and booleans come out in upper case, ";" becomes
    // ",", and references keep their spelling.
    const std::vector<TokenCase> cases{
        {"=1.5E+3+a1", {{K::number, "1.5E+3"}, {K::op, "+"}, {K::ref, "a1"}}},
        {"\"say \"\"hi\"\"\"", {{K::string, "say \"hi\""}}},
        {"'Sales 2024'!$B$2:C3", {{K::ref, "'Sales 2024'!$B$2:C3"}}},
        {"Sheet1!A1", {{K::ref, "Sheet1!A1"}}},
        {"sum (A1;B2)", {{K::function, "SUM"}, {K::ref, "A1"}, {K::separator, ","}, {K::ref, "B2"}, {K::paren, ")"}}},
        {"LOG10(5)", {{K::function, "LOG10"}, {K::number, "5"}, {K::paren, ")"}}},
        {"true<>False", {{K::boolean, "TRUE"}, {K::op, "<>"}, {K::boolean, "FALSE"}}},
        {"1>=2%", {{K::number, "1"}, {K::op, ">="}, {K::number, "2"}, {K::op, "%"}}},
        {"", {}},
        {"=", {}},
        {"1+2   ", {{K::number, "1"}, {K::op, "+"}, {K::number, "2"}}},
        // Word characters and white space of every script, as the expression's \w and \s read them.
        {"Donn\u00E9es!B1", {{K::ref, "Donn\u00E9es!B1"}}},
        {"1+\u00A0\u30002", {{K::number, "1"}, {K::op, "+"}, {K::number, "2"}}},
        // Unterminated text: the last doubled quote closes it, the rest is a stray quote.
        {"\"a\"\"", {}},
    };
    for (const auto& [text, tokens] : cases) {
        const auto result = tokenizeFormula(text);
        // An empty token list means "must be refused", except for "" and "=", which succeed with
        // no tokens.
        if (tokens.empty() && !text.empty() && text != "=") {
            EXPECT_FALSE(result) << text;
            continue;
        }
        // ASSERT stops the test here because the next line dereferences the result.
        ASSERT_TRUE(result) << text;
        EXPECT_EQ(*result, tokens) << text;
    }
    for (std::string unsupported : {"1+2\n", "A:A", "1:1", "foo", "A1 @", "'it''s'!A1", "TRUE1", "ABCD1", "A1\u00E9", "TRUE\u00E9", "\u0661+1"})
        EXPECT_FALSE(tokenizeFormula(unsupported)) << unsupported;
}

TEST(FormulaEngineTests, OperatorsBindByTheirLevels)
{
    // Powers group from the left and a leading minus binds tighter: 2^3^2 is (2^3)^2 = 64, and
    // -2^2 is (-2)^2 = 4. "+" goes before "&", so 1&2+3 joins 1 and 5. In text converted to a
    // number a single comma is the decimal mark, so "1,000" is 1, while two commas give #VALUE!.
    // SUM(C3:A1) has its corners reversed and still adds 1+10-4+7 = 14.
    check({
        {"=1+2", "3"}, {"1+2", "3"}, {" =1+2", "unsupported"}, {"=1+2*3", "7"}, {"=(1+2)*3", "9"},
        {"=2^3^2", "64"}, {"=-2^2", "4"}, {"=2^-1", "0.5"}, {"=-5%", "-0.05"}, {"=50%", "0.5"}, {"=5%%", "unsupported"},
        {"=1+1=2", "TRUE"}, {"=1<2<3", "TRUE"}, {"=1&2+3", "\"15\""}, {"=TRUE&1", "\"true1\""}, {"=2*3&4", "\"64\""},
        {"=1/0", "#DIV/0!"}, {"=\"x\"/0", "#DIV/0!"}, {"=\"x\"*2", "#VALUE!"}, {"=2^1024", "#NUM!"}, {"=-0", "-0"},
        {"=\"a\"=\"A\"", "TRUE"}, {"=\"b\">\"a\"", "TRUE"}, {"=\"10\">9", "TRUE"}, {"=\"1,5\"+0", "1.5"},
        {"=\" 12 \"+0", "12"}, {"=\"1,000\"+0", "1"}, {"=\"1,000,000\"+0", "#VALUE!"}, {"=\"  \"+0", "#VALUE!"},
        {"=+\"5\"", "5"}, {"=1;2", "unsupported"}, {"=SUM(1;2)", "3"}, {"=1 2", "unsupported"}, {"=(1", "unsupported"},
        {"=)", "unsupported"}, {"=*1", "unsupported"}, {"=SUM(1,,2)", "unsupported"}, {"=SUM(1,)", "unsupported"},
        {"=A1:B2", "#VALUE!"}, {"=A1:B2+1", "#VALUE!"}, {"=-A1:A2", "#VALUE!"}, {"=SUM((A1:A3))", "1"},
        {"=CONCAT(\")\")", "\")\""}, {"=\"a\"\"b\"", "\"a\"b\""}, {"=0x10", "unsupported"}, {"=\"0x10\"+0", "16"},
        {"=sum(a1:b1)", "11"}, {"=SUM (A1:B1)", "11"}, {"=LOG10(5)", "unsupported"}, {"=VLOOKUP(1,A1:B2,2)", "unsupported"},
        {"=1+2\n", "unsupported"}, {"=1+2  ", "3"}, {"=A1+Z99", "1"}, {"=Z99&\"x\"", "\"x\""},
        {"=Nope!A1", "#REF!"}, {"=sheet1!B1", "10"}, {"='Sales 2024'!B2", "2024"}, {"='sales 2024'!$B$2+1", "2025"},
        {"=SUM(A1:A1048577)", "Ongeldige celverwijzing: A1048577"}, {"=SUM(C3:A1)", "14"},
    });
    // Nesting deep enough to exhaust the stack is refused, not followed.
    EXPECT_EQ(evaluate(std::string(100000, '(') + "1" + std::string(100000, ')')), "unsupported");
    EXPECT_EQ(evaluate(std::string(100000, '-') + "1"), "unsupported");
    // Moderate nesting must keep working, so a depth limit may not fall to a point where 50
    // parentheses are refused.
    EXPECT_EQ(evaluate(std::string(50, '(') + "1" + std::string(50, ')')), "1");
}

TEST(FormulaEngineTests, FunctionsFollowTheirTable)
{
    // SUM converts direct arguments but skips text and booleans in a range: SUM(1,"2",TRUE) is 4,
    // SUM(A1:A3) is 1. IF(TRUE,1,1/0) fails, so an error in the branch not chosen still counts.
    // SUMIF(A1:A3,"<>x",B1:B2) matches three cells but adds only 10-4 = 6, as the third has no
    // partner. ROUND(1.25,1.5) scales by 10^1.5, about 31.62, rounds 39.53 to 40 and divides back
    // to 1.2649.
    check({
        {"=SUM(A1:A3)", "1"}, {"=SUM(1,\"2\",TRUE)", "4"}, {"=SUM(\"x\")", "#VALUE!"}, {"=SUM()", "0"},
        {"=AVERAGE(Z1:Z2)", "#DIV/0!"}, {"=AVERAGE(Z1)", "0"}, {"=AVERAGE(B1:B3)", "4.333333333333333"},
        {"=MIN()", "0"}, {"=MAX()", "0"}, {"=MIN(B1:B3)", "-4"}, {"=MAX(B1:B3,20)", "20"},
        {"=MEDIAN(1,3,2,4)", "2.5"}, {"=MEDIAN(5,1,3)", "3"}, {"=MEDIAN()", "#NUM!"},
        {"=COUNT(1,\"1\",TRUE,Z1)", "1"}, {"=COUNTA(D1:D4)", "2"}, {"=COUNTA(A1:C3)", "9"},
        {"=COUNTIF(B1:B3,\">5\")", "2"}, {"=COUNTIF(A1:D4,\"<>\")", "11"}, {"=COUNTIF(D1:D4,\"\")", "2"},
        {"=COUNTIF(D1:D4)", "2"}, {"=COUNTIF(C1:C3,\"apple\")", "3"}, {"=COUNTIF(E1:E3,5)", "1"},
        {"=COUNTIF(E1:E3,\"=5\")", "1"}, {"=COUNTIF(E1:E3,\"<>5\")", "2"}, {"=COUNTIF(F1:F2,\"a*\")", "1"},
        {"=COUNTIF()", "0"}, {"=COUNTIF(A3,TRUE)", "1"},
        {"=SUMIF(B1:B3,\">0\")", "17"}, {"=SUMIF(A1:A3,\"<>x\",B1:B2)", "6"}, {"=SUMIF(E1:E3,\">=5\",B1:B3)", "17"},
        {"=ROUND(2.5)", "3"}, {"=ROUND(-2.5)", "-3"}, {"=ROUND(1234,-2)", "1200"}, {"=ROUNDDOWN(-2.7)", "-2"},
        {"=ROUNDUP(-2.1)", "-3"}, {"=ROUND(-0.4)", "-0"}, {"=ROUND(1.005,2)", "1.01"}, {"=ROUND(2.675,2)", "2.68"},
        {"=ROUNDUP(3.0000000001,0)", "3"}, {"=ROUNDUP(0)", "0"}, {"=ROUNDUP(\"\",2)", "0"}, {"=ROUND(A1:A2)", "#VALUE!"}, {"=ROUND(1.25,1.5)", "1.2649110640673518"},
        {"=ABS(-3)", "3"}, {"=SQRT(16)", "4"}, {"=SQRT(-1)", "#NUM!"}, {"=SQRT(\"nan\")", "#NUM!"},
        {"=IF(1)", "TRUE"}, {"=IF(0)", "FALSE"}, {"=IF(0,1)", "FALSE"}, {"=IF(1,A1:A2)", "null"}, {"=IF(1,\"y\",\"n\")", "\"y\""},
        {"=IF(TRUE,1,1/0)", "#DIV/0!"}, {"=IF(\"nan\",1,2)", "1"},
        {"=AND()", "TRUE"}, {"=OR()", "FALSE"}, {"=AND(Z1)", "FALSE"}, {"=OR(Z1)", "FALSE"},
        {"=AND(0,\"x\")", "FALSE"}, {"=AND(1,\"x\")", "#VALUE!"}, {"=OR(1,\"x\")", "TRUE"}, {"=OR(0,\"x\")", "#VALUE!"},
        {"=AND(1,\"2\",TRUE)", "TRUE"}, {"=OR(\"0\",FALSE,D1)", "FALSE"},
        {"=NOT()", "TRUE"}, {"=NOT(\"0\")", "TRUE"}, {"=NOT(A1:A2)", "#VALUE!"}, {"=NOT(5)", "FALSE"},
        {"=CONCAT(1.5,TRUE,Z1)", "\"1.5true\""}, {"=CONCATENATE(A1:B1)", "\"110\""}, {"=CONCAT()", "\"\""}, {"=_xlfn.CONCAT(\"a\",1)", "\"a1\""},
    });
}

TEST(FormulaEngineTests, WorkbookEvaluationLeavesOutCyclesAndFailures)
{
    // A1 refers to itself, B1 and C1 to each other, and E1 lies inside its own range; D1 fails
    // because it reads B1. F1 has a stored 9, yet neither F1 nor G1 may get a result, so the
    // stored value doesn't stand in for a failed formula. H1 crosses sheets and back: L1+20 = 21,
    // times 2 is 42. The last sheet name uses lower case with combining accents while C1 on Other
    // writes precomposed capitals, so matching must bridge both differences.
    Sheets sheets{
        {"Sheet1",
         {{"A1", formula("A1+1")}, {"B1", formula("C1")}, {"C1", formula("B1")}, {"D1", formula("B1*2")},
          {"E1", formula("SUM(E1:E3)")}, {"F1", FormulaCell{CellValue::number(9), "1/0"}}, {"G1", formula("F1+1")},
          {"H1", formula("Other!A1*2")}, {"I1", formula("Nope!A1")}, {"J1", formula("K1+1")}, {"K1", formula("L1+1")},
          {"L1", value(CellValue::number(1))}, {"M1", formula("=SUM(J1:L1)")}}},
        {"Other", {{"A1", formula("sheet1!L1+20")}, {"B1", formula("'Sheet1'!M1")}, {"C1", formula("'\u00C9T\u00C9'!A1")}}},
        {"e\u0301te\u0301", {{"A1", value(CellValue::number(4))}}},
    };
    const auto results = FormulaEvaluator::evaluateAll(sheets);
    for (std::string failing : {"A1", "B1", "C1", "D1", "E1", "F1", "G1", "I1"})
        EXPECT_FALSE(results.contains("Sheet1!" + failing)) << failing;
    const std::vector<std::pair<std::string, double>> computed{
        {"Sheet1!H1", 42}, {"Sheet1!J1", 3}, {"Sheet1!K1", 2}, {"Sheet1!M1", 6}, {"Other!A1", 21}, {"Other!B1", 6},
        {"Other!C1", 4},
    };
    for (const auto& [key, expected] : computed) {
        // Checked first because at() throws on a missing key, which would end the test without
        // naming the cell.
        ASSERT_TRUE(results.contains(key)) << key;
        EXPECT_EQ(results.at(key), CellValue::number(expected)) << key;
    }
    // Equal sizes rule out extra entries, including plain value cells such as L1, which don't
    // belong in the results.
    EXPECT_EQ(results.size(), computed.size());
}

TEST(FormulaEngineTests, LongChainsAndCyclesDoNotNestPerCell)
{
    // 200,000 cells each referring to the one above, closed into a cycle in a second sheet.
    SheetCells chain{{"A1", value(CellValue::number(0))}};
    SheetCells ring;
    constexpr int length = 200000;
    for (int row = 2; row <= length; ++row) {
        chain["A" + std::to_string(row)] = formula("A" + std::to_string(row - 1) + "+1");
        ring["A" + std::to_string(row)] = formula("A" + std::to_string(row - 1) + "+1");
    }
    // Closes the ring: A1 reads the last row, which leads back to A1 through every other row.
    ring["A1"] = formula("A" + std::to_string(length) + "+1");
    const auto results = FormulaEvaluator::evaluateAll({{"Chain", chain}, {"Ring", ring}});
    // A1 is 0 and each row adds 1, so row n holds n-1 and the last row 199999.
    EXPECT_EQ(results.at("Chain!A" + std::to_string(length)), CellValue::number(length - 1));
    // Only the chain's formula cells, rows 2 to 200000, count. Its A1 is a plain value, and the
    // ring must contribute nothing.
    EXPECT_EQ(results.size(), static_cast<std::size_t>(length - 1));
}

TEST(FormulaEngineTests, CriteriaAndRoundingHelpers)
{
    // A numeric operand is matched by type as well: the text 5 differs from the number 5, so "<>5"
    // holds and the plain criterion 5 on the next line does not.
    EXPECT_TRUE(matchesCriterion(CellValue::text("5"), CellValue::text("<>5")));
    EXPECT_FALSE(matchesCriterion(CellValue::text("5"), CellValue::number(5)));
    EXPECT_TRUE(matchesCriterion(CellValue::text("b"), CellValue::text(">A")));
    EXPECT_TRUE(matchesCriterion(CellValue::null(), CellValue::null()));
    // Spaces around the operand are ignored, so "<= 2 " compares with 2.
    EXPECT_TRUE(matchesCriterion(CellValue::number(2), CellValue::text("<= 2 ")));
    // Halves round away from zero, so -2.5 becomes -3 and not -2.
    EXPECT_EQ(roundNumber(-2.5, 0, RoundingMode::round), -3);
    // Negative zero equals zero in a comparison, so only the sign bit can show that the sign
    // survived rounding.
    EXPECT_TRUE(std::signbit(roundNumber(-0.4, 0, RoundingMode::round)));
}
