// The stable identifier a name is given within a namespace (RFC 4122 version 5).

#pragma once

#include <string>
#include <string_view>

namespace Korvane {

// Stateless; any thread.
// The RFC 4122 version-5 (SHA-1) identifier of `name` in `namespaceUUID`, lower case, 8-4-4-4-12.
// Pairs of the namespace that are not hexadecimal are skipped.
std::string stableHashID(std::string_view name, std::string_view namespaceUUID);

} // namespace Korvane
