// How the data key is read from the secret store, or made and stored once.

#include "DesktopCore/DataKeyStore.h"

#include "DesktopCore/AppFolders.h"
#include "DesktopCore/Cryptography.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/FileLock.h"
#include "DesktopCore/SystemRandom.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DesktopCore {

namespace {

constexpr const char* lockFileName = ".data-key.lock";

// Cleanses the generated key on every way out.
struct ScopedKey {
    DataProtection::Key bytes{};
    ~ScopedKey() { wipe(bytes.data(), bytes.size()); }
};

} // namespace

namespace DataKeyStore {

std::expected<std::optional<DataProtection::Key>, DataProtectionError>
readKey(SecretStore& store, std::string_view service, std::string_view account)
{
    auto data = store.read(service, account);
    if (!data) {
        if (data.error() == KeychainStatus::itemNotFound) return std::nullopt;
        return std::unexpected(DataProtectionError::keychain(data.error()));
    }
    DataProtection::Key key{};
    const bool fits = data->size() == key.size();
    if (fits) std::copy(data->begin(), data->end(), key.begin());
    wipe(data->data(), data->size());
    if (!fits) return std::unexpected(DataProtectionError::keychain(KeychainStatus::success));
    return key;
}

std::expected<DataProtection::Key, DataProtectionError> loadOrCreateKey(SecretStore& store, std::string_view service,
                                                                        std::string_view account,
                                                                        const std::filesystem::path& lockFolder)
{
    if (auto existing = TRY(readKey(store, service, account))) return *existing;

    if (!AppFolders::makeFolder(lockFolder)) return std::unexpected(DataProtectionError::keychain(KeychainStatus::ioError));
    FileLock lock(lockFolder / lockFileName);
    if (!lock.isLocked()) return std::unexpected(DataProtectionError::keychain(KeychainStatus::ioError));

    // Another thread or process may have created the key while this one waited for the lock.
    if (auto existing = TRY(readKey(store, service, account))) return *existing;

    ScopedKey generated;
    if (!fillRandom({generated.bytes.data(), generated.bytes.size()}))
        return std::unexpected(DataProtectionError::keychain(KeychainStatus::internalComponent));
    const std::string label = std::string(service) + " data key";
    const std::int32_t status = store.write(service, account, label, generated.bytes);
    if (status != KeychainStatus::success) return std::unexpected(DataProtectionError::keychain(status));

    // Hand out what the store holds, so every caller seals with the same key.
    auto stored = TRY(readKey(store, service, account));
    if (!stored) return std::unexpected(DataProtectionError::keychain(KeychainStatus::itemNotFound));
    return *stored;
}

} // namespace DataKeyStore

} // namespace DesktopCore
