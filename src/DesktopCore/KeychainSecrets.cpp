// The in-memory secret store, and saving, reading and removing an item in any secret store.

#include "DesktopCore/KeychainSecrets.h"

#include <fmt/format.h>

#include <utility>

namespace DesktopCore {

namespace KeychainSecrets {

std::expected<void, DataProtectionError> save(SecretStore& store, std::span<const std::uint8_t> data,
                                              std::string_view service, std::string_view account, KeychainAccessibility,
                                              std::string_view label)
{
    // One replacing write rather than delete-then-add: should the write fail, the old secret survives.
    const std::string itemLabel = label.empty() ? fmt::format("{} ({})", service, account) : std::string(label);
    const std::int32_t status = store.write(service, account, itemLabel, data);
    if (status != KeychainStatus::success) return std::unexpected(DataProtectionError::keychain(status));
    return {};
}

std::optional<Bytes> read(SecretStore& store, std::string_view service, std::string_view account)
{
    auto data = store.read(service, account);
    if (!data) return std::nullopt;
    return std::move(*data);
}

void remove(SecretStore& store, std::string_view service, std::string_view account)
{
    store.remove(service, account);
}

} // namespace KeychainSecrets

} // namespace DesktopCore
