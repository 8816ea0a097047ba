/*
 * Checks that a backend error can be written as a JSON body and read back with its status,
 * message, service and, for identity errors, its reason. The encoder picks the layout from the
 * error's service. The decoder is handed the service and HTTP status as well as the body, and
 * relies on that status when the body says nothing usable.
 */
#include "CloudBackend/Wire/ErrorWire.h"

#include "CloudBackend/Wire/WireTestValues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace CloudBackend {
namespace {

using namespace WireTestValues;

TEST(ErrorWire, EveryStatusSurvivesTheErrorBody)
{
    // The range covers the canonical gRPC error codes; 0 stands for success there and has no error
    // body.
    for (int number = 1; number <= 16; ++number) {
        const auto code = static_cast<StatusCode>(number);
        for (const auto service : {Service::firestore, Service::storage, Service::functions}) {
            const BackendError error(service, code, "what went wrong");
            const auto body = text(encodeError(error));
            // The HTTP status alone could not restore each code, since ABORTED and ALREADY_EXISTS,
            // for example, both conventionally map to 409. The status name in the body decides.
            const auto decoded = decodeError(service, httpStatusFor(code), body);
            EXPECT_EQ(decoded.code, code) << body;
            EXPECT_EQ(decoded.message, "what went wrong");
            EXPECT_EQ(decoded.service, service);
            EXPECT_FALSE(decoded.isConnectionFailure());
        }
    }
    EXPECT_EQ(text(encodeError(BackendError(Service::firestore, StatusCode::notFound, "gone"))),
              R"({"error":{"code":404,"message":"gone","status":"NOT_FOUND"}})");
    // The functions layout leaves out the numeric code that the Firestore one has.
    EXPECT_EQ(text(encodeError(BackendError(Service::functions, StatusCode::notFound, "gone"))),
              R"({"error":{"message":"gone","status":"NOT_FOUND"}})");
}

TEST(ErrorWire, IdentityReasonsTravelInTheMessage)
{
    for (const auto reason :
         {AuthReason::invalidEmail, AuthReason::wrongPassword, AuthReason::userNotFound, AuthReason::userDisabled,
          AuthReason::invalidCustomToken, AuthReason::tokenExpired, AuthReason::invalidRefreshToken,
          AuthReason::tooManyAttempts, AuthReason::noSuchProvider, AuthReason::tenantMismatch}) {
        const auto error = BackendError::auth(reason, "detail");
        const auto body = text(encodeError(error));
        EXPECT_TRUE(body.starts_with(R"({"error":{"code":400,)")) << body;
        // The HTTP status is 400 for each of these reasons, so both the reason and the more
        // precise status must be recovered from the message.
        const auto decoded = decodeError(Service::auth, 400, body);
        EXPECT_EQ(decoded.authReason, reason) << body;
        EXPECT_EQ(decoded.code, statusFor(reason)) << body;
    }
    // This message does not reveal whether the account or the password was wrong; it is reported
    // as wrongPassword.
    const auto enumerationSafe =
        decodeError(Service::auth, 400, R"({"error":{"code":400,"message":"INVALID_LOGIN_CREDENTIALS"}})");
    EXPECT_EQ(enumerationSafe.authReason, AuthReason::wrongPassword);
}

TEST(ErrorWire, UnreadableBodiesFallBackToTheHTTPStatus)
{
    // A usable code in the body outranks the HTTP status: 400 with code 409 gives aborted. An
    // unknown name such as BOGUS does not, so 500 gives internal. Statuses without a mapping, here
    // 502 and even 200, give unknown.
    const std::vector<std::tuple<int, std::string, StatusCode>> cases = {
        {503, "<html>busy</html>", StatusCode::unavailable},
        {404, "", StatusCode::notFound},
        {401, R"({"error":"nope"})", StatusCode::unauthenticated},
        {502, R"({"other":1})", StatusCode::unknown},
        {200, "{}", StatusCode::unknown},
        {400, R"({"error":{"code":409,"message":"x"}})", StatusCode::aborted},
        {500, R"({"error":{"status":"BOGUS","message":"x"}})", StatusCode::internal},
    };
    for (const auto& [status, body, code] : cases)
        EXPECT_EQ(decodeError(Service::firestore, status, body).code, code) << body;
}

} // namespace
} // namespace CloudBackend
