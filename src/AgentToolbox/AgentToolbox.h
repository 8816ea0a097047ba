// The toolbox of one chat run: what the run coordinator tells it, and the file, command and browser families.

#pragma once

#include "DesktopAgent/Commands/CommandAdminPolicy.h"
#include "DesktopAgent/Tools/ToolContext.h"
#include "DesktopAgent/Tools/ToolContract.h"
#include "DesktopAgent/Tools/ToolServices.h"

#include "ToolsIntegrations/ServerBridgedTools.h"

#include "DesktopCore/JSONValue.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ToolsCommands {
class CommandManager;
}

namespace AgentToolbox {

// What the chat run coordinator tells the toolbox about one run.
struct ToolSelection {
    bool planMode = false;
    bool goalActive = false;
    bool offline = false;
    bool hasWorkspace = false;
    bool commandsEnabled = false;
    // One member per tool or tool family: a word ("enabled", "disabled", "hidden") or an object
    // with "enabled".
    DesktopCore::JSONValue toolSettings = DesktopCore::JSONValue::Object{};
    std::vector<std::string> cloudFileNames;
    DesktopAgent::CommandAdminPolicy commandPolicy;
    bool modelSeesImages = false;
    std::string threadID;
    std::vector<std::pair<std::string, std::string>> turnImages;
    // The pictures an image-generation call may build on; empty unless that tool is switched on.
    ToolsIntegrations::ImageGenerationSources imageSources{};

    // The settings hold at least one member and every one is "disabled" or "hidden".
    bool toolsOff() const;
};

// The state a tool-settings value gives: a word as it is, "enabled"/"disabled" for an object's
// Boolean "enabled", an object's word "enabled" as it is, else the empty text.
std::string toolSettingState(const DesktopCore::JSONValue& value);

// The local tools one run of a chat may use, gathered from families of tools in a fixed order: the
// first family to offer a name keeps it. One per window; builders are only ever appended.
class Toolbox {
public:
    using Builder = std::function<DesktopAgent::ToolList(DesktopAgent::ToolContext& context, const ToolSelection& selection)>;

    // The services the coordinator copies into each run's context.
    DesktopAgent::ToolServices services;

    void addBuilder(Builder builder);
    // The families one after the other, later tools of a name already taken dropped.
    DesktopAgent::ToolList tools(DesktopAgent::ToolContext& context, const ToolSelection& selection) const;

private:
    mutable std::mutex lock_;
    std::vector<Builder> builders_;
};

// The file tools: the six base ones always, moving and trashing with a folder outside plan mode
// while the settings are not all off.
Toolbox::Builder fileFamily();
// The command tools of the host's command manager: with a folder, commands allowed, outside plan
// mode and with the settings not all off.
Toolbox::Builder commandFamily(std::shared_ptr<ToolsCommands::CommandManager> commands);
// The browser page tools of the command manager: outside plan mode, settings not all off.
Toolbox::Builder browserFamily(std::shared_ptr<ToolsCommands::CommandManager> commands);

} // namespace AgentToolbox
