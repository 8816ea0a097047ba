// A fraction written as a whole percentage in a locale's own percent form.

#pragma once

#include <string>

namespace Korvane {

// 0.82 as "82%" in English, "82 %" in French, "%82" in Turkish: no decimals, the locale (a BCP 47
// name) placing the sign and any space.
std::string localPercent(double fraction, const std::string& locale);

} // namespace Korvane
