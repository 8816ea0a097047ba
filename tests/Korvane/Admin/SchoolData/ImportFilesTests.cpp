// The CSV reader and the import rows' ids as tables: what each small file reads as, which files
// fail and how, and the ids the same rows get on every device (checked against Python's uuid5).

#include "Korvane/Admin/SchoolData/ImportFiles.h"

#include "DesktopCore/JSONValue.h"

#include "support/NpmCache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using Rows = std::vector<SpreadsheetRow>;

// Checks reading CSV and deriving record ids without a backend, mostly as tables of input and
// expected outcome. parseCSVText takes decoded text, decodeCSVData starts from the bytes, and
// spreadsheetFromCSV also names the sheet, so each test enters at the step it is about. Two tests
// run the reader over one set of 500 generated files and compare it with the rows of Python and of
// papaparse. The last two tests cover what follows reading: adminRecordID for one row and
// importRowsAreValid for a whole batch.
struct ReadCase {
    const char* name;
    std::string text;
    Rows rows;
};

TEST(CSVReader, ReadsTheAcceptedForms)
{
    // The first line decides the separator for the whole file: a comma outside quotes there means
    // commas, otherwise semicolons. So "a;b" followed by "1,2" gives the single cell "1,2" on the
    // second row, and rows may differ in width. A quote opens a quoted cell just at the cell's
    // start, blanks aside; in ab"c it is an ordinary character.
    const std::vector<ReadCase> cases{
        {"comma on the first line", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
        {"no comma on the first line reads semicolons", "a;b\n1,2", {{"a", "b"}, {"1,2"}}},
        {"comma only inside quotes", "\"x,y\";b\n1;2", {{"x,y", "b"}, {"1", "2"}}},
        {"doubled quote", "\"say \"\"hi\"\"\";b", {{"say \"hi\"", "b"}}},
        {"quoted line break spans lines", "\"one\ntwo\",b\r\nc,d", {{"one\ntwo", "b"}, {"c", "d"}}},
        {"blanks round quotes dropped", "  \"abc\"  ;x", {{"abc", "x"}}},
        {"quote inside an unquoted cell", "ab\"c;d", {{"ab\"c", "d"}}},
        {"text after the closing quote", "\"abc\"def;x", {{"abcdef", "x"}}},
        {"CRLF, CR and LF mixed", "a;b\r\nc;d\re;f\ng;h", {{"a", "b"}, {"c", "d"}, {"e", "f"}, {"g", "h"}}},
        {"unclosed quote takes the rest", "a;\"b\nc;d", {{"a", "b\nc;d"}}},
        {"blank and separator-only lines dropped", "a;b\n\n   \n;;;\nc;d\n", {{"a", "b"}, {"c", "d"}}},
        {"blanks inside quotes trimmed", "\" a \";b", {{"a", "b"}}},
        {"multi-byte text", "naam;plaats\nZoë;Łódź", {{"naam", "plaats"}, {"Zoë", "Łódź"}}},
        {"quoted empty last cell kept", "a;\"\"", {{"a", ""}}},
    };
    for (const auto& testCase : cases) {
        const auto rows = parseCSVText(testCase.text);
        // Stops here on a failed read, since the next line dereferences the result.
        ASSERT_TRUE(rows.has_value()) << testCase.name;
        EXPECT_EQ(*rows, testCase.rows) << testCase.name;
    }
}

// data holds raw bytes that need not be valid UTF-8, which is why these cases enter through
// spreadsheetFromCSV and not through parseCSVText.
struct FailureCase {
    const char* name;
    std::string data;
    CSVFailure failure;
};

TEST(CSVReader, FailsWithTheFailureThatApplies)
{
    const std::string tenCells = "a;b;c;d;e;f;g;h;i;j";
    std::string manyRows;
    // Every row is followed by a blank line, so the file has 2,004 lines but 1,002 rows. The limit
    // is on rows with content, and this is one too many.
    for (int row = 0; row < 1'002; ++row) manyRows += "r" + std::to_string(row) + ";x\n\n";
    // The kind of failure depends on what is met first. Ten separators make eleven cells, so that
    // line breaks the cell limit although a shorter separator-only line would just be dropped. A
    // file of 0 bytes counts as a limits failure, while one with nothing but blank lines is empty.
    const std::vector<FailureCase> cases{
        {"0 bytes", "", CSVFailure::limits},
        {"2 MiB and a byte", std::string(CSVLimits::maxBytes + 1, 'a'), CSVFailure::limits},
        {"a lone Latin-1 byte", "\xE9", CSVFailure::encoding},
        {"Latin-1 text", "naam;plaats\nZo\xEB;Delft", CSVFailure::encoding},
        {"only blank lines", "\n \n;;;\n", CSVFailure::empty},
        {"an eleventh cell", tenCells + ";k", CSVFailure::limits},
        {"a separator after the tenth cell", tenCells + ";", CSVFailure::limits},
        {"ten separators on a blank line", "a;b\n;;;;;;;;;;", CSVFailure::limits},
        {"a cell over 10,000 characters", "a;" + std::string(10'001, 'x'), CSVFailure::limits},
        {"1,002 rows", manyRows, CSVFailure::limits},
    };
    for (const auto& testCase : cases) {
        const auto sheet = spreadsheetFromCSV(testCase.data, "file.csv");
        ASSERT_FALSE(sheet.has_value()) << testCase.name;
        EXPECT_EQ(sheet.error(), testCase.failure) << testCase.name;
    }
}

TEST(CSVReader, AcceptsTheLimitsThemselves)
{
    // Exactly 2 MiB: one long row of cells within limits is not possible, so pad with blank lines.
    std::string full = "a;b\n";
    // The first line takes 4 bytes, so maxBytes - 4 line breaks bring the file to exactly the
    // limit; one byte more is refused in the test above.
    full += std::string(CSVLimits::maxBytes - full.size(), '\n');
    EXPECT_TRUE(decodeCSVData(full).has_value());
    EXPECT_TRUE(parseCSVText("a;b;c;d;e;f;g;h;i;j").has_value());
    EXPECT_TRUE(parseCSVText("a;" + std::string(10'000, 'x')).has_value());
    // 10,000 user-perceived characters of two bytes each stay within the cell limit.
    std::string accents;
    for (int index = 0; index < 10'000; ++index) accents += "é";
    EXPECT_TRUE(parseCSVText(accents).has_value());
    std::string rows;
    // 1,001 rows leave room for a header above the 1,000 rows importRowsAreValid accepts. The
    // blank lines between them do not count.
    for (int row = 0; row < 1'001; ++row) rows += "r" + std::to_string(row) + "\n\n";
    const auto read = parseCSVText(rows);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), 1'001u);
}

// 500 generated files of the subset the reader shares with Python's csv module, with the rows
// Python read from each (tests/data/import-csv/make-agreement.py writes them).
TEST(CSVReader, AgreesWithPythonsCSVOnGeneratedFiles)
{
    // The data folder comes from the environment. A run without the variable fails here instead of
    // passing without comparing anything.
    const char* root = std::getenv("KORVANE_TEST_DATA");
    ASSERT_NE(root, nullptr);
    std::ifstream in(std::filesystem::path(root) / "import-csv" / "agreement.json", std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const auto cases = DesktopCore::JSONValue::parse(buffer.str());
    ASSERT_TRUE(cases.has_value());
    // The exact count keeps a shortened data file from passing with fewer comparisons.
    ASSERT_EQ(cases->arrayValue()->size(), 500u);
    int index = 0;
    for (const auto& entry : *cases->arrayValue()) {
        const auto text = *entry["text"]->stringValue();
        Rows expected;
        for (const auto& row : *entry["rows"]->arrayValue()) {
            SpreadsheetRow cells;
            for (const auto& cell : *row.arrayValue()) cells.push_back(*cell.stringValue());
            expected.push_back(std::move(cells));
        }
        // Goes through decodeCSVData because some of the texts begin with a byte-order mark, which
        // has to be removed before parsing.
        const auto rows = decodeCSVData(text);
        ASSERT_TRUE(rows.has_value()) << "file " << index;
        EXPECT_EQ(*rows, expected) << "file " << index;
        ++index;
    }
}

// The same 500 files read by papaparse, run here with the separator each file was written with;
// it finds the line ending and skips the byte-order mark itself.
TEST(CSVReader, AgreesWithPapaparseOnTheSameFiles)
{
    // A missing node skips the test, but a missing script, package or data folder fails it, so an
    // incomplete setup is noticed.
    if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
    const char* script = std::getenv("KORVANE_CSV_REFERENCE_SCRIPT");
    ASSERT_NE(script, nullptr);
    const auto folder = TestSupport::npmCacheFolder("csv-reference");
    ASSERT_TRUE(std::filesystem::exists(folder / "node_modules" / "papaparse" / "package.json"))
        << "papaparse is not installed in " << folder << " (scripts/bootstrap installs it with npm)";
    const char* root = std::getenv("KORVANE_TEST_DATA");
    ASSERT_NE(root, nullptr);
    const auto files = std::filesystem::path(root) / "import-csv" / "agreement.json";
    // The process id keeps test processes running at the same time from overwriting each other's
    // result.
    const auto read = std::filesystem::temp_directory_path() / ("csv-reference-" + std::to_string(::getpid()) + ".json");
    // The script gets three arguments in this order: the folder with papaparse, the file of cases
    // and the file to write its rows to. The quotes keep paths with blanks in one piece.
    const std::string command =
        "node '" + std::string(script) + "' '" + folder.string() + "' '" + files.string() + "' '" + read.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const auto load = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return DesktopCore::JSONValue::parse(buffer.str());
    };
    const auto cases = load(files);
    const auto papaparse = load(read);
    // Removed before the assertions, since a failing ASSERT leaves the test at once and the file
    // would stay behind.
    std::filesystem::remove(read);
    ASSERT_TRUE(cases.has_value());
    ASSERT_TRUE(papaparse.has_value() && papaparse->arrayValue());
    ASSERT_EQ(papaparse->arrayValue()->size(), cases->arrayValue()->size());
    // Each comparison below adds 0 or 1, giving the number of files with that form. The minimums
    // at the end fail the test if a newly generated set no longer contains them, when agreement
    // would prove little.
    std::size_t withMark = 0;
    std::size_t crlf = 0;
    std::size_t semicolon = 0;
    for (std::size_t index = 0; index < cases->arrayValue()->size(); ++index) {
        const auto& entry = (*cases->arrayValue())[index];
        const auto text = *entry["text"]->stringValue();
        withMark += text.starts_with("\xEF\xBB\xBF");
        crlf += text.find("\r\n") != std::string::npos;
        semicolon += *entry["separator"]->stringValue() == ";";
        const auto& theirs = (*papaparse->arrayValue())[index];
        // For a file papaparse could not read, the entry is something other than an array; its
        // JSON is printed to show what was reported.
        ASSERT_TRUE(theirs.arrayValue()) << "file " << index << ": papaparse failed: " << theirs.jsonString();
        Rows expected;
        for (const auto& row : *theirs.arrayValue()) {
            SpreadsheetRow cells;
            for (const auto& cell : *row.arrayValue()) cells.push_back(*cell.stringValue());
            expected.push_back(std::move(cells));
        }
        const auto rows = decodeCSVData(text);
        ASSERT_TRUE(rows.has_value()) << "file " << index;
        EXPECT_EQ(*rows, expected) << "file " << index;
    }
    // The files hold the forms the comparison is about.
    EXPECT_GT(withMark, 100u);
    EXPECT_GT(crlf, 100u);
    EXPECT_GT(semicolon, 100u);
}

TEST(CSVReader, SkipsTheByteOrderMarkAndNamesTheSheet)
{
    const auto sheet = spreadsheetFromCSV("\xEF\xBB\xBFnaam,jaar\r\n3A,2024/2025\r\n", "/tmp/Klas 3.csv");
    ASSERT_TRUE(sheet.has_value());
    // The first cell must be plain "naam": a mark left in place would be invisible in print but
    // make the cell unequal. The line break at the end adds no empty row.
    EXPECT_EQ(sheet->rows, (Rows{{"naam", "jaar"}, {"3A", "2024/2025"}}));
    // Just the extension is taken off; a folder in the name stays. A caller who wants "Klas 3"
    // passes the bare file name, as in the last check.
    EXPECT_EQ(sheet->sheet, "/tmp/Klas 3");
    EXPECT_EQ(sheet->sheets, std::vector<std::string>{"/tmp/Klas 3"});
    // Without a file name the sheet still gets a name, "CSV".
    EXPECT_EQ(spreadsheetFromCSV("a", "")->sheet, "CSV");
    EXPECT_EQ(spreadsheetFromCSV("a", "Klas 3.csv")->sheet, "Klas 3");
}

// An empty id means that the row is refused, which is the expected outcome for malformed rows, not
// a failure of the test.
struct IDCase {
    const char* name;
    SpreadsheetRow row;
    const char* collection;
    std::optional<std::string> id;
};

TEST(ImportRecordID, MatchesTheVersion5IDsOfPython)
{
    // Expected values from uuid.uuid5(UUID("21fe33fc-…-aaf19009b041"), name) in Python.
    const std::vector<IDCase> cases{
        {"staff by lower-cased e-mail", {"Anna", "de", "Vries", "Anna.De.Vries@School.NL", "true"}, "medewerkers",
         "4e845743-5481-515c-a8d4-8a443c914dd9"},
        {"staff with a function", {"Anna", "", "Vries", "anna.de.vries@school.nl", "true", "mentor"}, "medewerkers",
         "4e845743-5481-515c-a8d4-8a443c914dd9"},
        {"staff without a dot after the at sign", {"Anna", "", "Vries", "anna@school", "true"}, "medewerkers", std::nullopt},
        {"staff with a blank in the address", {"Anna", "", "Vries", "an na@school.nl", "true"}, "medewerkers", std::nullopt},
        {"staff with a no-break space in the address", {"Anna", "", "Vries", "an\u00a0na@school.nl", "true"}, "medewerkers", std::nullopt},
        {"staff without a last name", {"Anna", "", "", "anna@school.nl", "true"}, "medewerkers", std::nullopt},
        {"pupil without an address", {"12345", "Piet", "", "Jansen", ""}, "leerlingen", "7d826771-ea7a-5774-94f3-919fa4951b19"},
        {"pupil with the marker", {" 12345\t", "Piet", "", "Jansen", "system__gen"}, "leerlingen",
         "7d826771-ea7a-5774-94f3-919fa4951b19"},
        {"pupil with an address", {"1", "Zoë", "", "Jansen", "ë@x.nl"}, "leerlingen", "7af89aeb-748f-5be0-880a-f0476c56bd57"},
        {"pupil with a bad address", {"1", "Zoë", "", "Jansen", "nope"}, "leerlingen", std::nullopt},
        {"pupil with six cells", {"1", "Zoë", "", "Jansen", "", "x"}, "leerlingen", std::nullopt},
        {"school by BRIN", {"14XY00", "Noord", "Straat 1", "1234 AB", "Delft"}, "scholen", "ac8a14af-9e6d-512d-914c-ca7e13bfe97d"},
        {"school without a name", {"14XY00", "  ", "", "", ""}, "scholen", std::nullopt},
        {"subject by name", {"Wiskunde", "WI"}, "vakken", "5e5e1a41-f5e3-5cc0-9100-9a4debe651a2"},
        {"group by name, year and school", {"3A", "2024/2025"}, "groepen", "5363ccaf-830b-52d4-92ba-79c4ad3f63de"},
        {"group year with a hyphen", {"3A", "2024-2025"}, "groepen", std::nullopt},
        {"unknown collection", {"a", "b"}, "lesgroepen", std::nullopt},
    };
    // The expected ids hold for tenant "acme" and school "school-1"; with other values here they
    // would have to be computed again.
    for (const auto& testCase : cases)
        EXPECT_EQ(adminRecordID(testCase.row, testCase.collection, "acme", "school-1"), testCase.id) << testCase.name;
    // The school is part of a group's id, so two schools can both have a 3A in 2024/2025 without
    // sharing a record.
    EXPECT_NE(adminRecordID({"3A", "2024/2025"}, "groepen", "acme", "school-2"),
              adminRecordID({"3A", "2024/2025"}, "groepen", "acme", "school-1"));
}

TEST(ImportBatch, RefusesBatchesThatCannotBeWrittenWhole)
{
    const SpreadsheetRow staff{"Anna", "", "Vries", "anna@school.nl", "true"};
    std::vector<SpreadsheetRow> thousandAndOne;
    // The names run from "Vak 0" to "Vak 1000" and are all different, so the batch can be refused
    // for its size alone, not for a repeated id.
    for (int row = 0; row < 1'001; ++row) thousandAndOne.push_back({"Vak " + std::to_string(row), ""});
    // Leaves out the last row, which gives exactly the 1,000 that are still accepted.
    std::vector<SpreadsheetRow> thousand(thousandAndOne.begin(), thousandAndOne.end() - 1);
    struct Case {
        const char* name;
        std::vector<SpreadsheetRow> rows;
        const char* collection;
        const char* school;
        bool valid;
    };
    const std::vector<Case> cases{
        {"one staff row", {staff}, "medewerkers", "s1", true},
        {"no rows", {}, "medewerkers", "s1", false},
        {"1,000 subjects", thousand, "vakken", "s1", true},
        {"1,001 subjects", thousandAndOne, "vakken", "s1", false},
        {"addresses differing in capitals", {staff, {"Anna", "", "Vries", "ANNA@school.nl", "true"}}, "medewerkers", "s1", false},
        {"subjects without a school", {{"Wiskunde", "WI"}}, "vakken", "", false},
        {"schools without a school", {{"14XY00", "Noord", "", "", ""}}, "scholen", "", true},
        {"a cell over 1,000 characters", {{"Wiskunde", std::string(1'001, 'x')}}, "vakken", "s1", false},
        {"a row without an id", {staff, {"Anna", "", "Vries", "anna", "true"}}, "medewerkers", "s1", false},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(importRowsAreValid(testCase.rows, testCase.collection, "acme", testCase.school), testCase.valid) << testCase.name;
}

} // namespace
} // namespace Korvane::Admin
