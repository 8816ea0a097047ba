// Whose name and address a saved version carries, handed to git through its environment.

#pragma once

#include "ToolsGit/GitRecords.h"

#include <map>
#include <optional>
#include <string>

namespace ToolsGit {

// Whose name and address a saved version carries: worked out without asking anyone and handed to
// git through its environment, never written into git's own files.
namespace GitAuthorRule {

struct Identity {
    std::optional<std::string> name;
    std::optional<std::string> email;

    friend bool operator==(const Identity&, const Identity&) = default;
};

// GIT_AUTHOR_NAME, GIT_AUTHOR_EMAIL, GIT_COMMITTER_NAME, GIT_COMMITTER_EMAIL.
std::map<std::string, std::string> environment(const GitAuthor& author);
// The first name and email of the [user] sections of `home`/.gitconfig; read only.
Identity globalIdentity(const std::string& home);
// "<id>+<login>@" or "<login>@" followed by GitHub's no-reply domain.
std::string noreplyEmail(const GitHubAccount& account);
// Each of name and email from the first usable source: the repository, the global file, the
// account, the computer's login name.
GitAuthor resolve(const std::optional<std::string>& repositoryName, const std::optional<std::string>& repositoryEmail,
                  const std::optional<std::string>& globalName, const std::optional<std::string>& globalEmail,
                  const std::optional<GitHubAccount>& account, const std::string& loginName);

} // namespace GitAuthorRule

} // namespace ToolsGit
