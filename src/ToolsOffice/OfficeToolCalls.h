// What every Office tool call reads and answers: its arguments as an object, a refusal, a path's extension and size.

#pragma once

#include "DesktopAgent/Tools/ToolContract.h"
#include "DesktopCore/JSONValue.h"

#include <cstdint>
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

} // namespace ToolsOffice
