#include "Korvane/Runtime/DataKeyLoader.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/DataKeyStore.h"

#include <mutex>
#include <optional>
#include <thread>

namespace Korvane {

std::expected<DesktopCore::DataProtection::Key, DesktopCore::DataProtectionError>
loadDataKeyWithin(std::shared_ptr<DesktopCore::SecretStore> secrets, std::string service, std::string account,
                  std::filesystem::path lockFolder, const DesktopCore::Clock& clock, std::chrono::milliseconds limit)
{
    using Result = std::expected<DesktopCore::DataProtection::Key, DesktopCore::DataProtectionError>;
    struct Shared {
        std::mutex mutex;
        std::optional<Result> result;
    };
    auto shared = std::make_shared<Shared>();
    DesktopCore::CancellationToken finished;

    // Owns everything it uses, so a late answer lands in the shared record and is simply dropped.
    std::thread([shared, finished, secrets = std::move(secrets), service = std::move(service),
                 account = std::move(account), lockFolder = std::move(lockFolder)] {
        auto result = DesktopCore::DataKeyStore::loadOrCreateKey(*secrets, service, account, lockFolder);
        {
            std::lock_guard lock(shared->mutex);
            shared->result = std::move(result);
        }
        finished.cancel();
    }).detach();

    clock.sleepFor(limit, finished);
    std::lock_guard lock(shared->mutex);
    if (!shared->result)
        return std::unexpected(DesktopCore::DataProtectionError::keychain(DesktopCore::KeychainStatus::notAvailable));
    return *shared->result;
}

} // namespace Korvane
