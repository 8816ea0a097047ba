/*
 * Checks a query over a spreadsheet table in two stages: JSON arguments become a query, and the
 * query run on a table becomes a Markdown answer or a Dutch error message. The run helper chains
 * both stages on one fixed table and marks a failure with the stage it came from, so a plain
 * string comparison covers success and failure alike. Other cases call the building blocks
 * directly: conditions, aggregates, column lookup, sort order and row lines. Messages and tables
 * are compared in full in most cases, so a changed word or space in the output shows up here.
 */
#include "ToolsOffice/SpreadsheetQuery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace ToolsOffice;
using DesktopCore::JSONValue;

namespace {

// A text that does not parse is reported but does not stop the test, because the fatal ASSERT
// macros need a function returning void; the caller then goes on with a default JSONValue.
JSONValue json(std::string_view text)
{
    auto value = JSONValue::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : JSONValue();
}

CellValue text(std::string t) { return CellValue::text(std::move(t)); }
CellValue number(double x) { return CellValue::number(x); }

// The rows hold the awkward cells on purpose: numbers as Dutch text ("1.234,5"), a trailing space
// in "Zuid ", a pipe inside a product, a null and a product of spaces alone. The closing 1 is the
// sheet column where the table starts, counted from 1, which makes the letter B mean Product.
QueryTable sales()
{
    return QueryTable{"Omzet",
                      {"Omzet"},
                      {"Regio", "Product", "Bedrag", "Aantal"},
                      {{text("Noord"), text("appel"), text("1.234,5"), number(3)},
                       {text("Zuid "), text("Peer"), number(99.125), number(1)},
                       {text("Noord"), text("peer|rood"), number(10), CellValue::null()},
                       {text("Oost"), text("  "), text("9,5"), number(7)}},
                      1};
}

std::string run(std::string_view arguments)
{
    const auto query = SpreadsheetQuery::parse(json(arguments));
    if (!query) return "parse: " + query.error().message;
    const auto answer = query->execute(sales());
    return answer ? *answer : "execute: " + answer.error().message;
}

} // namespace

TEST(SpreadsheetQueryTests, RequestsParseWithTheirVocabulary)
{
    const std::string operatorMessage = "Gebruik als op een van: =, !=, <, <=, >, >=, contains, empty, notEmpty.";
    // The cases also fix how strict and in what order the checks are. Operators match exactly, so
    // "Contains" fails; fn is not trimmed, so " sum" fails; and with both an empty column list and
    // a bad operator, the operator is the one reported. The first case passes filters as a single
    // object, which is read like a list of one.
    const std::vector<std::pair<std::string, std::string>> failures{
        {R"({"filters": {"column": "A", "op": "=="}})", operatorMessage},
        {R"({"filters": [{"column": "A", "op": "Contains"}]})", operatorMessage},
        {R"({"filters": [{"op": "="}]})", "Missing required argument 'column' (a string)."},
        {R"({"countWhere": {"columns": [], "op": "x"}})", operatorMessage},
        {R"({"countWhere": {"columns": [], "op": "="}})", "countWhere.columns moet minstens één kolom bevatten."},
        {R"({"aggregates": [{"fn": " sum"}]})", "Gebruik als fn een van: avg, sum, count, min, max, median, stdev."},
    };
    for (const auto& [arguments, message] : failures) {
        const auto query = SpreadsheetQuery::parse(json(arguments));
        ASSERT_FALSE(query) << arguments;
        EXPECT_EQ(query.error().message, message) << arguments;
    }
    // Parts of the wrong type are dropped here rather than refused: the number for sheet, the text
    // for countWhere, the boolean in groupBy. A number in groupBy is kept as its text, "2.5".
    const auto query = SpreadsheetQuery::parse(json(R"({"sheet": 3, "filters": {"column": "A", "op": "=", "value": null},
        "countWhere": "ignored", "groupBy": ["a,b", 2.5, true], "aggregates": {"fn": "sum", "columns": null},
        "sort": [{"column": "x"}, {"descending": true}, "y"], "limit": 12.9})"));
    ASSERT_TRUE(query);
    EXPECT_FALSE(query->sheet);
    ASSERT_EQ(query->filters.size(), 1u);
    // An explicit null is kept as a JSON null inside the optional, which differs from a filter
    // that has no value at all.
    EXPECT_TRUE(query->filters[0].value && query->filters[0].value->isNull());
    EXPECT_FALSE(query->countWhere);
    EXPECT_EQ(query->groupBy, (std::vector<std::string>{"a,b", "2.5"}));
    // A null for columns gives a list that is present but empty, not an absent one.
    ASSERT_TRUE(query->aggregates[0].columns);
    EXPECT_TRUE(query->aggregates[0].columns->empty());
    // One of the three entries survives: the second has no column and the third is a bare text.
    ASSERT_EQ(query->sort.size(), 1u);
    EXPECT_FALSE(query->sort[0].descending);
    // The fraction is cut off, not rounded: 12.9 becomes 12.
    EXPECT_EQ(query->limit, 12);
    EXPECT_FALSE(SpreadsheetQuery::parse(json(R"({"limit": "5"})"))->limit);
}

TEST(SpreadsheetQueryTests, ConditionsCompareNumbersAsTheSheetWritesThem)
{
    const std::optional<JSONValue> ten = JSONValue(10.0);
    const CellValue cells[] = {text("9,5"), text("10,5"), text(" 1A "), text("B"), CellValue::null(), text("   ")};
    // As text "9,5" would sort after "10"; the match shows that the comma is read as a decimal
    // sign and 9.5 is compared with 10.
    EXPECT_TRUE(conditionMatches(&cells[0], "<", ten));
    EXPECT_FALSE(conditionMatches(&cells[1], "<", ten));
    // Surrounding spaces and case are ignored on the cell's side, so " 1A " equals "1a".
    EXPECT_TRUE(conditionMatches(&cells[2], "=", JSONValue("1a")));
    // "B" and "b" are equal once case is folded, so neither is greater.
    EXPECT_FALSE(conditionMatches(&cells[3], ">", JSONValue("b")));
    EXPECT_TRUE(conditionMatches(&cells[4], "empty", std::nullopt));
    EXPECT_TRUE(conditionMatches(&cells[5], "empty", std::nullopt));
    // A blank cell matches "empty" but not "=" with an empty text.
    EXPECT_FALSE(conditionMatches(&cells[5], "=", JSONValue("")));
    EXPECT_FALSE(conditionMatches(nullptr, "notEmpty", std::nullopt));
    // The mean is 5 and the squared deviations add up to 32. Dividing by 7, one less than the
    // eight values, makes this the sample deviation.
    EXPECT_EQ(aggregateValue("stdev", {number(2), number(4), number(4), number(4), number(5), number(5), number(7), number(9)}).value(), std::sqrt(32.0 / 7));
    // With one value the divisor would be 0, so there is no result.
    EXPECT_FALSE(aggregateValue("stdev", {number(1)}));
    // Null and blank text are not counted, while "x" is: count looks at filled cells, not at
    // numbers.
    EXPECT_EQ(aggregateValue("count", {number(1), CellValue::null(), text(" "), text("x")}), 2);
    // A sum without any number has no value, rather than 0.
    EXPECT_FALSE(aggregateValue("sum", {text("x")}));
}

TEST(SpreadsheetQueryTests, NamesAndTextsFoldByUnicodeRules)
{
    // "Één" written precomposed in the header; the cell "café" decomposed; no-break spaces count as space.
    const QueryTable table{"Blad1",
                           {"Blad1"},
                           {"\u00C9\u00E9n", "Naam"},
                           {{number(1), text("cafe\u0301")}, {number(2), text("\u00A0\u00A0")}, {number(3), text("thee")}},
                           1};
    auto answer = [&](std::string_view arguments) {
        const auto query = SpreadsheetQuery::parse(json(arguments));
        EXPECT_TRUE(query) << arguments;
        const auto result = query->execute(table);
        return result ? *result : "execute: " + result.error().message;
    };
    // A raw string leaves the backslash escapes alone, so it is the JSON parser that turns them
    // into letters. The values 2 and 3 are above 1, hence two rows.
    EXPECT_NE(answer(R"({"filters": {"column": "\u00C9\u00C9N", "op": ">", "value": 1}, "columns": ["\u00E9\u00E9n"]})").find("2 van 3 rijen"),
              std::string::npos);
    EXPECT_NE(answer(R"({"filters": {"column": "Naam", "op": "=", "value": "CAF\u00C9"}})").find("1 van 3 rijen"), std::string::npos);
    EXPECT_NE(answer(R"({"filters": {"column": "Naam", "op": "empty"}})").find("1 van 3 rijen"), std::string::npos);
    // A line break ends a column reference: it is not trimmed away.
    EXPECT_EQ(answer(R"({"columns": ["Naam\n"]})"), "execute: Kolom \"Naam\n\" bestaat niet. Kolommen: \u00C9\u00E9n, Naam.");
}

TEST(SpreadsheetQueryTests, AnswersAreComputedTables)
{
    const std::string footer = "Kolommen in het blad: Regio, Product, Bedrag, Aantal.\n"
                               "Berekend door de app (afgerond op 2 decimalen): neem deze getallen over in je antwoord en reken ze niet zelf na.";
    // Grouping trims its key, so "Zuid " is shown as "Zuid". Noord adds 1234.5 and 10 to 1244.5,
    // and 99.125 is rounded to 99.13. The sort names a heading of the result, again without regard
    // to case.
    EXPECT_EQ(run(R"({"groupBy": "regio", "aggregates": [{"fn": "sum", "column": "Bedrag"}, {"fn": "count"}], "sort": {"column": "som bedrag", "descending": true}})"),
              "Blad Omzet: 4 van 4 rijen voldoen, 3 groepen.\n| Regio | som Bedrag | aantal rijen |\n| --- | --- | --- |\n"
              "| Noord | 1244.5 | 2 |\n| Zuid | 99.13 | 1 |\n| Oost | 9.5 | 1 |\n" + footer);
    EXPECT_EQ(run(R"({"filters": {"column": "product", "op": "contains", "value": "PEER"}, "columns": ["B", "aantal"], "limit": 1})"),
              "Blad Omzet: 2 van 4 rijen voldoen.\n| Product | Aantal |\n| --- | --- |\n| Peer | 1 |\n"
              "(1 rijen niet getoond; verhoog limit of filter verder.)\n" + footer);
    // The star tests each column of a row, and the count becomes a column named by "as". Oost
    // scores 2 through 9,5 and 7; texts such as "Noord" do not count as above 5.
    EXPECT_EQ(run(R"({"countWhere": {"columns": ["*"], "op": ">", "value": 5, "atLeast": 1, "as": "groot"}, "columns": ["Regio", "groot"]})"),
              "Blad Omzet: 4 van 4 rijen voldoen.\n| Regio | groot |\n| --- | --- |\n| Noord | 1 |\n| Zuid  | 1 |\n| Noord | 1 |\n| Oost | 2 |\n" + footer);
    // A column named twice is counted twice, so one matching cell reaches atLeast 2. Without "as"
    // the count is headed "aantal". Cells are shown as the sheet has them: "1.234,5" stays so,
    // although it is compared as a number.
    EXPECT_EQ(run(R"({"countWhere": {"columns": ["Aantal", "aantal"], "op": ">=", "value": "3", "atLeast": 2}})"),
              "Blad Omzet: 2 van 4 rijen voldoen.\n| Regio | Product | Bedrag | Aantal | aantal |\n| --- | --- | --- | --- | --- |\n"
              "| Noord | appel | 1.234,5 | 3 | 2 |\n| Oost |    | 9,5 | 7 | 2 |\n" + footer);
    // Without columns, the aggregate covers those that hold numbers. The null in Aantal is left
    // out of the divisor as well: (3 + 1 + 7) / 3 is 3.67.
    EXPECT_EQ(run(R"({"aggregates": {"fn": "avg"}})"),
              "Blad Omzet: 4 van 4 rijen voldoen.\n| gemiddelde Bedrag | gemiddelde Aantal |\n| --- | --- |\n| 338.28 | 3.67 |\n" + footer);
    EXPECT_EQ(run(R"({"filters": {"column": "Nope", "op": "empty"}})"), "execute: Kolom \"Nope\" bestaat niet. Kolommen: Regio, Product, Bedrag, Aantal.");
    EXPECT_EQ(run(R"({"aggregates": {"fn": "sum", "columns": ["Regio"]}, "sort": {"column": "x"}})"),
              "execute: Sorteerkolom \"x\" staat niet in het resultaat (som Regio).");
    // An unescaped pipe would split the product over two cells of the Markdown table.
    EXPECT_NE(run(R"({"columns": "product", "sort": {"column": "Product"}})").find("| peer\\|rood |"), std::string::npos);
}

TEST(SpreadsheetQueryTests, ColumnsSortAndRowLinesByTheirOwnRules)
{
    const std::vector<std::string> header{"Regio", "Bedrag"};
    const std::vector<std::string> working{"Regio", "Bedrag", "Boven 5"};
    struct Resolution {
        std::string reference;
        std::string result; // the index, or the message
    };
    const Resolution resolutions[] = {
        {" boven 5 ", "2"},  // the count label is a working name
        {"bedrag", "1"},     // a table name
        {"C", "1"},          // letters count from the table's first column, C
        {"D", "Kolom \"D\" bestaat niet. Kolommen: Regio, Bedrag."},
        {"Aantal", "Kolom \"Aantal\" bestaat niet. Kolommen: Regio, Bedrag."},
    };
    for (const auto& r : resolutions) {
        // The last argument is the table's first sheet column, counted from 1. C is column 3, and
        // 3 - 2 gives index 1; D gives 2, which is past the two headers.
        const auto index = resolveWorkingColumn(r.reference, working, header, 2);
        EXPECT_EQ(index ? std::to_string(*index) : index.error().message, r.result) << r.reference;
    }
    // Given the table's own header alone, the count label is unknown.
    EXPECT_FALSE(resolveQueryColumn("Boven 5", header, 2));

    struct Order {
        CellValue a;
        CellValue b;
        bool before;
        bool beforeDescending;
    };
    const Order orders[] = {
        {text("9,5"), number(10), true, false},          // both numbers as the sheet writes them
        {text("appel"), text("Peer"), true, false},      // collation, not byte order
        {text("peer"), text("Peer"), true, false},       // lower case first in Dutch collation
        {CellValue::null(), text("a"), true, false},     // null is empty text
        {text("b"), text("b"), false, false},            // equal rows keep their order both ways
    };
    for (const auto& o : orders) {
        // The leading "x" and "y" differ, so a comparison that looked at column 0 instead of 1
        // would break the case of equal rows.
        const std::vector<CellValue> a{text("x"), o.a};
        const std::vector<CellValue> b{text("y"), o.b};
        EXPECT_EQ(compareRowsForSort(a, b, 1, false), o.before) << textForm(o.a) << " / " << textForm(o.b);
        // Descending is not the negation of ascending: equal rows must give false both ways, or
        // the order would not be a valid one for a sort.
        EXPECT_EQ(compareRowsForSort(a, b, 1, true), o.beforeDescending) << textForm(o.a) << " / " << textForm(o.b);
    }

    const std::vector<std::vector<CellValue>> rows{{text("a|b\nc"), number(2.0)},
                                                   {CellValue::boolean(true), number(1234.5678)},
                                                   {CellValue::null(), number(-0.001)}};
    // Pipes are escaped and a line break becomes a space, so a row stays on one line. Rounding
    // -0.001 to two decimals keeps its sign, giving "-0".
    EXPECT_EQ(resultRowLines(rows, 0, 3), (std::vector<std::string>{"| a\\|b c | 2 |", "| true | 1234.57 |", "|  | -0 |"}));
    EXPECT_EQ(resultRowLines(rows, 1, 2), (std::vector<std::string>{"| true | 1234.57 |"}));
    // The end is exclusive and may lie past the last row; a start at the row count gives no lines.
    EXPECT_TRUE(resultRowLines(rows, 3, 9).empty());

    // Copied into a sorted map, so the comparison does not depend on the order of the word list.
    std::map<std::string_view, std::string_view> words(aggregateWords.begin(), aggregateWords.end());
    EXPECT_EQ(words, (std::map<std::string_view, std::string_view>{{"avg", "gemiddelde"}, {"sum", "som"}, {"count", "aantal"},
                                                                   {"min", "minimum"}, {"max", "maximum"}, {"median", "mediaan"},
                                                                   {"stdev", "standaarddeviatie"}}));
}
