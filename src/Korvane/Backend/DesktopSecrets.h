#pragma once

#include "Korvane/Edition/DesktopBrand.h"

#include "DesktopCore/FileSecretStore.h"

#include <memory>

namespace Korvane {

// The secrets of `brand` (the sign-in, the local data key): the Secret Service, or where none answers
// the file "secrets.json" in the edition's data folder, readable only by the user. Every store made
// here for one brand reads and writes the same items.
std::shared_ptr<DesktopCore::FallbackSecretStore> desktopSecrets(DesktopBrand brand);

} // namespace Korvane
