// A moment written as the locale writes the fields of a date skeleton.

#pragma once

#include <string>
#include <string_view>

namespace Korvane {

// A moment (milliseconds since 1970) in the user's time zone, written as the locale (a BCP 47 tag)
// writes the fields of an ICU skeleton: its own order, month names and, for "j", its hour cycle with
// the day period where it has one ("yMMMd": 25 mei 2027; "yMMMdjmm": 25 mei 2027 14:05). Empty when
// ICU cannot make the format. Thread-safe; the formats are made once per locale and skeleton.
std::string localDateText(double millisecondsSince1970, std::string_view skeleton, std::string_view locale);

} // namespace Korvane
