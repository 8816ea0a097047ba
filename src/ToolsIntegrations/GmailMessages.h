// Gmail messages as the model reads them.

#pragma once

#include "ToolsIntegrations/ConnectorTools.h"

#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsIntegrations {

// Gmail messages as the model reads them: a flat record with the main headers, one readable body
// (at most 16,000 units) and the attachment names, never the raw resource.
namespace GmailMessages {

inline constexpr std::size_t bodyUnits = 16'000;

std::expected<DesktopCore::JSONValue, DesktopAgent::ToolError> fetchMessage(const std::string& id, const std::string& token,
                                                                            const GoogleWorkspaceSession& session,
                                                                            const DesktopCore::CancellationToken& cancel);
// All fetched at once, rendered, in the order of the identifiers; the first failure fails the
// call and stops the other fetches.
std::expected<DesktopCore::JSONValue, DesktopAgent::ToolError> fetchMessages(const std::vector<std::string>& ids,
                                                                             const std::string& token,
                                                                             const GoogleWorkspaceSession& session,
                                                                             const DesktopCore::CancellationToken& cancel);

DesktopCore::JSONValue render(const DesktopCore::JSONValue& message);
std::string header(std::string_view lowerCaseName, const DesktopCore::JSONValue& headers);
std::string bodyText(const DesktopCore::JSONValue* part);
std::vector<std::string> attachmentNames(const DesktopCore::JSONValue* part);
std::string decodeBase64URL(std::string_view text);
std::string htmlToText(std::string_view html);

} // namespace GmailMessages

} // namespace ToolsIntegrations
