// The worksheets of a legacy Excel workbook, read from its BIFF8 stream.

#pragma once

#include "ToolsDocuments/CompoundFile.h"
#include "ToolsDocuments/SpreadsheetReader.h"

#include <expected>
#include <vector>

namespace ToolsDocuments::BIFFReader {

// The worksheets of a BIFF8 workbook (Excel 97 and later) from its "Workbook" stream: cell values only.
std::expected<std::vector<SpreadsheetReader::Sheet>, LocalDocumentError> readWorkbook(const CompoundFile& file);
// The number an RK value stands for.
double rkValue(std::uint32_t value);

} // namespace ToolsDocuments::BIFFReader
