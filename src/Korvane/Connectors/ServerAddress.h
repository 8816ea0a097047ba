// The check of a server or sign-in address.

#pragma once

#include <QUrl>

#include <optional>
#include <string_view>

namespace Korvane {

// A server or sign-in address: trimmed, https, a host, no user, password or fragment.
std::optional<QUrl> validatedServerURL(std::string_view text);

} // namespace Korvane
