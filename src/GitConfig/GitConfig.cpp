// How the git configuration reader's module is opened, once, on first use.

#include "GitConfig/GitConfig.h"

#include "ModuleLoader/ModuleLoader.h"

#include <mutex>

namespace GitConfig {

std::expected<const Reader*, std::string> reader()
{
    static std::once_flag once;
    static std::expected<const Reader*, std::string> opened = std::unexpected(std::string());
    std::call_once(once, [] {
        auto entry = ModuleLoader::open("korvane-git-config.so", "korvaneGitConfig", KORVANE_GIT_CONFIG_BUILD_FILE);
        if (entry) opened = static_cast<const Reader*>(*entry);
        else opened = std::unexpected(std::move(entry.error()));
    });
    return opened;
}

} // namespace GitConfig
