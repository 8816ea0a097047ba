// The codes of the GitHub sign-in's failures.

#include "ToolsGit/GitHubAuthState.h"

namespace ToolsGit {

std::string_view code(GitHubAuthError error)
{
    switch (error) {
    case GitHubAuthError::notConfigured: return "not_configured";
    case GitHubAuthError::storageUnavailable: return "storage_unavailable";
    case GitHubAuthError::expired: return "expired";
    case GitHubAuthError::denied: return "denied";
    case GitHubAuthError::failed: return "failed";
    }
    return "failed";
}

} // namespace ToolsGit
