// Reading the local data key within a time limit, and counting the reads still running.

#include "Korvane/Runtime/DataKeyLoader.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/DataKeyStore.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

namespace Korvane {
namespace {

// Runs a blocking key read on a detached thread and waits for it through a cancellation token, so
// the caller gets the answer or, once the limit has passed, a keychain error. An atomic counter,
// raised and lowered by a guard object the thread owns, tells how many reads are still going.
std::atomic<std::size_t> running{0};

} // namespace

std::size_t dataKeyLoadsRunning() { return running.load(); }

DataKeyLoadRunning::DataKeyLoadRunning() { running.fetch_add(1); }

DataKeyLoadRunning::~DataKeyLoadRunning() { running.fetch_sub(1); }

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
                 account = std::move(account), lockFolder = std::move(lockFolder), counted = std::make_shared<DataKeyLoadRunning>()] {
        auto result = DesktopCore::DataKeyStore::loadOrCreateKey(*secrets, service, account, lockFolder);
        {
            std::lock_guard lock(shared->mutex);
            shared->result = std::move(result);
        }
        // Comes after the result is stored and the lock released, so a caller woken by it finds
        // the answer and need not wait for the mutex.
        finished.cancel();
    }).detach();

    clock.sleepFor(limit, finished);
    std::lock_guard lock(shared->mutex);
    // Still empty only when the limit passed first. An answer that lands between the end of the
    // sleep and this lock counts as in time.
    if (!shared->result)
        return std::unexpected(DesktopCore::DataProtectionError::keychain(DesktopCore::KeychainStatus::notAvailable));
    return *shared->result;
}

} // namespace Korvane
