// The agent's look at a workspace document: its rendering, page images and report.

#pragma once

#include "DesktopCore/CancellationToken.h"

#include "DesktopAgent/Processes/ChildProcess.h"
#include "DesktopAgent/Tools/ToolContract.h"
#include "DesktopCore/JSONValue.h"
#include "ToolsOffice/OfficeXML.h"
#include "ToolsOffice/OfficeWorkspace.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace ToolsOffice {

// The agent's look at a workspace document: a PDF in "/.render/<name>/", up to ten page images and
// a short Dutch report; LibreOffice when installed, else the built-in renderers.
struct RenderToolOptions {
    // The LibreOffice program, or none when it is not installed; asked once per render of a non-PDF.
    std::function<std::optional<std::string>()> soffice;
    bool describePages = false;
    bool renderImageBlocks = true;
    // The application's environment, of which LibreOffice gets only PATH, HOME and LANG.
    DesktopAgent::ProcessEnvironment environment;
};

inline constexpr std::string_view renderToolName = "render_local_document";

// Called before the first change in the workspace; a failure (a cancelled run) stops the call.
using SideEffectNote = std::function<std::expected<void, ToolsOfficeError>()>;

// The result content: the report as a JSON string, or an array of a text block and image blocks.
// With the chat's `office` view a savePdfAs copy is made as every new file of the Office tools is
// (exclusively, with their refusals) and recorded as created in the chat.
std::expected<DesktopCore::JSONValue, ToolsOfficeError> renderLocalDocument(const DesktopCore::JSONValue& arguments,
                                                                             const std::string& workspaceRoot,
                                                                             const RenderToolOptions& options,
                                                                             const SideEffectNote& noteSideEffect,
                                                                             const OfficeWorkspace* office = nullptr,
                                                                             const DesktopCore::CancellationToken& token = {});

// The parameter schema: path (required), firstPage, lastPage, savePdfAs; made once per process.
const DesktopCore::JSONValue& renderToolParameters();
// The agent's tool: the call's workspace root, its side-effect hook, failures as the model's text.
std::shared_ptr<const DesktopAgent::AgentTool> makeRenderTool(RenderToolOptions options);

} // namespace ToolsOffice
