// Who a published knowledge item opens to: the audience flag a user's roles read and the school scope.

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// "admin", "medewerker" or "leerling": the key of a published item's audience flag.
std::string audienceRoleKey(const std::vector<std::string>& roles);
// An item of another school opens only to board administrators.
bool schoolScopeAllows(const std::optional<std::string>& itemSchool, const std::optional<std::string>& userSchool,
                       const std::vector<std::string>& roles);

} // namespace Korvane
