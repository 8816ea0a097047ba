// Where the GitHub connection stands, and why a sign-in ended without a credential.

#pragma once

#include "DesktopCore/JSONValue.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ToolsGit {

// Why a sign-in ended without a credential; the codes name the settings window's messages.
enum class GitHubAuthError { notConfigured, storageUnavailable, expired, denied, failed };

std::string_view code(GitHubAuthError error);
// The error whose code is exactly `text`; any other text names none.
std::optional<GitHubAuthError> gitHubAuthErrorFromCode(std::string_view text);

// Where the GitHub connection stands.
struct GitHubAuthState {
    struct Connected {
        std::string login;
        friend bool operator==(const Connected&, const Connected&) = default;
    };
    struct Pending {
        std::string userCode;
        std::string verificationURI;
        std::chrono::system_clock::time_point expiresAt;
        friend bool operator==(const Pending&, const Pending&) = default;
    };
    struct Disconnected {
        std::optional<GitHubAuthError> error;
        friend bool operator==(const Disconnected&, const Disconnected&) = default;
    };
    struct NotConfigured {
        friend bool operator==(const NotConfigured&, const NotConfigured&) = default;
    };

    std::variant<Connected, Pending, Disconnected, NotConfigured> value;

    template <class T> const T* as() const { return std::get_if<T>(&value); }

    friend bool operator==(const GitHubAuthState&, const GitHubAuthState&) = default;
};

// The state's JSON form, for parts of the application that take the state as data: "state" and
// the case's own members, the expiry in whole milliseconds since 1970.
DesktopCore::JSONValue json(const GitHubAuthState& state);

} // namespace ToolsGit
