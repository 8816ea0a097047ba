// The check of a server or sign-in address.

#pragma once

#include <QUrl>

#include <optional>
#include <string_view>

namespace Korvane {

// A server or sign-in address: trimmed, https, a host, no user, password or fragment.
std::optional<QUrl> validatedServerURL(std::string_view text);

// A page a browser sign-in opens: a sign-in address as above, or a plain http page of the local
// backend the edition's functions are served from (korvane-backend's own authorization pages), whose
// steps never leave this machine.
std::optional<QUrl> validatedSignInPage(std::string_view text);

} // namespace Korvane
