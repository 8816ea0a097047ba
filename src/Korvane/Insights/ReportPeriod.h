// The local date texts of report periods, with only the fields a skeleton names.

#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace Korvane {

// A moment in local time with only the fields of an ICU skeleton ("dMMM", "dMMMy"), in the order
// and punctuation the locale (a BCP 47 name) gives them.
std::string localDateFields(std::chrono::system_clock::time_point moment, std::string_view skeleton, const std::string& locale);

} // namespace Korvane
