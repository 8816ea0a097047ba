// // Checking finished Office documents and saving them into the work folder.

#pragma once

#include "ToolsOffice/OfficeWorkspace.h"

#include "DesktopAgent/Tools/ToolContract.h"
#include "DesktopCore/CancellationToken.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ToolsOffice {

// Writes a finished document: a new file, or in place of `replaced` (a file this chat created, or
// the edited source) under the work folder's lock with the previous version in the trash. Gives the
// confirmation line.
std::expected<std::string, DesktopAgent::ToolError> saveOfficeOutput(const OfficeWorkspace& office, std::string_view path,
                                                                    const std::optional<std::string>& replaced, std::string_view bytes,
                                                                    OfficeFileKind kind, const DesktopCore::CancellationToken& token);

// The check of written bytes: PDFs opened, packages and their text parts parsed, workbooks read back.
std::expected<std::string, ToolsOfficeError> checkOfficeOutput(std::string_view bytes, OfficeFileKind kind);

} // namespace ToolsOffice
