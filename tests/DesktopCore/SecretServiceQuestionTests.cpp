// How often a keyring that has to be made asks the person: once, and never again after a no.

#include "DesktopCore/DataKeyStore.h"
#include "DesktopCore/DeadlineSecretStore.h"
#include "DesktopCore/FileSecretStore.h"
#include "DesktopCore/KeychainSecrets.h"
#include "DesktopCore/SecretServiceStore.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace DesktopCore;
namespace fs = std::filesystem;

constexpr std::string_view service = "com.korvane.tests.questions";

// The questions the service has asked so far.
int questionsAsked()
{
    std::ifstream log(std::getenv("KORVANE_PROMPT_LOG"));
    int count = 0;
    for (std::string line; std::getline(log, line);)
        if (line.starts_with("prompt ")) ++count;
    return count;
}

fs::path folder() { return fs::path(std::getenv("HOME")) / "data"; }

// The stores as the application makes them at a start: the keyring behind its limit, then the file.
std::shared_ptr<FallbackSecretStore> startStores()
{
    auto keyring = std::make_shared<DeadlineSecretStore>(std::make_shared<SecretServiceStore>(), std::chrono::seconds(20));
    return std::make_shared<FallbackSecretStore>(std::move(keyring),
                                                 std::make_shared<FileSecretStore>(folder() / "secrets.json"));
}

// One start of the program: the sign-in's token and the data key, in a process of its own, so that
// nothing the last start remembered in memory helps this one. Exits 0 when both were kept.
[[noreturn]] void signInAndReadTheKey(const std::string& token)
{
    auto stores = startStores();
    if (auto kept = KeychainSecrets::read(*stores, service, "session"); kept && !kept->empty()) {
        if (std::string(kept->begin(), kept->end()) != token) std::_Exit(3);
    } else {
        const Bytes data(token.begin(), token.end());
        if (!KeychainSecrets::save(*stores, data, service, "session", KeychainAccessibility::afterFirstUnlock)) std::_Exit(1);
    }
    if (!DataKeyStore::loadOrCreateKey(*stores, service, "desktop-data-key", folder())) std::_Exit(2);
    std::_Exit(0);
}

class KeyringQuestion : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("KORVANE_PROMPT_LOG"))
            GTEST_SKIP() << "no asking Secret Service; run through tests/support/with-prompting-secret-service.sh";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        fs::create_directories(folder());
    }
};

TEST_F(KeyringQuestion, DismissedTheSecretsLiveInTheFileAndTheQuestionIsNeverAskedAgain)
{
    EXPECT_EXIT(signInAndReadTheKey("token-1"), testing::ExitedWithCode(0), "") << "the first sign-in";
    EXPECT_EQ(questionsAsked(), 1) << "the token and the key need one keyring: one question";
    FileSecretStore file(folder() / "secrets.json");
    EXPECT_TRUE(file.read(service, "session")) << "the declined keyring's secrets are in the file";
    const auto key = file.read(service, "desktop-data-key");
    ASSERT_TRUE(key);

    for (int start = 2; start <= 3; ++start)
        EXPECT_EXIT(signInAndReadTheKey("token-1"), testing::ExitedWithCode(0), "") << "start " << start;
    EXPECT_EQ(questionsAsked(), 1) << "a later start asks nothing";
    EXPECT_EQ(file.read(service, "desktop-data-key"), key) << "the same key at every start";
}

TEST_F(KeyringQuestion, AcceptedTheKeyringIsMadeOnceAndHoldsTheSecrets)
{
    EXPECT_EXIT(signInAndReadTheKey("token-1"), testing::ExitedWithCode(0), "") << "the first sign-in";
    EXPECT_EQ(questionsAsked(), 1);
    EXPECT_FALSE(FileSecretStore(folder() / "secrets.json").holdsItems()) << "the keyring holds them";
    SecretServiceStore keyring;
    EXPECT_TRUE(keyring.writesWithoutQuestion());
    const auto key = keyring.read(service, "desktop-data-key");
    ASSERT_TRUE(key);

    EXPECT_EXIT(signInAndReadTheKey("token-1"), testing::ExitedWithCode(0), "") << "the next start";
    EXPECT_EQ(questionsAsked(), 1);
    EXPECT_EQ(keyring.read(service, "desktop-data-key"), key);
}

} // namespace
