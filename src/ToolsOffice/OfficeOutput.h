// The Office tools' arguments, refusals, and the checks and saving of finished documents.

#pragma once

#include "ToolsOffice/OfficeWorkspace.h"

#include "DesktopAgent/Tools/ToolContract.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ToolsOffice {

// A tool call's arguments as an object: JSON text is parsed; text that does not parse stays text.
DesktopCore::JSONValue parsedArguments(const DesktopCore::JSONValue& arguments);
// A refusal the model reads.
DesktopAgent::ToolError officeFailure(std::string message);
// The lower-case extension of a path's last component; empty without one.
std::string pathExtension(std::string_view path);
// The file's size from the file system, or none when it cannot be read.
std::optional<std::uintmax_t> fileSize(const std::string& url);

// Writes a finished document: a new file, or in place of `replaced` (a file this chat created, or
// the edited source) under the work folder's lock with the previous version in the trash. Gives the
// confirmation line.
std::expected<std::string, DesktopAgent::ToolError> saveOfficeOutput(const OfficeWorkspace& office, std::string_view path,
                                                                    const std::optional<std::string>& replaced, std::string_view bytes,
                                                                    OfficeFileKind kind, const DesktopCore::CancellationToken& token);

// The check of written bytes: PDFs opened, packages and their text parts parsed, workbooks read back.
std::expected<std::string, ToolsOfficeError> checkOfficeOutput(std::string_view bytes, OfficeFileKind kind);

} // namespace ToolsOffice
