#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendServer.h"

#include "DesktopCore/KeychainSecrets.h"

#include "support/InMemorySecretStore.h"

#include <gtest/gtest.h>

namespace CloudBackend {
namespace {

using DesktopCore::KeychainStatus::failed;
using DesktopCore::KeychainStatus::notAvailable;

// The REST client's session kept in a secret store: restored by the next client, removed at
// sign-out, and a store that refuses the session fails the sign-in rather than losing it silently.
class RestSessionStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = LocalBackend::open();
        ASSERT_TRUE(opened.has_value());
        local = *opened;
        NewUser user;
        user.uid = "u1";
        user.email = "ann@school.test";
        user.password = "correct horse";
        user.displayName = "Ann";
        ASSERT_TRUE(local->identity().createUser(user).has_value());
        auto started = BackendServer::start(local);
        ASSERT_TRUE(started.has_value());
        server = std::move(*started);
    }

    std::shared_ptr<RestBackend> client()
    {
        auto settings = RestSettings::forLocalServer(server->address(), local->options().projectID,
                                                     local->options().storageBucket);
        settings.sessionStore = store;
        return RestBackend::create(std::move(settings));
    }
    bool stored() const { return store->read("korvane-session", local->options().projectID).has_value(); }

    std::shared_ptr<LocalBackend> local;
    std::unique_ptr<BackendServer> server;
    std::shared_ptr<DesktopCore::InMemorySecretStore> store = std::make_shared<DesktopCore::InMemorySecretStore>();
};

TEST_F(RestSessionStoreTest, TheNextClientRestoresTheSessionAndSignOutRemovesIt)
{
    {
        auto first = client();
        ASSERT_TRUE(first->auth()->signInWithPassword("ann@school.test", "correct horse").has_value());
        EXPECT_TRUE(first->auth()->remembersSession());
    }
    ASSERT_TRUE(stored());
    auto second = client();
    const auto user = second->auth()->currentUser();
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->uid, "u1");
    EXPECT_EQ(user->displayName, "Ann");
    // No ID token was stored: the first use fetches one with the stored refresh token.
    const auto token = second->auth()->idToken();
    ASSERT_TRUE(token.has_value()) << token.error().description();
    EXPECT_TRUE(local->identity().verifyIDToken(token->token).has_value());

    second->auth()->signOut();
    EXPECT_FALSE(stored());
    EXPECT_FALSE(client()->auth()->currentUser().has_value());
}

TEST_F(RestSessionStoreTest, AStoreThatRefusesTheSessionFailsTheSignIn)
{
    store->failNextWrite(failed);
    auto refused = client();
    const auto signedIn = refused->auth()->signInWithPassword("ann@school.test", "correct horse");
    ASSERT_FALSE(signedIn.has_value());
    EXPECT_EQ(signedIn.error().authCode(), 17995);
    EXPECT_FALSE(refused->auth()->currentUser().has_value());

    // No secret service at all: the session lives in memory only.
    store->failNextWrite(notAvailable);
    auto memoryOnly = client();
    ASSERT_TRUE(memoryOnly->auth()->signInWithPassword("ann@school.test", "correct horse").has_value());
    EXPECT_TRUE(memoryOnly->auth()->currentUser().has_value());
    EXPECT_FALSE(stored());
    EXPECT_FALSE(memoryOnly->auth()->remembersSession()) << "the window tells the person the sign-in is not kept";
    // Once the store is back, the next sign-in is kept again.
    ASSERT_TRUE(memoryOnly->auth()->signInWithPassword("ann@school.test", "correct horse").has_value());
    EXPECT_TRUE(memoryOnly->auth()->remembersSession());
    EXPECT_TRUE(stored());
}

TEST_F(RestSessionStoreTest, AMalformedStoredSessionIsRemovedNotTrusted)
{
    const std::string junk = R"({"refreshToken":"","user":{"uid":"u1"}})";
    store->write("korvane-session", local->options().projectID, "x",
                 std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()));
    EXPECT_FALSE(client()->auth()->currentUser().has_value());
    EXPECT_FALSE(stored());
}

} // namespace
} // namespace CloudBackend
