// The tools that create, edit and query spreadsheets.

#include "ToolsOffice/SpreadsheetTools.h"

#include "ToolsOffice/OfficeOutput.h"
#include "ToolsOffice/OfficeToolArguments.h"
#include "ToolsOffice/OfficeToolCalls.h"
#include "ToolsOffice/SheetFileReaders.h"
#include "ToolsOffice/SpreadsheetQuery.h"
#include "ToolsOffice/WorkbookEditor.h"
#include "ToolsOffice/WorkbookExtras.h"

#include "DesktopAgent/Model/AgentError.h"
#include "DesktopCore/TextMeasures.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace ToolsOffice::SpreadsheetTools {

using DesktopCore::JSONValue;
using DesktopAgent::ToolError;
using DesktopAgent::ToolOutput;
using DesktopAgent::ToolResult;

namespace {

// Turns the JSON arguments of three spreadsheet tools into workbook or query calls, and their
// outcome into text or a ToolError. The arguments are normalized first, then paths and extensions
// are checked through an OfficeWorkspace before any file content is touched. Creating and editing
// decode cells, charts, formats and layout, build the new workbook as bytes in memory and end in
// saveOfficeOutput. Querying loads the file into a QueryTable and writes nothing. The first
// failure ends a call, so an error before the save step means this code has stored no output.
constexpr std::uintmax_t largestFile = 52'428'800;
constexpr std::string_view headerColour = "1565C0";

// Used when the arguments have the wrong form; failures of files or of the engine go straight to
// officeFailure with their own message.
ToolError shape(std::string_view tool, std::vector<std::string> problems)
{
    return officeFailure(OfficeToolArguments::shapeError(tool, problems));
}

// An Office error is reduced to its message and wrapped, while a ToolFailure is passed on as it
// is. A further alternative in the variant needs its own branch here, because std::get throws when
// another type is held.
ToolError extrasFailure(const WorkbookExtras::Failure& failure)
{
    if (const auto* office = std::get_if<ToolsOfficeError>(&failure)) return officeFailure(office->message);
    return std::get<DesktopAgent::ToolFailure>(failure);
}

// A missing key and a value that is not a string both give nullptr, so callers treat them alike.
// The result is a pointer and not a copy: keep the JSON value alive for as long as it is used.
const std::string* text(const JSONValue& object, std::string_view key)
{
    const auto* value = object[key];
    return value ? value->stringValue() : nullptr;
}

std::expected<std::string, ToolError> readFile(const std::string& url)
{
    // Binary mode keeps the bytes of zipped workbooks as they are on platforms that translate line
    // endings in text mode.
    std::ifstream stream(url, std::ios::binary);
    if (!stream) return std::unexpected(officeFailure("Bestand kon niet worden gelezen."));
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    // Inserting an empty file sets the fail state on bytes, not on stream, so an empty file comes
    // back as an empty string instead of a read error.
    if (stream.bad()) return std::unexpected(officeFailure("Bestand kon niet worden gelezen."));
    // Calling str() on an rvalue lets the buffer be moved out, which matters for files of many
    // megabytes.
    return std::move(bytes).str();
}

std::string joined(std::string first, const std::vector<std::string>& lines)
{
    for (const auto& line : lines) first += "\n" + line;
    return first;
}

// Accepts a single object where a list is expected: {"cell":"A1"} is handled as [{"cell":"A1"}].
// An absent value or any other kind gives an empty list and no error, so the caller has to decide
// whether empty is acceptable.
std::vector<JSONValue> listOf(const JSONValue* value)
{
    if (!value) return {};
    if (const auto* list = value->arrayValue()) return *list;
    if (value->objectValue()) return {*value};
    return {};
}

} // namespace

} // namespace ToolsOffice::SpreadsheetTools

namespace ToolsOffice {

// Only a row that is not an array fails; every element of an array yields exactly one cell. The
// kind is tested before boolValue and doubleValue are dereferenced, so each dereference matches
// the kind just checked.
std::optional<std::vector<InputCell>> InputCell::parseRow(const DesktopCore::JSONValue& row,
                                                          std::vector<std::string>& problems)
{
    const auto* cells = row.arrayValue();
    if (!cells) {
        // The text holds no real index, so several bad rows add identical lines; createSpreadsheet
        // removes the duplicates.
        problems.emplace_back("sheets[n].rows[n]: expected array (each row is a list of cell values, e.g. [\"Rekenen\", 6.51, 7.63])");
        return std::nullopt;
    }
    std::vector<InputCell> result;
    for (const auto& cell : *cells) {
        if (cell.kind() == DesktopCore::JSONValue::Kind::Bool) {
            result.push_back(InputCell::value(CellValue::boolean(*cell.boolValue())));
        } else if (cell.kind() == DesktopCore::JSONValue::Kind::Number) {
            result.push_back(InputCell::value(CellValue::number(*cell.doubleValue())));
        } else if (const auto* string = cell.stringValue()) {
            // "Longer than one character" counts user-perceived characters: an "=" carrying an accent stays text.
            if (string->starts_with('=') && DesktopCore::graphemeCount(*string) > 1) result.push_back(InputCell::formula(string->substr(1)));
            else result.push_back(InputCell::value(CellValue::text(*string)));
        } else if (const auto* formula = cell.objectValue() ? SpreadsheetTools::text(cell, "formula") : nullptr) {
            // Formulas are kept without their leading "=", whichever way they arrive: "=A1+1" and
            // {"formula":"=A1+1"} both become A1+1.
            result.push_back(InputCell::formula(formula->starts_with('=') ? formula->substr(1) : *formula));
        } else {
            // Null, nested arrays and objects without a text formula still take a place, so later
            // values keep their column: in [1, null, 3] the 3 stays in the third column.
            result.push_back(InputCell::value(CellValue()));
        }
    }
    return result;
}

// A result does not mean the sheet was free of errors. Rows that fail are left out and noted in
// problems, so the caller must look at problems before using the sheet.
std::optional<InputSheet> InputSheet::parse(std::size_t index, const DesktopCore::JSONValue& sheet,
                                            std::vector<std::string>& problems)
{
    // Keys are looked up only after the element has proved to be an object; for anything else both
    // pointers stay null and the check below reports it.
    const auto* name = sheet.objectValue() ? SpreadsheetTools::text(sheet, "name") : nullptr;
    const auto* rows = sheet.objectValue() ? sheet["rows"] : nullptr;
    if (!name || !rows || !rows->arrayValue()) {
        // The index counts from zero, so the second sheet is reported as sheets[1].
        problems.push_back("sheets[" + std::to_string(index) + "]: name and rows are required");
        return std::nullopt;
    }
    InputSheet result{*name, {}};
    for (const auto& row : *rows->arrayValue())
        if (auto cells = InputCell::parseRow(row, problems)) result.rows.push_back(std::move(*cells));
    return result;
}

} // namespace ToolsOffice

namespace ToolsOffice::SpreadsheetTools {

// Only the cell is required. Sheet, formula and value stay unset when absent, and both formula and
// value may be filled in; editWorkbook settles which one counts.
std::expected<CellChange, ToolError> parseCellChange(const JSONValue& element)
{
    const auto* cell = element.objectValue() ? text(element, "cell") : nullptr;
    if (!cell) return std::unexpected(shape("edit_local_spreadsheet", {"changes[n].cell: Required"}));
    CellChange change;
    change.cell = *cell;
    if (const auto* sheet = text(element, "sheet")) change.sheet = *sheet;
    if (const auto* formula = text(element, "formula")) change.formula = *formula;
    if (const auto* value = element["value"]) {
        switch (value->kind()) {
        case JSONValue::Kind::Bool: change.value = CellValue::boolean(*value->boolValue()); break;
        case JSONValue::Kind::Number: change.value = CellValue::number(*value->doubleValue()); break;
        case JSONValue::Kind::String: change.value = CellValue::text(*value->stringValue()); break;
        // An explicit null stores an empty CellValue, whereas a missing key leaves the optional
        // unset.
        case JSONValue::Kind::Null: change.value = CellValue(); break;
        default: break;
        }
    }
    return change;
}

// Checks the path first, then collects the problems of all sheets so that one answer can report
// them together, and only then builds the workbook.
ToolResult createSpreadsheet(const JSONValue& input, DesktopAgent::ToolContext& context, const OfficeToolOptions& options,
                             const DesktopCore::CancellationToken& token)
{
    constexpr std::string_view tool = "create_local_spreadsheet";
    const JSONValue arguments = OfficeToolArguments::normalize(tool, parsedArguments(input));
    const auto* path = text(arguments, "path");
    const auto* sheets = arguments["sheets"];
    if (!path || !sheets || !sheets->arrayValue() || sheets->arrayValue()->empty())
        return std::unexpected(shape(tool, {"path and sheets (1 to 20 sheets with name and rows) are required"}));
    auto office = OfficeWorkspace::make(context, options.trash);
    if (!office) return std::unexpected(officeFailure(office.error().message));
    if (pathExtension(*path) != "xlsx") return std::unexpected(officeFailure("Gebruik de extensie .xlsx."));
    // The result is kept because saveOfficeOutput needs it later to know which file, if any, the
    // new workbook takes the place of.
    auto replaced = office->replaceableFileURL(*path);
    if (!replaced) return std::unexpected(officeFailure(replaced.error().message));

    std::vector<std::string> problems;
    std::vector<InputSheet> inputs;
    for (std::size_t i = 0; i < sheets->arrayValue()->size(); ++i)
        if (auto sheet = InputSheet::parse(i, (*sheets->arrayValue())[i], problems))
            inputs.push_back(std::move(*sheet));
    if (!problems.empty()) {
        // std::unique removes only neighbouring duplicates, so the sort has to come first. Three
        // rows that are not arrays then give one line instead of three.
        std::ranges::sort(problems);
        problems.erase(std::unique(problems.begin(), problems.end()), problems.end());
        return std::unexpected(shape(tool, problems));
    }
    // Charts, formats and layout are decoded only once the sheets are in order, so their errors
    // show up after sheet errors have been solved.
    auto extras = OfficeTools::parseWorkbookExtras(arguments, tool);
    if (!extras) return std::unexpected(extrasFailure(extras.error()));
    auto workbook = createWorkbook(inputs, headerColour, extras->charts, extras->formats, extras->layout);
    if (!workbook) return std::unexpected(officeFailure(workbook.error().message));
    // Building can take a while, so cancellation is tested again before the save; until then the
    // workbook exists only in memory.
    if (token.isCancelled()) return std::unexpected(ToolError(DesktopAgent::AgentError::cancelled()));
    auto saved = saveOfficeOutput(*office, *path, *replaced, workbook->bytes, OfficeFileKind::xlsx, token);
    if (!saved) return std::unexpected(saved.error());
    // The save message comes first, followed by each line from the workbook builder on its own
    // line.
    return ToolOutput::text(joined(std::move(*saved), workbook->lines));
}

// Reads source, applies the changes to its bytes and saves either over source or to a new path.
// The place to write is settled before the file is read, so a refused destination costs no work.
ToolResult editSpreadsheet(const JSONValue& input, DesktopAgent::ToolContext& context, const OfficeToolOptions& options,
                           const DesktopCore::CancellationToken& token)
{
    constexpr std::string_view tool = "edit_local_spreadsheet";
    const JSONValue arguments = OfficeToolArguments::normalize(tool, parsedArguments(input));
    const auto* source = text(arguments, "source");
    if (!source) return std::unexpected(shape(tool, {"source: Required"}));
    const auto* path = text(arguments, "path");
    auto office = OfficeWorkspace::make(context, options.trash);
    if (!office) return std::unexpected(officeFailure(office.error().message));
    if (pathExtension(*source) != "xlsx") return std::unexpected(officeFailure("Alleen .xlsx-werkmappen kunnen zo worden bewerkt."));

    // Stays true when path is absent or resolves to the same location as source.
    bool inPlace = true;
    if (path) {
        auto target = office->resolvedURL(*path);
        if (!target) return std::unexpected(officeFailure(target.error().message));
        auto origin = office->resolvedURL(*source);
        if (!origin) return std::unexpected(officeFailure(origin.error().message));
        // Resolved locations are compared instead of the argument texts, so two spellings that
        // resolve alike count as editing in place and are not refused as an existing target.
        if (*target != *origin) {
            if (pathExtension(*path) != "xlsx") return std::unexpected(officeFailure("De bestemming moet ook .xlsx zijn."));
            // Only the verdict of newFileURL is used; the save step below receives the path
            // argument itself.
            if (auto fresh = office->newFileURL(*path); !fresh) return std::unexpected(officeFailure(fresh.error().message));
            inPlace = false;
        }
    }
    auto url = office->existingFileURL(*source);
    if (!url) return std::unexpected(officeFailure(url.error().message));
    // Tested before reading so that a large file is not loaded into memory. A file of exactly
    // 52,428,800 bytes passes. When no size is available the test is skipped, and checkWorkbook
    // measures the bytes later.
    if (auto size = fileSize(*url); size && *size > largestFile) return std::unexpected(officeFailure("Werkmap is groter dan 50 MB."));
    if (token.isCancelled()) return std::unexpected(ToolError(DesktopAgent::AgentError::cancelled()));

    std::vector<CellChange> changes;
    for (const auto& element : listOf(arguments["changes"])) {
        auto change = parseCellChange(element);
        // One bad element rejects the whole call, so changes are never applied in part.
        if (!change) return std::unexpected(change.error());
        changes.push_back(std::move(*change));
    }
    auto bytes = readFile(*url);
    if (!bytes) return std::unexpected(bytes.error());
    auto extras = OfficeTools::parseWorkbookExtras(arguments, tool);
    if (!extras) return std::unexpected(extrasFailure(extras.error()));
    auto edited = editWorkbook(*bytes, changes, extras->charts, extras->formats, extras->layout);
    if (!edited) return std::unexpected(officeFailure(edited.error().message));
    // In place, the existing file is passed along as the one to replace; for a new destination
    // nullopt says that there is none.
    auto saved = saveOfficeOutput(*office, inPlace ? *source : *path, inPlace ? std::optional<std::string>(*url) : std::nullopt,
                                  edited->bytes, OfficeFileKind::xlsx, token);
    if (!saved) return std::unexpected(saved.error());
    return ToolOutput::text(joined(std::move(*saved), edited->lines));
}

// Needs no options, because it saves nothing and therefore has no use for the trash setting that
// the other two tools pass to the workspace.
ToolResult querySpreadsheet(const JSONValue& input, DesktopAgent::ToolContext& context, const DesktopCore::CancellationToken& token)
{
    constexpr std::string_view tool = "query_spreadsheet";
    const JSONValue arguments = OfficeToolArguments::normalize(tool, parsedArguments(input));
    const auto* path = text(arguments, "path");
    if (!path) return std::unexpected(shape(tool, {"path: Required"}));
    auto office = OfficeWorkspace::make(context);
    if (!office) return std::unexpected(officeFailure(office.error().message));
    // The dot is put back because both the accepted set and QueryTable::load receive the extension
    // in that form.
    const auto extension = "." + pathExtension(*path);
    static const std::set<std::string, std::less<>> accepted = {".xlsx", ".xlsm", ".xls", ".ods", ".csv", ".tsv"};
    if (!accepted.contains(extension)) return std::unexpected(officeFailure("Alleen .xlsx, .xls, .ods en .csv kunnen zo worden bevraagd."));
    auto url = office->existingFileURL(*path);
    if (!url) return std::unexpected(officeFailure(url.error().message));
    if (auto size = fileSize(*url); size && *size > largestFile) return std::unexpected(officeFailure("Bestand is groter dan 50 MB."));
    if (token.isCancelled()) return std::unexpected(ToolError(DesktopAgent::AgentError::cancelled()));
    // Parsed before the file is read: argument errors appear without loading anything, and load
    // needs the sheet named in the query.
    auto query = SpreadsheetQuery::parse(arguments);
    if (!query) {
        // An error flagged missingArgument is returned as its plain message; other parse errors
        // are wrapped in the shape message for this tool.
        if (query.error().missingArgument) return std::unexpected(officeFailure(query.error().message));
        return std::unexpected(shape(tool, {query.error().message}));
    }
    auto bytes = readFile(*url);
    if (!bytes) return std::unexpected(bytes.error());
    auto table = QueryTable::load(*bytes, extension, query->sheet);
    if (!table) return std::unexpected(officeFailure(table.error().message));
    auto answer = query->execute(*table);
    if (!answer) return std::unexpected(officeFailure(answer.error().message));
    return ToolOutput::text(std::move(*answer));
}

} // namespace ToolsOffice::SpreadsheetTools
