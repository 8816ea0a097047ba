// The signed-in user's identifier as function routing reads it.

#pragma once

#include <functional>
#include <optional>
#include <string>

namespace Korvane {

// The identifier of the user signed in to the authentication service, as routing reads it before
// and after the flag read. The application installs a reader over the backend's authentication
// service at start-up; the sign-in session or a test may install another. No reader: nobody is
// signed in. Thread-safe; the reader runs outside the lock and must itself be thread-safe.
namespace SignedInUser {

using Reader = std::function<std::optional<std::string>()>;

std::optional<std::string> uid();
void setReader(Reader reader);

} // namespace SignedInUser

} // namespace Korvane
