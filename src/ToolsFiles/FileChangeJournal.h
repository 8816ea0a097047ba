// The journal of one agent run's writes, edits and trashes of files in approved folders.

#pragma once

#include "ToolsFiles/RootPolicy.h"

#include "DesktopAgent/Approvals/Workspace.h"
#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "DesktopAgent/Tools/ToolServices.h"

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ToolsFiles {

// A file's text as the journal keeps it: none with `unavailable` false means the file is absent;
// none with `unavailable` true means it exists (or may) but is not usable text.
struct CapturedText {
    std::optional<std::string> text;
    bool unavailable = false;

    friend bool operator==(const CapturedText&, const CapturedText&) = default;
};

// The journal of one agent run: every write, edit and trash of a file in an approved folder is a
// row of "file_changes", written "pending" with the sealed text before, then completed "applied" or
// "failed" with the sealed text after. Without a data key the store lives in memory, so no text
// ever reaches the disk unsealed.
class FileChangeJournal final : public DesktopAgent::FileChangeJournaling {
public:
    static constexpr std::size_t captureLimit = 65536;

    // Completes one pending row; the first call counts, later ones do nothing. Never fails.
    class Completion {
    public:
        void finish(bool succeeded);
        const std::string& changeID() const { return id_; }

    private:
        friend class FileChangeJournal;
        std::shared_ptr<DesktopAgent::RuntimeStore> store_;
        std::string id_;
        std::string filePath_;
        RootPolicy policy_;
        bool beforeUnavailable_ = false;
        bool finished_ = false;
    };

    // What one journal row is written under; the revert engine makes its own.
    struct Entry {
        std::shared_ptr<DesktopAgent::RuntimeStore> store;
        std::string threadID;
        std::string messageID;
        std::string workspace;
        std::optional<std::vector<std::string>> sourceIDs;
        DesktopAgent::IdentifierSource identifiers = DesktopAgent::randomIdentifiers();

        // Captures the text before and writes the pending row. `path` is relative to `workspace`
        // ("/" first), `filePath` the file on disk. Fails when cancelled, when sealing fails or when
        // the insert fails; then no row exists.
        std::expected<Completion, DesktopAgent::ToolError>
        begin(const std::string& path, const std::string& filePath, const RootPolicy& policy,
              DesktopAgent::FileChangeOperation operation,
              const DesktopCore::CancellationToken& token = DesktopCore::CancellationToken()) const;
    };

    FileChangeJournal(std::shared_ptr<DesktopAgent::RuntimeStore> store, std::optional<std::string> threadID,
                      DesktopAgent::IdentifierSource identifiers = DesktopAgent::randomIdentifiers());

    // `shownPath` is the agent's path: "/project-folders/<mount>/..." names a mounted folder.
    std::expected<void, DesktopAgent::ToolError> record(const DesktopAgent::ToolContext& context,
                                                        const std::string& fileLocation,
                                                        const DesktopAgent::Workspace& workspace,
                                                        const std::string& shownPath,
                                                        DesktopAgent::FileChangeOperation operation,
                                                        const Change& change,
                                                        const DesktopCore::CancellationToken& token) override;

    // The folder a path lies in (the root or a mounted folder) and the path relative to it.
    static std::pair<std::string, std::string> locate(std::string_view path, const DesktopAgent::Workspace& workspace);
    // The file's text for the journal: at most captureLimit bytes of UTF-8 without NUL bytes, read
    // from a regular file inside the policy's folder without following a link below the folder.
    static CapturedText captureText(const std::string& filePath, const RootPolicy& policy);

private:
    std::shared_ptr<DesktopAgent::RuntimeStore> store_;
    std::optional<std::string> threadID_;
    DesktopAgent::IdentifierSource identifiers_;
};

} // namespace ToolsFiles
