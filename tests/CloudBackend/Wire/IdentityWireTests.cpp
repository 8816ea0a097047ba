/*
 * Checks that sign-in, token refresh and account lookup replies decode to the values they were
 * built from, and that bad replies turn into auth errors. One TokenReply feeds both the sign-in
 * and the refresh encoder, whose replies have separate decoders.
 */
#include "CloudBackend/Wire/IdentityWire.h"

#include "CloudBackend/Wire/WireTestValues.h"

#include <gtest/gtest.h>

namespace CloudBackend {
namespace {

using namespace WireTestValues;

TEST(IdentityWire, TokenRepliesAndUsersRoundTrip)
{
    const TokenReply reply{"id.token.sig", "refresh", std::chrono::seconds(3600), "uid-1", "a@example.com"};
    const auto signIn = decodeSignInReply(parsedJSON(text(encodeSignInReply(reply, "Ann"))));
    ASSERT_TRUE(signIn) << signIn.error().message;
    EXPECT_EQ(signIn->idToken, reply.idToken);
    EXPECT_EQ(signIn->refreshToken, reply.refreshToken);
    EXPECT_EQ(signIn->expiresIn, reply.expiresIn);
    EXPECT_EQ(signIn->localID, reply.localID);
    EXPECT_EQ(signIn->email, reply.email);
    const auto refreshed = decodeRefreshReply(parsedJSON(text(encodeRefreshReply(reply, project))));
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->idToken, reply.idToken);
    EXPECT_EQ(refreshed->expiresIn, reply.expiresIn);
    // The other members are present, so the lifetime "soon", which is not a number of seconds, is
    // what makes this reply fail.
    const auto broken =
        decodeSignInReply(parsedJSON(R"({"idToken":"x","refreshToken":"y","localId":"z","expiresIn":"soon"})"));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().service, Service::auth);

    User user;
    user.uid = "uid-1";
    user.email = "a@example.com";
    user.displayName = "Ann";
    user.photoURL = "https://example.com/a.png";
    user.providerIDs = {"password", "google.com"};
    user.tenantID = "acme";
    const auto back = decodeLookupReply(parsedJSON(text(encodeLookupReply(user, false, {{"role", "admin"}}))));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, user);

    // An account with no email or providers must still come back marked as anonymous.
    User anonymous;
    anonymous.uid = "anon";
    anonymous.isAnonymous = true;
    EXPECT_EQ(*decodeUserInfo(encodeUserInfo(anonymous, false, {})), anonymous);
    // A lookup that matches nobody is a well-formed reply with an empty list. It has to surface as
    // userNotFound and not as a blank user.
    EXPECT_EQ(decodeLookupReply(parsedJSON(R"({"users":[]})")).error().authReason, AuthReason::userNotFound);
}

} // namespace
} // namespace CloudBackend
