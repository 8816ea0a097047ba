// The secret store of the tests: reads, writes and removals on a guarded map, and injected failures.

#include "support/InMemorySecretStore.h"

namespace DesktopCore {

std::expected<Bytes, std::int32_t> InMemorySecretStore::read(std::string_view service, std::string_view account)
{
    std::lock_guard lock(m_mutex);
    // Taking the status also clears it, in one step under the lock, so exactly one read fails:
    // after failNextRead(-5) the first read gives -5 and the second looks in the map.
    if (auto failure = std::exchange(m_nextReadFailure, std::nullopt)) return std::unexpected(*failure);
    auto it = m_items.find(ItemKey(service, account));
    if (it == m_items.end()) return std::unexpected(KeychainStatus::itemNotFound);
    // The bytes are copied out before the lock is released, so a later write cannot change what
    // the caller holds.
    return it->second.data;
}

std::int32_t InMemorySecretStore::write(std::string_view service, std::string_view account, std::string_view label,
                                        std::span<const std::uint8_t> data)
{
    std::lock_guard lock(m_mutex);
    // Returns before the map and the count are touched, so a failed write keeps the former item.
    if (auto failure = std::exchange(m_nextWriteFailure, std::nullopt)) return *failure;
    // An existing item is replaced, data and label together, yet still counted: two writes to one
    // key leave one item and a count of 2.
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
    // A second call before the next read replaces the status; failures do not queue.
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

} // namespace DesktopCore
