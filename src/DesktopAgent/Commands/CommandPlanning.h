// The plan of one command's run.

#pragma once

#include "DesktopAgent/Commands/CommandAdminPolicy.h"
#include "DesktopAgent/Commands/CommandRuleOption.h"
#include "DesktopAgent/Commands/CommandSettings.h"
#include "DesktopAgent/Commands/DesktopCommand.h"
#include "DesktopAgent/Sandbox/SandboxInfo.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// How one command runs: whether the user decides or why not, sandbox and network, what the
// approval card offers, and extra environment.
struct CommandRunPlan {
    CommandApprovalMode effectiveMode = CommandApprovalMode::ask;
    bool sandboxed = false;
    // Always true outside the sandbox.
    bool network = true;
    // Absent: the user decides.
    std::optional<DesktopCommand::Approval> autoApproval{};
    std::optional<std::vector<CommandRuleOption>> ruleOptions{};
    std::optional<bool> offerSandboxAuto{};
    std::optional<DesktopCommand::TrustOffer> trustOffer{};
    std::optional<std::map<std::string, std::string>> env{};
    // The command looks as if it needs the network its sandbox would block: granted, and the user decides.
    std::optional<bool> networkRequested{};
    // Offline with no sandbox to keep the command off the network: the card warns.
    std::optional<bool> offlineNetworkWarning{};

    // A built-in action that runs without asking (serving a folder).
    static const CommandRunPlan& builtin();
    // An action the user always approves, run outside the sandbox.
    static const CommandRunPlan& userDecides();

    friend bool operator==(const CommandRunPlan&, const CommandRunPlan&) = default;
};

// The pure decision of how a command line runs, from the folder's settings, the organisation's
// policy, the offline flag and whether the sandbox works here.
namespace CommandPlanning {

CommandRunPlan plan(std::string_view line, const CommandWorkspaceSettings& settings, bool policyEnabled,
                    bool autoRunAllowed, bool offline, bool sandboxAvailable);
// The same from the whole policy and sandbox, the policy's own offline flag standing for the offline one.
CommandRunPlan plan(std::string_view line, const CommandWorkspaceSettings& settings, const CommandAdminPolicy& policy,
                    const SandboxInfo& sandbox);

// Settles whether the card may offer to trust the project (only for a plan the user decides, online,
// in a folder not yet asked whose mode is ask or trusted, under an enabled policy).
CommandRunPlan withTrustOffer(CommandRunPlan plan, const CommandWorkspaceSettings& settings,
                              const CommandAdminPolicy& policy, bool offline, bool sandboxAvailable);

} // namespace CommandPlanning

} // namespace DesktopAgent

template <> struct std::hash<DesktopAgent::CommandRunPlan> {
    std::size_t operator()(const DesktopAgent::CommandRunPlan& plan) const noexcept;
};
