// The console's month picker of this month and the eleven before it.

#pragma once

#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <string>
#include <utility>
#include <vector>

namespace Korvane::Admin {

// This month and the eleven before it, newest first, as (name in the user's language, "yyyy-mm" key).
std::vector<std::pair<QString, QString>> recentMonthOptions(const L10n& l10n);
// Fills `picker` with this month and the eleven before it, newest first: each named in the user's
// language, with its "yyyy-mm" key as the item's data. `chosen` is picked, else the first.
void fillRecentMonths(QComboBox& picker, const L10n& l10n, const std::string& chosen);

} // namespace Korvane::Admin
