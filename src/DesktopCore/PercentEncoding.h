// Percent-encoding of addresses and form bodies.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace DesktopCore {

// Percent-encodes every byte outside [A-Za-z0-9-._~] and `keep`, with upper-case digits: "/" becomes
// "%2F" unless kept (a storage object's name in a path, query parameters).
std::string percentEncode(std::string_view text, std::string_view keep = {});

// "%2F" → "/"; with `plusIsSpace` also "+" → " " (form bodies). None for a malformed escape.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace = false);
// As above, but an escape that is not two hexadecimal digits stays as written (addresses read for
// checks and display, where refusing the whole text would hide it).
std::string percentDecodeKeepingMalformed(std::string_view text);

// "a=1&b=x%20y" → pairs in order (form bodies: plus is space; empty parts skipped). None for a
// malformed escape.
std::optional<std::vector<std::pair<std::string, std::string>>> parseFormBody(std::string_view body);

} // namespace DesktopCore
