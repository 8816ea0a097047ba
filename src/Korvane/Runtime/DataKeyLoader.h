// Reading or making the local data key with a time limit.

#pragma once

#include "DesktopCore/Clock.h"
#include "DesktopCore/DataProtection.h"
#include "DesktopCore/KeychainSecrets.h"

#include <chrono>
#include <cstddef>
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

// The data-key reads whose threads are still running (also those past their limit).
std::size_t dataKeyLoadsRunning();

// Counts the thread that holds it among the running data-key reads.
class DataKeyLoadRunning {
public:
    DataKeyLoadRunning();
    ~DataKeyLoadRunning();
    DataKeyLoadRunning(const DataKeyLoadRunning&) = delete;
    DataKeyLoadRunning& operator=(const DataKeyLoadRunning&) = delete;
};

} // namespace Korvane
