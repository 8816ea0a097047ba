// Where an edition's secrets are kept: the Secret Service, else a private file.

#pragma once

#include "Korvane/Edition/DesktopBrand.h"

#include "DesktopCore/FileSecretStore.h"

#include <chrono>
#include <memory>

namespace Korvane {

// How long a keyring call is awaited before the keyring counts as none.
inline constexpr std::chrono::seconds keyringLimit{3};

// The secrets of `brand` (the sign-in, the local data key): the Secret Service, or where none is
// reachable or it does not answer within keyringLimit, the file "secrets.json" in the edition's data
// folder, readable only by the user. Every store made here for one brand reads and writes the same items.
std::shared_ptr<DesktopCore::FallbackSecretStore> desktopSecrets(DesktopBrand brand);

} // namespace Korvane
