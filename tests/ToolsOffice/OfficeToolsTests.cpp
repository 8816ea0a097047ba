/*
 * Runs the Office tools as a chat would: a shared fixture finds a tool by name, calls it with JSON
 * arguments in that chat's context, and the tests check the reply text and the file left in a
 * temporary work folder. Replaced versions go through a recording trash hook, so its count tells
 * an in-place edit from a copy or a refusal. Plain tests beside the fixture cover the option
 * defaults, the JSON schemas and the lenient parsing of cells, charts, formats and layouts. Where
 * python3 modules or LibreOffice are installed, they open the written files as independent
 * readers; without them those checks are skipped. Many tests build on files that an earlier call
 * in the same test made, so the order of calls matters.
 */
#include "ToolsOffice/OfficeTools.h"

#include "ToolsOffice/BlockParser.h"
#include "ToolsOffice/DocumentTools.h"
#include "ToolsOffice/OfficeToolSchemas.h"
#include "ToolsOffice/PDFTextWriter.h"
#include "ToolsOffice/SpreadsheetTools.h"
#include "ToolsOffice/WorkbookExtras.h"
#include "ToolsOffice/ZipPackage.h"

#include "TestImages.h"
#include "support/TemporaryFolder.h"

#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopAgent/Tools/AgentHost.h"
#include "DesktopCore/DataProtection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

using namespace ToolsOffice;
using namespace DesktopAgent;
using DesktopCore::JSONValue;
namespace fs = std::filesystem;

namespace DesktopCore {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of JSONValue. With it a failed EXPECT_EQ on two values shows their JSON text.
void PrintTo(const JSONValue& value, std::ostream* out) { *out << value.jsonString(); }
} // namespace DesktopCore

namespace {

// Binary mode keeps the bytes as they are, which the magic-number and byte-equality checks need. A
// file that cannot be opened gives an empty string and no error, so callers notice a missing file
// because their content check fails.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Uses EXPECT and not ASSERT because a fatal assertion can only stand in a function that returns
// void. Bad JSON therefore marks the test as failed, and the caller goes on with a default value.
JSONValue json(std::string_view text)
{
    auto parsed = JSONValue::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : JSONValue();
}

// A work folder, one local store shared by two chats, and a recording trash.
struct OfficeToolsTest : ::testing::Test {
    // Must stay the first member: members are initialised in declaration order, and work and trash
    // are made from it.
    TestSupport::TemporaryFolder temporary{"office-tools"};
    // canonical gives an absolute path without symbolic links and throws when the folder does not
    // exist, so a failed setup stops here and not halfway through a test.
    std::string work = fs::canonical(temporary.folder("work")).string();
    std::string trash = fs::canonical(temporary.folder("trash")).string();
    // One store serves all contexts of a test. Chats "c1" and "c2" thus differ only in their
    // scope, which is what the refusal to replace another chat's file depends on.
    std::shared_ptr<RuntimeStore> store = *RuntimeStore::open(std::nullopt, DesktopCore::DataProtection());
    // Holds the original paths in the order in which they were trashed. Tests read its size as the
    // number of versions replaced so far.
    std::vector<std::string> trashed;
    OfficeToolOptions options;
    std::map<std::string, std::shared_ptr<ToolContext>> contexts;
    DesktopCore::CancellationToken token;

    OfficeToolsTest()
    {
        // The path is recorded before the move, so the new size can serve as the name in the trash
        // folder: the first file becomes "1", the second "2". Two versions of the same workbook
        // therefore never collide there. The hook captures this, so copies of options still report
        // to this fixture.
        options.trash = [this](const std::string& path) -> std::expected<void, ToolFailure> {
            trashed.push_back(path);
            fs::rename(path, trash + "/" + std::to_string(trashed.size()));
            return {};
        };
        // Reports that there is no LibreOffice, whatever the machine has installed, so results of
        // the tools do not vary with it.
        options.soffice = [] { return std::optional<std::string>(); };
    }

    // Makes a chat's context on first use and hands out the same one afterwards, so what a tool
    // keeps in it lasts across calls within one test. A different chat name gives a separate
    // context over the same work folder and store.
    ToolContext& context(const std::string& chat = "c1")
    {
        auto& slot = contexts[chat];
        if (!slot)
            slot = std::make_shared<ToolContext>(ToolContext::Setup{.scope = ChatScope{AccountScope{"u1", "nl", "production"}, chat},
                                                                    .workspace = std::make_shared<const Workspace>(work),
                                                                    .store = store});
        return *slot;
    }

    // Builds a new tool list from options for each call, so nothing can be carried over inside a
    // tool object; what lasts is in the context, the store and the folder. An unknown name both
    // fails the test and returns an error, which keeps the caller from using an empty result.
    ToolResult call(std::string_view name, const JSONValue& arguments, const std::string& chat = "c1")
    {
        for (const auto& tool : OfficeTools::tools(options))
            if (tool->name() == name) return tool->call(arguments, context(chat), token);
        ADD_FAILURE() << "no tool " << name;
        return std::unexpected(ToolFailure{"missing"});
    }

    // Flattens both outcomes into one string to search in. A failure starts with "Error: ", string
    // content comes back without quotes, and other content as its JSON text.
    static std::string text(const ToolResult& result)
    {
        if (!result) return "Error: " + result.error().description();
        const auto* string = result->content.stringValue();
        return string ? *string : result->content.jsonString();
    }
};

// True only when the import ends with exit code 0, so a missing interpreter and a missing module
// look the same. It asks the same /usr/bin/python3 that python() runs, so the answer holds for the
// scripts that follow.
bool hasPython(const char* module)
{
    return std::system(("/usr/bin/python3 -c 'import " + std::string(module) + "' > /dev/null 2>&1").c_str()) == 0;
}

// Runs a Python snippet with the file as argv[1] and gives its standard output.
std::string python(const std::string& script, const std::string& file, const TestSupport::TemporaryFolder& temporary)
{
    const auto scriptPath = temporary / "read.py";
    const auto outputPath = temporary / "read.out";
    // The unnamed stream is destroyed at the end of this statement, which flushes the script to
    // disk before the interpreter starts. Both files are overwritten by the next call.
    std::ofstream(scriptPath) << script;
    // Standard error goes into the same file as standard output, so a traceback appears in the
    // failure message. It also means that a warning printed by Python would become part of the
    // returned text, which matters to tests that compare it exactly.
    const auto command = "/usr/bin/python3 '" + scriptPath + "' '" + file + "' > '" + outputPath + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << readFile(outputPath);
    return readFile(outputPath);
}

} // namespace

TEST(OfficeToolOptions, InitLeavesLibreOfficeAndTheDownloadToTheirDefaults)
{
    // The arguments are positional: the second is the soffice hook, the three booleans are
    // describePages, renderImageBlocks and pdfViaHost, and the eighth is the image download.
    const auto defaults = OfficeToolOptions::init({}, {}, true, false, true, {}, {}, {}, {});
    // Without soffice the search path answers; without fetchImage the guarded download refuses a
    // local address before anything is sent.
    ASSERT_TRUE(defaults.soffice);
    // Compares with the machine's own search path and does not expect a fixed answer, so the test
    // holds with and without LibreOffice. Either program name is enough.
    EXPECT_EQ(defaults.soffice().has_value(), std::system("command -v soffice > /dev/null 2>&1") == 0 ||
                                                   std::system("command -v libreoffice > /dev/null 2>&1") == 0);
    ASSERT_TRUE(defaults.fetchImage);
    const auto local = defaults.fetchImage("https://127.0.0.1/zon.png");
    ASSERT_FALSE(local);
    EXPECT_EQ(local.error().description(), "Afbeeldingen van het lokale netwerk kunnen niet worden opgeslagen.");
    EXPECT_EQ((std::tuple{defaults.describePages, defaults.renderImageBlocks, defaults.pdfViaHost}), (std::tuple{true, false, true}));
    EXPECT_FALSE(defaults.pythonExecutor);
    EXPECT_FALSE(defaults.trash);

    // Hooks that are given are kept.
    const auto given = OfficeToolOptions::init(
        {}, [] { return std::optional<std::string>("/opt/soffice"); }, false, true, false, {}, {},
        [](const std::string& url) -> std::expected<ImageFetchResponse, ToolError> { return ImageFetchResponse{200, std::nullopt, url}; }, {});
    EXPECT_EQ(given.soffice(), "/opt/soffice");
    // The given hook returns the URL as its body. This is the same local address that the default
    // refused above, so getting it back shows that the hook fully takes the default's place.
    EXPECT_EQ(given.fetchImage("https://127.0.0.1/zon.png")->body, "https://127.0.0.1/zon.png");
}

TEST_F(OfficeToolsTest, TheListHasItsToolsInOrderWithTheirKinds)
{
    const std::vector<std::pair<std::string, ToolKind>> expected = {
        {"create_local_document", ToolKind::tracked}, {"edit_local_document", ToolKind::tracked}, {"create_local_spreadsheet", ToolKind::tracked},
        {"edit_local_spreadsheet", ToolKind::tracked}, {"query_spreadsheet", ToolKind::readOnly},
        {"render_local_document", ToolKind::repeatable}, {"save_image_to_workspace", ToolKind::tracked},
    };
    auto names = [](const ToolList& list) {
        std::vector<std::pair<std::string, ToolKind>> out;
        for (const auto& tool : list) out.emplace_back(tool->name(), tool->kind());
        return out;
    };
    // Comparing whole vectors checks the number of tools, their order and each kind at once, so a
    // new tool has to be added to the list above at its right place.
    EXPECT_EQ(names(OfficeTools::tools(options)), expected);
    EXPECT_EQ(names({OfficeTools::pythonTool(options)}),
              (std::vector<std::pair<std::string, ToolKind>>{{"run_office_python", ToolKind::tracked}}));
    // The whole list adds the Python tool last, and only when an interpreter is named.
    auto withPython = options;
    withPython.pythonInterpreter = [] { return std::optional<std::string>("/usr/bin/python3"); };
    auto withoutPython = options;
    withoutPython.pythonInterpreter = [] { return std::optional<std::string>(); };
    auto eight = expected;
    eight.emplace_back("run_office_python", ToolKind::tracked);
    EXPECT_EQ(names(OfficeTools::allTools(withPython)), eight);
    EXPECT_EQ(names(OfficeTools::allTools(withoutPython)), expected);
    for (const auto& tool : OfficeTools::tools(options)) {
        SCOPED_TRACE(tool->name());
        // Looking up a member gives a pointer that is null when the member is absent. The fallback
        // value turns a schema without additionalProperties into a failed comparison instead of a
        // null dereference.
        EXPECT_EQ(tool->definition().parameters["additionalProperties"] ? *tool->definition().parameters["additionalProperties"] : JSONValue(),
                  JSONValue(false));
        EXPECT_GT(tool->definition().description.size(), 200u);
    }
}

TEST_F(OfficeToolsTest, TheDocumentToolsTellTheModelTheirFixedTexts)
{
    const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
        {"create_local_document", "Create a local Word DOCX, PowerPoint PPTX presentation or PDF from Markdown, with headings, ",
         " do not leave a superseded copy under another name. PDF requires Electron. Parent directory must exist. Office validation "
         "checks structure, not visual layout."},
        {"edit_local_document", "Edit exact text in an existing local DOCX or PPTX, including table cells and text split across ",
         "a line break (\\n) in newText starts a new paragraph"},
    };
    const auto list = OfficeTools::tools(options);
    for (const auto& [name, beginning, piece] : expected) {
        SCOPED_TRACE(name);
        const auto tool = std::ranges::find_if(list, [&](const auto& t) { return t->name() == name; });
        ASSERT_NE(tool, list.end());
        const auto& description = (*tool)->definition().description;
        EXPECT_TRUE(description.starts_with(beginning)) << description;
        EXPECT_NE(description.find(piece), std::string::npos) << description;
    }
}

TEST(OfficeToolSchemas, BuildersAndRequiredMembers)
{
    using namespace OfficeToolSchemas;
    EXPECT_EQ(objectSchema({}, {}), json(R"j({"type":"object","properties":{},"additionalProperties":false})j"));
    // An enumeration that is given but empty still appears as "enum":[], while one left out adds
    // no member at all, as the next lines show.
    EXPECT_EQ(stringSchema({}, {}, {}, std::vector<std::string>{}), json(R"j({"type":"string","enum":[]})j"));
    EXPECT_EQ(stringSchema("d", 1, 2), json(R"j({"type":"string","minLength":1,"maxLength":2,"description":"d"})j"));
    EXPECT_EQ(integerSchema({}, 1), json(R"j({"type":"integer","minimum":1})j"));
    EXPECT_EQ(integerSchema("n", 0, 9, 3), json(R"j({"type":"integer","minimum":0,"maximum":9,"default":3,"description":"n"})j"));
    EXPECT_EQ(arraySchema(json(R"j({"type":"string"})j"), {}, 1, 5),
              json(R"j({"type":"array","items":{"type":"string"},"minItems":1,"maxItems":5})j"));
    // The functions return references, so these pointers stay valid after the table is built. The
    // order of the names counts too, since JSON arrays are compared element by element.
    const std::vector<std::pair<const JSONValue*, std::string>> required = {
        {&createDocumentParameters(), R"j(["path","content"])j"},
        {&editDocumentParameters(), R"j(["source"])j"},
        {&createSpreadsheetParameters(), R"j(["path","sheets"])j"},
        {&editSpreadsheetParameters(), R"j(["source"])j"},
        {&querySpreadsheetParameters(), R"j(["path"])j"},
        {&saveImageParameters(), R"j(["path"])j"},
    };
    for (const auto& [schema, names] : required) EXPECT_EQ(*(*schema)["required"], json(names));
    const auto& style = *(*createDocumentParameters()["properties"])["style"];
    // A null pointer means that the member is absent: the style object has no required members, so
    // an empty style is allowed.
    EXPECT_EQ(style["required"], nullptr);
    // toc is either a switch or a title of its own. The 80 here is the length to which the
    // document tool later cuts a longer title, as StyleTextsAreCutByUserPerceivedCharacters
    // checks.
    EXPECT_EQ(*(*(*style["properties"])["toc"])["anyOf"], json(R"j([{"type":"boolean"},{"type":"string","maxLength":80}])j"));
    const auto& widths = *(*(*(*(*editSpreadsheetParameters()["properties"])["layout"])["items"])["properties"])["columnWidths"];
    EXPECT_EQ(*widths["additionalProperties"], json(R"j({"type":"number","exclusiveMinimum":0,"maximum":255})j"));
}

// A cell text becomes a formula when it begins with "=" and is longer than one user-perceived
// character; an "=" carrying an accent is one character and stays text.
TEST(SpreadsheetTools, RowCellsBecomeValuesAndFormulas)
{
    std::vector<std::string> problems;
    // Covers each form a cell can take. A formula is stored without its "=", so the text
    // "=SUM(A1:A2)" and the object forms with and without "=" give the same cell. An object whose
    // formula is no string becomes an empty cell, just like null, and is not reported as a
    // problem.
    const auto cells =
        InputCell::parseRow(json("[\"=AVERAGE(B2:D2)\", \"=\", \"=\u0301\", {\"formula\":\"=SUM(A1:A2)\"}, "
                                 "{\"formula\":\"SUM(A1:A2)\"}, {\"formula\":3}, 2.5, true, null]"),
                            problems);
    ASSERT_TRUE(cells);
    const std::vector<InputCell> expected = {
        InputCell::formula("AVERAGE(B2:D2)"), InputCell::value(CellValue::text("=")),     InputCell::value(CellValue::text("=\u0301")),
        InputCell::formula("SUM(A1:A2)"),     InputCell::formula("SUM(A1:A2)"),           InputCell::value(CellValue()),
        InputCell::value(CellValue::number(2.5)), InputCell::value(CellValue::boolean(true)), InputCell::value(CellValue()),
    };
    EXPECT_TRUE(*cells == expected);
    EXPECT_TRUE(problems.empty());
    // Rows that are no lists give one problem each, repeated texts left for the caller to merge.
    EXPECT_FALSE(InputCell::parseRow(JSONValue(3), problems));
    // The text says "n" where an index could stand, so two bad rows give the same string and a
    // caller can fold them into one line.
    EXPECT_EQ(problems, (std::vector<std::string>{"sheets[n].rows[n]: expected array (each row is a list of cell values, e.g. [\"Rekenen\", 6.51, 7.63])"}));
}

TEST(WorkbookExtras, EntriesAreReadLeniently)
{
    // Charts and layout are given here as single objects where a list is expected; each is read as
    // a list of one. Wrongly typed parts are dropped without an error: the 3 disappears from
    // valueColumns, and the text "true" leaves bold unset.
    auto extras = OfficeTools::parseWorkbookExtras(json(R"j({"charts":{"type":"pie","title":"t","valueColumns":["a",3,"b"]},
        "formats":[{"range":"A1","bold":"true","italic":true}],
        "layout":{"columnWidths":{"C":"12.5","A":20,"B":true,"D":"x","E":"+8","F":"1e1","G":" 9","H":"+-1"},"freeze":"A2"}})j"),
                                                   "edit_local_spreadsheet");
    ASSERT_TRUE(extras);
    ASSERT_EQ(extras->charts.size(), 1u);
    EXPECT_EQ(extras->charts[0].valueColumns, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(extras->formats[0].bold);
    EXPECT_EQ(extras->formats[0].italic, true);
    // Columns come out sorted by name, although C was given first. Texts are read as whole numbers
    // or decimals: "12.5" gives 12.5, "+8" gives 8 and "1e1" gives 10. What cannot be read that
    // way, such as "x", " 9" with its leading space, "+-1" or a boolean, keeps its entry with
    // width 0.
    EXPECT_EQ(extras->layout[0].columnWidths,
              (std::vector<std::pair<std::string, double>>{{"A", 20}, {"B", 0}, {"C", 12.5}, {"D", 0}, {"E", 8}, {"F", 10}, {"G", 0}, {"H", 0}}));
    EXPECT_EQ(OfficeTools::parseWorkbookExtras(json(R"j({"charts":"geen","formats":null})j"), "x")->charts.size(), 0u);
    // A title of 250 letters is cut to 200 and not refused.
    EXPECT_EQ(ChartInput::parse(JSONValue::object({{"title", JSONValue(std::string(250, 'x'))}, {"type", JSONValue("line")}}))->title->size(), 200u);
    // The 200 characters are user-perceived ones: the last letter keeps its accent.
    EXPECT_EQ(*ChartInput::parse(JSONValue::object({{"title", JSONValue(std::string(199, 'x') + "e\u0301z")}, {"type", JSONValue("pie")}}))->title,
              std::string(199, 'x') + "e\u0301");
    EXPECT_EQ(SheetLayoutInput::parse(json(R"j({"columnWidths":{}})j")).columnWidths, (std::vector<std::pair<std::string, double>>{}));

    // A chart's type is the Office tools' own refusal; a format without a range is a missing argument.
    const std::string chartType = "Gebruik als grafiektype column, bar, line of pie.";
    // Failure holds one of two error types, and the comparison below checks the type as well as
    // the message. Chart types are matched exactly: a capital as in "Pie" or a space as in " pie"
    // is enough for a refusal.
    const std::vector<std::pair<std::string, WorkbookExtras::Failure>> failures = {
        {R"j({"charts":[{"type":"Pie"}]})j", ToolsOfficeError{chartType}},
        {R"j({"charts":[{"type":" pie"}]})j", ToolsOfficeError{chartType}},
        {R"j({"charts":["pie"]})j", ToolsOfficeError{chartType}},
        {R"j({"formats":[{"range":5}]})j", ToolFailure{"Missing required argument 'range' (a string)."}},
    };
    for (const auto& [given, failure] : failures) {
        SCOPED_TRACE(given);
        auto parsed = OfficeTools::parseWorkbookExtras(json(given), "create_local_spreadsheet");
        ASSERT_FALSE(parsed);
        EXPECT_TRUE(parsed.error() == failure);
    }
    // Eleven is one more than the limit of 10 charts. The entries themselves are valid, so the
    // count is the only reason for the refusal.
    JSONValue::Array eleven(11, json(R"j({"type":"line"})j"));
    auto tooMany = OfficeTools::parseWorkbookExtras(JSONValue(JSONValue::Object{{"charts", JSONValue(eleven)}}), "edit_local_spreadsheet");
    ASSERT_FALSE(tooMany);
    const auto* shape = std::get_if<ToolsOfficeError>(&tooMany.error());
    ASSERT_TRUE(shape);
    EXPECT_TRUE(shape->message.starts_with("the arguments for edit_local_spreadsheet do not have the right shape")) << shape->message;
    EXPECT_NE(shape->message.find("- charts: at most 10, formats: at most 100, layout: at most 20"), std::string::npos);
    // Now the list is both too long and holds a wrong type. The chart type is the error that comes
    // back, so the entries are judged before the count is.
    eleven[4] = json(R"j({"type":"area"})j");
    EXPECT_TRUE(OfficeTools::parseWorkbookExtras(JSONValue(JSONValue::Object{{"charts", JSONValue(eleven)}}), "x").error() ==
                WorkbookExtras::Failure(ToolsOfficeError{chartType}));
}

TEST_F(OfficeToolsTest, WorkbooksAreCreatedReplacedAndRefused)
{
    // The model's odd shape: a JSON text, "file_path" and records instead of rows.
    const auto created = call("create_local_spreadsheet",
                              JSONValue(R"j({"file_path":"cijfers","rows":[{"Naam":"An","Cijfer":7.5},{"Naam":"Bo","Cijfer":6}],
                                           "formats":{"range":"B2:B3","numberFormat":"decimal1"}})j"));
    // The call succeeds although nothing has its regular shape: the bare name "cijfers" becomes
    // /cijfers.xlsx, the records supply the header from their keys, and the single formats object
    // stands for a list.
    ASSERT_TRUE(created) << text(created);
    EXPECT_TRUE(text(created).starts_with("Opgeslagen in de lokale werkmap: /cijfers.xlsx (")) << text(created);
    ASSERT_TRUE(fs::exists(work + "/cijfers.xlsx"));

    // The same chat made this file, so the tool may replace it. The reply then says "Bijgewerkt"
    // and the old version goes to the trash, which is why the count becomes 1.
    const auto again = call("create_local_spreadsheet", json(R"j({"path":"/cijfers.xlsx","sheets":[{"name":"Blad1","rows":[["x"]]}]})j"));
    EXPECT_TRUE(text(again).starts_with("Bijgewerkt: /cijfers.xlsx (")) << text(again);
    EXPECT_EQ(trashed.size(), 1u);
    // Same path and same folder, but chat "c2" did not make the file, so it is refused and the
    // file stays.
    const auto otherChat = call("create_local_spreadsheet", json(R"j({"path":"/cijfers.xlsx","sheets":[{"name":"B","rows":[]}]})j"), "c2");
    EXPECT_EQ(text(otherChat),
              "Error: Er bestaat al een bestand /cijfers.xlsx; de app overschrijft geen bestanden. Kies een nieuwe naam.");

    // Builds 21 sheets, B0 to B20, with a comma before each one but the first. That is one more
    // than the 20 that a workbook may have.
    std::string manySheets;
    for (int i = 0; i < 21; ++i) manySheets += (i ? R"j(,{"name":"B)j" : R"j({"name":"B)j") + std::to_string(i) + R"j(","rows":[]})j";
    // Each row pairs arguments with a part of the expected message, since replies can have text
    // around it. In the row with four bad sheets the "x" occurs twice and is reported twice,
    // because each line carries its own index.
    const std::vector<std::pair<std::string, std::string>> refusals = {
        {R"j({"path":"/a.xlsx","sheets":[]})j", "path and sheets (1 to 20 sheets with name and rows) are required"},
        {R"j({"path":"/a.csv","sheets":[{"name":"A","rows":[]}]})j", "Gebruik de extensie .xlsx."},
        // What the repair cannot mend is reported all at once, sorted.
        {R"j({"path":"/a.xlsx","sheets":["x",{"name":"B","rows":"abc"},7,"x"]})j",
         "Problems:\n- sheets[0]: name and rows are required\n- sheets[1]: name and rows are required\n"
         "- sheets[2]: name and rows are required\n- sheets[3]: name and rows are required\n"},
        {R"j({"path":"/a.xlsx","sheets":[{"name":"A","rows":[]}],"charts":[{"type":"radar"}]})j", "Gebruik als grafiektype column, bar, line of pie."},
        {R"j({"path":"/../a.xlsx","sheets":[{"name":"A","rows":[]}]})j", "Het pad moet binnen de actieve werkmap blijven."},
        // More than 20 sheets pass the shape check and are refused by the workbook build.
        {R"j({"path":"/a.xlsx","sheets":[)j" + manySheets + "]}", "Geef 1 tot 20 werkbladen."},
    };
    for (const auto& [arguments, message] : refusals) {
        SCOPED_TRACE(arguments);
        const auto result = call("create_local_spreadsheet", json(arguments));
        ASSERT_FALSE(result);
        EXPECT_NE(text(result).find(message), std::string::npos) << text(result);
    }
    // The refused calls that name a valid path all aim at /a.xlsx, so one check shows that no
    // refusal left a file behind.
    EXPECT_FALSE(fs::exists(work + "/a.xlsx"));
    // Asked-for charts are written into the workbook and reported line by line.
    const auto charted = call("create_local_spreadsheet",
                              json(R"j({"path":"/grafiek.xlsx","sheets":[{"name":"A","rows":[["k","v"],["x",1]]}],"charts":[{"type":"column"}]})j"));
    // The sheet has a header and one data row, hence "1 rij" and the range $A$2:$A$2. The first
    // column gives the labels and the second, v, the values, without either being named in the
    // request.
    EXPECT_NE(text(charted).find("\nGrafiek: staafdiagram op A bij D2: v over 1 rij ($A$2:$A$2)"), std::string::npos) << text(charted);
    EXPECT_TRUE(fs::exists(work + "/grafiek.xlsx"));
}

TEST_F(OfficeToolsTest, OpenpyxlReadsTheWorkbookTheToolWrote)
{
    if (!hasPython("openpyxl")) GTEST_SKIP() << "python3-openpyxl is not installed";
    const auto created = call("create_local_spreadsheet",
                              json(R"j({"path":"/rapport.xlsx","sheets":[{"name":"Cijfers","rows":[["Naam","Rekenen","Taal","Gemiddelde"],
                                      ["An",7.5,6,"=ROUND(AVERAGE(B2:C2),1)"],["Bo",5,8,"=ROUND(AVERAGE(B3:C3);1)"]]}],
                                      "layout":[{"sheet":"Cijfers","columnWidths":{"A":24}}]})j"));
    ASSERT_TRUE(created) << text(created);
    // data_only=True gives the results stored in the file, because openpyxl does not calculate.
    // The tool must therefore have worked them out itself: for An, (7.5 + 6) / 2 = 6.75, rounded
    // to 6.8; for Bo, (5 + 8) / 2 = 6.5. The second load gives the formula text.
    const auto read = python("import openpyxl,sys\n"
                             "wb=openpyxl.load_workbook(sys.argv[1], data_only=True)\n"
                             "ws=wb['Cijfers']\n"
                             "print([[c.value for c in r] for r in ws.iter_rows()])\n"
                             "print(ws.column_dimensions['A'].width, ws.freeze_panes)\n"
                             "f=openpyxl.load_workbook(sys.argv[1])['Cijfers']\n"
                             "print(f['D3'].value)\n",
                             work + "/rapport.xlsx", temporary);
    // Two results were not asked for in the arguments: the pane is frozen at A2, below the header,
    // and the semicolon in Bo's formula is stored as a comma.
    EXPECT_EQ(read, "[['Naam', 'Rekenen', 'Taal', 'Gemiddelde'], ['An', 7.5, 6, 6.8], ['Bo', 5, 8, 6.5]]\n24.0 A2\n=ROUND(AVERAGE(B3:C3),1)\n");
}

TEST_F(OfficeToolsTest, WorkbooksAreEditedInPlaceOrAsCopies)
{
    ASSERT_TRUE(call("create_local_spreadsheet", json(R"j({"path":"/c.xlsx","sheets":[{"name":"Blad1","rows":[["a","b"],[1,2]]}]})j")));
    // Another repaired shape: path stands in for the missing source, "cells" for changes, and each
    // object maps an address to a value. The lowercase b3 is accepted as a cell address.
    const auto inPlace = call("edit_local_spreadsheet", json(R"j({"path":"/c.xlsx","cells":[{"b3":"=SUM(B2:B2)"},{"A3":"som"}]})j"));
    ASSERT_TRUE(inPlace) << text(inPlace);
    EXPECT_TRUE(text(inPlace).starts_with("Bijgewerkt: /c.xlsx (")) << text(inPlace);
    const auto copy = call("edit_local_spreadsheet", json(R"j({"source":"/c.xlsx","path":"/kopie.xlsx","changes":{"cell":"A2","value":null}})j"));
    EXPECT_TRUE(text(copy).starts_with("Opgeslagen in de lokale werkmap: /kopie.xlsx (")) << text(copy);
    // Still only the in-place edit: writing to a different path leaves the source alone, so
    // nothing had to be trashed for the copy.
    EXPECT_EQ(trashed.size(), 1u);

    // The rows also fix the order of the checks. /c.xls does not exist, yet it is refused for its
    // extension, so that is looked at first. /WEG.XLSX gets past that check whatever its letter
    // case and then fails because the file is not there.
    const std::vector<std::pair<std::string, std::string>> refusals = {
        {R"j({"changes":[]})j", "source: Required"},
        {R"j({"source":"/c.xls","changes":[{"cell":"A1","value":1}]})j", "Alleen .xlsx-werkmappen kunnen zo worden bewerkt."},
        {R"j({"source":"/c.xlsx","path":"/c.csv","changes":[{"cell":"A1","value":1}]})j", "De bestemming moet ook .xlsx zijn."},
        {R"j({"source":"/c.xlsx","path":"/kopie.xlsx","changes":[{"cell":"A1","value":1}]})j", "Er bestaat al een bestand /kopie.xlsx"},
        {R"j({"source":"/c.xlsx","changes":[{"cell":5}]})j", "changes[n].cell: Required"},
        {R"j({"source":"/weg.xlsx","changes":[{"cell":"A1","value":1}]})j", "Bestand niet gevonden"},
        {R"j({"source":"/c.xlsx","changes":"A1=5"})j", "- changes[n].cell: Required"},
        {R"j({"source":"/c.xlsx"})j", "Geef 1 tot 2000 celwijzigingen, of grafieken of opmaak."},
        {R"j({"source":"/WEG.XLSX","changes":[{"cell":"A1","value":1}]})j", "Bestand niet gevonden"},
    };
    for (const auto& [arguments, message] : refusals) {
        SCOPED_TRACE(arguments);
        const auto result = call("edit_local_spreadsheet", json(arguments));
        ASSERT_FALSE(result);
        EXPECT_NE(text(result).find(message), std::string::npos) << text(result);
    }
    // Another spelling of the source's own path edits in place.
    const auto respelled = call("edit_local_spreadsheet", json(R"j({"source":"/c.xlsx","path":"/./c.xlsx","changes":{"cell":"C1","value":"c"}})j"));
    ASSERT_TRUE(respelled) << text(respelled);
    EXPECT_TRUE(text(respelled).starts_with("Bijgewerkt: /c.xlsx (")) << text(respelled);
    // One more than before: the respelled path counted as the source itself, and the refused edits
    // in between trashed nothing.
    EXPECT_EQ(trashed.size(), 2u) << "the previous version went to the trash";

    // The size limit is read from the file system before the file is read.
    for (const auto& [size, refused] : std::vector<std::pair<std::uintmax_t, bool>>{{52'428'800, false}, {52'428'801, true}}) {
        // The limit is 50 × 1024 × 1024 = 52,428,800 bytes and is itself allowed. Neither file is
        // a real workbook, so both calls fail; only the message tells whether the size was the
        // reason.
        SCOPED_TRACE(size);
        // Opening the stream truncates the file of the previous round. resize_file then gives it
        // the exact length without the test having to write 50 MB.
        std::ofstream(work + "/groot.xlsx") << "x";
        fs::resize_file(work + "/groot.xlsx", size);
        const auto result = call("edit_local_spreadsheet", json(R"j({"source":"/groot.xlsx","changes":[{"cell":"A1","value":1}]})j"));
        ASSERT_FALSE(result);
        EXPECT_EQ(text(result) == "Error: Werkmap is groter dan 50 MB.", refused) << text(result);
    }
}

TEST_F(OfficeToolsTest, QueriesAnswerFromTheFile)
{
    // A Dutch-style file: semicolons separate the fields and a comma marks the decimals. "7,5"
    // must be read as 7.5 for the average below to come out.
    std::ofstream(work + "/cijfers.csv") << "Naam;Klas;Cijfer\nAn;A;7,5\nBo;A;5\nCor;B;6\n";
    // Single strings stand for the lists groupBy and columns, and the function name is given in
    // Dutch. Class A holds 7.5 and 5, so its average is 12.5 / 2 = 6.25.
    const auto grouped = call("query_spreadsheet",
                              JSONValue(R"j({"path":"cijfers.csv","groupBy":"Klas","aggregate":{"function":"gemiddelde","columns":"Cijfer"}})j"));
    ASSERT_TRUE(grouped) << text(grouped);
    EXPECT_NE(text(grouped).find("| A | 6.25 |"), std::string::npos) << text(grouped);
    // The operator carries its value, "<6", with no separate value member. Bo's 5 passes; Cor's 6
    // does not, because the comparison is strict.
    const auto filtered = call("query_spreadsheet", json(R"j({"path":"/cijfers.csv","where":{"column":"Cijfer","op":"<6"}})j"));
    EXPECT_NE(text(filtered).find("Bo"), std::string::npos) << text(filtered);
    EXPECT_EQ(text(filtered).find("Cor"), std::string::npos) << text(filtered);

    // The extension is checked before the file is looked for: /weg.txt is refused for its kind,
    // while /weg.TSV and /weg.xlsm reach "Bestand niet gevonden". Those two are thus accepted
    // although the message does not list them, and letter case does not matter.
    const std::vector<std::pair<std::string, std::string>> refusals = {
        {R"j({"groupBy":["Klas"]})j", "path: Required"},
        {R"j({"path":"/weg.txt"})j", "Alleen .xlsx, .xls, .ods en .csv kunnen zo worden bevraagd."},
        {R"j({"path":"/weg.numbers"})j", "Alleen .xlsx, .xls, .ods en .csv kunnen zo worden bevraagd."},
        {R"j({"path":"/weg"})j", "Alleen .xlsx, .xls, .ods en .csv kunnen zo worden bevraagd."},
        {R"j({"path":"/weg.TSV"})j", "Bestand niet gevonden"},
        {R"j({"path":"/weg.xlsm"})j", "Bestand niet gevonden"},
        {R"j({"path":"/groot.csv"})j", "Bestand is groter dan 50 MB."},
        {R"j({"path":"/cijfers.csv","filters":[{"column":"Cijfer","op":"ongeveer"}]})j", "the arguments for query_spreadsheet do not have the right shape"},
    };
    // A filter without its column is the missing-argument failure itself, not a shape refusal.
    EXPECT_EQ(text(call("query_spreadsheet", json(R"j({"path":"/cijfers.csv","filters":[{"op":"="}]})j"))),
              "Error: Missing required argument 'column' (a string).");
    std::ofstream(work + "/groot.csv") << "Naam\n";
    fs::resize_file(work + "/groot.csv", 52'428'801);
    for (const auto& [arguments, message] : refusals) {
        SCOPED_TRACE(arguments);
        const auto result = call("query_spreadsheet", json(arguments));
        ASSERT_FALSE(result);
        EXPECT_NE(text(result).find(message), std::string::npos) << text(result);
    }
    // A file of exactly the limit is still queried.
    fs::resize_file(work + "/groot.csv", 52'428'800);
    const auto atLimit = call("query_spreadsheet", json(R"j({"path":"/groot.csv","countWhere":{"columns":["Naam"],"op":"empty"}})j"));
    // The reply is cut to 200 characters to keep a failure message readable.
    ASSERT_TRUE(atLimit) << text(atLimit).substr(0, 200);
    EXPECT_EQ(text(atLimit).find("groter dan 50 MB"), std::string::npos);
}

TEST_F(OfficeToolsTest, DocumentsOfEachKindAreWritten)
{
    // The cover in the first case names this file as its logo, so it has to exist before the loop.
    std::ofstream(work + "/logo.png", std::ios::binary) << TestImages::png(8, 8);
    // The third part of each row is how the file must begin: DOCX and PPTX are ZIP packages and
    // start with "PK", a PDF with "%PDF-". The first row also has a path without slash or
    // extension, "markdown" for content, a number among the cover lines and a blank toc, and still
    // gives a document.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {R"j({"path":"verslag","markdown":"# Plan\n\nTekst met een tabel:\n\n| a | b |\n|---|---|\n| 1 | 2 |\n",
             "style":{"cover":{"title":"Plan","logo":"/logo.png","lines":["a",3,"b"]},"toc":"  "}})j",
         "/verslag.docx", "PK"},
        {R"j({"path":"/dia.pptx","content":"# Titel\n## Dia\n- een\n- twee","style":{"primaryColor":"donkerblauw","theme":"dark"}})j",
         "/dia.pptx", "PK"},
        {R"j({"path":"/brief.pdf","content":"# Brief\n\nBeste lezer,","style":{"cover":{}}})j", "/brief.pdf", "%PDF-"},
    };
    for (const auto& [arguments, path, magic] : cases) {
        SCOPED_TRACE(arguments);
        // The arguments are passed as one string holding JSON, not as an object, so these cases
        // also go through the step that reads such text.
        const auto result = call("create_local_document", JSONValue(arguments));
        ASSERT_TRUE(result) << text(result);
        EXPECT_TRUE(text(result).starts_with("Opgeslagen in de lokale werkmap: " + path + " (")) << text(result);
        EXPECT_TRUE(readFile(work + path).starts_with(magic));
    }
    // The extension decides which refusal comes: .XLSX, in any letter case, points to the
    // spreadsheet tools, and an unknown one lists the allowed kinds. A missing parent folder is
    // not created, and a missing logo stops the whole document.
    const std::vector<std::pair<std::string, std::string>> refusals = {
        {R"j({"path":"/a.docx"})j", "- path and content (Markdown) are required strings"},
        {R"j({"path":"/a.docx","content":""})j", "- path and content (Markdown) are required strings"},
        {R"j({"path":"/a.XLSX","content":"x"})j", "Gebruik voor Excel create_local_spreadsheet of edit_local_spreadsheet."},
        {R"j({"path":"/a.txt","content":"x"})j", "Kies .docx, .pptx of .pdf."},
        {R"j({"path":"/map/a.docx","content":"x"})j", "De map voor /map/a.docx bestaat niet"},
        {R"j({"path":"/b.docx","content":"x","style":{"cover":{"logo":"/weg.png"}}})j", "weg.png"},
    };
    for (const auto& [arguments, message] : refusals) {
        SCOPED_TRACE(arguments);
        const auto result = call("create_local_document", json(arguments));
        ASSERT_FALSE(result);
        EXPECT_NE(text(result).find(message), std::string::npos) << text(result);
    }
    // The arguments as one string: it is read as JSON text once, so text that is no JSON, or a JSON
    // text holding another one, is no object and nothing is written.
    for (const std::string arguments : {R"j(geen json)j", R"j("{\"path\":\"/dubbel.docx\",\"content\":\"x\"}")j"}) {
        SCOPED_TRACE(arguments);
        const auto result = call("create_local_document", JSONValue(arguments));
        ASSERT_FALSE(result);
        EXPECT_NE(text(result).find("- path and content (Markdown) are required strings"), std::string::npos)
            << text(result);
    }
    EXPECT_FALSE(fs::exists(work + "/dubbel.docx"));
    // One character over the limit of 2,000,000, so the limit itself would still pass.
    const std::string longest(2'000'001, 'x');
    EXPECT_NE(text(call("create_local_document", JSONValue(JSONValue::Object{{"path", JSONValue("/l.docx")}, {"content", JSONValue(longest)}})))
                  .find("content: at most 2,000,000 characters"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(work + "/l.docx"));
}

// A host that prints a fixed PDF, or cannot print, and keeps the pages it was given.
class PrintingHost final : public DesktopAgent::AgentHost {
public:
    // The argument has three meanings: no value is a host that cannot print, an empty string is
    // one that reports success with zero bytes, and other text is returned as the printed PDF.
    explicit PrintingHost(std::optional<std::string> printed) : printed_(std::move(printed)) {}

    // The browser methods ignore their arguments and answer with a default value; the test below
    // looks at renderPDF alone.
    PageResult openInBrowser(const std::string&, const DesktopCore::CancellationToken&) override { return JSONValue(); }
    PageResult viewBrowserPage(bool, bool, const std::optional<std::string>&, const DesktopCore::CancellationToken&) override
    {
        return JSONValue();
    }
    PageResult useBrowserPage(const JSONValue::Array&, bool, const std::optional<std::string>&, const DesktopCore::CancellationToken&) override
    {
        return JSONValue();
    }
    PDFResult renderPDF(const std::string& html, const DesktopCore::CancellationToken&) override
    {
        // The page is recorded before the check for a printer, so a failed attempt counts as well.
        // The test relies on this to see that the host was asked even when the built-in layout
        // made the file.
        pages.push_back(html);
        if (!printed_) return std::unexpected(std::string("no printer"));
        return DesktopCore::Bytes(printed_->begin(), printed_->end());
    }

    std::vector<std::string> pages;

private:
    std::optional<std::string> printed_;
};

// With the option on, the host prints the PDF from the document's HTML page; a host that cannot
// print, prints nothing, or is not asked leaves the PDF to the built-in layout.
TEST_F(OfficeToolsTest, APDFIsPrintedByTheHostWhenAskedAndLaidOutHereOtherwise)
{
    // viaHost is the option and printed is what the host would answer. In the last row the host
    // could print, so an unasked call would show up both in the recorded pages and in the file.
    const struct {
        const char* name;
        bool viaHost;
        std::optional<std::string> printed;
        bool printedByHost;
    } cases[] = {
        {"the host prints", true, std::string("%PDF-1.7 host"), true},
        {"the host cannot print", true, std::nullopt, false},
        {"the host prints nothing", true, std::string(), false},
        {"not asked", false, std::string("%PDF-1.7 host"), false},
    };
    // What the host prints is a PDF of its own, told apart from the built-in layout of the document.
    const auto hostPDF = PDFTextWriter().write(parseMarkdown("# Gedrukt door de host"));
    ASSERT_TRUE(hostPDF);
    int number = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The text in the table only marks that something is printed; a real PDF takes its place.
        // The empty string and the missing value are passed on unchanged, because they are the
        // cases being tested.
        auto host = std::make_shared<PrintingHost>(test.printed && !test.printed->empty() ? std::optional(*hostPDF) : test.printed);
        // The fixture's own contexts have no host, so each case makes one here, with a new host
        // whose list of pages is empty.
        ToolContext printing(ToolContext::Setup{.scope = ChatScope{AccountScope{"u1", "nl", "production"}, "c1"},
                                                .workspace = std::make_shared<const Workspace>(work),
                                                .store = store,
                                                .host = host});
        // Works on a copy, so the flag of one case does not reach the next.
        auto chosen = options;
        chosen.pdfViaHost = test.viaHost;
        // Gives /brief1.pdf to /brief4.pdf. With a new path for each case, no call runs into the
        // file of the previous one.
        const auto path = "/brief" + std::to_string(++number) + ".pdf";
        // Starts as a failure, so the assertion after the loop also catches a list without the
        // document tool.
        ToolResult result = std::unexpected(ToolFailure{"missing"});
        for (const auto& tool : OfficeTools::tools(chosen)) {
            if (tool->name() == "create_local_document")
                result = tool->call(JSONValue::object({{"path", path}, {"content", "# Brief\n\nBeste **lezer**,"}}), printing, token);
        }
        ASSERT_TRUE(result) << text(result);
        const auto written = readFile(work + path);
        EXPECT_TRUE(written.starts_with("%PDF-"));
        // Byte equality with the host's PDF tells who made the file, since both kinds start with
        // "%PDF-".
        EXPECT_EQ(written == *hostPDF, test.printedByHost);
        EXPECT_EQ(host->pages.size(), test.viaHost ? 1u : 0u);
        if (!host->pages.empty()) {
            // The Markdown **lezer** arrives as a strong element, so the host is given rendered
            // HTML and not the Markdown source.
            EXPECT_NE(host->pages[0].find("<strong>lezer</strong>"), std::string::npos) << host->pages[0];
        }
    }
}

TEST_F(OfficeToolsTest, StyleTextsAreCutByUserPerceivedCharacters)
{
    // An "e" with a combining acute accent is one character of two code points.
    std::string accented;
    // Each round adds three bytes: "e" and the two UTF-8 bytes of the accent. The title has 81
    // characters, 162 code points and 243 bytes.
    for (int i = 0; i < 81; ++i) accented += "e\xCC\x81";
    // 80 characters of 3 bytes are the first 240 bytes. A cut at 80 code points would keep only 40
    // characters, and a cut at 80 bytes would end in the middle of an accent.
    const std::string eighty = accented.substr(0, 80 * 3);
    // The title is longer than the schema allows, but the call has to succeed: the text is
    // shortened and not refused.
    ASSERT_TRUE(call("create_local_document",
                     json("{\"path\":\"/cut.docx\",\"content\":\"# Plan\",\"style\":{\"toc\":\"" + accented + "\"}}")));
    const auto package = ZipPackage::init(readFile(work + "/cut.docx"));
    ASSERT_TRUE(package) << package.error().message;
    const auto document = lookupPartText("word/document.xml", package->entries()).value_or("");
    // The ">" before and the closing tag after the text make this match a whole run, so the title
    // has exactly 80 characters. The next check confirms that the 81st is nowhere in the document.
    EXPECT_NE(document.find(">" + eighty + "</w:t>"), std::string::npos);
    EXPECT_EQ(document.find(accented), std::string::npos);
}

// The body's opening heading repeats the cover title also when a no-break space or a carriage
// return surrounds it, and only then is it left out of the body.
TEST_F(OfficeToolsTest, TheCoverTitleIsNotRepeatedByTheOpeningHeading)
{
    // The number is how many text runs consist of exactly "Plan". With 1 it stands there once;
    // with 2 the body has it beside the cover, as for the level-two heading in the last row.
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"#\u00A0Plan\n\nTekst", 1}, {"\u3000# Plan\n\nTekst", 1}, {"# Plan\r\n\nTekst", 2}, {"## Plan\n\nTekst", 2},
    };
    int number = 0;
    for (const auto& [content, count] : cases) {
        SCOPED_TRACE(content);
        const auto path = "/omslag" + std::to_string(++number) + ".docx";
        // The object is built from values and not from JSON source text, so the line breaks and
        // special spaces in content need no escaping.
        JSONValue arguments = JSONValue::object({{"path", JSONValue(path)}, {"content", JSONValue(content)}});
        arguments.objectValue()->insertOrAssign("style", json(R"j({"cover":{"title":"Plan"}})j"));
        ASSERT_TRUE(call("create_local_document", arguments));
        const auto package = ZipPackage::init(readFile(work + path));
        ASSERT_TRUE(package) << package.error().message;
        const auto document = lookupPartText("word/document.xml", package->entries()).value_or("");
        std::size_t found = 0;
        // Each search starts one position after the previous hit, so the loop ends. With the ">"
        // and "<" around it, "Plan" as part of a longer text does not count.
        for (auto at = document.find(">Plan<"); at != std::string::npos; at = document.find(">Plan<", at + 1)) ++found;
        EXPECT_EQ(found, count) << document;
    }
}

TEST_F(OfficeToolsTest, PythonDocxReadsTheCoverAndBody)
{
    if (!hasPython("docx")) GTEST_SKIP() << "python3-docx is not installed";
    ASSERT_TRUE(call("create_local_document",
                     json(R"j({"path":"/plan.docx","content":"# Plan\n\nEerste alinea.","style":{"cover":{"title":"Plan","subtitle":"Groep 7"},"toc":true}})j")));
    // Walks all paragraph elements below the body, including nested ones, and joins their texts
    // with "|". That makes the order of neighbouring paragraphs visible in one string.
    const auto read = python("import docx,sys\nd=docx.Document(sys.argv[1])\n"
                             "w='{http://schemas.openxmlformats.org/wordprocessingml/2006/main}'\n"
                             "print('|'.join(''.join(t.text or '' for t in p.iter(w+'t')) for p in d.element.body.iter(w+'p')))\n",
                             work + "/plan.docx", temporary);
    EXPECT_NE(read.find("Groep 7"), std::string::npos) << read;
    EXPECT_NE(read.find("Eerste alinea."), std::string::npos) << read;
    EXPECT_NE(read.find("Inhoudsopgave"), std::string::npos) << read;
    // The body does not repeat the cover's title as its opening heading.
    EXPECT_NE(read.find("|Plan|Groep 7|"), std::string::npos) << read;
    // The search goes on after the first "Plan" and must find nothing. Besides a repeated heading,
    // this also rules out the title in the table of contents.
    EXPECT_EQ(read.find("Plan", read.find("Plan") + 1), std::string::npos) << read;
}

TEST_F(OfficeToolsTest, DocumentsAreEditedInPlaceOrAsCopiesKeepingTheirFormat)
{
    ASSERT_TRUE(call("create_local_document",
                     json(R"j({"path":"/toets.docx","content":"# Toets\n\n1. Wat is **vier keer drie**?\n2. Wat is acht min twee?\n"})j")));
    // The phrase stands in a bold run and occurs once. An expectedCount of 1.9 is taken as 1;
    // rounded to 2, the edit would be refused. The single replacements object stands for a list.
    const auto edited = call("edit_local_document", JSONValue(R"j({"source":"/toets.docx","replacements":{"oldText":"vier keer drie",
        "newText":"vijf keer zes","expectedCount":1.9}})j"));
    ASSERT_TRUE(edited) << text(edited);
    EXPECT_TRUE(text(edited).starts_with("Bijgewerkt: /toets.docx (")) << text(edited);
    EXPECT_NE(text(edited).find("Word-structuur en XML gecontroleerd."), std::string::npos) << text(edited);
    // Made from the already edited source, so the copy holds the first change too. The \n in
    // newText splits the second question into two paragraphs.
    const auto copied = call("edit_local_document", json(R"j({"source":"/toets.docx","path":"/toets-b.docx",
        "replacements":[{"oldText":"Wat is acht min twee?","newText":"Wat is acht min twee?\nWat is negen plus een?","expectedCount":1}]})j"));
    EXPECT_TRUE(text(copied).starts_with("Opgeslagen in de lokale werkmap: /toets-b.docx (")) << text(copied);

    if (hasPython("docx")) {
        // Prints the style name, a bar and the text of each paragraph, with stars around bold
        // runs, so that kept formatting can be checked as plain text.
        const auto read = python("import docx,sys\n"
                                 "for p in docx.Document(sys.argv[1]).paragraphs:\n"
                                 "  if p.text.strip(): print(p.style.name, '|', ''.join(('*'+r.text+'*') if r.bold else r.text for r in p.runs))\n",
                                 work + "/toets-b.docx", temporary);
        EXPECT_NE(read.find("Wat is *vijf keer zes*?\n"), std::string::npos) << read;
        // The new question is a paragraph of its own in the same numbered list style.
        const auto second = read.find("Wat is acht min twee?\n");
        const auto third = read.find("Wat is negen plus een?\n");
        ASSERT_NE(second, std::string::npos) << read;
        ASSERT_NE(third, std::string::npos) << read;
        // Takes the text from the start of the line that holds the position up to the bar, which
        // is the style name. On the first line rfind gives npos, and npos + 1 wraps to 0, so the
        // start is still right.
        const auto styleOf = [&](std::size_t at) { return read.substr(read.rfind('\n', at) + 1, read.find('|', read.rfind('\n', at) + 1) - read.rfind('\n', at) - 1); };
        EXPECT_EQ(styleOf(second), styleOf(third)) << read;
    }

    // This table runs further down, when /toets-b.docx exists for the "Er bestaat al" row.
    // /brief.pdf does not exist, so its kind is refused before the file is looked for. An
    // expectedCount given as the text "1" is refused, although the fraction above was accepted.
    // "Wat is" occurs in both questions, hence 2 found against 1 expected.
    const std::vector<std::pair<std::string, std::string>> refusals = {
        {R"j({"file_path":"/toets.docx"})j", "- source: Required"},
        {R"j({"source":"toets.docx","replacements":[{"oldText":"a","newText":"b","expectedCount":1}]})j", "Gebruik een absoluut werkmappad"},
        {R"j({"source":"/toets.docx","replacements":[{"oldText":"a","newText":"b","expectedCount":"1"}]})j",
         "- replacements[n]: oldText, newText and expectedCount are required"},
        {R"j({"source":"/toets.docx","path":"/toets.pptx","replacements":[]})j", "Bron en bestemming moeten hetzelfde Office-formaat hebben."},
        {R"j({"source":"/toets.docx","path":"/toets-b.docx","replacements":[]})j", "Er bestaat al een bestand /toets-b.docx"},
        {R"j({"source":"/brief.pdf"})j", "Bestaande PDF-layout kan niet gericht worden bewerkt."},
        {R"j({"source":"/toets.docx"})j", "Geef minstens één tekstwijziging of afbeelding."},
        {R"j({"source":"/toets.docx","replacements":[{"oldText":"Wat is","newText":"Hoeveel is","expectedCount":1}]})j",
         "Zoektekst gevonden 2 keer; verwacht 1. Er is geen bestand opgeslagen."},
        {R"j({"source":"/toets.docx","images":[{"description":"x"}]})j", "Missing required argument 'path' (a string)."},
    };
    std::ofstream(work + "/zon.png", std::ios::binary) << TestImages::png(40, 20);
    // The picture is placed by a part of a paragraph's text, "negen plus", which the copy got from
    // its own edit. The reading below shows that "small" means 35 % of the text width.
    const auto pictured = call("edit_local_document", json(R"j({"source":"/toets-b.docx","images":[{"path":"/zon.png","after":"negen plus","size":"small"}]})j"));
    ASSERT_TRUE(pictured) << text(pictured);
    if (hasPython("docx")) {
        const auto read = python("import docx,sys\nd=docx.Document(sys.argv[1])\ns=d.sections[0]\n"
                                 "print(len(d.inline_shapes), round(d.inline_shapes[0].width / (s.page_width - s.left_margin - s.right_margin), 3))\n",
                                 work + "/toets-b.docx", temporary);
        EXPECT_EQ(read, "1 0.35\n") << "one picture, 35 % of the text width";
    }

    // Read after the successful edit and before the refused ones, so any difference later would
    // come from a refusal that still wrote something.
    const auto before = readFile(work + "/toets.docx");
    for (const auto& [arguments, message] : refusals) {
        SCOPED_TRACE(arguments);
        const auto result = call("edit_local_document", json(arguments));
        ASSERT_FALSE(result);
        EXPECT_NE(text(result).find(message), std::string::npos) << text(result);
    }
    EXPECT_EQ(readFile(work + "/toets.docx"), before) << "a refused edit changes nothing";

    // A path naming the source itself edits in place; only the first 100 replacements and the first
    // 10 images are read, so a malformed element after them changes nothing.
    std::string replacements;
    // Replaces the phrase by itself, so it occurs exactly once for each of the 100 steps and the
    // expected count holds throughout.
    for (int i = 0; i < 100; ++i) replacements += R"j({"oldText":"vijf keer zes","newText":"vijf keer zes","expectedCount":1},)j";
    std::string images;
    for (int i = 0; i < 10; ++i) images += R"j({"path":"/zon.png"},)j";
    // "los" is element 101 of the replacements, and the image without a path is number 11. Within
    // the first 10, such an image gives the missing 'path' failure from the table above, so
    // success here shows that it was not read.
    const auto same = call("edit_local_document", json(R"j({"source":"/toets.docx","path":"/toets.docx","replacements":[)j" +
                                                      replacements + R"j("los"],"images":[)j" + images + R"j({"description":"x"}]})j"));
    ASSERT_TRUE(same) << text(same);
    EXPECT_TRUE(text(same).starts_with("Bijgewerkt: /toets.docx (")) << text(same);

    // The size limit is read from the file system before the file is read.
    for (const auto& [size, refused] : std::vector<std::pair<std::uintmax_t, bool>>{{52'428'800, false}, {52'428'801, true}}) {
        // The same boundary as for workbooks: 52,428,800 bytes get past the size check and fail
        // later because the content is no document; one byte more is refused for its size.
        SCOPED_TRACE(size);
        std::ofstream(work + "/groot.docx") << "x";
        fs::resize_file(work + "/groot.docx", size);
        const auto result = call("edit_local_document", json(R"j({"source":"/groot.docx","replacements":[{"oldText":"a","newText":"b","expectedCount":1}]})j"));
        ASSERT_FALSE(result);
        EXPECT_EQ(text(result) == "Error: Document is groter dan 50 MB.", refused) << text(result);
    }
}

// LibreOffice, as an independent reader, opens what the editor wrote and shows the new text and
// pictures.
TEST_F(OfficeToolsTest, LibreOfficeOpensEditedDocumentsAndDecks)
{
    if (std::system("command -v soffice > /dev/null 2>&1") != 0 || std::system("command -v pdftotext > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "LibreOffice or poppler-utils is not installed";
    std::ofstream(work + "/zon.png", std::ios::binary) << TestImages::png(60, 40);
    ASSERT_TRUE(call("create_local_document", json(R"j({"path":"/brief.docx","content":"# Brief\n\nBeste **ouders**, de les begint om negen uur.\n\nGroet"})j")));
    ASSERT_TRUE(call("create_local_document", json(R"j({"path":"/les.pptx","content":"# Les\n## Planeten\n- Mars is rood\n- Venus is heet"})j")));
    // The picture is anchored to "lunch", a word that first appears in the newText of this same
    // call. It works only because the replacements are applied before the images are placed.
    const auto word = call("edit_local_document", json(R"j({"source":"/brief.docx","replacements":[{"oldText":"om negen uur","newText":"om tien uur\nNeem een lunch mee.","expectedCount":1}],
        "images":[{"path":"/zon.png","after":"lunch"}]})j"));
    ASSERT_TRUE(word) << text(word);
    // Slide 2 is the one under the heading "Planeten"; the title "Les" takes the first.
    const auto slides = call("edit_local_document", json(R"j({"source":"/les.pptx","replacements":[{"oldText":"Mars is rood","newText":"Mars is een rode planeet","expectedCount":1}],
        "images":[{"path":"/zon.png","slide":2}]})j"));
    ASSERT_TRUE(slides) << text(slides);

    for (const auto& [file, expected] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"brief", {"om tien uur", "Neem een lunch mee.", "ouders"}}, {"les", {"Mars is een rode planeet", "Venus is heet"}}}) {
        SCOPED_TRACE(file);
        const auto extension = file == "brief" ? ".docx" : ".pptx";
        // The profile folder lies in the test's own temporary folder, so the conversion does not
        // touch a user's LibreOffice settings or clash with a running copy. Chained with &&, the
        // text is extracted only when the conversion succeeded.
        const auto convert = "cd '" + temporary.path().string() + "' && soffice -env:UserInstallation=file://" + (temporary / "profile") +
                             " --headless --convert-to pdf --outdir '" + temporary.path().string() + "' '" + work + "/" + file + extension +
                             "' > /dev/null 2>&1 && pdftotext -layout '" + (temporary / (file + ".pdf")) + "' '" + (temporary / (file + ".txt")) + "'";
        ASSERT_EQ(std::system(convert.c_str()), 0);
        const auto pages = readFile(temporary / (file + ".txt"));
        for (const auto& words : expected) EXPECT_NE(pages.find(words), std::string::npos) << pages;
        // The picture made it into the PDF as an image.
        const auto images = "pdfimages -list '" + (temporary / (file + ".pdf")) + "' | tail -n +3 | wc -l > '" + (temporary / "count") + "'";
        // pdfimages prints two header lines before its list. tail skips them, so the number of
        // lines left is the number of images.
        ASSERT_EQ(std::system(images.c_str()), 0);
        // stoi skips the spaces that wc may put before the number and ignores the line break after
        // it.
        EXPECT_GE(std::stoi(readFile(temporary / "count")), 1);
        // The edited page, kept for a look.
        const std::string page = file == "brief" ? "1" : "2";
        // The picture goes to the system's temporary folder and not to the fixture's, so it
        // outlasts the test. Its exit code is ignored, because a failure to draw it says nothing
        // about the edit.
        const auto picture = "pdftoppm -png -r 40 -f " + page + " -l " + page + " '" + (temporary / (file + ".pdf")) + "' '" +
                             (fs::temp_directory_path() / ("korvane-edited-" + file)).string() + "' > /dev/null 2>&1";
        (void)std::system(picture.c_str());
    }
}
