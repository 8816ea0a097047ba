// How a user's roles choose a published item's audience flag, and when another school's item stays closed.

#include "Korvane/Records/PublishedAudience.h"

#include <algorithm>
#include <string_view>

namespace Korvane {

namespace {

bool hasRole(const std::vector<std::string>& roles, std::string_view role) { return std::ranges::find(roles, role) != roles.end(); }

} // namespace

std::string audienceRoleKey(const std::vector<std::string>& roles)
{
    if (hasRole(roles, "admin") || hasRole(roles, "badmin") || hasRole(roles, "super")) return "admin";
    if (hasRole(roles, "medewerker")) return "medewerker";
    return "leerling";
}

bool schoolScopeAllows(const std::optional<std::string>& itemSchool, const std::optional<std::string>& userSchool,
                       const std::vector<std::string>& roles)
{
    if (!itemSchool) return true;
    if (userSchool && *userSchool == *itemSchool) return true;
    return hasRole(roles, "badmin") || hasRole(roles, "super");
}

} // namespace Korvane
