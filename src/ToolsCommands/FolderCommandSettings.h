// The command settings form of one approved folder and the rules for changing it.

#pragma once

#include "DesktopAgent/Commands/CommandAdminPolicy.h"
#include "DesktopAgent/Commands/CommandSettings.h"
#include "DesktopAgent/Commands/CommandSettingsStore.h"
#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Sandbox/SandboxInfo.h"
#include "DesktopAgent/Store/RuntimeStore.h"

#include <memory>
#include <string>

namespace ToolsCommands {

class CommandManager;

// The command settings form of one approved folder: its stored settings and whether this computer
// can run commands in the sandbox. Every operation checks the scope, admits only a folder the
// account approved (given in any spelling that resolves to it), and refuses before it writes.
struct FolderSettings {
    DesktopAgent::CommandWorkspaceSettings settings;
    DesktopAgent::SandboxInfo sandbox;

    friend bool operator==(const FolderSettings&, const FolderSettings&) = default;
};

namespace FolderCommandSettings {

DesktopAgent::CommandSettingsResult<FolderSettings>
folderSettings(CommandManager& manager, const std::shared_ptr<DesktopAgent::RuntimeStore>& store,
               const DesktopAgent::AccountScope& scope, const std::string& folder);
// Trusted and sandbox-auto modes need a policy that allows automatic runs, sandbox-auto also a
// working sandbox; the switches are not checked.
DesktopAgent::CommandSettingsResult<FolderSettings>
updateFolderSettings(CommandManager& manager, const std::shared_ptr<DesktopAgent::RuntimeStore>& store,
                     const DesktopAgent::AccountScope& scope, const std::string& folder,
                     const DesktopAgent::CommandSettingsPatch& patch, const DesktopAgent::CommandAdminPolicy& policy);
DesktopAgent::CommandSettingsResult<FolderSettings> deleteRule(CommandManager& manager,
                                                               const std::shared_ptr<DesktopAgent::RuntimeStore>& store,
                                                               const DesktopAgent::AccountScope& scope,
                                                               const std::string& folder, const std::string& ruleID);

} // namespace FolderCommandSettings

} // namespace ToolsCommands
