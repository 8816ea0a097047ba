// The one line shown for a failure, chosen by the error's domain and code.

#pragma once

#include "CloudBackend/BackendError.h"
#include "DesktopCore/HttpClient.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Korvane {

// The error domains userMessage tells apart. The backend services keep their client library's
// domain names.
namespace ErrorDomain {
// The address or the backend was out of reach (no route, refused, TLS, time-out).
inline constexpr std::string_view network = "Network";
inline constexpr std::string_view firestore = "FIRFirestoreErrorDomain";
inline constexpr std::string_view functions = "com.firebase.functions";
inline constexpr std::string_view auth = "FIRAuthErrorDomain";
inline constexpr std::string_view storage = "FIRStorageErrorDomain";
inline constexpr std::string_view appCheck = "FIRAppCheckErrorDomain";
// A media operation (audio, video, image capture, decoding or playback) failed.
inline constexpr std::string_view media = "Media";
// A platform call failed with a bare status number.
inline constexpr std::string_view platformStatus = "PlatformStatus";
} // namespace ErrorDomain

// Any error as userMessage sees it: a domain, an integer code and the error's own description
// (already in the user's language where its producer translates it).
struct ErrorInfo {
    std::string domain;
    std::int64_t code = 0;
    std::string description;
};

// Transport failures are of the network domain; identity errors with a known reason of the auth
// domain with the identity service's numbered code (17009, ...); other errors of the service's
// domain with the status number as code.
ErrorInfo errorInfo(const CloudBackend::BackendError& error);
ErrorInfo errorInfo(const DesktopCore::HttpError& error);

// The one line shown for a failure, first rule that applies:
//   the network domain                                   → "COMMON.NO_CONNECTION"
//   document database or callable functions, code 4 or 14 → "COMMON.NO_CONNECTION"
//   a domain beginning with "FIR", or containing "firebase" in any case → "CHAT.GENERIC_ERROR"
//   the media or platform-status domain                  → "FILE.PROCESSING_FAILED"
//   anything else: the error's own description, unchanged.
// The keys are read from the "Chat" table in the interface language.
std::string userMessage(const ErrorInfo& error);

template <typename E>
requires requires(const E& error)
{
    errorInfo(error);
}
std::string userMessage(const E& error)
{
    return userMessage(errorInfo(error));
}

// A backend error in the person's words: the message a callable function raised is written for them
// (a workflow's reason for failing) and is given as it is; a request that never got through, a
// function error without a message and an error of another service give userMessage's line.
std::string localizedDescription(const CloudBackend::BackendError& error);

} // namespace Korvane
