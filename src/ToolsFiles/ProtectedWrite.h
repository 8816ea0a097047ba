// The protected-path gate of one file write and the user's approval it waits for.

#pragma once

#include "ToolsFiles/RootPolicy.h"

#include "DesktopAgent/Approvals/ProtectedPaths.h"
#include "DesktopAgent/Commands/DesktopCommand.h"
#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {
class ToolContext;
}

namespace ToolsFiles {

enum class ApprovalOutcome { approved, denied, timedOut, cancelled };

// Shows a file card (a command in status approval) and waits for the user's one-off decision, at
// most 600 seconds on `clock`. The decision's remembered part is ignored.
ApprovalOutcome awaitFileApproval(const DesktopAgent::DesktopCommand& command, const DesktopAgent::ToolContext& context,
                                  const DesktopCore::CancellationToken& token,
                                  const std::shared_ptr<const DesktopCore::Clock>& clock);

inline constexpr std::string_view pathChangedMessage = "The path changed while the write was prepared. Nothing was written.";

// The protected-path gate of one write: asks the user before a write to a file other programs run
// by themselves (and the like), refuses what is never written, and re-checks at write time that
// the verdict is still the approved one.
class ProtectedWrite {
public:
    static constexpr std::size_t previewLimit = 1200;

    // Fails with the refusal, the denial text, or AgentError::cancelled().
    static std::expected<ProtectedWrite, DesktopAgent::ToolError>
    prepare(const RootPolicy& policy, const std::vector<std::string>& components, const std::string& action,
            const std::string& shownPath, const std::string& preview, const DesktopAgent::ToolContext& context,
            const DesktopCore::CancellationToken& token, const std::shared_ptr<const DesktopCore::Clock>& clock);

    std::expected<void, DesktopAgent::ToolFailure> recheck(const std::string& path) const;
    // The same for the path of an opened descriptor (from /proc/self/fd).
    std::expected<void, DesktopAgent::ToolFailure> recheckOpenFile(int descriptor) const;
    // The same for the entry `name` of an opened folder: a file replaced by renaming into that
    // folder is checked where the folder now really is.
    std::expected<void, DesktopAgent::ToolFailure> recheckInFolder(int folder, std::string_view name) const;
    // Ends the card, if any: failed with the message, completed without one, or cancelled.
    void finish(const std::optional<std::string>& message, bool cancelled);

    const std::optional<DesktopAgent::DesktopCommand>& card() const { return card_; }

private:
    const DesktopAgent::ToolContext* context_ = nullptr;
    std::string root_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
    std::optional<DesktopAgent::ProtectedPaths::Reason> approved_;
    std::optional<DesktopAgent::DesktopCommand> card_;
};

std::int64_t nowMillis(const DesktopCore::Clock& clock);

} // namespace ToolsFiles
