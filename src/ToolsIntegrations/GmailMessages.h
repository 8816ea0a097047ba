// Gmail messages as the model reads them.

#pragma once

#include "ToolsIntegrations/GoogleWorkspaceSession.h"

#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsIntegrations {

// Gmail messages as the model reads them: a flat record with the main headers, one readable body
// (at most 16,000 units) and the attachment names, never the raw resource. These belong with the
// connector tools of ConnectorTools.h.
namespace ConnectorTools {

inline constexpr std::size_t gmailBodyUnits = 16'000;

std::expected<DesktopCore::JSONValue, DesktopAgent::ToolError> fetchGmailMessage(const std::string& id, const std::string& token,
                                                                                 const GoogleWorkspaceSession& session,
                                                                                 const DesktopCore::CancellationToken& cancel);
// All fetched at once, rendered, in the order of the identifiers; the first failure to happen
// fails the call and stops the other fetches.
std::expected<DesktopCore::JSONValue, DesktopAgent::ToolError>
fetchGmailMessages(const std::vector<std::string>& ids, const std::string& token, const GoogleWorkspaceSession& session,
                   const DesktopCore::CancellationToken& cancel);
// The same with the fetch of one message given, so that tests choose the order in which fetches end.
using GmailMessageFetch = std::function<std::expected<DesktopCore::JSONValue, DesktopAgent::ToolError>(
    const std::string& id, const DesktopCore::CancellationToken& cancel)>;
std::expected<DesktopCore::JSONValue, DesktopAgent::ToolError> fetchGmailMessages(const std::vector<std::string>& ids,
                                                                                  const GmailMessageFetch& fetch,
                                                                                  const DesktopCore::CancellationToken& cancel);

DesktopCore::JSONValue renderGmailMessage(const DesktopCore::JSONValue& message);
std::string gmailHeader(std::string_view lowerCaseName, const DesktopCore::JSONValue& headers);
std::string gmailBodyText(const DesktopCore::JSONValue* part);
std::vector<std::string> gmailAttachmentNames(const DesktopCore::JSONValue* part);
std::string decodeBase64URL(std::string_view text);
std::string htmlToText(std::string_view html);

} // namespace ConnectorTools

} // namespace ToolsIntegrations
