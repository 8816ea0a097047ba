/*
 * Exercises creating and reading the data key, and saving other secrets, against interchangeable
 * SecretStore implementations: one in memory, one that writes slowly, one kept in files for
 * several processes, and one whose item is overwritten right after each write. The central rule is
 * that a key is created only when the store clearly says there is none, and then once, however
 * many threads or processes ask. The tests check this by counting the writes that reach the store
 * and comparing what callers got with what is stored. The creation lock lives in the data folder,
 * so callers that should exclude each other must be given the same folder.
 */
#include "DesktopCore/DataKeyStore.h"
#include "DesktopCore/Digest.h"
#include "DesktopCore/KeychainSecrets.h"

#include "support/InMemorySecretStore.h"
#include "support/TemporaryFolder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace DesktopCore;
using Kind = DataProtectionError::Kind;
namespace fs = std::filesystem;

constexpr std::string_view service = "com.example.app";
constexpr std::string_view account = "desktop-data-key";

using TestSupport::TemporaryFolder;

// Widens the window between "no key yet" and the write, as a slow Secret Service round trip would;
// without the creation lock, concurrent callers all write their own key.
class SlowWriteStore final : public SecretStore {
public:
    // Keeps a reference only, so the wrapped store must outlive this one.
    explicit SlowWriteStore(SecretStore& inner) : m_inner(inner) {}
    std::expected<Bytes, std::int32_t> read(std::string_view s, std::string_view a) override
    {
        return m_inner.read(s, a);
    }
    std::int32_t write(std::string_view s, std::string_view a, std::string_view label,
                       std::span<const std::uint8_t> data) override
    {
        // The sleep comes before the write is passed on, so for 10 ms other readers still find no
        // key. Sleeping afterwards would not widen the window.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_inner.write(s, a, label, data);
    }
    std::int32_t remove(std::string_view s, std::string_view a) override { return m_inner.remove(s, a); }

private:
    SecretStore& m_inner;
};

// Items as files, shared between processes; replaces silently like the Secret Service, and logs
// every write so a test can count them across processes.
class FolderSecretStore final : public SecretStore {
public:
    explicit FolderSecretStore(fs::path folder) : m_folder(std::move(folder)) {}
    std::expected<Bytes, std::int32_t> read(std::string_view s, std::string_view a) override
    {
        std::ifstream file(itemPath(s, a), std::ios::binary);
        if (!file) return std::unexpected(KeychainStatus::itemNotFound);
        // An item file that exists but is empty comes back as zero bytes, not as itemNotFound, so
        // a missing item and an empty one stay distinct.
        return Bytes(std::istreambuf_iterator<char>(file), {});
    }
    // The label is dropped, so tests that look at labels need the in-memory store.
    std::int32_t write(std::string_view s, std::string_view a, std::string_view,
                       std::span<const std::uint8_t> data) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The process id in the name keeps two processes from writing into the same temporary
        // file. Two threads of one process would still share the name.
        const fs::path temporary = itemPath(s, a).string() + "." + std::to_string(::getpid());
        {
            // The inner scope closes the stream, and so flushes it, before the rename; otherwise
            // the item could appear under its final name with its bytes still in the buffer.
            std::ofstream file(temporary, std::ios::binary);
            file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        }
        // Source and target lie in the same folder, so the rename swaps the item in one step: a
        // reader in another process finds the old item or the new one, not half of either.
        fs::rename(temporary, itemPath(s, a));
        // One line for each write, added in append mode so that lines from different processes do
        // not overwrite each other.
        std::ofstream(m_folder / "writes.log", std::ios::app) << ::getpid() << '\n';
        return KeychainStatus::success;
    }
    std::int32_t remove(std::string_view s, std::string_view a) override
    {
        return fs::remove(itemPath(s, a)) ? KeychainStatus::success : KeychainStatus::itemNotFound;
    }
    // Counts the lines of the log, which takes in writes by every process that used this folder.
    // Without a log the stream fails to open and the count is 0.
    int writeCount() const
    {
        std::ifstream log(m_folder / "writes.log");
        int lines = 0;
        for (std::string line; std::getline(log, line);)
            ++lines;
        return lines;
    }

private:
    // Hashing gives a file name of fixed length without slashes, whatever the service and account
    // contain. The line break between them keeps pairs such as "ab", "c" and "a", "bc" apart.
    fs::path itemPath(std::string_view s, std::string_view a) const
    {
        return m_folder / sha256Hex(std::string(s) + '\n' + std::string(a));
    }
    fs::path m_folder;
};

class DataKeyStoreTest : public testing::Test {
protected:
    // The "data" subfolder is not made by the fixture, so the first call also has to create it.
    // Tests that pass another store still share this folder, and with it the lock.
    std::expected<DataProtection::Key, DataProtectionError> loadOrCreate(SecretStore& from)
    {
        return DataKeyStore::loadOrCreateKey(from, service, account, folder.path() / "data");
    }
    std::expected<DataProtection::Key, DataProtectionError> loadOrCreate() { return loadOrCreate(store); }

    InMemorySecretStore store;
    TemporaryFolder folder;
};

TEST_F(DataKeyStoreTest, ReadKeyDistinguishesMissingPresentAndFailing)
{
    // No key is a successful result that holds nullopt. Callers can therefore tell it from a
    // failed read, which carries an error.
    EXPECT_EQ(DataKeyStore::readKey(store, service, account), std::nullopt);

    DataProtection::Key key;
    key.fill(9);
    ASSERT_EQ(store.write(service, account, "label", key), KeychainStatus::success);
    EXPECT_EQ(DataKeyStore::readKey(store, service, account), key);
    EXPECT_EQ(DataKeyStore::readKey(store, service, "other account"), std::nullopt);

    for (std::int32_t status : {KeychainStatus::interactionNotAllowed, KeychainStatus::notAvailable,
                                KeychainStatus::userCanceled, KeychainStatus::failed}) {
        // The failure is armed for one read only, so each round sets it again. The valid key
        // written above is still in the store, which shows that the error wins over the stored
        // item.
        store.failNextRead(status);
        const auto result = DataKeyStore::readKey(store, service, account);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), DataProtectionError::keychain(status));
    }
}

// An item of the wrong length is somebody else's data or a damaged key: report it, never replace it.
TEST_F(DataKeyStoreTest, WrongLengthItemIsAKeychainErrorWithStatusZeroAndStaysUntouched)
{
    // A key is 32 bytes; 31 and 33 are its direct neighbours, 0 is an item that exists but is
    // empty, and 64 is twice the length.
    for (std::size_t size : {0u, 31u, 33u, 64u}) {
        SCOPED_TRACE(size);
        const Bytes item(size, 0x5a);
        ASSERT_EQ(store.write(service, account, "label", item), KeychainStatus::success);
        // Taken after the test's own write, so the comparison below sees only what loadOrCreate
        // adds.
        const int writes = store.writeCount();

        // The read itself went through, so there is no failing status from the store to pass on,
        // and the error carries 0.
        EXPECT_EQ(DataKeyStore::readKey(store, service, account).error(), DataProtectionError::keychain(0));
        EXPECT_EQ(loadOrCreate().error(), DataProtectionError::keychain(0));
        EXPECT_EQ(store.writeCount(), writes);
        EXPECT_EQ(store.read(service, account), item);
    }
}

TEST_F(DataKeyStoreTest, CreatesTheKeyOnceThenReadsIt)
{
    const auto created = loadOrCreate();
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(store.writeCount(), 1);
    EXPECT_EQ(store.label(service, account), std::string(service) + " data key");
    EXPECT_EQ(store.read(service, account), Bytes(created->begin(), created->end()));

    // The second call must find the stored key: the same 32 bytes come back and the write count
    // stays at 1.
    EXPECT_EQ(loadOrCreate(), *created);
    EXPECT_EQ(store.writeCount(), 1);

    // The lock lives in the data folder, which is made private when missing.
    struct stat info {};
    ASSERT_EQ(::stat((folder.path() / "data").c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: 0700 lets only the
    // owner enter the folder, and 0600 below lets only the owner read or write the lock file.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder.path() / "data" / ".data-key.lock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DataKeyStoreTest, TwoStoresGetDifferentRandomKeys)
{
    InMemorySecretStore other;
    const auto first = loadOrCreate();
    // Service, account and folder are the same in both calls, so a key derived from any of them
    // would come out equal.
    const auto second = loadOrCreate(other);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
}

// A locked or unreachable store must not look like "no key yet": a new key would make every sealed
// row unreadable.
TEST_F(DataKeyStoreTest, FailingReadYieldsTheErrorAndCreatesNothing)
{
    for (std::int32_t status : {KeychainStatus::interactionNotAllowed, KeychainStatus::userCanceled,
                                KeychainStatus::notAvailable, KeychainStatus::failed}) {
        store.failNextRead(status);
        const auto result = loadOrCreate();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), DataProtectionError::keychain(status));
        // The count runs over the whole loop, so a single write after any of the four statuses
        // would show here.
        EXPECT_EQ(store.writeCount(), 0);
    }
}

TEST_F(DataKeyStoreTest, FailingWriteYieldsTheErrorAndNoKey)
{
    store.failNextWrite(KeychainStatus::interactionNotAllowed);
    const auto result = loadOrCreate();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), DataProtectionError::keychain(KeychainStatus::interactionNotAllowed));
    // After a refused write the store must still be empty. Handing out the generated key anyway
    // would let a caller seal data under a key that is stored nowhere.
    EXPECT_EQ(store.read(service, account).error(), KeychainStatus::itemNotFound);
}

// Whatever the store holds after the write is the key, even when a racing writer outside our lock
// (another machine's sync, an older client) got there in between.
TEST_F(DataKeyStoreTest, ReturnsTheStoredKeyWhenTheReadBackDiffers)
{
    class OverwrittenStore final : public SecretStore {
    public:
        explicit OverwrittenStore(InMemorySecretStore& inner) : m_inner(inner) {}
        std::expected<Bytes, std::int32_t> read(std::string_view s, std::string_view a) override
        {
            return m_inner.read(s, a);
        }
        std::int32_t write(std::string_view s, std::string_view a, std::string_view label,
                           std::span<const std::uint8_t> data) override
        {
            const std::int32_t status = m_inner.write(s, a, label, data);
            // The second write replaces the item before the caller gets control back, so its
            // read-back finds 32 bytes of 0xee instead of the key it generated.
            m_inner.write(s, a, label, Bytes(32, 0xee));
            // The status of the first write is returned, so the caller sees success and can notice
            // the change only by reading the item again.
            return status;
        }
        std::int32_t remove(std::string_view s, std::string_view a) override { return m_inner.remove(s, a); }

    private:
        InMemorySecretStore& m_inner;
    } overwritten(store);

    const auto key = loadOrCreate(overwritten);
    ASSERT_TRUE(key.has_value());
    DataProtection::Key expected;
    expected.fill(0xee);
    EXPECT_EQ(*key, expected);
}

TEST_F(DataKeyStoreTest, ConcurrentCreationFromThreadsEndsWithOneKey)
{
    constexpr int threadCount = 8;
    SlowWriteStore slow(store);
    // Holds the threads until all eight have arrived, so that their first reads fall close
    // together.
    std::latch start(threadCount);
    // The slots start out as errors, so a thread that stored nothing would show up as a failure.
    // Each thread writes only its own slot, and the slots are read after the join, so no lock is
    // needed.
    std::vector<std::expected<DataProtection::Key, DataProtectionError>> results(
        threadCount, std::unexpected(DataProtectionError::unavailable()));
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            results[t] = loadOrCreate(slow);
        });
    }
    for (auto& thread : threads)
        thread.join();

    ASSERT_TRUE(results[0].has_value());
    for (const auto& result : results)
        EXPECT_EQ(result, results[0]);
    // The slow store passes writes on to the fixture's store, so they are counted there. One write
    // for eight callers means that seven of them found the key already made.
    EXPECT_EQ(store.writeCount(), 1);
}

TEST_F(DataKeyStoreTest, ConcurrentCreationFromProcessesEndsWithOneKey)
{
    const fs::path items = folder.path() / "items";
    fs::create_directory(items);
    // The items must live in files: after a fork each process has its own copy of an in-memory
    // store, and the two would not see each other's key.
    FolderSecretStore shared(items);

    // Serves as a starting signal, and no byte is sent through it. A read on it returns 0 once
    // every copy of the write end is closed, which is why each child first closes the copy it
    // inherited.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    struct Child {
        pid_t pid;
        int output;
    };
    std::vector<Child> children;
    for (int i = 0; i < 2; ++i) {
        int output[2];
        ASSERT_EQ(::pipe(output), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            ::close(output[0]);
            char byte;
            while (::read(gate[0], &byte, 1) > 0) {
            } // both start when the parent closes the gate
            const auto key = loadOrCreate(shared);
            // _exit ends the child at once, without returning into the test runner or running exit
            // handlers. Otherwise the child would carry on with the parent's remaining tests.
            if (key && ::write(output[1], key->data(), key->size()) == ssize_t(key->size())) ::_exit(0);
            ::_exit(1);
        }
        ::close(output[1]);
        children.push_back({pid, output[0]});
    }
    ::close(gate[0]);
    ::close(gate[1]);

    std::set<std::string> keys;
    for (const Child& child : children) {
        Bytes key(32);
        // The read waits until the child has written its key or has ended. A child without a key
        // closes its end of the pipe, so the read returns 0 instead of hanging.
        EXPECT_EQ(::read(child.output, key.data(), key.size()), 32);
        ::close(child.output);
        int status = 0;
        ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        keys.insert(stringOf(key));
    }
    // The set merges equal keys, so size 1 means that both children returned the same 32 bytes.
    EXPECT_EQ(keys.size(), 1u);
    // Equal keys alone could also come from a second write followed by a read-back. One logged
    // write shows that the later process waited and then used the first one's key.
    EXPECT_EQ(shared.writeCount(), 1);
    EXPECT_EQ(stringOf(shared.read(service, account).value_or(Bytes())), *keys.begin());
}

// These helpers take service and account straight from the caller and need no data folder.
class KeychainSecretsTest : public testing::Test {
protected:
    InMemorySecretStore store;
    static constexpr auto accessibility = KeychainAccessibility::afterFirstUnlockThisDeviceOnly;
};

TEST_F(KeychainSecretsTest, SaveReadReplaceRemove)
{
    EXPECT_EQ(KeychainSecrets::read(store, "git", "token"), std::nullopt);

    ASSERT_TRUE(KeychainSecrets::save(store, bytesOf("first"), "git", "token", accessibility).has_value());
    EXPECT_EQ(KeychainSecrets::read(store, "git", "token"), bytesOf("first"));
    // Without a label of its own, the item is named after service and account, as "git (token)".
    EXPECT_EQ(store.label("git", "token"), "git (token)");

    ASSERT_TRUE(
        KeychainSecrets::save(store, bytesOf("second"), "git", "token", accessibility, "Git token").has_value());
    EXPECT_EQ(KeychainSecrets::read(store, "git", "token"), bytesOf("second"));
    // A replacing save sets the label as well as the bytes, so the default one does not linger.
    EXPECT_EQ(store.label("git", "token"), "Git token");

    KeychainSecrets::remove(store, "git", "token");
    EXPECT_EQ(KeychainSecrets::read(store, "git", "token"), std::nullopt);
    KeychainSecrets::remove(store, "git", "token"); // a missing item is no failure
}

// Delete-then-add would lose the token when the add is refused; a replacing write keeps it.
TEST_F(KeychainSecretsTest, FailedSaveKeepsTheOldSecret)
{
    ASSERT_TRUE(KeychainSecrets::save(store, bytesOf("old"), "git", "token", accessibility).has_value());
    // Only the next write fails. The save must report that status, and the earlier value must
    // still be readable.
    store.failNextWrite(KeychainStatus::interactionNotAllowed);
    const auto saved = KeychainSecrets::save(store, bytesOf("new"), "git", "token", accessibility);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), DataProtectionError::keychain(KeychainStatus::interactionNotAllowed));
    EXPECT_EQ(KeychainSecrets::read(store, "git", "token"), bytesOf("old"));
}

TEST_F(KeychainSecretsTest, ReadTurnsEveryFailureIntoNone)
{
    ASSERT_TRUE(KeychainSecrets::save(store, bytesOf("value"), "s", "a", accessibility).has_value());
    store.failNextRead(KeychainStatus::notAvailable);
    // A failing store looks the same as a missing item here, unlike with DataKeyStore::readKey. A
    // caller must not conclude from nullopt that the secret is gone: the next read finds it again.
    EXPECT_EQ(KeychainSecrets::read(store, "s", "a"), std::nullopt);
    EXPECT_EQ(KeychainSecrets::read(store, "s", "a"), bytesOf("value"));
}

} // namespace
