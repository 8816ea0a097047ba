// The secret store of the tests: a map in memory, with failures a test can inject.

#pragma once

#include "DesktopCore/KeychainSecrets.h"

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace DesktopCore {

// A process-local store for tests: a mutex-guarded map, with failures that can be injected.
class InMemorySecretStore final : public SecretStore {
public:
    std::expected<Bytes, std::int32_t> read(std::string_view service, std::string_view account) override;
    std::int32_t write(std::string_view service, std::string_view account, std::string_view label,
                       std::span<const std::uint8_t> data) override;
    std::int32_t remove(std::string_view service, std::string_view account) override;

    // The next read (or write) fails with this status instead of touching the map; once.
    void failNextRead(std::int32_t status);
    void failNextWrite(std::int32_t status);

    // Successful writes so far.
    int writeCount() const;
    std::optional<std::string> label(std::string_view service, std::string_view account) const;

private:
    struct Item {
        Bytes data;
        std::string label;
    };
    using ItemKey = std::pair<std::string, std::string>;

    mutable std::mutex m_mutex;
    std::map<ItemKey, Item, std::less<>> m_items;
    std::optional<std::int32_t> m_nextReadFailure;
    std::optional<std::int32_t> m_nextWriteFailure;
    int m_writeCount = 0;
};

} // namespace DesktopCore
