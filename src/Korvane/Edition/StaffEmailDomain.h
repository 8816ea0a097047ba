// Each edition's staff e-mail domain.

#pragma once

#include "Korvane/Edition/DesktopBrand.h"

#include <array>
#include <string>
#include <string_view>

namespace Korvane {

// The platform operator's own e-mail domain per edition: "staffEmailDomain" of the edition's entry in
// the edition settings file. Accounts with such an address are the operator's staff and never take a
// seat of a customer's subscription.

// "@" and the domain, trimmed of blanks, without a leading "@" of its own, lower-case; empty for none.
std::string staffEmailSuffixOf(std::string_view domain);
// Each edition's "staffEmailDomain" in DesktopBrand::allCases order; empty where the text names none
// (or is no settings object). Reads nothing else of the file.
std::array<std::string, 3> staffEmailDomains(std::string_view settingsJSON);
// Process-wide, set at launch from the settings file; empty until then.
void setStaffEmailDomain(DesktopBrand brand, std::string domain);
std::string staffEmailSuffix(DesktopBrand brand);

} // namespace Korvane
