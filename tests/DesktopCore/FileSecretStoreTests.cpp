#include "DesktopCore/DataKeyStore.h"
#include "DesktopCore/DeadlineSecretStore.h"
#include "DesktopCore/FileSecretStore.h"

#include "support/InMemorySecretStore.h"
#include "support/TemporaryFolder.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

using namespace DesktopCore;
namespace fs = std::filesystem;
using TestSupport::TemporaryFolder;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

mode_t modeOf(const fs::path& path)
{
    struct stat status{};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
}

// A keyring that is away (no Secret Service on the bus) until it is brought back.
class ComingKeyring final : public SecretStore {
public:
    bool away = true;
    InMemorySecretStore items;

    std::expected<Bytes, std::int32_t> read(std::string_view service, std::string_view account) override
    {
        if (away) return std::unexpected(KeychainStatus::notAvailable);
        return items.read(service, account);
    }
    std::int32_t write(std::string_view service, std::string_view account, std::string_view label,
                       std::span<const std::uint8_t> data) override
    {
        return away ? KeychainStatus::notAvailable : items.write(service, account, label, data);
    }
    std::int32_t remove(std::string_view service, std::string_view account) override
    {
        return away ? KeychainStatus::notAvailable : items.remove(service, account);
    }
};

class FileSecrets : public ::testing::Test {
protected:
    fs::path file() const { return folder.path() / "data" / "secrets.json"; }
    FileSecretStore store() const { return FileSecretStore(file()); }

    TemporaryFolder folder;
};

TEST_F(FileSecrets, ItemsOutliveTheStoreInAFileOnlyTheUserReads)
{
    EXPECT_EQ(store().read("svc", "acct").error(), KeychainStatus::itemNotFound) << "no file, no item";
    ASSERT_EQ(store().write("svc", "acct", "Sign-in session", bytes("eerste")), KeychainStatus::success);
    ASSERT_EQ(store().write("svc", "ander", "", bytes("tweede")), KeychainStatus::success);
    ASSERT_EQ(store().write("svc", "acct", "Sign-in session", bytes("vervangen")), KeychainStatus::success);
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(modeOf(file().parent_path()), 0700u);

    // Another store over the same file (the next run) reads what the first wrote.
    auto next = store();
    EXPECT_EQ(next.read("svc", "acct"), bytes("vervangen"));
    EXPECT_EQ(next.read("svc", "ander"), bytes("tweede"));
    EXPECT_EQ(next.label("svc", "acct"), "Sign-in session");
    EXPECT_TRUE(next.holdsItems());

    EXPECT_EQ(next.remove("svc", "acct"), KeychainStatus::success);
    EXPECT_EQ(next.remove("svc", "acct"), KeychainStatus::itemNotFound);
    EXPECT_TRUE(fs::exists(file()));
    EXPECT_EQ(next.remove("svc", "ander"), KeychainStatus::success);
    EXPECT_FALSE(fs::exists(file())) << "an empty store leaves no file";
    EXPECT_FALSE(next.holdsItems());
}

TEST_F(FileSecrets, ALoosenedFileIsClosedAgainAndADamagedOneIsNeverOverwritten)
{
    ASSERT_EQ(store().write("svc", "acct", "", bytes("geheim")), KeychainStatus::success);
    ::chmod(file().c_str(), 0644);
    EXPECT_EQ(store().read("svc", "acct"), bytes("geheim"));
    EXPECT_EQ(modeOf(file()), 0600u);

    for (const std::string damaged : {"", "{niet json", R"({"items": 3})", R"({"items": [{"service": "svc"}]})",
                                      R"({"items": [{"service": "svc", "account": "acct", "data": "***"}]})"}) {
        std::ofstream(file(), std::ios::trunc) << damaged;
        EXPECT_EQ(store().read("svc", "acct").error(), KeychainStatus::failed) << damaged;
        EXPECT_NE(store().write("svc", "nieuw", "", bytes("x")), KeychainStatus::success) << damaged;
        std::ifstream in(file());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged) << "the file is left as it was";
    }
}

TEST_F(FileSecrets, ARelativePlaceHoldsNothingAndTakesNothing)
{
    FileSecretStore nowhere{fs::path()};
    EXPECT_EQ(nowhere.read("svc", "acct").error(), KeychainStatus::itemNotFound);
    EXPECT_EQ(nowhere.write("svc", "acct", "", bytes("x")), KeychainStatus::ioError);
    EXPECT_EQ(FileSecretStore("secrets.json").write("svc", "acct", "", bytes("x")), KeychainStatus::ioError);
    EXPECT_FALSE(fs::exists("secrets.json"));
}

TEST_F(FileSecrets, WithoutKeyringTheFileKeepsTheSecretsUntilTheKeyringAnswersThenTheyMoveAndTheFileGoes)
{
    auto keyring = std::make_shared<ComingKeyring>();
    auto fallback = std::make_shared<FallbackSecretStore>(keyring, std::make_shared<FileSecretStore>(file()));
    ASSERT_EQ(fallback->write("svc", "acct", "Sign-in session", bytes("sessie")), KeychainStatus::success);
    EXPECT_EQ(fallback->fileInUse(), file());
    EXPECT_EQ(fallback->read("svc", "acct"), bytes("sessie"));

    // The data key made without keyring is the one the next run reads.
    const auto key = DataKeyStore::loadOrCreateKey(*fallback, "svc", "data-key", folder.path() / "data");
    ASSERT_TRUE(key);
    FallbackSecretStore nextRun(keyring, std::make_shared<FileSecretStore>(file()));
    EXPECT_EQ(DataKeyStore::loadOrCreateKey(nextRun, "svc", "data-key", folder.path() / "data").value_or(DataProtection::Key{}), *key);

    // A keyring appears: what is read moves into it, with its label, and leaves the file.
    keyring->away = false;
    EXPECT_EQ(nextRun.read("svc", "acct"), bytes("sessie"));
    EXPECT_EQ(keyring->items.read("svc", "acct"), bytes("sessie"));
    EXPECT_EQ(keyring->items.label("svc", "acct"), "Sign-in session");
    EXPECT_EQ(nextRun.fileInUse(), file()) << "the data key is still in the file";
    EXPECT_EQ(DataKeyStore::loadOrCreateKey(nextRun, "svc", "data-key", folder.path() / "data").value_or(DataProtection::Key{}), *key);
    EXPECT_FALSE(nextRun.fileInUse());
    EXPECT_FALSE(fs::exists(file()));

    // With the keyring there, nothing lands in the file; a removal reaches the keyring.
    EXPECT_EQ(nextRun.write("svc", "acct", "Sign-in session", bytes("nieuw")), KeychainStatus::success);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(nextRun.remove("svc", "acct"), KeychainStatus::success);
    EXPECT_EQ(nextRun.read("svc", "acct").error(), KeychainStatus::itemNotFound);
}

TEST_F(FileSecrets, TheFileStandsInOnlyForAnAbsentKeyring)
{
    auto keyring = std::make_shared<ComingKeyring>();
    keyring->away = false;
    FallbackSecretStore fallback(keyring, std::make_shared<FileSecretStore>(file()));
    // A keyring that stays locked is the person's answer, not a reason to write elsewhere.
    keyring->items.failNextWrite(KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(fallback.write("svc", "acct", "", bytes("x")), KeychainStatus::interactionNotAllowed);
    EXPECT_FALSE(fs::exists(file()));
    // A dismissed question (no keyring wanted) is: the secret goes to the file, and the keyring, which
    // would ask again, is not asked while the file holds secrets.
    keyring->items.failNextWrite(KeychainStatus::userCanceled);
    EXPECT_EQ(fallback.write("svc", "acct", "", bytes("x")), KeychainStatus::success);
    EXPECT_EQ(FileSecretStore(file()).read("svc", "acct"), bytes("x"));
    ASSERT_TRUE(fallback.remove("svc", "acct") == KeychainStatus::success);
    EXPECT_FALSE(fs::exists(file()));

    // An item in the file wins over an older one in the keyring, which is kept while it stays locked.
    keyring->away = true;
    ASSERT_EQ(fallback.write("svc", "acct", "", bytes("nieuwer")), KeychainStatus::success);
    keyring->away = false;
    ASSERT_EQ(keyring->items.write("svc", "acct", "", bytes("ouder")), KeychainStatus::success);
    keyring->items.failNextWrite(KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(fallback.read("svc", "acct"), bytes("nieuwer"));
    EXPECT_TRUE(fs::exists(file())) << "it stays in the file until the keyring takes it";
    EXPECT_EQ(fallback.read("svc", "acct"), bytes("nieuwer"));
    EXPECT_EQ(keyring->items.read("svc", "acct"), bytes("nieuwer"));
    EXPECT_FALSE(fs::exists(file()));

    // Neither keyring nor file: the caller hears what it would hear from the keyring alone.
    keyring->away = true;
    fs::create_directories(folder.path() / "blocked");
    std::ofstream(folder.path() / "blocked" / "data") << "a file where the folder should be";
    FallbackSecretStore stuck(keyring, std::make_shared<FileSecretStore>(folder.path() / "blocked" / "data" / "secrets.json"));
    EXPECT_EQ(stuck.write("svc", "acct", "", bytes("x")), KeychainStatus::notAvailable);
    EXPECT_EQ(stuck.read("svc", "acct").error(), KeychainStatus::notAvailable);
}

// A keyring that answers each call only once the test lets it, counting the calls.
class HeldKeyring final : public SecretStore {
public:
    explicit HeldKeyring(std::shared_future<void> answer) : answer_(std::move(answer)) {}
    std::expected<Bytes, std::int32_t> read(std::string_view service, std::string_view account) override
    {
        wait();
        return items.read(service, account);
    }
    std::int32_t write(std::string_view service, std::string_view account, std::string_view label,
                       std::span<const std::uint8_t> data) override
    {
        wait();
        return items.write(service, account, label, data);
    }
    std::int32_t remove(std::string_view service, std::string_view account) override
    {
        wait();
        return items.remove(service, account);
    }
    InMemorySecretStore items;
    std::atomic<int> calls{0};

private:
    void wait()
    {
        ++calls;
        answer_.wait();
    }
    std::shared_future<void> answer_;
};

TEST_F(FileSecrets, AKeyringThatDoesNotAnswerInTimeCountsAsAwayForTheRun)
{
    std::promise<void> answer;
    const auto answered = answer.get_future().share();
    auto held = std::make_shared<HeldKeyring>(answered);
    auto bounded = std::make_shared<DeadlineSecretStore>(held, std::chrono::milliseconds(50));
    FallbackSecretStore fallback(bounded, std::make_shared<FileSecretStore>(file()));

    // The first call waits its limit, then the file takes the secret; later calls do not ask the keyring.
    EXPECT_EQ(fallback.write("svc", "acct", "", bytes("sleutel")), KeychainStatus::success);
    EXPECT_TRUE(bounded->away());
    EXPECT_EQ(store().read("svc", "acct"), bytes("sleutel"));
    EXPECT_EQ(fallback.read("svc", "acct"), bytes("sleutel"));
    EXPECT_EQ(held->calls.load(), 1) << "a keyring that left a call unanswered is not asked again";
    answer.set_value();

    // One that answers in time keeps the secret, and its refusals are its own answer.
    std::promise<void> atOnce;
    atOnce.set_value();
    auto prompt = std::make_shared<HeldKeyring>(atOnce.get_future().share());
    DeadlineSecretStore answering(prompt, std::chrono::seconds(30));
    EXPECT_EQ(answering.write("svc", "other", "", bytes("x")), KeychainStatus::success);
    EXPECT_EQ(prompt->items.read("svc", "other"), bytes("x"));
    prompt->items.failNextRead(KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(answering.read("svc", "other").error(), KeychainStatus::interactionNotAllowed);
    EXPECT_FALSE(answering.away());
}

} // namespace
