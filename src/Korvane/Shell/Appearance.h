#pragma once

#include <QPalette>

#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// The colour scheme the user chose under "native.appearance".
namespace Appearance {

inline constexpr std::string_view storedKey = "native.appearance";

enum class Scheme { light, dark };

// "light" and "dark" choose theirs; anything else (the default "system" included) follows the system.
std::optional<Scheme> scheme(const std::optional<std::string>& stored);
// The widgets' palette of a scheme.
QPalette palette(Scheme scheme);

} // namespace Appearance

} // namespace Korvane
