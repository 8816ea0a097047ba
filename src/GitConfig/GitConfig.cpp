// How the git configuration reader's module is opened, once, on first use.

#include "GitConfig/GitConfig.h"

#include "ModuleLoader/ModuleLoader.h"

namespace GitConfig {

std::expected<const Reader*, std::string> reader()
{
    return ModuleLoader::entry<Reader>("korvane-git-config.so", "korvaneGitConfig", KORVANE_GIT_CONFIG_BUILD_FILE);
}

} // namespace GitConfig
