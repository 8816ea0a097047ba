// // Checking finished Office files and saving them into the work folder.

#include "ToolsOffice/OfficeOutput.h"

#include "ToolsOffice/OfficeDocumentEditor.h"
#include "ToolsOffice/OfficeToolCalls.h"

#include "DesktopAgent/Approvals/WorkspaceLocks.h"

namespace ToolsOffice {

std::expected<std::string, ToolsOfficeError> checkOfficeOutput(std::string_view bytes, OfficeFileKind kind)
{
    return OfficeDocumentEditor::checkDocument(bytes, kind);
}

std::expected<std::string, DesktopAgent::ToolError> saveOfficeOutput(const OfficeWorkspace& office, std::string_view path,
                                                                    const std::optional<std::string>& replaced, std::string_view bytes,
                                                                    OfficeFileKind kind, const DesktopCore::CancellationToken& token)
{
    if (!replaced) return office.saveNewDocument(path, bytes, kind, token, checkOfficeOutput);
    auto summary = checkOfficeOutput(bytes, kind);
    if (!summary) return std::unexpected(officeFailure(summary.error().message));
    return DesktopAgent::WorkspaceLocks::shared().withLock(office.workspace().root(), [&] {
        return office.replaceDocument(*replaced, bytes, path, *summary, kind, token);
    });
}

} // namespace ToolsOffice
