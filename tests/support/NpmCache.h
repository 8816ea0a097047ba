#pragma once

// Where scripts/bootstrap installs the npm packages that tests run or compare against, outside the
// repository: ${KORVANE_NPM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/korvane/npm}/<folder>. An empty
// variable counts as unset, as in the script.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace TestSupport {

// The folder `name` that scripts/bootstrap installs its packages into (its node_modules inside).
inline std::filesystem::path npmCacheFolder(std::string_view name)
{
    const auto variable = [](const char* key) -> std::string {
        const char* value = std::getenv(key);
        return value ? value : "";
    };
    std::string cache = variable("KORVANE_NPM_CACHE");
    if (cache.empty()) {
        const std::string xdg = variable("XDG_CACHE_HOME");
        cache = (xdg.empty() ? variable("HOME") + "/.cache" : xdg) + "/korvane/npm";
    }
    return std::filesystem::path(cache) / name;
}

} // namespace TestSupport
