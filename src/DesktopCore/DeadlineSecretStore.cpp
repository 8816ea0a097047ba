// How a keyring call is awaited for at most its limit.

#include "DesktopCore/DeadlineSecretStore.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace DesktopCore {

namespace {

// Runs `call` on a thread of its own and waits at most `limit` for it; none when it did not answer.
template <typename Result>
std::optional<Result> within(std::function<Result()> call, std::chrono::milliseconds limit)
{
    // Owned jointly by the waiting caller and the detached thread, so whichever ends last frees
    // it. After a timeout the late thread still finds a live mutex and result to write to.
    struct Shared {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<Result> result;
    };
    auto shared = std::make_shared<Shared>();
    // Detached, because joining would block for as long as the call does. The thread may outlive
    // the caller's frame, so `call` must own whatever it uses.
    std::thread([shared, call = std::move(call)] {
        // Runs before the mutex is taken: a waiter whose time is up must lock it again to return,
        // and would otherwise be held until the call ended.
        auto result = call();
        std::lock_guard lock(shared->mutex);
        shared->result = std::move(result);
        shared->answered.notify_all();
    }).detach();
    std::unique_lock lock(shared->mutex);
    // The predicate covers an answer stored before the wait began, and wakeups without one.
    shared->answered.wait_for(lock, limit, [&] { return shared->result.has_value(); });
    return std::move(shared->result);
}

} // namespace

DeadlineSecretStore::DeadlineSecretStore(std::shared_ptr<SecretStore> keyring, std::chrono::milliseconds limit)
    : keyring_(std::move(keyring)), limit_(limit), away_(std::make_shared<std::atomic<bool>>(false))
{
}

std::expected<Bytes, std::int32_t> DeadlineSecretStore::read(std::string_view service, std::string_view account)
{
    using Result = std::expected<Bytes, std::int32_t>;
    if (away_->load()) return std::unexpected(KeychainStatus::notAvailable);
    // Strings are copied because the caller's views may be gone when a late call reads them; the
    // captured pointer keeps the keyring alive even if this store is destroyed first.
    auto result = within<Result>([keyring = keyring_, service = std::string(service), account = std::string(account)] {
        return keyring->read(service, account);
    }, limit_);
    // Empty means no answer in time. An error the keyring did return sits inside the result and
    // passes through without marking it away.
    if (!result) {
        away_->store(true);
        return std::unexpected(KeychainStatus::notAvailable);
    }
    return std::move(*result);
}

std::int32_t DeadlineSecretStore::write(std::string_view service, std::string_view account, std::string_view label,
                                        std::span<const std::uint8_t> data)
{
    if (away_->load()) return KeychainStatus::notAvailable;
    // After a timeout the detached write may still take effect, so `notAvailable` here does not
    // prove that nothing was stored.
    const auto status = within<std::int32_t>(
        [keyring = keyring_, service = std::string(service), account = std::string(account), label = std::string(label),
         data = std::vector<std::uint8_t>(data.begin(), data.end())] { return keyring->write(service, account, label, data); },
        limit_);
    if (!status) {
        away_->store(true);
        return KeychainStatus::notAvailable;
    }
    return *status;
}

std::int32_t DeadlineSecretStore::remove(std::string_view service, std::string_view account)
{
    if (away_->load()) return KeychainStatus::notAvailable;
    const auto status = within<std::int32_t>([keyring = keyring_, service = std::string(service), account = std::string(account)] {
        return keyring->remove(service, account);
    }, limit_);
    if (!status) {
        away_->store(true);
        return KeychainStatus::notAvailable;
    }
    return *status;
}

bool DeadlineSecretStore::writesWithoutQuestion()
{
    if (away_->load()) return false;
    const auto silent = within<bool>([keyring = keyring_] { return keyring->writesWithoutQuestion(); }, limit_);
    // Tests for a missing answer, not for the answer false, which is returned below and leaves the
    // keyring in use.
    if (!silent) {
        away_->store(true);
        return false;
    }
    return *silent;
}

} // namespace DesktopCore
