#include "ToolsGit/GitHubAuthState.h"

#include <cmath>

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

std::optional<GitHubAuthError> gitHubAuthErrorFromCode(std::string_view text)
{
    for (auto error : {GitHubAuthError::notConfigured, GitHubAuthError::storageUnavailable, GitHubAuthError::expired,
                       GitHubAuthError::denied, GitHubAuthError::failed}) {
        if (code(error) == text) return error;
    }
    return std::nullopt;
}

DesktopCore::JSONValue GitHubAuthState::json() const
{
    using DesktopCore::JSONValue;
    if (const auto* connected = as<Connected>()) return JSONValue::object({{"state", "connected"}, {"login", connected->login}});
    if (const auto* pending = as<Pending>()) {
        const double milliseconds =
            std::chrono::duration<double, std::milli>(pending->expiresAt.time_since_epoch()).count();
        return JSONValue::object({{"state", "pending"},
                                  {"userCode", pending->userCode},
                                  {"verificationUri", pending->verificationURI},
                                  {"expiresAt", std::round(milliseconds)}});
    }
    if (const auto* disconnected = as<Disconnected>()) {
        JSONValue::Object object{{"state", "disconnected"}};
        if (disconnected->error) object.insertOrAssign("error", std::string(code(*disconnected->error)));
        return JSONValue(std::move(object));
    }
    return JSONValue::object({{"state", "not_configured"}});
}

} // namespace ToolsGit
