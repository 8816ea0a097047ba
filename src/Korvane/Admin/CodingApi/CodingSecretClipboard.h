// Copying a coding API key to the clipboard so that clipboard managers do not keep it.

#pragma once

#include <string>

namespace Korvane::Admin {

// Puts a secret on the clipboard marked so that clipboard managers do not keep it.
void copySecret(const std::string& secret);

} // namespace Korvane::Admin
