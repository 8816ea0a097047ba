// The bodies of the tools that create and edit Word documents, presentations and PDFs.

#pragma once

#include "ToolsOffice/OfficeToolOptions.h"
#include "ToolsOffice/OfficeDocumentEditor.h"
#include "ToolsOffice/OfficeWorkspace.h"

#include "DesktopAgent/Tools/ToolContext.h"
#include "DesktopAgent/Tools/ToolContract.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <string_view>

namespace ToolsOffice::OfficeTools {

// The output kind a path's extension asks for: docx, pptx or pdf; workbooks and other extensions
// are refused with the text the model reads.
std::expected<OfficeFileKind, ToolsOfficeError> documentKind(std::string_view path);

// The body of "create_local_document": Markdown to a Word document, a presentation or a PDF, saved
// as a new file or in place of one this chat created under the same path.
DesktopAgent::ToolResult createDocument(const DesktopCore::JSONValue& arguments, DesktopAgent::ToolContext& context,
                                        const OfficeToolOptions& options, const DesktopCore::CancellationToken& token);

} // namespace ToolsOffice::OfficeTools

namespace ToolsOffice::DocumentTools {

// One element of "edit_local_document"'s images: the workspace picture at its path with the slide,
// anchor text and size as given (the size is not checked here).
std::expected<DocumentImageInsertion, DesktopAgent::ToolError> parseImageInsertion(const DesktopCore::JSONValue& item,
                                                                                   const OfficeWorkspace& office);

// The body of "edit_local_document": exact text replaced in a Word document or presentation, in place
// (the previous version to the trash) or as a new copy.
DesktopAgent::ToolResult editDocument(const DesktopCore::JSONValue& arguments, DesktopAgent::ToolContext& context,
                                      const OfficeToolOptions& options, const DesktopCore::CancellationToken& token);

} // namespace ToolsOffice::DocumentTools
