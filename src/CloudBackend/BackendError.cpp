// The backend's status and service names with their HTTP statuses, the identity service's reasons, and error
// descriptions.

#include "CloudBackend/BackendError.h"

#include <array>
#include <utility>

namespace CloudBackend {

namespace {

constexpr std::array<std::string_view, 17> statusNames = {
    "OK",
    "CANCELLED",
    "UNKNOWN",
    "INVALID_ARGUMENT",
    "DEADLINE_EXCEEDED",
    "NOT_FOUND",
    "ALREADY_EXISTS",
    "PERMISSION_DENIED",
    "RESOURCE_EXHAUSTED",
    "FAILED_PRECONDITION",
    "ABORTED",
    "OUT_OF_RANGE",
    "UNIMPLEMENTED",
    "INTERNAL",
    "UNAVAILABLE",
    "DATA_LOSS",
    "UNAUTHENTICATED",
};

struct AuthReasonEntry {
    AuthReason reason;
    std::string_view name;
    StatusCode code;
    // The client library's numbered error of the reason, which the sign-in messages are chosen by.
    std::int64_t authCode;
};

// The one table of identity errors: protocol spelling, status and numbered code.
constexpr std::array<AuthReasonEntry, 17> authReasons = {{
    {AuthReason::invalidEmail, "INVALID_EMAIL", StatusCode::invalidArgument, 17008},
    {AuthReason::wrongPassword, "INVALID_PASSWORD", StatusCode::invalidArgument, 17009},
    {AuthReason::userNotFound, "EMAIL_NOT_FOUND", StatusCode::notFound, 17011},
    {AuthReason::userDisabled, "USER_DISABLED", StatusCode::permissionDenied, 17005},
    {AuthReason::invalidCustomToken, "INVALID_CUSTOM_TOKEN", StatusCode::invalidArgument, 17000},
    {AuthReason::customTokenMismatch, "CREDENTIAL_MISMATCH", StatusCode::invalidArgument, 17002},
    {AuthReason::tokenExpired, "TOKEN_EXPIRED", StatusCode::unauthenticated, 17021},
    {AuthReason::invalidIDToken, "INVALID_ID_TOKEN", StatusCode::unauthenticated, 17017},
    {AuthReason::invalidRefreshToken, "INVALID_REFRESH_TOKEN", StatusCode::unauthenticated, 17017},
    {AuthReason::tooManyAttempts, "TOO_MANY_ATTEMPTS_TRY_LATER", StatusCode::resourceExhausted, 17010},
    {AuthReason::noSuchProvider, "NO_SUCH_PROVIDER", StatusCode::invalidArgument, 17016},
    {AuthReason::tenantMismatch, "TENANT_ID_MISMATCH", StatusCode::invalidArgument, 17061},
    {AuthReason::emailAlreadyInUse, "EMAIL_EXISTS", StatusCode::alreadyExists, 17007},
    {AuthReason::weakPassword, "WEAK_PASSWORD", StatusCode::invalidArgument, 17026},
    {AuthReason::noCurrentUser, "NO_CURRENT_USER", StatusCode::unauthenticated, 17067},
    {AuthReason::secondFactorRequired, "SECOND_FACTOR_REQUIRED", StatusCode::failedPrecondition, 17078},
    {AuthReason::sessionStoreFailed, "SESSION_STORE_FAILED", StatusCode::internal, 17995},
}};

// A transport failure of the identity service.
constexpr std::int64_t networkAuthCode = 17020;
} // namespace

std::string_view statusName(StatusCode code)
{
    const auto index = static_cast<std::size_t>(code);
    return index < statusNames.size() ? statusNames[index] : "UNKNOWN";
}

std::optional<StatusCode> statusFromName(std::string_view name)
{
    for (std::size_t index = 0; index < statusNames.size(); ++index)
        if (statusNames[index] == name) return static_cast<StatusCode>(index);
    return std::nullopt;
}

int httpStatusFor(StatusCode code)
{
    switch (code) {
    case StatusCode::ok: return 200;
    case StatusCode::cancelled: return 499;
    case StatusCode::unknown: return 500;
    case StatusCode::invalidArgument: return 400;
    case StatusCode::deadlineExceeded: return 504;
    case StatusCode::notFound: return 404;
    case StatusCode::alreadyExists: return 409;
    case StatusCode::permissionDenied: return 403;
    case StatusCode::resourceExhausted: return 429;
    case StatusCode::failedPrecondition: return 400;
    case StatusCode::aborted: return 409;
    case StatusCode::outOfRange: return 400;
    case StatusCode::unimplemented: return 501;
    case StatusCode::internal: return 500;
    case StatusCode::unavailable: return 503;
    case StatusCode::dataLoss: return 500;
    case StatusCode::unauthenticated: return 401;
    }
    return 500;
}

StatusCode statusForHTTP(int httpStatus)
{
    if (httpStatus >= 200 && httpStatus < 300) return StatusCode::ok;
    switch (httpStatus) {
    case 400: return StatusCode::invalidArgument;
    case 401: return StatusCode::unauthenticated;
    case 403: return StatusCode::permissionDenied;
    case 404: return StatusCode::notFound;
    case 409: return StatusCode::aborted;
    case 429: return StatusCode::resourceExhausted;
    case 499: return StatusCode::cancelled;
    case 500: return StatusCode::internal;
    case 501: return StatusCode::unimplemented;
    case 503: return StatusCode::unavailable;
    case 504: return StatusCode::deadlineExceeded;
    default: break;
    }
    return StatusCode::unknown;
}

std::string_view serviceName(Service service)
{
    switch (service) {
    case Service::auth: return "auth";
    case Service::firestore: return "firestore";
    case Service::functions: return "functions";
    case Service::storage: return "storage";
    case Service::appCheck: return "appCheck";
    }
    return "unknown";
}

std::string_view authReasonName(AuthReason reason)
{
    for (const auto& entry : authReasons)
        if (entry.reason == reason) return entry.name;
    return "";
}

AuthReason authReasonFromName(std::string_view message)
{
    // The identity protocol may append an explanation: "WEAK_PASSWORD : Password should be ...".
    const auto end = message.find_first_of(" :");
    const auto name = message.substr(0, end);
    for (const auto& entry : authReasons)
        if (entry.name == name) return entry.reason;
    // Spellings the protocol uses besides the ones we send.
    if (name == "INVALID_LOGIN_CREDENTIALS") return AuthReason::wrongPassword;
    if (name == "USER_NOT_FOUND") return AuthReason::userNotFound;
    if (name == "INVALID_CUSTOM_TOKEN_FORMAT") return AuthReason::invalidCustomToken;
    return AuthReason::none;
}

StatusCode statusFor(AuthReason reason)
{
    for (const auto& entry : authReasons)
        if (entry.reason == reason) return entry.code;
    return StatusCode::unknown;
}

std::optional<std::int64_t> BackendError::authCode() const
{
    if (service != Service::auth) return std::nullopt;
    if (isConnectionFailure()) return networkAuthCode;
    for (const auto& entry : authReasons)
        if (entry.reason == authReason) return entry.authCode;
    return std::nullopt;
}

BackendError BackendError::auth(AuthReason reason, std::string message)
{
    BackendError error(Service::auth, statusFor(reason), std::move(message));
    error.authReason = reason;
    return error;
}

BackendError BackendError::connectionFailed(Service service, ConnectionFailure kind, std::string message)
{
    const auto code = kind == ConnectionFailure::timedOut ? StatusCode::deadlineExceeded : StatusCode::unavailable;
    BackendError error(service, code, std::move(message));
    error.connection = kind == ConnectionFailure::none ? ConnectionFailure::other : kind;
    return error;
}

bool BackendError::leavesFunctionCallOpen() const
{
    if (service != Service::functions) return false;
    if (isConnectionFailure() && connection != ConnectionFailure::timedOut) return false;
    return code == StatusCode::cancelled || code == StatusCode::deadlineExceeded || code == StatusCode::unavailable;
}

std::string BackendError::description() const
{
    std::string text(serviceName(service));
    text += ' ';
    text += statusName(code);
    if (authReason != AuthReason::none) {
        text += " (";
        text += authReasonName(authReason);
        text += ')';
    }
    if (isConnectionFailure()) text += " [connection]";
    if (!message.empty()) {
        text += ": ";
        text += message;
    }
    return text;
}

} // namespace CloudBackend
