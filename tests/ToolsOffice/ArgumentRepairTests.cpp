/*
 * Pins how tool arguments that arrive in a nearly right shape are rewritten to the shape the
 * office tools expect, and which ones must pass through untouched. Most cases are pairs of JSON
 * text: expectRepairs parses both sides, runs the given one through Arguments::normalize and
 * compares the two values. Helpers such as coerceNumber, chartMention and chartType are also
 * called directly, so a broken rule shows up apart from the tools. The tests share no state and
 * can run in any order.
 */
#include "ToolsOffice/OfficeToolArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ToolsOffice;
using DesktopCore::JSONValue;
namespace Arguments = ToolsOffice::OfficeToolArguments;

namespace DesktopCore {
// Stands in DesktopCore because GoogleTest finds PrintTo by argument-dependent lookup in the
// namespace of the value's type. In the unnamed namespace below it would not be found, and
// failures would not show the JSON text.
void PrintTo(const JSONValue& value, std::ostream* out) { *out << value.jsonString(); }
} // namespace DesktopCore

namespace {

// A literal that does not parse fails the test, but the run goes on with a default JSONValue
// instead of dereferencing an empty result. ASSERT_TRUE cannot be used here, since it returns
// without a value.
JSONValue json(std::string_view text)
{
    auto parsed = JSONValue::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : JSONValue();
}

// The tool belongs to the case because one key can be treated differently per tool: path stays
// path for query_spreadsheet and becomes source for edit_local_spreadsheet.
struct RepairCase {
    std::string tool;
    std::string given;
    std::string expected;
};

// coerce decides whether numbers written as text become numbers; by default the text "10" stays
// text. request is the user's message, which can decide the order of value columns in tables built
// from records.
void expectRepairs(const std::vector<RepairCase>& cases, bool coerce = false, const std::string& request = {})
{
    for (const auto& [tool, given, expected] : cases) {
        SCOPED_TRACE(tool + " " + given);
        EXPECT_EQ(Arguments::normalize(tool, json(given), coerce, request), json(expected));
    }
}

} // namespace

// A path is trimmed, starts with a slash and gets .docx unless it ends in an accepted extension. A
// name moves to path when it has an extension, so rapport stays a name. A path key that is present
// blocks its aliases even when it holds 7, whereas the alias markdown holding 5 is passed over and
// contents is used.
TEST(ArgumentRepair, TextArgumentsPathsAndDocumentAliases)
{
    // A JSON object sent as text is read; text that is no JSON and other tools stay as they are.
    EXPECT_EQ(Arguments::normalize("create_local_document", JSONValue(R"j({"path":"brief","markdown":"# A"})j")),
              json(R"j({"path":"/brief.docx","content":"# A"})j"));
    EXPECT_EQ(Arguments::normalize("create_local_document", JSONValue("geen json")), JSONValue("geen json"));
    EXPECT_EQ(Arguments::normalize("query_spreadsheet", JSONValue("[1,2]")), json("[1,2]"));
    expectRepairs({
        {"create_local_document", R"j({"name":"rapport","content":"x"})j", R"j({"name":"rapport","content":"x"})j"},
        {"create_local_document", R"j({"name":"rapport.xlsx","content":"x"})j", R"j({"path":"/rapport.xlsx","content":"x"})j"},
        // A name ends in an extension of word characters of any script; only a Latin one is kept as the path's.
        {"create_local_document", R"j({"name":"plan.tâche","content":"x"})j", R"j({"path":"/plan.tâche.docx","content":"x"})j"},
        {"create_local_document", R"j({"path":"Verslag.DOCX","content":"x"})j", R"j({"path":"/Verslag.DOCX","content":"x"})j"},
        {"create_local_document", R"j({"path":"archief.backup","content":"x"})j", R"j({"path":"/archief.backup.docx","content":"x"})j"},
        {"create_local_document", R"j({"path":" data ","content":"x"})j", R"j({"path":"/data.docx","content":"x"})j"},
        // The first alias holding text wins; later aliases stay untouched.
        {"create_local_document", R"j({"file_path":"/a.docx","filename":"b.docx","text":"t","body":"b"})j",
         R"j({"path":"/a.docx","filename":"b.docx","content":"t","body":"b"})j"},
        {"create_local_document", R"j({"path":7,"file":"x.docx","content":"c"})j", R"j({"path":7,"file":"x.docx","content":"c"})j"},
        {"create_local_document", R"j({"path":"/a.docx","markdown":5,"contents":"c"})j", R"j({"path":"/a.docx","markdown":5,"content":"c"})j"},
        // The document editor's arguments are not repaired.
        {"edit_local_document", R"j({"file_path":"brief","replacements":{}})j", R"j({"file_path":"brief","replacements":{}})j"},
    });
}

TEST(ArgumentRepair, NumbersInTextAndColumnLists)
{
    // "7,5" becomes 7.5, but "1,250" and "1.000" stay text, since three digits after the mark may
    // equally be a thousands group. A leading zero, an exponent or the closing zero of "2.50" also
    // keeps the text, although "1.0" does become 1. Text that is not converted keeps its spaces,
    // as " 8x" shows.
    const std::vector<std::pair<JSONValue, JSONValue>> numbers = {
        {JSONValue("7,5"), JSONValue(7.5)},   {JSONValue(" 8 "), JSONValue(8)},       {JSONValue("-0,5"), JSONValue(-0.5)},
        {JSONValue("1.0"), JSONValue(1)},     {JSONValue("3.05"), JSONValue(3.05)},   {JSONValue("1,250"), JSONValue("1,250")},
        {JSONValue("2.50"), JSONValue("2.50")}, {JSONValue("1.000"), JSONValue("1.000")}, {JSONValue("007"), JSONValue("007")},
        {JSONValue("1e3"), JSONValue("1e3")}, {JSONValue(""), JSONValue("")},         {JSONValue(true), JSONValue(true)},
        {JSONValue(" 8x"), JSONValue(" 8x")},
    };
    for (const auto& [given, expected] : numbers) {
        SCOPED_TRACE(given.jsonString());
        EXPECT_EQ(Arguments::coerceNumber(given), expected);
    }
    // Commas and semicolons both separate names, and empty pieces vanish, so the double semicolon
    // and the closing comma add no entries.
    const JSONValue names("Naam, Klas;;Cijfer ,");
    EXPECT_EQ(Arguments::splitColumnList(&names), json(R"j(["Naam","Klas","Cijfer"])j"));
    const JSONValue blank(" , ");
    EXPECT_EQ(Arguments::splitColumnList(&blank), json("[]"));
    const JSONValue list = json(R"j(["a"])j");
    EXPECT_EQ(Arguments::splitColumnList(&list), list);
    // A null pointer gives no result, which a caller can tell apart from the empty list that blank
    // text gives.
    EXPECT_FALSE(Arguments::splitColumnList(nullptr));
    // Tabs, the no-break space and the wide space U+3000 are trimmed at the ends. Line breaks are
    // not horizontal white space, so the next call keeps both.
    EXPECT_EQ(Arguments::trimmedHorizontal("\u00A0\t a b \u3000"), "a b");
    EXPECT_EQ(Arguments::trimmedHorizontal("\nx\n"), "\nx\n");
}

TEST(ArgumentRepair, ShapeErrorNamesProblemsAndShowsACall)
{
    EXPECT_EQ(Arguments::shapeError("create_local_document", {"path and content (Markdown) are required strings"}),
              "the arguments for create_local_document do not have the right shape, so nothing was done.\n"
              "Problems:\n- path and content (Markdown) are required strings\n"
              "Send the call again in exactly this shape (with your own values):\n"
              R"j({"path":"/brief.docx","content":"# Titel\n\nTekst van de brief."})j");
    // Seven problems go in and five are listed; the sample call still closes the message after the
    // cut.
    const auto seven = Arguments::shapeError("edit_local_spreadsheet", {"1", "2", "3", "4", "5", "6", "7"});
    EXPECT_NE(seven.find("- 5\n"), std::string::npos);
    EXPECT_EQ(seven.find("- 6"), std::string::npos);
    EXPECT_TRUE(seven.ends_with(R"j("formula":"=AVERAGE(B2:B9)"}]})j"));
    // Without problems the Problems heading disappears too, and a tool that has no sample call
    // still gets the closing sentence with nothing after it.
    EXPECT_EQ(Arguments::shapeError("other_tool", {}),
              "the arguments for other_tool do not have the right shape, so nothing was done.\n"
              "Send the call again in exactly this shape (with your own values):\n");
    EXPECT_NE(Arguments::shapeError("query_spreadsheet", {}).find(R"j(]}]} or {"path")j"), std::string::npos);
}

// Loose shapes end up as a list of sheets with a name and rows; a nameless sheet is called Blad
// plus its position, counted from 1. In names the characters / : * ? [ ] turn into spaces before
// trimming. The three spaces before cijfers come from the colon, the space already there and the
// bracket. "/:*" is blank afterwards, so that second sheet becomes Blad2.
TEST(ArgumentRepair, SpreadsheetSheetsAndRows)
{
    // Cell objects spread over several rows fill one grid: A1 is first 1 and then the later
    // formula, which gains its missing equals sign, and B1 sits beside it. Cells without an entry
    // become null. Where rows mix lists with other values, a lone text or object becomes a row of
    // one cell.
    expectRepairs({
        {"create_local_spreadsheet", R"j({"path":"cijfers","rows":[["a"],[1]]})j",
         R"j({"path":"/cijfers.xlsx","sheets":[{"name":"Blad1","rows":[["a"],[1]]}]})j"},
        {"create_local_spreadsheet", R"j({"path":"/a.xlsx","worksheets":{"title":"X","data":[[1]]}})j",
         R"j({"path":"/a.xlsx","sheets":[{"name":"X","rows":[[1]]}]})j"},
        // The first present key wins; the aliases never remain.
        {"create_local_spreadsheet", R"j({"path":"/a.xlsx","sheet":[],"worksheets":[[[1]]]})j", R"j({"path":"/a.xlsx","sheets":[]})j"},
        {"create_local_spreadsheet", R"j({"path":"/a.xlsx","sheets":[[["a"]],[[1]],[[2]]]})j",
         R"j({"path":"/a.xlsx","sheets":[{"name":"Blad1","rows":[["a"]]},{"name":"Blad2","rows":[[1]]},{"name":"Blad3","rows":[[2]]}]})j"},
        {"create_local_spreadsheet", R"j({"path":"/a.xlsx","sheets":null,"sheet":1})j", R"j({"path":"/a.xlsx","sheets":null})j"},
        {"create_local_spreadsheet", R"j({"path":"/a.xlsx","sheets":[{"name":"Q1/Q2: [cijfers]?"},{"name":"/:*"},7]})j",
         R"j({"path":"/a.xlsx","sheets":[{"name":"Q1 Q2   cijfers","rows":[]},{"name":"Blad2","rows":[]},7]})j"},
        {"create_local_spreadsheet", R"j({"path":"/a.xlsx","sheets":[{"name":"abcdefghijabcdefghijabcdefghijabcdefghij","rows":[]}]})j",
         R"j({"path":"/a.xlsx","sheets":[{"name":"abcdefghijabcdefghijabcdefghija","rows":[]}]})j"},
        // The 31 characters are user-perceived ones: the accent stays on the last letter.
        {"create_local_spreadsheet", "{\"path\":\"/a.xlsx\",\"sheets\":[{\"name\":\"" + std::string(30, 'a') + "e\u0301z\",\"rows\":[]}]}",
         "{\"path\":\"/a.xlsx\",\"sheets\":[{\"name\":\"" + std::string(30, 'a') + "e\u0301\",\"rows\":[]}]}"},
        // Cell objects become a grid; a later entry for the same cell wins.
        {"create_local_spreadsheet", R"j({"path":"/a.xlsx","rows":[{"cell":"B2","value":5},{"address":"a1","value":"x"}]})j",
         R"j({"path":"/a.xlsx","sheets":[{"name":"Blad1","rows":[["x",null],[null,5]]}]})j"},
        {"create_local_spreadsheet", R"j({"path":"/a.xlsx","rows":[[{"A1":1},{"$B$1":"=A1*2"}],[{"cell":"A1","formula":"SUM(B1)"}]]})j",
         R"j({"path":"/a.xlsx","sheets":[{"name":"Blad1","rows":[["=SUM(B1)","=A1*2"]]}]})j"},
        // Records: text columns first, then value columns, keys in first-seen sorted order.
        {"create_local_spreadsheet", R"j({"path":"/a.xlsx","rows":[{"Naam":"An","Cijfer":7},{"Naam":"Bo","Klas":"3A"}]})j",
         R"j({"path":"/a.xlsx","sheets":[{"name":"Blad1","rows":[["Naam","Klas","Cijfer"],["An",null,7],["Bo","3A",null]]}]})j"},
        {"create_local_spreadsheet", R"j({"path":"/a.xlsx","rows":[["a"],"los",{"x":1}]})j",
         R"j({"path":"/a.xlsx","sheets":[{"name":"Blad1","rows":[["a"],["los"],[{"x":1}]]}]})j"},
        {"create_local_spreadsheet", R"j({"path":"/a.xlsx","rows":[[{"value":5},{"formula":"=A1"},{}]]})j",
         R"j({"path":"/a.xlsx","sheets":[{"name":"Blad1","rows":[[5,{"formula":"=A1"},{}]]}]})j"},
        // Beyond the last column the address makes no cell, so the objects stay records.
        {"create_local_spreadsheet", R"j({"path":"/a.xlsx","rows":[{"cell":"XFE1","value":1}]})j",
         R"j({"path":"/a.xlsx","sheets":[{"name":"Blad1","rows":[["cell","value"],["XFE1",1]]}]})j"},
    });
    // A sparse corner far away must not make millions of cells.
    const auto far = Arguments::normalizeRows(json(R"j([{"cell":"XFD1000000","value":1},{"cell":"A1","value":2}])j"), {});
    ASSERT_TRUE(far.arrayValue());
    // XFD is column 16384, so a full grid down to row 1000000 would hold over 16 billion cells.
    // Three rows leave room for a heading and one row for each of the two objects.
    EXPECT_LE(far.arrayValue()->size(), 3u);
}

// Among the value columns, the order in which the request names them decides, ignoring case. Taal
// holds "6,5", which becomes the number 6.5, and stands before Rekenen because the request says
// taal first. The text column Naam still leads.
TEST(ArgumentRepair, CoercionAndRecordOrderFollowTheContext)
{
    // A sheets key that is present, even as null, keeps the loose rows from being wrapped, and
    // "7,5" then stays text despite coercion. In the second case the cell object is reduced to its
    // value and "2" becomes 2.
    expectRepairs({{"create_local_spreadsheet", R"j({"path":"/a.xlsx","rows":[["7,5","tekst"]],"sheets":null})j",
                    R"j({"path":"/a.xlsx","rows":[["7,5","tekst"]],"sheets":null})j"},
                   {"create_local_spreadsheet", R"j({"path":"/a.xlsx","rows":[["7,5","tekst",{"value":"2"}]]})j",
                    R"j({"path":"/a.xlsx","sheets":[{"name":"Blad1","rows":[[7.5,"tekst",2]]}]})j"}},
                  true);
    // With the request naming Taal before Rekenen, that value column comes first.
    expectRepairs({{"create_local_spreadsheet", R"j({"path":"/a.xlsx","rows":[{"Naam":"An","Rekenen":7,"Taal":"6,5"}]})j",
                    R"j({"path":"/a.xlsx","sheets":[{"name":"Blad1","rows":[["Naam","Taal","Rekenen"],["An",6.5,7]]}]})j"}},
                  true, "zet taal en daarna rekenen in de tabel");
}

TEST(ArgumentRepair, SpreadsheetChanges)
{
    // An entry keyed by an address opens into a cell with a value or formula, so b3 becomes cell
    // B3, while c4, given under address, keeps its case. A value starting with = moves to formula
    // unless a formula is already there; then both stay. A path that is no text is not renamed to
    // source.
    expectRepairs({
        {"edit_local_spreadsheet", R"j({"path":"/c.xlsx","cells":[{"b3":"=SUM(A1:A2)"}]})j",
         R"j({"source":"/c.xlsx","changes":[{"cell":"B3","formula":"=SUM(A1:A2)"}]})j"},
        {"edit_local_spreadsheet", R"j({"source":"c","changes":{"address":"c4","value":"=A1*2"}})j",
         R"j({"source":"/c.xlsx","changes":[{"cell":"c4","formula":"=A1*2"}]})j"},
        {"edit_local_spreadsheet", R"j({"source":"/c.xlsx","changes":null})j", R"j({"source":"/c.xlsx","changes":[]})j"},
        {"edit_local_spreadsheet", R"j({"file_path":"/c.xlsx","changes":[{"$A$1":5},3]})j",
         R"j({"source":"/c.xlsx","changes":[{"cell":"$A$1","value":5},3]})j"},
        {"edit_local_spreadsheet", R"j({"path":5,"changes":[]})j", R"j({"path":5,"changes":[]})j"},
        {"edit_local_spreadsheet", R"j({"source":"/c.xlsx","changes":[{"cell":"A1","value":"=B1","formula":"=C1"}]})j",
         R"j({"source":"/c.xlsx","changes":[{"cell":"A1","value":"=B1","formula":"=C1"}]})j"},
    });
    expectRepairs({{"edit_local_spreadsheet", R"j({"source":"/c.xlsx","changes":[{"A2":"7,5"},{"cell":"B2","value":"8"}]})j",
                    R"j({"source":"/c.xlsx","changes":[{"cell":"A2","value":7.5},{"cell":"B2","value":8}]})j"}},
                  true);
}

TEST(ArgumentRepair, AChartMentionCountsUnlessANegationJustBeforeTakesItBack)
{
    // A negation counts when it stands close before the chart word. In "geen tabel. Wel een
    // grafiek" it concerns something else, and the distant niet has no effect either. A rejected
    // first chart leaves the request without a mention even though another chart follows. The word
    // must be whole, so diagramvorm does not count. The mention keeps the request's own capitals.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"maak een staafdiagram van de cijfers", "staafdiagram"},
        {"zet alles in een tabel, geen grafiek", std::nullopt},
        {"no chart needed. Add a line chart", std::nullopt},
        {"Add a Line Chart of the marks", "Line Chart"},
        {"geen tabel. Wel een grafiek", "grafiek"},
        {"Ik wil niet alleen cijfers maar ook nog eens heel graag een taartdiagrammen overzicht", "taartdiagrammen"},
        {"een diagramvorm", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [request, mention] : cases) EXPECT_EQ(Arguments::chartMention(request), mention) << request;
    EXPECT_EQ(Arguments::missingChartMessage(),
              R"(The user asked for a chart, but this workbook has none (charts was empty). Create the workbook again under the same path with charts, e.g. "charts":[{"type":"column","sheet":"Sheet1"}].)");
}

TEST(ArgumentRepair, ChartTypesRangesAndFormats)
{
    // A word for direction outweighs the bar word: horizontal and liggende give bar, vertical
    // gives column. Without one, Staafdiagram and Bar chart give column, while bars and stacked
    // bar give bar.
    const std::vector<std::pair<std::string, std::string>> types = {
        {"Liggende staafgrafiek", "bar"}, {"Staafdiagram", "column"}, {"Bar chart", "column"}, {"horizontal bar chart", "bar"},
        {"bars", "bar"},                  {"line chart", "line"},     {"Cirkeldiagram", "pie"}, {"Säulen", "column"},
        {"scatter", "scatter"},           {" PIE ", "pie"},           {"stacked bar vertical", "column"}, {"stacked bar", "bar"}, {"taartdiagram", "pie"},
    };
    for (const auto& [given, expected] : types) {
        SCOPED_TRACE(given);
        EXPECT_EQ(Arguments::chartType(JSONValue(given)), JSONValue(expected));
    }
    EXPECT_EQ(Arguments::chartType(JSONValue(3)), JSONValue(3));
    // The part of a range before the exclamation mark moves to sheet; the rest loses its dollar
    // signs and spaces and gets capitals. A hyphen, en dash or semicolon between the corners is
    // read as a colon. A dataRange holding a list gives way to the alias range. A chart without a
    // type becomes column, and an anchor at a1 is dropped while E2 stays.
    expectRepairs({
        {"create_local_spreadsheet", R"j({"path":"/a.xlsx","chart":{"kind":"Liggende staafgrafiek"}})j",
         R"j({"path":"/a.xlsx","charts":[{"type":"bar"}]})j"},
        {"create_local_spreadsheet", R"j({"path":"/a.xlsx","charts":[{"range":"'Cijfers 2024'!$a$1 - $c$10"}]})j",
         R"j({"path":"/a.xlsx","charts":[{"type":"column","dataRange":"A1:C10","sheet":"Cijfers2024"}]})j"},
        {"create_local_spreadsheet", R"j({"path":"/a.xlsx","charts":[{"type":"line","sheet":"S","data":"B2–D8"},{"dataRange":"b2;d8"}]})j",
         R"j({"path":"/a.xlsx","charts":[{"type":"line","sheet":"S","dataRange":"B2:D8"},{"type":"column","dataRange":"B2:D8"}]})j"},
        {"create_local_spreadsheet", R"j({"path":"/a.xlsx","charts":[{"dataRange":["A1"],"range":"Blad1!B:B"}]})j",
         R"j({"path":"/a.xlsx","charts":[{"type":"column","dataRange":"B:B","sheet":"Blad1"}]})j"},
        {"edit_local_spreadsheet", R"j({"source":"/a.xlsx","charts":[{"valueColumns":"Klas A; Klas B","categoryColumn":["X","Y"],"anchor":" a1 "}]})j",
         R"j({"source":"/a.xlsx","charts":[{"type":"column","valueColumns":["Klas A","Klas B"],"categoryColumn":"X"}]})j"},
        {"edit_local_spreadsheet", R"j({"source":"/a.xlsx","charts":[{"anchor":"E2"}],"formats":{"range":"A1"},"layout":null})j",
         R"j({"source":"/a.xlsx","charts":[{"type":"column","anchor":"E2"}],"formats":[{"range":"A1"}],"layout":null})j"},
        // A no-break space inside a range is white space like any other.
        {"create_local_spreadsheet", "{\"path\":\"/a.xlsx\",\"charts\":[{\"range\":\"a1\u00A0-\u3000c10\"}]}",
         R"j({"path":"/a.xlsx","charts":[{"type":"column","dataRange":"A1:C10"}]})j"},
    });
}

// In a query, a list key holding null disappears and still blocks its alias: aggregates null
// beside an aggregate object removes both. Single values are wrapped in a list, but countWhere
// goes the other way and keeps the first object of its list.
TEST(ArgumentRepair, QueryConditionsAggregatesAndSorting)
{
    // An op may bring its own number: "<5,5" splits into < and 5.5 even without coercion. A value
    // already present wins, so ">= 6" with value 7 keeps 7. A missing op becomes =, and one that
    // is not recognised, such as "=< 4", stays as given. threshold becomes value unless a value
    // exists.
    expectRepairs({
        {"query_spreadsheet", R"j({"path":"cijfers.xlsx","where":{"column":"Cijfer","operator":"kleiner dan","value":5.5}})j",
         R"j({"path":"/cijfers.xlsx","filters":[{"column":"Cijfer","op":"<","value":5.5}]})j"},
        {"query_spreadsheet", R"j({"path":"/c.csv","filters":[{"column":"A","op":"<5,5"},{"column":"B","op":">= 6","value":7},"los",{"column":"C"}]})j",
         R"j({"path":"/c.csv","filters":[{"column":"A","op":"<","value":5.5},{"column":"B","op":">=","value":7},"los",{"column":"C","op":"="}]})j"},
        {"query_spreadsheet", R"j({"path":"/c.csv","filter":[{"column":"A","op":" LT "},{"column":"B","op":"Not Empty"},{"column":"C","op":"≥"},{"column":"D","op":"=< 4"}]})j",
         R"j({"path":"/c.csv","filters":[{"column":"A","op":"<"},{"column":"B","op":"notEmpty"},{"column":"C","op":"≥"},{"column":"D","op":"=< 4"}]})j"},
        {"query_spreadsheet", R"j({"path":"/c.csv","filters":[{"column":"A","op":">","threshold":5},{"column":"B","op":">","value":1,"threshold":5}],"where":null})j",
         R"j({"path":"/c.csv","filters":[{"column":"A","op":">","value":5},{"column":"B","op":">","value":1,"threshold":5}]})j"},
        {"query_spreadsheet", R"j({"path":"/c.csv","filters":null})j", R"j({"path":"/c.csv"})j"},
        {"query_spreadsheet", "{\"path\":\"/c.csv\",\"filters\":[{\"column\":\"A\",\"op\":\"<\u00A05,5\"}]}",
         R"j({"path":"/c.csv","filters":[{"column":"A","op":"<","value":5.5}]})j"},
        {"query_spreadsheet", R"j({"path":"/c.csv","countWhere":[{"column":"Wiskunde, Engels","op":"lt","value":5.5,"min_count":2},{"x":1}]})j",
         R"j({"path":"/c.csv","countWhere":{"columns":["Wiskunde","Engels"],"op":"<","value":5.5,"atLeast":2}})j"},
        {"query_spreadsheet", R"j({"path":"/c.csv","groupBy":"Klas","columns":["A","B"]})j",
         R"j({"path":"/c.csv","groupBy":["Klas"],"columns":["A","B"]})j"},
        {"query_spreadsheet", R"j({"path":"/c.csv","groupBy":null,"columns":5})j", R"j({"path":"/c.csv","columns":[5]})j"},
        {"query_spreadsheet", R"j({"path":"/c.csv","aggregate":{"function":"Gemiddelde","columns":"*"}})j",
         R"j({"path":"/c.csv","aggregates":[{"fn":"avg","columns":["*"]}]})j"},
        {"query_spreadsheet", R"j({"path":"/c.csv","aggregates":[{"type":"MEDIAN"},{"fn":"kwartiel"},{"column":"A"},{"fn":" Mean ","op":"x"},3]})j",
         R"j({"path":"/c.csv","aggregates":[{"fn":"median"},{"fn":"kwartiel"},{"column":"A"},{"fn":"avg"},3]})j"},
        {"query_spreadsheet", R"j({"path":"/c.csv","aggregates":null,"aggregate":{"fn":"sum"}})j", R"j({"path":"/c.csv"})j"},
        {"query_spreadsheet", R"j({"path":"/c.csv","sort":"Naam"})j", R"j({"path":"/c.csv","sort":[{"column":"Naam"}]})j"},
        {"query_spreadsheet", R"j({"path":"/c.csv","sort":["Naam",{"column":"Klas","descending":true}]})j",
         R"j({"path":"/c.csv","sort":[{"column":"Naam"},{"column":"Klas","descending":true}]})j"},
        // Without coercion numbers written as text stay text.
        {"query_spreadsheet", R"j({"path":"/c.csv","limit":"10","countWhere":{"columns":["A"],"op":"<","atLeast":"2"}})j",
         R"j({"path":"/c.csv","limit":"10","countWhere":{"columns":["A"],"op":"<","atLeast":"2"}})j"},
    });
    expectRepairs({{"query_spreadsheet", R"j({"path":"/c.csv","limit":"10","countWhere":{"columns":["A"],"op":"<","atLeast":"2","value":"5,5"}})j",
                    R"j({"path":"/c.csv","limit":10,"countWhere":{"columns":["A"],"op":"<","atLeast":2,"value":5.5}})j"}},
                  true);
}
