// How the script engines' module is opened, once, on first use.

#include "ScriptEngines/ScriptEngines.h"

#include "ModuleLoader/ModuleLoader.h"

namespace ScriptEngines {

std::expected<const Engines*, std::string> engines()
{
    return ModuleLoader::entry<Engines>("korvane-script-engines.so", "korvaneScriptEngines", KORVANE_SCRIPT_ENGINES_BUILD_FILE);
}

std::expected<std::unique_ptr<Engine>, std::string> makeEngine()
{
    const auto opened = engines();
    if (!opened) return std::unexpected(opened.error());
    return (*opened)->make();
}

} // namespace ScriptEngines
