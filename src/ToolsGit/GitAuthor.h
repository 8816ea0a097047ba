// Whose name and address a saved version carries, handed to git through its environment.

#pragma once

#include "DesktopAgent/Tools/AgentHost.h"

#include <map>
#include <optional>
#include <string>

namespace ToolsGit {

// The name and address a saved version carries: worked out without asking anyone and handed to git
// through its environment, never written into git's own files.
struct GitAuthor {
    std::string name;
    std::string email;

    // The name and email of the user's global git configuration, each absent when never set.
    struct GlobalIdentity {
        std::optional<std::string> name;
        std::optional<std::string> email;

        friend bool operator==(const GlobalIdentity&, const GlobalIdentity&) = default;
    };

    // GIT_AUTHOR_NAME, GIT_AUTHOR_EMAIL, GIT_COMMITTER_NAME, GIT_COMMITTER_EMAIL.
    static std::map<std::string, std::string> environment(const GitAuthor& author);
    // The first name and email of the [user] sections of `home`/.gitconfig; read only.
    static GlobalIdentity globalIdentity(const std::string& home);
    // Each of name and email from the first usable source: the repository, the global file, the
    // account, the computer's login name.
    static GitAuthor resolve(const std::optional<std::string>& repositoryName, const std::optional<std::string>& repositoryEmail,
                             const std::optional<std::string>& globalName, const std::optional<std::string>& globalEmail,
                             const std::optional<DesktopAgent::GitHubAccount>& account, const std::string& loginName);

    friend bool operator==(const GitAuthor&, const GitAuthor&) = default;
};

} // namespace ToolsGit
