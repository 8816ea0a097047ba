// The git tools' one transport to GitHub, shared by the REST calls and the sign-in.

#pragma once

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/HttpClient.h"

#include <expected>

namespace ToolsGit::GitHubHTTP {

// The session's answer to a redirect: none. The 3xx reply itself becomes the request's reply, so a
// moved address never receives the token.
class NoRedirects {
public:
    DesktopCore::HttpRequest applied(DesktopCore::HttpRequest request) const;
};

// The one client of the process, made on first use and kept for its life; requests run in parallel.
DesktopCore::HttpClient& session();

// One request through the session, under NoRedirects; transport failures come back as they are.
std::expected<DesktopCore::HttpResponse, DesktopCore::HttpError> send(const DesktopCore::HttpRequest& request,
                                                                      const DesktopCore::CancellationToken& token);

} // namespace ToolsGit::GitHubHTTP
