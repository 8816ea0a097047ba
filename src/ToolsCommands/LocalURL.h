// The addresses with which local development servers announce themselves.

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ToolsCommands {

// The addresses with which local development servers announce themselves: finding the first in
// a stream of output, one normal form, whether an address points at this computer, its port and
// origin. Stateless; addresses are read as URL components (RFC 3986), and text that does not
// parse gives none or false.
namespace LocalURL {

// The first address on localhost, 127.0.0.1, 0.0.0.0, [::] or [::1] in the text, without trailing
// punctuation, the wildcard hosts made "localhost", scheme and host in lower case, a default port
// dropped and an empty path made "/".
std::optional<std::string> firstURL(std::string_view text);

// An http or https address on a loopback host without user or password, with scheme and host in
// lower case and an empty path made "/"; the port stays as written.
std::optional<std::string> normalized(std::string_view text);

// Scheme, host and a port that is not the scheme's default.
std::optional<std::string> origin(std::string_view address);

// The written port of an http or https address, else 80 or 443.
std::optional<int> port(std::string_view address);

// Whether an http or https address names a loopback host (never the wildcard 0.0.0.0).
bool isLocal(std::optional<std::string_view> address);

} // namespace LocalURL

} // namespace ToolsCommands
