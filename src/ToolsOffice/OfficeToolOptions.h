// The hooks and switches with which the host configures the Office tools for one run.

#pragma once

#include "ToolsOffice/OfficePythonExecutor.h"
#include "ToolsOffice/OfficeWorkspace.h"

#include "DesktopAgent/Processes/ChildProcess.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ToolsOffice {

// An image attached to the current chat: its name as the model sees it and a data URL. Equal and
// hashed by both.
struct ChatImage {
    std::string name;
    std::string url;
    friend bool operator==(const ChatImage&, const ChatImage&) = default;
};

// One HTTP exchange of an image download.
struct ImageFetchResponse {
    std::int64_t status = 0;
    std::optional<std::string> location;
    std::string body;
};

using ImageFetch = std::function<std::expected<ImageFetchResponse, DesktopAgent::ToolError>(const std::string& url)>;

// The hooks and switches with which the host configures the Office tools for one run. Every tool
// keeps its own copy; every callback may be called from any thread.
struct OfficeToolOptions {
    using ChatImages = std::function<std::vector<ChatImage>(const DesktopAgent::ToolContext&)>;
    using PathLookup = std::function<std::optional<std::string>()>;

    ChatImages chatImages;
    // The LibreOffice program, or none when it is not installed.
    PathLookup soffice;
    bool describePages = false;
    bool renderImageBlocks = true;
    bool pdfViaHost = false;
    // The interpreter path, or none when this installation has none that passes the probe.
    PathLookup pythonInterpreter;
    // A host's own executor; unset, the built-in one runs.
    OfficePythonExecutor pythonExecutor;
    // Downloads one web image.
    ImageFetch fetchImage;
    // Moves a replaced file to the trash; unset, the freedesktop trash.
    OfficeWorkspace::TrashOperation trash;
    // Whether the command sandbox works here; unset, the process-wide probe answers.
    std::function<bool()> sandboxAvailable;
    // The application's environment, of which LibreOffice gets only PATH, HOME and LANG.
    DesktopAgent::ProcessEnvironment environment;

    // One argument per field, in field order. An unset `soffice` looks LibreOffice up on the search
    // path, an unset `fetchImage` is the save-image tool's guarded download; an unset
    // `pythonExecutor` or `trash` stays unset.
    static OfficeToolOptions init(ChatImages chatImages, PathLookup soffice, bool describePages, bool renderImageBlocks,
                                  bool pdfViaHost, PathLookup pythonInterpreter, OfficePythonExecutor pythonExecutor,
                                  ImageFetch fetchImage, OfficeWorkspace::TrashOperation trash);
};

} // namespace ToolsOffice

template <> struct std::hash<ToolsOffice::ChatImage> {
    std::size_t operator()(const ToolsOffice::ChatImage& image) const noexcept;
};
