/*
 * Pins how status codes, their protocol names, HTTP numbers and sign-in reasons convert into one
 * another, and which errors count as connection failures or may leave a function call running. The
 * cases build BackendError values directly or through the auth and connectionFailed factories,
 * then compare what is derived from them. The service, the reason and the kind of connection
 * failure each change the outcome, so several cases alter one of them and keep the rest. There is
 * no fixture and no shared state, so the cases can run in any order.
 */
#include "CloudBackend/BackendError.h"

#include <gtest/gtest.h>

namespace CloudBackend {
namespace {

TEST(BackendError, StatusNamesAndNumbersRoundTrip)
{
    // The spellings are written out because the round trip below would also pass if a name were
    // misspelled the same way in both directions.
    const std::vector<std::pair<StatusCode, std::string_view>> names = {
        {StatusCode::ok, "OK"}, {StatusCode::cancelled, "CANCELLED"}, {StatusCode::invalidArgument, "INVALID_ARGUMENT"},
        {StatusCode::deadlineExceeded, "DEADLINE_EXCEEDED"}, {StatusCode::resourceExhausted, "RESOURCE_EXHAUSTED"},
        {StatusCode::unavailable, "UNAVAILABLE"}, {StatusCode::unauthenticated, "UNAUTHENTICATED"}};
    for (const auto& [code, name] : names) {
        EXPECT_EQ(statusName(code), name);
        EXPECT_EQ(statusFromName(name), code);
    }
    // Walks the whole range 0 to 16, including the codes the table leaves out. Two codes sharing
    // one name would fail for at least one of them.
    for (int number = 0; number <= 16; ++number) {
        const auto code = static_cast<StatusCode>(number);
        EXPECT_EQ(statusFromName(statusName(code)), code) << number;
    }
    // The lower-case hyphenated spelling gives no status: the lookup neither folds case nor reads
    // a hyphen as an underscore.
    EXPECT_FALSE(statusFromName("invalid-argument"));
}

// Only an answer of the functions, or the call running out of its own time, may leave the call
// running; a request that never reached them, or an answer of another service, does not.
TEST(BackendError, OnlyTheFunctionsAnswerOrTheCallsOwnTimeOutLeavesACallOpen)
{
    // The status alone does not decide. Unavailable answered by the functions leaves the call
    // open, but the same status from a refused connection or from firestore does not. Of the four
    // connection failures listed only timedOut counts, since the request may have arrived before
    // the waiting ended.
    const struct {
        BackendError error;
        bool mayStillRun;
    } cases[] = {
        {BackendError(Service::functions, StatusCode::cancelled, "afgebroken"), true},
        {BackendError(Service::functions, StatusCode::deadlineExceeded, "te laat"), true},
        {BackendError(Service::functions, StatusCode::unavailable, "bezet"), true},
        {BackendError::connectionFailed(Service::functions, ConnectionFailure::timedOut, "geen antwoord"), true},
        {BackendError::connectionFailed(Service::functions, ConnectionFailure::refused, "geweigerd"), false},
        {BackendError::connectionFailed(Service::functions, ConnectionFailure::noRoute, "geen route"), false},
        {BackendError::connectionFailed(Service::functions, ConnectionFailure::tls, "tls"), false},
        {BackendError(Service::functions, StatusCode::internal, "kapot"), false},
        {BackendError(Service::firestore, StatusCode::unavailable, "opslag"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.leavesFunctionCallOpen(), c.mayStillRun) << c.error.description();
}

TEST(BackendError, HTTPStatusesMapBothWays)
{
    EXPECT_EQ(httpStatusFor(StatusCode::notFound), 404);
    EXPECT_EQ(httpStatusFor(StatusCode::unauthenticated), 401);
    EXPECT_EQ(httpStatusFor(StatusCode::permissionDenied), 403);
    EXPECT_EQ(httpStatusFor(StatusCode::resourceExhausted), 429);
    // Two codes with the same HTTP number cannot both come back as themselves, so a code added to
    // this list needs a number that no other listed code uses.
    for (const auto code : {StatusCode::invalidArgument, StatusCode::unauthenticated, StatusCode::permissionDenied,
                            StatusCode::notFound, StatusCode::resourceExhausted, StatusCode::unimplemented,
                            StatusCode::unavailable, StatusCode::deadlineExceeded, StatusCode::cancelled})
        EXPECT_EQ(statusForHTTP(httpStatusFor(code)), code) << statusName(code);
    // 204 shows that a success other than 200 is ok as well; 418 belongs to none of the codes
    // above and falls back to unknown.
    EXPECT_EQ(statusForHTTP(204), StatusCode::ok);
    EXPECT_EQ(statusForHTTP(418), StatusCode::unknown);
}

TEST(BackendError, AuthReasonsCarryTheirStatus)
{
    // Two protocol spellings share one reason, so the reason does not tell which of them was
    // received.
    EXPECT_EQ(authReasonFromName("INVALID_PASSWORD"), AuthReason::wrongPassword);
    EXPECT_EQ(authReasonFromName("INVALID_LOGIN_CREDENTIALS"), AuthReason::wrongPassword);
    // An explanation may follow the name after a colon; the reason comes from the part before it.
    EXPECT_EQ(authReasonFromName("WEAK_PASSWORD : Password should be at least 6 characters"), AuthReason::weakPassword);
    EXPECT_EQ(authReasonFromName("TOO_MANY_ATTEMPTS_TRY_LATER"), AuthReason::tooManyAttempts);
    // An unfamiliar name is not an error but gives none, which callers have to test for.
    EXPECT_EQ(authReasonFromName("SOMETHING_NEW"), AuthReason::none);
    // The factory derives both service and status from the reason; description() then joins
    // service, status, reason name and message in that order.
    const auto error = BackendError::auth(AuthReason::userDisabled, "the account is disabled");
    EXPECT_EQ(error.service, Service::auth);
    EXPECT_EQ(error.code, StatusCode::permissionDenied);
    EXPECT_EQ(error.description(), "auth PERMISSION_DENIED (USER_DISABLED): the account is disabled");
    EXPECT_EQ(authReasonFromName(authReasonName(AuthReason::noSuchProvider)), AuthReason::noSuchProvider);
}

TEST(BackendError, ConnectionFailuresAreTold)
{
    // The kind of failure picks the status: refused becomes unavailable, timedOut becomes
    // deadlineExceeded.
    const auto refused = BackendError::connectionFailed(Service::functions, ConnectionFailure::refused, "connection refused");
    EXPECT_TRUE(refused.isConnectionFailure());
    EXPECT_EQ(refused.code, StatusCode::unavailable);
    const auto timedOut = BackendError::connectionFailed(Service::storage, ConnectionFailure::timedOut, "no answer");
    EXPECT_EQ(timedOut.code, StatusCode::deadlineExceeded);
    EXPECT_TRUE(timedOut.isConnectionFailure());
    const BackendError answered(Service::functions, StatusCode::unavailable, "backend busy");
    EXPECT_FALSE(answered.isConnectionFailure()) << "the same status answered by the backend is no connection failure";
}

TEST(BackendError, IdentityErrorsCarryTheNumberedCodesSignInMessagesUse)
{
    // The identity protocol's spellings, as the REST client decodes them and the local engine
    // raises them, each with the client library's numbered code.
    const std::vector<std::pair<std::string_view, std::int64_t>> spellings = {
        {"INVALID_LOGIN_CREDENTIALS", 17009},
        {"INVALID_PASSWORD", 17009},
        {"EMAIL_NOT_FOUND", 17011},
        {"USER_NOT_FOUND", 17011},
        {"USER_DISABLED", 17005},
        {"INVALID_EMAIL", 17008},
        {"TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily disabled", 17010},
        {"SECOND_FACTOR_REQUIRED", 17078},
        {"SESSION_STORE_FAILED", 17995},
    };
    for (const auto& [spelling, code] : spellings) {
        const auto reason = authReasonFromName(spelling);
        // Stops at an unknown spelling, because the number belonging to AuthReason::none would say
        // nothing about this row.
        ASSERT_NE(reason, AuthReason::none) << spelling;
        EXPECT_EQ(BackendError::auth(reason, "x").authCode(), code) << spelling;
    }

    // No reason is set here, so the number comes from the connection failure itself. An identity
    // error with neither has no number.
    const auto offline = BackendError::connectionFailed(Service::auth, ConnectionFailure::noRoute, "no route");
    EXPECT_EQ(offline.authCode(), 17020) << "a transport failure of the identity service";
    EXPECT_EQ(BackendError(Service::auth, StatusCode::internal, "x").authCode(), std::nullopt) << "no reason";
    // The reason stays in place and only the service changes, which shows that authCode() looks at
    // both.
    auto notIdentity = BackendError::auth(AuthReason::wrongPassword, "x");
    notIdentity.service = Service::functions;
    EXPECT_EQ(notIdentity.authCode(), std::nullopt) << "only the identity service has these codes";
    EXPECT_EQ(BackendError::connectionFailed(Service::firestore, ConnectionFailure::refused, "x").authCode(),
              std::nullopt);
}

} // namespace
} // namespace CloudBackend
