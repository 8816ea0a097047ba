// The workspace inspector's previews of Office files: PDFs of documents and cell texts of workbooks.

#pragma once

#include "ToolsOffice/OfficeXML.h"
#include "ToolsOffice/QueryTable.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ToolsOffice {

struct PreviewSheet {
    std::string name; // empty for CSV and TSV
    std::vector<std::vector<std::string>> rows; // every row of the same length
    bool truncated = false; // more than 1,000 rows or 100 columns
    friend bool operator==(const PreviewSheet&, const PreviewSheet&) = default;
};

struct PreviewWorkbook {
    std::vector<PreviewSheet> sheets;
    std::int64_t omittedSheets = 0; // sheets after the first 50
    friend bool operator==(const PreviewWorkbook&, const PreviewWorkbook&) = default;
};

} // namespace ToolsOffice

// Over every field in order, as equality is.
template <> struct std::hash<ToolsOffice::PreviewSheet> {
    std::size_t operator()(const ToolsOffice::PreviewSheet& sheet) const noexcept;
};
template <> struct std::hash<ToolsOffice::PreviewWorkbook> {
    std::size_t operator()(const ToolsOffice::PreviewWorkbook& workbook) const noexcept;
};

namespace ToolsOffice {

// The workspace inspector's previews of Office files, drawn by the app's own renderers: a PDF of
// Word, PowerPoint and Excel files, and the plain cell texts of workbooks and delimited text.
namespace OfficePreview {

inline constexpr std::size_t maxRows = 1000;
inline constexpr std::size_t maxColumns = 100;
inline constexpr std::size_t maxSheets = 50;

// The lower-case extensions `pdfData` draws, and those `workbook` reads.
const std::set<std::string>& pdfExtensions();
const std::set<std::string>& workbookExtensions();

// None when the extension (any case) has no PDF preview.
std::expected<std::optional<std::string>, ToolsOfficeError> pdfData(const std::string& path);
// None when the extension (any case) has no table preview.
std::expected<std::optional<PreviewWorkbook>, ToolsOfficeError> workbook(const std::string& path);

// 0 → "A", 25 → "Z", 26 → "AA".
std::string columnName(std::int64_t index);
PreviewSheet sheet(const std::string& name, const SheetGrid& cells);

} // namespace OfficePreview

} // namespace ToolsOffice
