// The Office tools' one gate to the files of the chat's work folder.

#pragma once

#include "ToolsOffice/OfficeXML.h"

#include "DesktopAgent/Approvals/Workspace.h"
#include "DesktopAgent/Tools/ToolContext.h"
#include "DesktopCore/CancellationToken.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ToolsOffice {

enum class OfficeFileKind { docx, pptx, pdf, xlsx };

// A kind's text is its lower-case name; any other text names no kind.
std::string_view officeFileKindText(OfficeFileKind kind);
std::optional<OfficeFileKind> officeFileKindFromText(std::string_view text);

// The Office tools' one gate to the files of the chat's work folder: model paths become real paths
// with fixed Dutch refusals, new files are created exclusively and never through a link, a file may
// be replaced only by the chat that created it (the previous version goes to the trash), and the
// created-files registry remembers which chat made which path (by hash only).
class OfficeWorkspace {
public:
    // Moves one real path to the trash; its failure reaches the model unchanged.
    using TrashOperation = std::function<std::expected<void, DesktopAgent::ToolFailure>(const std::string& path)>;
    // Gives a short summary of bytes that are a sound document of the kind, or the refusal.
    using DocumentCheck = std::function<std::expected<std::string, ToolsOfficeError>(std::string_view bytes, OfficeFileKind kind)>;

    static constexpr std::string_view noWorkspaceMessage = "Er is geen actieve werkmap; kies eerst een map voor dit gesprek.";
    static constexpr std::string_view notAbsoluteMessage = "Gebruik een absoluut werkmappad, bijvoorbeeld /voorstel.docx.";
    static constexpr std::string_view stayInsideMessage = "Het pad moet binnen de actieve werkmap blijven.";
    static constexpr std::string_view outsideMessage = "Bestandspad valt buiten de expliciet toegestane mappen.";

    // Fails without an active work folder. Without `trashOverride` the freedesktop trash is used.
    static std::expected<OfficeWorkspace, ToolsOfficeError> make(const DesktopAgent::ToolContext& context,
                                                                 TrashOperation trashOverride = {});

    const DesktopAgent::Workspace& workspace() const { return *workspace_; }

    // The standardised real path a model's path names; it need not exist.
    std::expected<std::string, ToolsOfficeError> resolvedURL(std::string_view path) const;
    // An existing regular file, links resolved, that still lies inside the work folder or a mount.
    std::expected<std::string, ToolsOfficeError> existingFileURL(std::string_view path) const;
    // A free name in an existing folder inside the work folder; folders are never created.
    std::expected<std::string, ToolsOfficeError> newFileURL(std::string_view path) const;
    // The file when this chat created it and it still exists; none when the name is free.
    std::expected<std::optional<std::string>, ToolsOfficeError> replaceableFileURL(std::string_view path) const;

    // Registry errors never fail a save: a lost row only means the chat cannot replace the file.
    bool wasCreatedInChat(std::string_view url) const;
    void recordCreatedFile(std::string_view url) const;

    // Creates the file exclusively (mode 0644) through an open that cannot leave the work folder and
    // never follows a link; a failed write leaves no partial file.
    std::expected<void, DesktopAgent::ToolError> writeNewFile(const std::string& url, std::string_view bytes) const;
    // Moves the file `url` out of `folder`, its folder's open descriptor.
    std::expected<void, DesktopAgent::ToolFailure> moveToTrash(int folder, const std::string& url) const;

    // Checks, then under the work folder's lock writes a new file and records it for the chat.
    std::expected<std::string, DesktopAgent::ToolError> saveNewDocument(std::string_view path, std::string_view bytes,
                                                                        OfficeFileKind kind,
                                                                        const DesktopCore::CancellationToken& token,
                                                                        const DocumentCheck& check) const;
    // The caller holds the work folder's lock and has checked the bytes. The new version is written
    // beside the target, the target goes to the trash, then the new version takes its name.
    std::expected<std::string, DesktopAgent::ToolError> replaceDocument(const std::string& url, std::string_view bytes,
                                                                        std::string_view shownPath, std::string_view summary,
                                                                        OfficeFileKind kind,
                                                                        const DesktopCore::CancellationToken& token) const;

    static std::string savedNote(OfficeFileKind kind);
    static std::string replacedNote(OfficeFileKind kind);
    // The lower-case SHA-256 of the standardised path: the registry never holds a path.
    static std::string pathHash(std::string_view url);

private:
    OfficeWorkspace(const DesktopAgent::ToolContext& context, std::shared_ptr<const DesktopAgent::Workspace> workspace,
                    TrashOperation trashOverride)
        : context_(&context), workspace_(std::move(workspace)), trashOverride_(std::move(trashOverride))
    {
    }
    // The approved folder (root or mount) a real path lies in, and the path as the workspace resolves it.
    std::optional<DesktopAgent::Workspace::Resolved> locate(std::string_view url) const;

    const DesktopAgent::ToolContext* context_;
    std::shared_ptr<const DesktopAgent::Workspace> workspace_;
    TrashOperation trashOverride_;
};

} // namespace ToolsOffice
