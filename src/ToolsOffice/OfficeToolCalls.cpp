// Reading a tool call's arguments, the refusal the model reads, and a path's extension and a file's size.

#include "ToolsOffice/OfficeToolCalls.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace ToolsOffice {

using DesktopCore::JSONValue;

// These stateless helpers sit around a tool call: they unwrap arguments that arrive as JSON text,
// wrap a message as a failure, and read a path's extension and a file's size. Text that encodes
// something other than an object comes back as that value, so the result's kind still needs
// checking.
JSONValue parsedArguments(const JSONValue& arguments)
{
    if (const auto* text = arguments.stringValue())
        if (auto parsed = JSONValue::parse(*text)) return std::move(*parsed);
    return arguments;
}

DesktopAgent::ToolError officeFailure(std::string message) { return DesktopAgent::ToolFailure{std::move(message)}; }

std::string pathExtension(std::string_view path)
{
    const auto name = path.substr(path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/') + 1);
    // Searching after the last slash keeps folder dots out: "/a.b/Report.XLSX" gives "xlsx",
    // "/a.b/notes" gives nothing.
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return {};
    std::string extension(name.substr(dot + 1));
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::optional<std::uintmax_t> fileSize(const std::string& url)
{
    std::error_code error;
    // The error_code overload reports failure through `error` instead of throwing.
    const auto size = std::filesystem::file_size(url, error);
    if (error) return std::nullopt;
    return size;
}

} // namespace ToolsOffice
