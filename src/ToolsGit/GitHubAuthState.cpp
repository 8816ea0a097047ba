// The codes of the GitHub sign-in's failures and the JSON form of its state.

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
    using enum GitHubAuthError;
    for (const auto error : {notConfigured, storageUnavailable, expired, denied, failed})
        if (code(error) == text) return error;
    return std::nullopt;
}

DesktopCore::JSONValue json(const GitHubAuthState& state)
{
    using DesktopCore::JSONValue;
    if (const auto* connected = state.as<GitHubAuthState::Connected>())
        return JSONValue::object({{"state", "connected"}, {"login", connected->login}});
    if (const auto* pending = state.as<GitHubAuthState::Pending>()) {
        const auto since = std::chrono::duration<double, std::milli>(pending->expiresAt.time_since_epoch()).count();
        return JSONValue::object({{"state", "pending"},
                                  {"userCode", pending->userCode},
                                  {"verificationUri", pending->verificationURI},
                                  {"expiresAt", std::round(since)}});
    }
    if (const auto* disconnected = state.as<GitHubAuthState::Disconnected>()) {
        JSONValue::Object object{{"state", "disconnected"}};
        if (disconnected->error) object.insertOrAssign("error", std::string(code(*disconnected->error)));
        return JSONValue(std::move(object));
    }
    return JSONValue::object({{"state", "not_configured"}});
}

} // namespace ToolsGit
