// The bodies of the tools that create, edit and query spreadsheets, and their argument decoding.

#pragma once

#include "ToolsOffice/OfficeToolOptions.h"
#include "ToolsOffice/WorkbookEditor.h"
#include "ToolsOffice/WorkbookWriter.h"

#include "DesktopAgent/Tools/ToolContext.h"
#include "DesktopAgent/Tools/ToolContract.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace ToolsOffice::SpreadsheetTools {

// The bodies of "create_local_spreadsheet", "edit_local_spreadsheet" and "query_spreadsheet": the
// arguments repaired, decoded with the shape message on failure, run by the spreadsheet engine and
// written through the work folder's gate.
DesktopAgent::ToolResult createSpreadsheet(const DesktopCore::JSONValue& arguments, DesktopAgent::ToolContext& context,
                                           const OfficeToolOptions& options, const DesktopCore::CancellationToken& token);
DesktopAgent::ToolResult editSpreadsheet(const DesktopCore::JSONValue& arguments, DesktopAgent::ToolContext& context,
                                         const OfficeToolOptions& options, const DesktopCore::CancellationToken& token);
DesktopAgent::ToolResult querySpreadsheet(const DesktopCore::JSONValue& arguments, DesktopAgent::ToolContext& context,
                                          const DesktopCore::CancellationToken& token);

// One element of "changes"; fails with the shape message when it has no text cell.
std::expected<CellChange, DesktopAgent::ToolError> parseCellChange(const DesktopCore::JSONValue& change);

} // namespace ToolsOffice::SpreadsheetTools

namespace ToolsOffice::OfficeTools {

// The spreadsheet tools' bodies are the Office tools' own.
using SpreadsheetTools::createSpreadsheet;
using SpreadsheetTools::editSpreadsheet;
using SpreadsheetTools::querySpreadsheet;

} // namespace ToolsOffice::OfficeTools
