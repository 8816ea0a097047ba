// The secret store as the application uses it: its status numbers, its calls, an in-memory store and item helpers.

#pragma once

#include "DesktopCore/Bytes.h"
#include "DesktopCore/DataProtection.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace DesktopCore {

// Status numbers of secret-store calls. They keep the keychain's values so that a status carried in
// DataProtectionError::keychain means the same on every platform.
//
// How the Secret Service's failures map onto them (see SecretServiceStore):
//   no item matched the search (service reachable, nothing locked hidden) -> itemNotFound
//   locked collection, or an unlock the service refused                 -> interactionNotAllowed
//   unlock prompt dismissed, call cancelled                               -> userCanceled
//   no session bus, service not running or not activatable, D-Bus error  -> notAvailable
//   anything else (protocol errors, unexpected replies)                   -> failed
// An error is never reported as itemNotFound: callers create a new item on "not found".
namespace KeychainStatus {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t userCanceled = -128;
inline constexpr std::int32_t notAvailable = -25291;
inline constexpr std::int32_t failed = -25293;
inline constexpr std::int32_t duplicateItem = -25299;
inline constexpr std::int32_t itemNotFound = -25300;
inline constexpr std::int32_t interactionNotAllowed = -25308;
inline constexpr std::int32_t ioError = -36;
inline constexpr std::int32_t internalComponent = -2070;
} // namespace KeychainStatus

// When an item may be read. The keychain enforces these; the Secret Service has no such notion (an
// item is readable whenever its collection is unlocked), so on Linux the class is accepted and ignored.
enum class KeychainAccessibility {
    whenUnlocked,
    whenUnlockedThisDeviceOnly,
    afterFirstUnlock,
    afterFirstUnlockThisDeviceOnly,
};

// Generic-password items keyed by (service, account). Implementations are thread-safe.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The item's data, or the status (KeychainStatus::itemNotFound when there is none).
    virtual std::expected<Bytes, std::int32_t> read(std::string_view service, std::string_view account) = 0;
    // Adds the item or replaces the data and label of an existing one. Returns the status.
    virtual std::int32_t write(std::string_view service, std::string_view account, std::string_view label,
                               std::span<const std::uint8_t> data) = 0;
    // Deletes the item. Returns the status (itemNotFound when there was none).
    virtual std::int32_t remove(std::string_view service, std::string_view account) = 0;
    // Whether a write would be taken without asking the person anything (no keyring to make, none to
    // unlock). A store that never asks says true.
    virtual bool writesWithoutQuestion() { return true; }
};

// Generic-password operations for small secrets (tokens), over any SecretStore.
namespace KeychainSecrets {

// Stores the data under (service, account), replacing any existing item in one step: a failed write
// leaves the previous secret in place. `label` defaults to "<service> (<account>)". The accessibility
// class has no effect on Linux.
std::expected<void, DataProtectionError> save(SecretStore& store, std::span<const std::uint8_t> data,
                                              std::string_view service, std::string_view account,
                                              KeychainAccessibility accessibility, std::string_view label = {});

// The item's data; none when it is missing or cannot be read (never an error).
std::optional<Bytes> read(SecretStore& store, std::string_view service, std::string_view account);

// Deletes the item; a missing item or a failure is not reported.
void remove(SecretStore& store, std::string_view service, std::string_view account);

} // namespace KeychainSecrets

} // namespace DesktopCore
