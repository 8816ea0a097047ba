// How the toolbox gathers a run's tools from its families, and the file, command and browser families.

#include "AgentToolbox/AgentToolbox.h"

#include "ToolsCommands/CommandTools.h"
#include "ToolsFiles/FileTools.h"

#include <set>

namespace AgentToolbox {

using DesktopCore::JSONValue;

// The bare word is tried first, then the object form: {"enabled": false} gives "disabled" and
// {"enabled": "hidden"} gives "hidden". An "enabled" that is neither Boolean nor text falls
// through to the empty text.
std::string toolSettingState(const JSONValue& value)
{
    if (const auto* word = value.stringValue()) return *word;
    if (const auto* enabled = value["enabled"]) {
        if (const auto flag = enabled->boolValue()) return *flag ? "enabled" : "disabled";
        if (const auto* word = enabled->stringValue()) return *word;
    }
    return {};
}

// Empty settings mean nothing was switched off, so they give false. {"a": "disabled", "b":
// {"enabled": false}} gives true; a third member with an unknown or empty state turns that into
// false, because only the two exact words count as off.
bool ToolSelection::toolsOff() const
{
    const auto* members = toolSettings.objectValue();
    if (!members || members->empty()) return false;
    for (const auto& [name, value] : *members) {
        const auto state = toolSettingState(value);
        if (state != "disabled" && state != "hidden") return false;
    }
    return true;
}

// The order of these calls is the priority of the families, as tools() walks the builders from
// first to last.
void Toolbox::addBuilder(Builder builder)
{
    const std::lock_guard guard(lock_);
    builders_.push_back(std::move(builder));
}

DesktopAgent::ToolList Toolbox::tools(DesktopAgent::ToolContext& context, const ToolSelection& selection) const
{
    // The builders are copied under the lock and run after it is released. A slow builder then
    // holds up nobody, and one that calls back into this toolbox does not deadlock on the
    // non-recursive mutex.
    std::vector<Builder> builders;
    {
        const std::lock_guard guard(lock_);
        builders = builders_;
    }
    DesktopAgent::ToolList result;
    // insert() reports false for a name already present, which is how the earlier family keeps it.
    // Null tools are skipped before their name is asked.
    std::set<std::string, std::less<>> taken;
    for (const auto& builder : builders)
        for (auto& tool : builder(context, selection))
            if (tool && taken.insert(tool->name()).second) result.push_back(std::move(tool));
    return result;
}

Toolbox::Builder fileFamily()
{
    // No condition empties this family here; the three flags go to FileTools, which picks the
    // tools by them.
    return [](DesktopAgent::ToolContext&, const ToolSelection& selection) {
        return ToolsFiles::FileTools::tools(selection.hasWorkspace, selection.planMode, selection.toolsOff());
    };
}

Toolbox::Builder commandFamily(std::shared_ptr<ToolsCommands::CommandManager> commands)
{
    // The builder shares ownership of the manager, so it stays alive as long as any copy of the
    // builder does. A null manager yields no tools.
    return [commands = std::move(commands)](DesktopAgent::ToolContext&, const ToolSelection& selection) -> DesktopAgent::ToolList {
        if (!commands || !selection.hasWorkspace || !selection.commandsEnabled || selection.planMode || selection.toolsOff())
            return {};
        return ToolsCommands::CommandTools::localTools(commands);
    };
}

Toolbox::Builder browserFamily(std::shared_ptr<ToolsCommands::CommandManager> commands)
{
    // Unlike the command family, this one asks for neither a folder nor commandsEnabled.
    return [commands = std::move(commands)](DesktopAgent::ToolContext&, const ToolSelection& selection) -> DesktopAgent::ToolList {
        if (!commands || selection.planMode || selection.toolsOff()) return {};
        return ToolsCommands::CommandTools::pageTools(commands);
    };
}

} // namespace AgentToolbox
