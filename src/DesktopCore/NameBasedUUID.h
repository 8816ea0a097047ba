// Name-based UUIDs, and the namespace of lesson chats and hourly item codes.

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace DesktopCore {

// The namespace under which pupils' lesson chat identifiers and the hourly item codes are named.
// Fixed for good: a pupil finds an earlier lesson chat again only while it stays the same, and
// korvane-backend derives the same codes from it.
inline constexpr std::string_view lessonNamespace = "3c8f3a56-5d0b-4b7e-9f0e-6f1b2c4d8a71";

// The version-5 (SHA-1) name-based UUID of `name` within `space` (a UUID in its canonical text form,
// either case), as 36 lower-case characters; none when `space` is no UUID.
std::optional<std::string> nameBasedUUID(std::string_view space, std::string_view name);

} // namespace DesktopCore
