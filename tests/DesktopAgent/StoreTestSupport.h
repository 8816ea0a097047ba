/*
 * Opens runtime stores for tests and unwraps their results. A test derives from StoreTest, whose
 * clock and folder go into the store that openStore builds; value and ok then turn a failed
 * StoreResult into a test failure that carries the error's description. These helpers record
 * failures without ending the test, so the calls after them still run.
 */
#pragma once

#include "DesktopAgent/Store/RuntimeStore.h"

#include "DesktopCore/DataProtection.h"

#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace StoreTestSupport {

inline DesktopCore::DataProtection testProtection(std::uint8_t seed = 7)
{
    // Bytes count up from the seed (7, 8, 9 by default) and the cast wraps 256 to 0. An equal seed
    // gives an equal key, so a second openStore on the folder uses the key that sealed it.
    DesktopCore::DataProtection::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + i);
    return DesktopCore::DataProtection(key);
}

using TestSupport::TemporaryFolder;

// A store with a manual clock: sealed on disk, or volatile (in memory, plain bytes).
class StoreTest : public ::testing::Test {
protected:
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    TemporaryFolder folder;

    std::shared_ptr<DesktopAgent::RuntimeStore> openStore(bool sealed = true)
    {
        auto store = sealed ? DesktopAgent::RuntimeStore::open(folder.path(), testProtection(), clock)
                            : DesktopAgent::RuntimeStore::open(std::nullopt, DesktopCore::DataProtection(), clock);
        EXPECT_TRUE(store.has_value()) << (store ? "" : store.error().description());
        // Null after a failed open, so a test must check before it dereferences.
        return store ? *store : nullptr;
    }

    std::int64_t count(DesktopAgent::RuntimeStore& store, const std::string& table)
    {
        auto row = store.db().queryFirst("SELECT COUNT(*) AS n FROM " + table);
        EXPECT_TRUE(row && *row);
        // No COUNT can be -1, so a failed query also fails the caller's comparison.
        return row && *row ? (*row)->int64("n").value_or(-1) : -1;
    }
};

template <class T> T value(DesktopAgent::StoreResult<T> result)
{
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().description());
    // T needs a default constructor for the failure case.
    return result ? std::move(*result) : T{};
}

inline void ok(DesktopAgent::StoreResult<void> result)
{
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().description());
}

} // namespace StoreTestSupport
