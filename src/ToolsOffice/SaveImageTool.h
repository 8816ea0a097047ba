// The tool that stores an attached, generated or downloaded image in the work folder.

#pragma once

#include "ToolsOffice/OfficeToolOptions.h"
#include "ToolsOffice/OfficeXML.h"

#include "DesktopAgent/Tools/ToolContext.h"
#include "DesktopAgent/Tools/ToolContract.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/JSONValue.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice::SaveImageTool {

inline constexpr std::string_view toolName = "save_image_to_workspace";
inline constexpr std::int64_t largestImage = 15'728'640;
inline constexpr int mostRedirects = 3;

// The body of "save_image_to_workspace": an attached, generated or downloaded image stored as a new
// PNG or JPEG file in the work folder.
DesktopAgent::ToolResult run(const DesktopCore::JSONValue& arguments, DesktopAgent::ToolContext& context,
                             const OfficeToolOptions& options, const DesktopCore::CancellationToken& token);

// The attached image a model's name refers to: exact, then ignoring case, then by stem when that
// leaves one name, the newest of equal matches; never a guess between two different images.
std::optional<ChatImage> matchingChatImage(std::string_view name, const std::vector<ChatImage>& images);

// The downloaded body, following at most three redirects, each checked like the first address.
std::expected<std::string, DesktopAgent::ToolError> download(std::string_view address, const ImageFetch& fetch);
// An https address without credentials, with a host; its normalised text.
std::expected<std::string, ToolsOfficeError> validatedURL(std::string_view text);
// Refuses local host names and addresses written in the address itself.
std::expected<void, ToolsOfficeError> checkHost(std::string_view url);
bool isLocalAddress(std::string_view host);
// The numeric addresses of a host, in the resolver's order; none when it fails.
std::vector<std::string> resolveAddresses(const std::string& host);

// The one GET of a download, sent to the address the host's name was checked to lead to.
DesktopCore::HttpRequest imageRequest(const std::string& url, const std::string& vettedAddress);

// One exchange of a download as sent: a redirect comes back with its status and location only.
std::expected<ImageFetchResponse, DesktopAgent::ToolError> fetchImage(DesktopCore::HttpRequest request);

using Resolver = std::function<std::vector<std::string>(const std::string& host)>;
// One exchange without following redirects: every resolved address of the host is checked, and the
// connection goes to a checked address, so a name that changes its answer cannot lead inside.
std::expected<ImageFetchResponse, DesktopAgent::ToolError> guardedFetch(const std::string& url, const Resolver& resolver,
                                                                       const std::optional<std::string>& certificateAuthorities = {});
std::expected<ImageFetchResponse, DesktopAgent::ToolError> defaultFetch(const std::string& url);

} // namespace ToolsOffice::SaveImageTool
