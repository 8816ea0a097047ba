// How a command's run is planned: who decides, sandbox, network and the approval card's offers.

#include "DesktopAgent/Commands/CommandPlanning.h"

#include "DesktopAgent/Commands/CommandRules.h"
#include "DesktopAgent/Support/Hashing.h"

namespace DesktopAgent {

using Approval = DesktopCommand::Approval;
using Mode = CommandApprovalMode;

// Works out how a command line may run as a plain value, without starting anything. The first plan
// overload looks for narrow cases that run without asking, then derives mode, sandbox and network
// from the folder's settings, and lastly lets the offline flag or a guess at network need override
// them. withTrustOffer is a second step that takes such a plan and may add an offer to it. An
// absent autoApproval is what leaves the decision to the user, so the steps that withdraw an
// approval reset that field.
const CommandRunPlan& CommandRunPlan::builtin()
{
    static const CommandRunPlan plan{
        .effectiveMode = Mode::ask, .sandboxed = false, .network = false, .autoApproval = Approval::builtin};
    return plan;
}

const CommandRunPlan& CommandRunPlan::userDecides()
{
    static const CommandRunPlan plan{.effectiveMode = Mode::ask, .sandboxed = false, .network = true};
    return plan;
}

namespace CommandPlanning {

CommandRunPlan plan(std::string_view line, const CommandWorkspaceSettings& settings, bool policyEnabled,
                    bool autoRunAllowed, bool offline, bool sandboxAvailable)
{
    // Approvals that hold in every mode: harmless inside the sandbox without network.
    if (policyEnabled && sandboxAvailable) {
        // autoRunAllowed is not consulted here, so these approvals survive a policy that forbids
        // automatic runs.
        std::optional<Approval> approval;
        if (CommandRules::isRuntimePythonScript(line))
            approval = Approval::sandboxAuto;
        else if (CommandRules::isWorkspaceSafe(line, settings.workspace))
            approval = Approval::workspaceSafe;
        if (approval)
            return {.effectiveMode = settings.mode, .sandboxed = true, .network = false, .autoApproval = approval};
    }

    // A folder set to trusted or sandboxAuto drops to ask as soon as the policy withholds either
    // switch.
    const Mode mode = policyEnabled && autoRunAllowed ? settings.mode : Mode::ask;

    // Holds even in ask mode. Offline is excluded because this plan grants the network.
    if (policyEnabled && sandboxAvailable && autoRunAllowed && settings.allowPackageInstalls && !offline &&
        CommandRules::isPackageInstall(line)) {
        return {.effectiveMode = mode,
                .sandboxed = true,
                .network = true,
                .autoApproval = Approval::packageInstall,
                .env = CommandRules::packageInstallEnvironment(line)};
    }

    CommandRunPlan result;
    if (mode == Mode::sandboxAuto) {
        // sandboxAuto relies on the sandbox alone, so without one the user must decide.
        result.effectiveMode = sandboxAvailable ? Mode::sandboxAuto : Mode::ask;
        result.sandboxed = sandboxAvailable;
    } else {
        result.effectiveMode = mode;
        result.sandboxed = sandboxAvailable && settings.useSandbox;
    }
    result.network = !result.sandboxed || settings.allowNetwork;

    // Rule options are only offered by a plan that still leaves the decision to the user at the end.
    bool offerRules = false;
    if (result.effectiveMode == Mode::sandboxAuto) {
        result.autoApproval = Approval::sandboxAuto;
    } else if (result.effectiveMode == Mode::trusted) {
        if (CommandRules::matchingRule(line, settings.rules))
            result.autoApproval = Approval::rule;
        else
            offerRules = true;
    }

    if (offline) {
        // The sandbox is forced on even if the folder turned it off, since it is what blocks the
        // network. An approval found above stays valid.
        if (sandboxAvailable) {
            result.sandboxed = true;
            result.network = false;
            if (offerRules) result.ruleOptions = CommandRules::ruleOptions(line);
        } else {
            // Nothing can enforce offline here, so even a matching rule no longer approves the
            // run.
            result.effectiveMode = Mode::ask;
            result.autoApproval.reset();
            result.offlineNetworkWarning = true;
        }
        return result;
    }

    // Must follow the rule check: a remembered rule for "npm install" would otherwise approve a
    // run that now gets more network than the folder allows. The early return also keeps the card
    // from offering rules.
    if (result.sandboxed && !result.network && CommandRules::needsNetwork(line)) {
        result.network = true;
        result.networkRequested = true;
        result.autoApproval.reset();
        return result;
    }

    if (offerRules) result.ruleOptions = CommandRules::ruleOptions(line);
    if (!result.autoApproval && policyEnabled && result.sandboxed && autoRunAllowed &&
        settings.mode != Mode::sandboxAuto)
        result.offerSandboxAuto = true;
    return result;
}

CommandRunPlan plan(std::string_view line, const CommandWorkspaceSettings& settings, const CommandAdminPolicy& policy,
                    const SandboxInfo& sandbox)
{
    return plan(line, settings, policy.enabled, policy.autoRunAllowed, policy.offline, sandbox.available);
}

CommandRunPlan withTrustOffer(CommandRunPlan plan, const CommandWorkspaceSettings& settings,
                              const CommandAdminPolicy& policy, bool offline, bool sandboxAvailable)
{
    // Comparing the optional with true lets both an absent and a false networkRequested pass.
    const bool askable = !plan.autoApproval && plan.networkRequested != true && !offline && !settings.trustAsked &&
                         (settings.mode == Mode::ask || settings.mode == Mode::trusted) && policy.enabled;
    if (!askable) return plan;
    // The offer tells who switched automatic runs off: the organisation when the device value is
    // "tenant", otherwise the device.
    if (!policy.autoRunAllowed) {
        plan.trustOffer = policy.managedCommands == CommandAdminPolicy::tenantManaged
                              ? DesktopCommand::TrustOffer::adminDisabled
                              : DesktopCommand::TrustOffer::deviceDisabled;
    } else if (plan.sandboxed && sandboxAvailable) {
        plan.trustOffer = DesktopCommand::TrustOffer::available;
        // The trust offer takes the place of the sandboxAuto offer, so a card does not carry both.
        plan.offerSandboxAuto.reset();
    }
    return plan;
}

} // namespace CommandPlanning

} // namespace DesktopAgent

std::size_t std::hash<DesktopAgent::CommandRunPlan>::operator()(const DesktopAgent::CommandRunPlan& plan) const noexcept
{
    // The map iterates in key order, so equal environments hash alike; has_value below tells an
    // empty map from an absent one.
    std::size_t environment = 0;
    if (plan.env)
        for (const auto& [name, value] : *plan.env) DesktopAgent::Hashing::combine(environment, DesktopAgent::Hashing::all(name, value));
    return DesktopAgent::Hashing::all(plan.effectiveMode, plan.sandboxed, plan.network, plan.autoApproval,
                                      plan.ruleOptions, plan.offerSandboxAuto, plan.trustOffer, plan.env.has_value(),
                                      environment, plan.networkRequested, plan.offlineNetworkWarning);
}
