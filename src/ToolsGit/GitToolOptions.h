// What the host hands the git tools for a run.

#pragma once

#include "ToolsGit/GitHubHosts.h"
#include "ToolsGit/GitRecords.h"
#include "ToolsGit/GitRunner.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"
#include "DesktopCore/HttpClient.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ToolsGit {

// Sends one GitHub REST request; redirects come back as the 3xx reply itself.
using GitHubSend = std::function<std::expected<DesktopCore::HttpResponse, DesktopCore::HttpError>(
    const DesktopCore::HttpRequest&, const DesktopCore::CancellationToken&)>;

// What the host hands the git tools for a run.
struct GitToolOptions {
    // Root of GitHub's REST interface, ending in "/".
    std::string githubAPI = std::string(GitHubHosts::apiRoot);
    GitHubSend send;
    // Local file remotes besides https (tests only).
    bool allowFileRemotes = false;
    // Not given: the detected git. Given as none: git counts as not installed.
    std::optional<std::optional<GitInstallation>> installation;
    // The home folder whose identity file the author rule reads; the user's own when none.
    std::optional<std::string> homeDirectory;
    // Approval wait and action time limit: the boot clock, which keeps counting while the
    // computer is suspended, so ten minutes of waiting end ten minutes later also across a sleep.
    std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::BootClock::shared();

    GitToolOptions() = default;
    GitToolOptions(std::string api, GitHubSend sender) : githubAPI(std::move(api)), send(std::move(sender)) {}
};

} // namespace ToolsGit
