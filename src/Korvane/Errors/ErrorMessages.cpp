// The one line shown for a failure, chosen by the error's domain and code.

#include "Korvane/Errors/ErrorMessages.h"

#include "Korvane/Errors/InterfaceLanguage.h"

#include <algorithm>
#include <cctype>

namespace Korvane {

namespace {

// Reduces backend, HTTP and other failures to an ErrorInfo and picks the one line to show from its
// domain and code. Each errorInfo overload builds the ErrorInfo, and userMessage then applies its
// rules from top to bottom, with the first match deciding. The localizedDescription overload for
// backend errors comes before those rules: it hands out a callable function's own message and
// leaves the rest to userMessage. Nothing here holds state between calls.
std::string_view serviceDomain(CloudBackend::Service service)
{
    switch (service) {
    case CloudBackend::Service::auth:
        return ErrorDomain::auth;
    case CloudBackend::Service::firestore:
        return ErrorDomain::firestore;
    case CloudBackend::Service::functions:
        return ErrorDomain::functions;
    case CloudBackend::Service::storage:
        return ErrorDomain::storage;
    case CloudBackend::Service::appCheck:
        return ErrorDomain::appCheck;
    }
    // Reached only by a value outside the enumerators.
    return ErrorDomain::firestore;
}

std::string lowered(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

} // namespace

ErrorInfo errorInfo(const CloudBackend::BackendError& error)
{
    // Tested first, so a request that never got through counts as a network failure whichever
    // service it was meant for.
    if (error.isConnectionFailure()) {
        return {std::string(ErrorDomain::network), static_cast<std::int64_t>(error.connection), error.description()};
    }
    // Identity errors keep the client library's numbered codes, by which sign-in messages are chosen.
    if (const auto code = error.authCode()) return {std::string(ErrorDomain::auth), *code, error.description()};
    return {std::string(serviceDomain(error.service)), static_cast<std::int64_t>(error.code), error.description()};
}

ErrorInfo errorInfo(const DesktopCore::HttpError& error)
{
    return {std::string(ErrorDomain::network), static_cast<std::int64_t>(error.failure), error.message};
}

std::string userMessage(const ErrorInfo& error)
{
    const std::string_view domain = error.domain;
    if (domain == ErrorDomain::network) return chatText("COMMON.NO_CONNECTION");
    // The same numbers can mean something else in another domain, so they count only together with
    // the domain test below.
    const bool connectionCode = error.code == static_cast<std::int64_t>(CloudBackend::StatusCode::deadlineExceeded) ||
                                error.code == static_cast<std::int64_t>(CloudBackend::StatusCode::unavailable);
    // Must stay ahead of the "FIR" rule: the document database's domain also begins with "FIR",
    // and its code 14 would otherwise give the generic text.
    if ((domain == ErrorDomain::firestore || domain == ErrorDomain::functions) && connectionCode) {
        return chatText("COMMON.NO_CONNECTION");
    }
    // The prefix is matched with case, "firebase" without. The callable functions' domain,
    // "com.firebase.functions", is caught by the second test.
    if (domain.starts_with("FIR") || lowered(domain).find("firebase") != std::string::npos) {
        return chatText("CHAT.GENERIC_ERROR");
    }
    if (domain == ErrorDomain::media || domain == ErrorDomain::platformStatus)
        return chatText("FILE.PROCESSING_FAILED");
    return error.description;
}

std::string localizedDescription(const CloudBackend::BackendError& error)
{
    if (error.service == CloudBackend::Service::functions && !error.isConnectionFailure() && !error.message.empty())
        return error.message;
    return userMessage(error);
}

} // namespace Korvane
