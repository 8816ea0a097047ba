// The Wikipedia and Edurep searches the desktop application runs itself.

#pragma once

#include "ToolsIntegrations/WebSearchSession.h"

#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <string>
#include <string_view>

namespace ToolsIntegrations {

// The two searches the desktop application runs itself: Wikipedia through the Wikimedia REST
// interface and Edurep (behind Wikiwijs) through its JSON search. Every failure becomes the Dutch
// answer text the model reads; only a stop of the run fails the call.
namespace EncyclopaediaSearch {

struct FetchResult {
    std::string body;
    int status = 0;
    std::string statusText;
};

// One GET within the session's time limit; "Ongeldig adres." for an address that is no http(s)
// address. Redirects are refused, never followed: a service's redirect could send the request to any
// host, this computer's network and cloud metadata addresses included.
std::expected<FetchResult, DesktopAgent::ToolError> fetch(const WebSearchSession& session, const std::string& address,
                                                          std::optional<std::string> accept,
                                                          const DesktopCore::CancellationToken& token);

std::expected<std::string, DesktopAgent::ToolError> wikipediaSearch(const DesktopCore::JSONValue& arguments,
                                                                    const WebSearchSession& session,
                                                                    const DesktopCore::CancellationToken& token);
std::expected<std::string, DesktopAgent::ToolError> wikiwijsSearch(const DesktopCore::JSONValue& arguments,
                                                                   const WebSearchSession& session,
                                                                   const DesktopCore::CancellationToken& token);

// Article markup without templates, link brackets and emphasis quotes; runs of line feeds as one.
std::string cleanWikitext(std::string_view text);
// Everything but ASCII letters, digits and "-_.!~*'()" as UTF-8 percent sequences.
std::string percentEncoded(std::string_view text);
// Form encoding: ASCII letters, digits and "*-._" kept, a space as "+", the rest percent-encoded.
std::string formEncoded(const std::vector<std::pair<std::string, std::string>>& pairs);
// The reason phrase of a status ("not found").
std::string statusText(int status);

} // namespace EncyclopaediaSearch

} // namespace ToolsIntegrations
