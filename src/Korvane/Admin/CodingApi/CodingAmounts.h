// Coding API amounts: dollars from cents in a language's currency pattern.

#pragma once

#include <QString>

#include <cstdint>
#include <string>

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

// Dollars from cents as a currency amount in the interface language's pattern.
QString formatCents(std::int64_t cents, const L10n& l10n);
// The same for a language code ("nl", "ar", ...).
QString formatCents(std::int64_t cents, const std::string& languageCode);

} // namespace Korvane::Admin
