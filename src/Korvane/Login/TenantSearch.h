// The rules of the environment chooser on the sign-in screen.

#pragma once

#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Session/LoginRecords.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// The rules of the environment chooser on the sign-in screen.
namespace TenantSearch {

// The defaults key of the environment of the last sign-in (its `tenant` value).
inline constexpr std::string_view lastTenantKey = "velmora:last-login-tenant";
// At most this many rows are listed, however many environments match.
inline constexpr std::size_t listLimit = 50;

// Whether the search text is long enough to list anything: always in the education edition, else
// only past two characters as the user sees them (blanks count).
bool searchIsLongEnough(std::string_view search, NativeBrand brand);

// The offered tenants, in their order, whose title contains every word of the search (split at
// spaces, lower-cased); no words match everything. Empty while the search is too short.
std::vector<LoginTenant> matchingTenants(std::string_view search, const std::vector<LoginTenant>& tenants,
                                         NativeBrand brand);

// The list's height in points for `matches` matching environments (all of them, not only those shown).
int listHeight(std::size_t matches);

// The tenant to select again: the first whose `tenant` equals the remembered value exactly.
std::optional<LoginTenant> rememberedTenant(const std::optional<std::string>& remembered,
                                            const std::vector<LoginTenant>& tenants);

} // namespace TenantSearch

} // namespace Korvane
