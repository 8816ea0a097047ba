// Text from an outside service made safe as data for the model, and the wording of a failed transfer.

#pragma once

#include "DesktopCore/HttpClient.h"

#include <string>
#include <string_view>

namespace ToolsIntegrations {

// Text from an outside service as data for the model: ill-formed UTF-8 repaired, control
// characters (C0 except tab and line feed, DEL, C1) removed, so nothing in it can pose as markup
// of ours or steer a terminal or log.
std::string serviceText(std::string_view text);

// A transfer that failed, in Dutch, without a closing full stop; names no address, header or body.
std::string networkFailureText(const DesktopCore::HttpError& error);

} // namespace ToolsIntegrations
