// The data key's item in the secret store.

#pragma once

#include "DesktopCore/DataProtection.h"
#include "DesktopCore/KeychainSecrets.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

namespace DesktopCore {

// The data key's item in the secret store: service and account given by the caller, label
// "<service> data key", the key's 32 raw bytes as data.
namespace DataKeyStore {

// The key, or none when there is no item. Any other failure is an error carrying the store's status;
// an item that is not 32 bytes long is an error with status 0 (and is left untouched).
std::expected<std::optional<DataProtection::Key>, DataProtectionError>
readKey(SecretStore& store, std::string_view service, std::string_view account);

// The stored key; when there is none, a new random key is stored and the stored one returned.
//
// The Secret Service replaces an existing item silently instead of refusing a duplicate, so creation
// is serialised with an exclusive lock on a file in `lockFolder` (the data folder; made 0700 when
// missing, lock file 0600): two threads or processes creating at once end with one key. Under the
// lock the store is read again, and after writing the key is read back: what is returned is always
// what the store holds. A store that fails (locked, unreachable, refused write) yields an error and
// never a new key.
std::expected<DataProtection::Key, DataProtectionError> loadOrCreateKey(SecretStore& store, std::string_view service,
                                                                        std::string_view account,
                                                                        const std::filesystem::path& lockFolder);

} // namespace DataKeyStore

} // namespace DesktopCore
