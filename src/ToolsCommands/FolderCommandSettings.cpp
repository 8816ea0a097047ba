// Reading and changing the command settings of one approved folder.

#include "ToolsCommands/FolderCommandSettings.h"

#include "DesktopAgent/Store/ApprovedFolders.h"

#include "DesktopCore/Expected.h"

#include "ToolsCommands/CommandManager.h"

#include <algorithm>

namespace ToolsCommands::FolderCommandSettings {

using DesktopAgent::CommandSettingsError;
using Case = DesktopAgent::CommandSettingsError::Case;

namespace {

// Wraps a fixed error case so that it converts to any of the result types used here. Errors that
// come from the store are passed on separately and keep their own detail.
std::unexpected<CommandSettingsError> refused(Case kind)
{
    return std::unexpected(CommandSettingsError::of(kind));
}

// Returns the canonical path, not the caller's spelling, and the operations below hand that path
// to the settings store. Different spellings of one folder therefore reach the same stored
// settings.
DesktopAgent::CommandSettingsResult<std::string>
approvedFolder(const std::string& folder, const std::shared_ptr<DesktopAgent::RuntimeStore>& store,
               const DesktopAgent::AccountScope& scope)
{
    if (!DesktopAgent::CommandSettingsStore::validScope(scope)) return refused(Case::invalidScope);
    const auto canonical = DesktopAgent::ApprovedFolders::canonicalFolder(folder);
    if (!canonical) return refused(Case::folderNotApproved);
    // The later steps build a CommandSettingsStore on this pointer without a null check of their
    // own, so a null store has to end here.
    if (!store) return refused(Case::storage);
    const auto roots = DesktopAgent::ApprovedFolders(store).approvedRoots(scope);
    if (!roots) return std::unexpected(CommandSettingsError::storage(roots.error()));
    // The canonical path must equal an approved root as a whole. This comparison does not match a
    // path that merely lies beneath one.
    if (std::ranges::find(*roots, *canonical) == roots->end()) return refused(Case::folderNotApproved);
    return *canonical;
}

// Expects a folder that approvedFolder has returned. It does not enter the settings executor
// itself, because both callers already run on it.
DesktopAgent::CommandSettingsResult<FolderSettings> loaded(CommandManager& manager,
                                                           const std::shared_ptr<DesktopAgent::RuntimeStore>& store,
                                                           const DesktopAgent::AccountScope& scope,
                                                           const std::string& folder)
{
    auto settings = DesktopAgent::CommandSettingsStore(store).load(scope, folder);
    if (!settings) return std::unexpected(settings.error().settingsError());
    return FolderSettings{std::move(*settings), manager.sandboxInfo()};
}

} // namespace

DesktopAgent::CommandSettingsResult<FolderSettings>
folderSettings(CommandManager& manager, const std::shared_ptr<DesktopAgent::RuntimeStore>& store,
               const DesktopAgent::AccountScope& scope, const std::string& folder)
{
    // The approval check and the load run as one piece of work on the settings executor. Capturing
    // by reference works because sync hands back the result, so the closure has finished before
    // the arguments go away.
    return manager.settingsExecutor().sync([&]() -> DesktopAgent::CommandSettingsResult<FolderSettings> {
        const auto canonical = TRY(approvedFolder(folder, store, scope));
        return loaded(manager, store, scope, canonical);
    });
}

DesktopAgent::CommandSettingsResult<FolderSettings>
updateFolderSettings(CommandManager& manager, const std::shared_ptr<DesktopAgent::RuntimeStore>& store,
                     const DesktopAgent::AccountScope& scope, const std::string& folder,
                     const DesktopAgent::CommandSettingsPatch& patch, const DesktopAgent::CommandAdminPolicy& policy)
{
    return manager.settingsExecutor().sync([&]() -> DesktopAgent::CommandSettingsResult<FolderSettings> {
        const auto canonical = TRY(approvedFolder(folder, store, scope));
        // Read once, so the sandbox check below and the returned form describe the same state.
        const auto sandbox = manager.sandboxInfo();
        using Mode = DesktopAgent::CommandApprovalMode;
        // Only a patch that sets one of these two modes has to pass the policy; other changes go
        // straight to the save.
        if (patch.mode == Mode::trusted || patch.mode == Mode::sandboxAuto) {
            // The policy comes before the sandbox: sandboxAuto with neither allowed nor available
            // reports automaticNotAllowed, not noSandbox.
            if (!policy.effective(manager.configuration().managedCommands).autoRunAllowed)
                return refused(Case::automaticNotAllowed);
            if (patch.mode == Mode::sandboxAuto && !sandbox.available) return refused(Case::noSandbox);
        }
        auto stored = DesktopAgent::CommandSettingsStore(store).save(scope, canonical, patch);
        if (!stored) return std::unexpected(stored.error().settingsError());
        return FolderSettings{std::move(*stored), sandbox};
    });
}

DesktopAgent::CommandSettingsResult<FolderSettings> deleteRule(CommandManager& manager,
                                                               const std::shared_ptr<DesktopAgent::RuntimeStore>& store,
                                                               const DesktopAgent::AccountScope& scope,
                                                               const std::string& folder, const std::string& ruleID)
{
    return manager.settingsExecutor().sync([&]() -> DesktopAgent::CommandSettingsResult<FolderSettings> {
        const auto canonical = TRY(approvedFolder(folder, store, scope));
        const auto deleted = DesktopAgent::CommandSettingsStore(store).deleteRule(scope, canonical, ruleID);
        if (!deleted) return std::unexpected(deleted.error().settingsError());
        // A completed call that deleted nothing becomes ruleNotFound, distinct from the store
        // failure above.
        if (!*deleted) return refused(Case::ruleNotFound);
        // The deletion yields only a yes or no, so the form is read again to show the remaining
        // settings.
        return loaded(manager, store, scope, canonical);
    });
}

} // namespace ToolsCommands::FolderCommandSettings
