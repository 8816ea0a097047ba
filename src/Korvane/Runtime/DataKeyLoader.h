#pragma once

#include "DesktopCore/Clock.h"
#include "DesktopCore/DataProtection.h"
#include "DesktopCore/KeychainSecrets.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace Korvane {

// Reads (or makes) the local data key with a time limit. The secret store's call blocks for as long
// as the service takes (activation, an unlock prompt); past the limit it is left to finish on its
// own thread and the caller gets a keychain error, as for any other failure of the store.
std::expected<DesktopCore::DataProtection::Key, DesktopCore::DataProtectionError>
loadDataKeyWithin(std::shared_ptr<DesktopCore::SecretStore> secrets, std::string service, std::string account,
                  std::filesystem::path lockFolder, const DesktopCore::Clock& clock, std::chrono::milliseconds limit);

} // namespace Korvane
