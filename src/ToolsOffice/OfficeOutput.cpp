// Checking finished Office files and saving them into the work folder.

#include "ToolsOffice/OfficeOutput.h"

#include "ToolsOffice/OfficeDocumentEditor.h"

#include "DesktopAgent/Approvals/WorkspaceLocks.h"

#include <algorithm>
#include <filesystem>

namespace ToolsOffice {

using DesktopCore::JSONValue;

// Parsing has no failure result: whatever is not a string holding valid JSON comes back as a copy.
// Parsed text may also be a number or a list, so an object is not guaranteed.
JSONValue parsedArguments(const JSONValue& arguments)
{
    if (const auto* text = arguments.stringValue())
        if (auto parsed = JSONValue::parse(*text)) return std::move(*parsed);
    return arguments;
}

DesktopAgent::ToolError officeFailure(std::string message) { return DesktopAgent::ToolFailure{std::move(message)}; }

std::string pathExtension(std::string_view path)
{
    // The folders are cut off first, so that a dot in them does not count: "a.b/Plan.DOCX" gives
    // "docx", "a.b/plan" gives nothing.
    const auto name = path.substr(path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/') + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return {};
    std::string extension(name.substr(dot + 1));
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::optional<std::uintmax_t> fileSize(const std::string& url)
{
    // With an error code the call reports a failure instead of throwing.
    std::error_code error;
    const auto size = std::filesystem::file_size(url, error);
    if (error) return std::nullopt;
    return size;
}

std::expected<std::string, ToolsOfficeError> checkOfficeOutput(std::string_view bytes, OfficeFileKind kind)
{
    return OfficeDocumentEditor::checkDocument(bytes, kind);
}

// A new document passes its check along as a callback; a replacement is checked here, because
// replaceDocument takes the finished summary.
std::expected<std::string, DesktopAgent::ToolError> saveOfficeOutput(const OfficeWorkspace& office, std::string_view path,
                                                                    const std::optional<std::string>& replaced, std::string_view bytes,
                                                                    OfficeFileKind kind, const DesktopCore::CancellationToken& token)
{
    if (!replaced) return office.saveNewDocument(path, bytes, kind, token, checkOfficeOutput);
    auto summary = checkOfficeOutput(bytes, kind);
    if (!summary) return std::unexpected(officeFailure(summary.error().message));
    // The check comes before the lock, so bytes that fail it leave the old file untouched and the
    // lock is not held while they are parsed.
    return DesktopAgent::WorkspaceLocks::shared().withLock(office.workspace().root(), [&] {
        return office.replaceDocument(*replaced, bytes, path, *summary, kind, token);
    });
}

} // namespace ToolsOffice
