#include "DesktopCore/DataKeyStore.h"
#include "DesktopCore/FileSecretStore.h"
#include "DesktopCore/KeychainSecrets.h"
#include "DesktopCore/SecretServiceStore.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace DesktopCore;
namespace fs = std::filesystem;

// These tests talk to the session's Secret Service; tests/support/with-secret-service.sh gives them a
// private bus and a fresh, unlocked keyring.
class SecretServiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        const auto probe = store.read(service, "probe");
        if (!probe && probe.error() != KeychainStatus::itemNotFound)
            GTEST_SKIP() << "no Secret Service reachable (status " << probe.error()
                         << "); run through tests/support/with-secret-service.sh";
        lockFolder = fs::temp_directory_path() / ("secret-service-test-" + std::to_string(::getpid()));
    }
    void TearDown() override
    {
        for (const char* account : {"token", "desktop-data-key", "short"})
            store.remove(service, account);
        std::error_code ignored;
        fs::remove_all(lockFolder, ignored);
    }

    SecretServiceStore store;
    // Unique per run and test, so a kept keyring never feeds a test an old item.
    const std::string service = "com.korvane.tests." + std::to_string(::getpid()) + "." +
                                testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::path lockFolder;
};

// No session bus and none that can be started (a display but no dbus-launch, as under Xvfb or
// ssh -X): the Secret Service is unreachable, which callers treat as "keep it in memory", not as a
// refusal. In a child process, so GLib has not met the test's own bus yet.
TEST(SecretServiceWithoutBus, AnUnstartableSessionBusIsNotAvailable)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        const char* display;
    } cases[] = {{"with a display", ":97"}, {"without a display", nullptr}};
    for (const auto& test : cases) {
        EXPECT_EXIT(
            {
                ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
                ::setenv("XDG_RUNTIME_DIR", "/nonexistent-runtime-dir", 1);
                ::setenv("PATH", "/nonexistent-bin", 1);
                if (test.display) ::setenv("DISPLAY", test.display, 1);
                else ::unsetenv("DISPLAY");
                SecretServiceStore store;
                const auto read = store.read("com.korvane.tests.nobus", "token");
                const auto written = store.write("com.korvane.tests.nobus", "token", "label", bytesOf("x"));
                const bool unreachable = !read && read.error() == KeychainStatus::notAvailable &&
                                         written == KeychainStatus::notAvailable;
                std::_Exit(unreachable ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << test.name;
    }
}

TEST_F(SecretServiceTest, SaveReadReplaceRemove)
{
    constexpr auto accessibility = KeychainAccessibility::whenUnlocked;
    EXPECT_EQ(KeychainSecrets::read(store, service, "token"), std::nullopt);

    const Bytes binary = {0x00, 0xff, 0x10, 0x00, 0x80, 'x'}; // NULs and non-UTF-8 survive
    ASSERT_TRUE(KeychainSecrets::save(store, binary, service, "token", accessibility).has_value());
    EXPECT_EQ(KeychainSecrets::read(store, service, "token"), binary);

    ASSERT_TRUE(KeychainSecrets::save(store, bytesOf("replacement"), service, "token", accessibility).has_value());
    EXPECT_EQ(KeychainSecrets::read(store, service, "token"), bytesOf("replacement"));
    EXPECT_EQ(KeychainSecrets::read(store, service, "other"), std::nullopt);

    EXPECT_EQ(store.remove(service, "token"), KeychainStatus::success);
    EXPECT_EQ(KeychainSecrets::read(store, service, "token"), std::nullopt);
    EXPECT_EQ(store.remove(service, "token"), KeychainStatus::itemNotFound);
}

TEST_F(SecretServiceTest, MissingItemIsNotFoundAndNoKey)
{
    EXPECT_EQ(store.read(service, "desktop-data-key").error(), KeychainStatus::itemNotFound);
    EXPECT_EQ(DataKeyStore::readKey(store, service, "desktop-data-key"), std::nullopt);
}

TEST_F(SecretServiceTest, LoadOrCreateKeyCreatesOneKeyAndReadsItBack)
{
    const auto created = DataKeyStore::loadOrCreateKey(store, service, "desktop-data-key", lockFolder);
    ASSERT_TRUE(created.has_value()) << created.error().description();
    EXPECT_EQ(store.read(service, "desktop-data-key"), Bytes(created->begin(), created->end()));
    EXPECT_EQ(DataKeyStore::readKey(store, service, "desktop-data-key"), *created);
    EXPECT_EQ(DataKeyStore::loadOrCreateKey(store, service, "desktop-data-key", lockFolder), *created);
}

TEST_F(SecretServiceTest, ConcurrentCreationEndsWithOneKey)
{
    constexpr int threadCount = 4;
    std::vector<std::expected<DataProtection::Key, DataProtectionError>> results(
        threadCount, std::unexpected(DataProtectionError::unavailable()));
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            SecretServiceStore own;
            results[t] = DataKeyStore::loadOrCreateKey(own, service, "desktop-data-key", lockFolder);
        });
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(results[0].has_value()) << results[0].error().description();
    for (const auto& result : results)
        EXPECT_EQ(result, results[0]);
    EXPECT_EQ(DataKeyStore::readKey(store, service, "desktop-data-key"), *results[0]);
}

TEST_F(SecretServiceTest, WrongLengthItemIsAKeychainErrorAndStaysUntouched)
{
    const Bytes shortKey(31, 0x31);
    ASSERT_EQ(store.write(service, "short", "short key", shortKey), KeychainStatus::success);
    EXPECT_EQ(DataKeyStore::readKey(store, service, "short").error(), DataProtectionError::keychain(0));
    EXPECT_EQ(DataKeyStore::loadOrCreateKey(store, service, "short", lockFolder).error(),
              DataProtectionError::keychain(0));
    EXPECT_EQ(store.read(service, "short"), shortKey);
}

// A bus that cannot be reached must read as "not available", never as "no such item": the caller
// would otherwise make a new data key. Runs in a fresh process (a death-test child), because GLib
// keeps the first session-bus connection for the life of the process.
TEST(SecretServiceUnreachable, IsAnErrorNotAMissingItem)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvane-test-bus", 1);
            SecretServiceStore unreachable;
            const auto read = unreachable.read("com.korvane.tests.unreachable", "account");
            const std::int32_t written =
                unreachable.write("com.korvane.tests.unreachable", "account", "label", bytesOf("x"));
            const auto key = DataKeyStore::loadOrCreateKey(unreachable, "com.korvane.tests.unreachable", "account",
                                                           fs::temp_directory_path() / "secret-service-unreachable");
            std::cerr << "read " << (read ? 0 : read.error()) << " write " << written << " key "
                      << (key ? 0 : key.error().status) << std::endl;
            const bool mapped = !read && read.error() == KeychainStatus::notAvailable &&
                                written == KeychainStatus::notAvailable && !key &&
                                key.error() == DataProtectionError::keychain(KeychainStatus::notAvailable);
            std::exit(mapped ? 0 : 1);
        },
        testing::ExitedWithCode(0), "read -25291 write -25291 key -25291");
}

// Locking cannot be undone without an unlock prompt, which has no display here: this suite runs last.
// The unlock prompt fails, so every call must fail as "locked" or "cancelled". Reading "not found"
// here would make loadOrCreateKey replace the real key.
class SecretServiceLockedTest : public SecretServiceTest {};

TEST_F(SecretServiceLockedTest, LockedCollectionIsAnErrorNeverNotFound)
{
    ASSERT_EQ(store.write(service, "token", "token", bytesOf("kept")), KeychainStatus::success);
    const int locked = std::system("dbus-send --session --print-reply --dest=org.freedesktop.secrets "
                                   "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
                                   "array:objpath:/org/freedesktop/secrets/aliases/default >/dev/null 2>&1");
    if (locked != 0) GTEST_SKIP() << "could not lock the default collection with dbus-send";

    const auto isRefusal = [](std::int32_t status) {
        return status == KeychainStatus::userCanceled || status == KeychainStatus::interactionNotAllowed;
    };
    const auto existing = store.read(service, "token");
    ASSERT_FALSE(existing.has_value());
    EXPECT_PRED1(isRefusal, existing.error());
    const auto missing = store.read(service, "desktop-data-key");
    ASSERT_FALSE(missing.has_value());
    EXPECT_PRED1(isRefusal, missing.error());

    const auto key = DataKeyStore::loadOrCreateKey(store, service, "desktop-data-key", lockFolder);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().kind, DataProtectionError::Kind::keychain);
    EXPECT_PRED1(isRefusal, key.error().status);
    EXPECT_PRED1(isRefusal, store.write(service, "desktop-data-key", "key", Bytes(32, 1)));
}

// The data key made in a run without keyring is in the file; the first run with the Secret Service
// moves it there, the same key, and the file goes.
TEST_F(SecretServiceTest, AKeyKeptInTheFileMovesIntoTheKeyringWhenItAnswers)
{
    const auto file = lockFolder / "secrets.json";
    FileSecretStore filed(file);
    const Bytes key(32, 7);
    ASSERT_EQ(filed.write(service, "desktop-data-key", "data key", key), KeychainStatus::success);
    FallbackSecretStore fallback(std::make_shared<SecretServiceStore>(), std::make_shared<FileSecretStore>(file));
    const auto loaded = DataKeyStore::loadOrCreateKey(fallback, service, "desktop-data-key", lockFolder);
    ASSERT_TRUE(loaded) << loaded.error().description();
    EXPECT_EQ(Bytes(loaded->begin(), loaded->end()), key);
    EXPECT_EQ(store.read(service, "desktop-data-key"), key) << "the keyring holds it now";
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fallback.fileInUse());
}

} // namespace
