// The in-memory secret store, and saving, reading and removing an item in any secret store.

#include "DesktopCore/KeychainSecrets.h"

#include <fmt/format.h>

namespace DesktopCore {

std::expected<Bytes, std::int32_t> InMemorySecretStore::read(std::string_view service, std::string_view account)
{
    std::lock_guard lock(m_mutex);
    if (auto failure = std::exchange(m_nextReadFailure, std::nullopt)) return std::unexpected(*failure);
    auto it = m_items.find(ItemKey(service, account));
    if (it == m_items.end()) return std::unexpected(KeychainStatus::itemNotFound);
    return it->second.data;
}

std::int32_t InMemorySecretStore::write(std::string_view service, std::string_view account, std::string_view label,
                                        std::span<const std::uint8_t> data)
{
    std::lock_guard lock(m_mutex);
    if (auto failure = std::exchange(m_nextWriteFailure, std::nullopt)) return *failure;
    m_items[ItemKey(service, account)] = Item{Bytes(data.begin(), data.end()), std::string(label)};
    ++m_writeCount;
    return KeychainStatus::success;
}

std::int32_t InMemorySecretStore::remove(std::string_view service, std::string_view account)
{
    std::lock_guard lock(m_mutex);
    return m_items.erase(ItemKey(service, account)) > 0 ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

void InMemorySecretStore::failNextRead(std::int32_t status)
{
    std::lock_guard lock(m_mutex);
    m_nextReadFailure = status;
}

void InMemorySecretStore::failNextWrite(std::int32_t status)
{
    std::lock_guard lock(m_mutex);
    m_nextWriteFailure = status;
}

int InMemorySecretStore::writeCount() const
{
    std::lock_guard lock(m_mutex);
    return m_writeCount;
}

std::optional<std::string> InMemorySecretStore::label(std::string_view service, std::string_view account) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_items.find(ItemKey(service, account));
    if (it == m_items.end()) return std::nullopt;
    return it->second.label;
}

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
