// Making the workspace inspector's previews of Office files and workbooks.

#include "ToolsOffice/OfficePreview.h"

#include "ToolsOffice/CellReference.h"
#include "ToolsOffice/DocxRenderer.h"
#include "ToolsOffice/SheetFileReaders.h"
#include "ToolsOffice/SheetRenderer.h"
#include "ToolsOffice/SlideRenderer.h"

#include "DesktopAgent/Support/Hashing.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace ToolsOffice::OfficePreview {

namespace {

// Gives the form in which the extension sets below hold their entries: lower case, without the
// dot. Both pdfData and workbook look up this result, so "Plan.XLSX" is found as "xlsx".
std::string loweredExtension(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// The system's own description of why the file cannot be read (missing, no permission, a
// folder) is what the inspector shows.
std::expected<std::string, ToolsOfficeError> readWholeFile(const std::string& path)
{
    const auto failure = [](int number) { return std::unexpected(ToolsOfficeError{std::error_code(number, std::system_category()).message()}); };
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return failure(errno);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        // A signal can interrupt a read before any byte arrives; that is no failure, so the read
        // is tried again.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            // Closing may change errno, so the number is kept before the descriptor is closed.
            const int number = errno;
            ::close(descriptor);
            return failure(number);
        }
        if (count == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return bytes;
}

// Turns a renderer's variant of failures into the one error type the previews give. Each
// alternative must have a `message` that can start a ToolsOfficeError, or this does not compile.
template <typename Failure> ToolsOfficeError message(const Failure& failure)
{
    return std::visit([](const auto& reason) { return ToolsOfficeError{reason.message}; }, failure);
}

// Empty text counts as blank too, since all_of holds for an empty range.
bool isBlankText(const std::string& text)
{
    return std::ranges::all_of(text, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

bool isBlank(const CellValue& value) { return value.isNull() || (value.isText() && isBlankText(value.asText())); }

} // namespace

const std::set<std::string>& pdfExtensions()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const std::set<std::string> extensions{"docx", "pptx", "xlsx", "xlsm"};
    return extensions;
}

const std::set<std::string>& workbookExtensions()
{
    static const std::set<std::string> extensions{"xlsx", "xlsm", "csv", "tsv"};
    return extensions;
}

// The extension is settled before the file is opened, so an unsupported file gives none even when
// it is missing or unreadable. A supported one that cannot be read or drawn gives an error
// instead.
std::expected<std::optional<std::string>, ToolsOfficeError> pdfData(const std::string& path)
{
    const std::string extension = loweredExtension(path);
    if (!pdfExtensions().contains(extension)) return std::nullopt;
    auto bytes = readWholeFile(path);
    if (!bytes) return std::unexpected(bytes.error());
    if (extension == "docx") {
        auto renderer = DocxRenderer::init(*bytes);
        if (!renderer) return std::unexpected(message(renderer.error()));
        auto output = renderer->render();
        if (!output) return std::unexpected(output.error());
        return std::optional<std::string>(std::move(output->pdf));
    }
    if (extension == "pptx") {
        auto renderer = SlideRenderer::init(*bytes);
        if (!renderer) return std::unexpected(message(renderer.error()));
        auto output = renderer->renderPDF();
        if (!output) return std::unexpected(output.error());
        return std::optional<std::string>(std::move(output->pdf));
    }
    // Only "xlsx" and "xlsm" get this far. An extension added to pdfExtensions without a branch
    // above would be drawn as a workbook.
    auto output = SheetRenderer::render(*bytes);
    if (!output) return std::unexpected(message(output.error()));
    return std::optional<std::string>(std::move(output->pdf));
}

std::expected<std::optional<PreviewWorkbook>, ToolsOfficeError> workbook(const std::string& path)
{
    const std::string extension = loweredExtension(path);
    if (!workbookExtensions().contains(extension)) return std::nullopt;
    auto bytes = readWholeFile(path);
    if (!bytes) return std::unexpected(bytes.error());
    PreviewWorkbook result;
    if (extension == "csv" || extension == "tsv") {
        result.sheets.push_back(sheet("", readDelimitedSheet(*bytes, extension == "tsv").cells));
        return result;
    }
    // This reading is used for the list of sheet names; the cells shown come from the readings by
    // name below.
    auto first = readWorkbookSheet(*bytes, std::nullopt);
    if (!first) return std::unexpected(first.error());
    const auto& names = first->sheetNames;
    for (std::size_t i = 0; i < std::min(names.size(), maxSheets); ++i) {
        auto reading = readWorkbookSheet(*bytes, names[i]);
        // One sheet that cannot be read fails the whole preview; the sheets already gathered are
        // dropped.
        if (!reading) return std::unexpected(reading.error());
        result.sheets.push_back(sheet(names[i], reading->cells));
    }
    // With 53 sheets, 50 are shown and 3 are counted here.
    if (names.size() > maxSheets) result.omittedSheets = static_cast<std::int64_t>(names.size() - maxSheets);
    return result;
}

// The index counts from 0 and columnLetters from 1, hence the step of one.
std::string columnName(std::int64_t index) { return columnLetters(index + 1); }

// Works in two passes over the sparse grid: the first finds the last row and column holding
// something, the second fills a full rectangle of texts. Blank cells do not stretch the rectangle:
// with the last filled cell at row 4, column 2 (from 0), the result has 5 rows of 3 texts,
// whatever blank cells follow.
PreviewSheet sheet(const std::string& name, const SheetGrid& cells)
{
    std::int64_t highestRow = -1, highestColumn = -1;
    for (const auto& [row, columns] : cells)
        for (const auto& [column, value] : columns)
            if (!isBlank(value)) {
                highestRow = std::max(highestRow, row);
                highestColumn = std::max(highestColumn, column);
            }
    PreviewSheet result{name, {}, false};
    // The marks start at -1, so a sheet without a filled cell ends here with no rows and is not
    // marked as truncated.
    if (highestRow < 0) return result;
    const auto rowCount = static_cast<std::size_t>(highestRow) + 1, columnCount = static_cast<std::size_t>(highestColumn) + 1;
    const std::size_t shownRows = std::min(rowCount, maxRows), shownColumns = std::min(columnCount, maxColumns);
    // Every place starts as empty text, so gaps in the grid need no filling and all rows are
    // equally long.
    result.rows.assign(shownRows, std::vector<std::string>(shownColumns));
    for (const auto& [row, columns] : cells) {
        // These bounds keep the writes below inside the rectangle, which may be smaller than the
        // grid.
        if (row < 0 || static_cast<std::size_t>(row) >= shownRows) continue;
        for (const auto& [column, value] : columns)
            if (column >= 0 && static_cast<std::size_t>(column) < shownColumns && !isBlank(value))
                result.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = textForm(value);
    }
    // Judged by the filled extent before the cut: exactly 1,000 rows is not truncated, 1,001 is.
    result.truncated = rowCount > maxRows || columnCount > maxColumns;
    return result;
}

} // namespace ToolsOffice::OfficePreview

std::size_t std::hash<ToolsOffice::PreviewSheet>::operator()(const ToolsOffice::PreviewSheet& sheet) const noexcept
{
    // The defaulted equality takes in a new field by itself, this list does not. A field left out
    // still lets equal sheets hash alike, but sheets differing only there would collide.
    return DesktopAgent::Hashing::all(sheet.name, sheet.rows, sheet.truncated);
}

std::size_t std::hash<ToolsOffice::PreviewWorkbook>::operator()(const ToolsOffice::PreviewWorkbook& workbook) const noexcept
{
    return DesktopAgent::Hashing::all(workbook.sheets, workbook.omittedSheets);
}
