// Finding programs such as node, npx and uvx, and the PATH started tool servers get.

#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ToolsIntegrations {

// Finds programs such as node, npx and uvx in the process's PATH and in the folders package and
// version managers install into, and gives started tool servers a PATH that searches the same
// folders. Every lookup asks the file system again.
class ExecutableLocator {
public:
    using Environment = std::map<std::string, std::string>;

    explicit ExecutableLocator(std::vector<std::string> directories) : directories_(std::move(directories)) {}
    ExecutableLocator(const Environment& environment, const std::string& homeFolder)
        : directories_(searchDirectories(environment, homeFolder))
    {
    }

    // PATH's absolute entries, the fixed package-manager folders, nvm's node versions (the default
    // alias first), per-user tool folders and the system folders; each text once, first wins.
    static std::vector<std::string> searchDirectories(const Environment& environment, const std::string& homeFolder);
    // The bin folders of nvm's installed node versions, highest version first, the default alias
    // moved to the front.
    static std::vector<std::string> nvmNodeDirectories(const Environment& environment, const std::string& homeFolder);

    // A name with a slash is taken as a path; otherwise the first executable regular file (links
    // followed for the test, returned as the link's own path) in the search folders.
    std::optional<std::string> locate(const std::string& name) const;
    // The search folders joined with ":", the started program's own folder first.
    std::string searchPath(const std::optional<std::string>& executable) const;

    const std::vector<std::string>& directories() const { return directories_; }

private:
    std::vector<std::string> directories_;
};

} // namespace ToolsIntegrations
