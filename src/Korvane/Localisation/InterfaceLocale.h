// Numbers, months and counts as the interface language writes them, whatever locale the process has.

#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

namespace Korvane {

class L10n;

// The locale of the chosen interface language; Dutch before one is chosen.
QLocale interfaceLocale(const L10n& l10n);

// "done / total", both numbers in the interface language's digits.
QString progressCountText(const L10n& l10n, std::uint64_t done, std::uint64_t total);

} // namespace Korvane
