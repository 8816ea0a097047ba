// GitHub's fixed host names and mail domains.

#pragma once

#include <string_view>

namespace ToolsGit {

// GitHub's fixed names: the web host (git over HTTPS, the device flow, the askpass prompts, the
// address check) and the placeholder mail domain of the author rule.
namespace GitHubHosts {
inline constexpr std::string_view web = "github.com";
inline constexpr std::string_view apiRoot = "https://api.github.com/";
// For an author with no address anywhere: a domain that can never deliver mail.
inline constexpr std::string_view placeholderDomain = "localhost";
} // namespace GitHubHosts

} // namespace ToolsGit
