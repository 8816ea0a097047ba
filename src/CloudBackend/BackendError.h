// The backend's errors: the shared status codes, the identity service's failure reasons, and the error type.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace CloudBackend {

// The standard status codes shared by every service of the backend (0..16), with the numbers the
// wire protocols use.
enum class StatusCode : int {
    ok = 0,
    cancelled = 1,
    unknown = 2,
    invalidArgument = 3,
    deadlineExceeded = 4,
    notFound = 5,
    alreadyExists = 6,
    permissionDenied = 7,
    resourceExhausted = 8,
    failedPrecondition = 9,
    aborted = 10,
    outOfRange = 11,
    unimplemented = 12,
    internal = 13,
    unavailable = 14,
    dataLoss = 15,
    unauthenticated = 16,
};

// The protocol name of a status: "OK", "CANCELLED", "INVALID_ARGUMENT", ... "UNAUTHENTICATED".
std::string_view statusName(StatusCode code);
// The status of a protocol name (exact upper-case spelling); none for an unknown name.
std::optional<StatusCode> statusFromName(std::string_view name);
// The HTTP status a server answers for a status (400 invalid argument, 404 not found, ...).
int httpStatusFor(StatusCode code);
// The status a client reads from an HTTP status when the body names none.
StatusCode statusForHTTP(int httpStatus);

// The service that raised an error (the error domain of the original client library).
enum class Service { auth, firestore, functions, storage, appCheck };
std::string_view serviceName(Service service);

// Why a request never got an answer from the backend. `none` means the backend answered with the
// error; the others are failures of the transport, which the application reports differently.
enum class ConnectionFailure { none, noRoute, refused, tls, timedOut, other };

// The finer reason of an authentication error; the status code alone cannot tell a wrong password
// from a disabled account.
enum class AuthReason {
    none,
    invalidEmail,
    wrongPassword,
    userNotFound,
    userDisabled,
    invalidCustomToken,
    customTokenMismatch,
    tokenExpired,
    invalidIDToken,
    invalidRefreshToken,
    tooManyAttempts,
    noSuchProvider,
    tenantMismatch,
    emailAlreadyInUse,
    weakPassword,
    noCurrentUser,
    // The password was right and the account asks for a second factor this client cannot offer.
    secondFactorRequired,
    // The signed-in session could not be kept in the system's secret store.
    sessionStoreFailed,
};
// The identity protocol's spelling: "INVALID_EMAIL", "INVALID_PASSWORD", "EMAIL_NOT_FOUND",
// "USER_DISABLED", "INVALID_CUSTOM_TOKEN", "CREDENTIAL_MISMATCH", "TOKEN_EXPIRED", "INVALID_ID_TOKEN",
// "INVALID_REFRESH_TOKEN", "TOO_MANY_ATTEMPTS_TRY_LATER", "NO_SUCH_PROVIDER", "TENANT_ID_MISMATCH",
// "EMAIL_EXISTS", "WEAK_PASSWORD", "NO_CURRENT_USER", "SECOND_FACTOR_REQUIRED", "SESSION_STORE_FAILED";
// "" for none.
std::string_view authReasonName(AuthReason reason);
// Reads the reason from an identity error message, which may carry a suffix ("WEAK_PASSWORD : ...").
AuthReason authReasonFromName(std::string_view message);
// The status code that goes with an authentication reason.
StatusCode statusFor(AuthReason reason);

// Every failure of the backend layer. Messages never hold tokens, passwords or keys.
struct BackendError {
    StatusCode code = StatusCode::unknown;
    std::string message;
    // Structured details the backend sent with the error (a callable function's `details`).
    std::optional<DesktopCore::AnyValue> details;
    Service service = Service::firestore;
    ConnectionFailure connection = ConnectionFailure::none;
    AuthReason authReason = AuthReason::none;

    BackendError() = default;
    BackendError(Service service, StatusCode code, std::string message)
        : code(code), message(std::move(message)), service(service)
    {
    }

    static BackendError auth(AuthReason reason, std::string message);
    // A transport failure: unavailable, or deadline exceeded for a time-out.
    static BackendError connectionFailed(Service service, ConnectionFailure kind, std::string message);

    bool isConnectionFailure() const { return connection != ConnectionFailure::none; }
    // A call to the functions that may still be running: they answered cancelled, deadline exceeded or
    // unavailable, or the call ran out of its own time. A request that never reached them is not.
    bool leavesFunctionCallOpen() const;
    // The identity service's numbered error (17009 wrong password, 17020 no connection, ...): for
    // errors of the auth service with a known reason or a transport failure; none otherwise.
    std::optional<std::int64_t> authCode() const;
    // "firestore NOT_FOUND: no document at users/alice".
    std::string description() const;

    friend bool operator==(const BackendError&, const BackendError&) = default;
};

} // namespace CloudBackend
