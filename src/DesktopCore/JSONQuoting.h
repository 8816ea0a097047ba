// A text written as a quoted JSON string, byte for byte.

#pragma once

#include <string>
#include <string_view>

namespace DesktopCore {

// A JSON string, quotes included, byte for byte: the quote, the backslash and control characters
// escaped (the short escapes where JSON has one, else \u00xx), the solidus and non-ASCII bytes
// left as they are. For writers that keep their own member order; JSONValue has its own writer.
std::string jsonQuotedText(std::string_view text);
void appendJSONQuotedText(std::string& out, std::string_view text);

} // namespace DesktopCore
