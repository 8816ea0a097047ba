// The git tools' one transport to GitHub, shared by the REST calls and the sign-in.

#pragma once

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/HttpClient.h"

#include <chrono>
#include <expected>

namespace ToolsGit::GitHubHTTP {

// The session's answer to a redirect: none. The 3xx reply itself becomes the request's reply, so a
// moved address never receives the token.
class NoRedirects {
public:
    DesktopCore::HttpRequest applied(DesktopCore::HttpRequest request) const;
};

// The one client of the process with its fixed settings: no cookies, no cache, every request
// limited to the session's time-out and answered under NoRedirects.
class Session {
public:
    static constexpr std::chrono::seconds requestTimeout{60};

    std::expected<DesktopCore::HttpResponse, DesktopCore::HttpError> send(DesktopCore::HttpRequest request,
                                                                          const DesktopCore::CancellationToken& token);

private:
    DesktopCore::HttpClient client_;
    NoRedirects delegate_;
};

// Made on first use and kept for the life of the process; requests run in parallel.
Session& sharedSession();

} // namespace ToolsGit::GitHubHTTP
