// The one line shown for a failure, with the interface language and the tables it reads.

#pragma once

#include "CloudBackend/BackendError.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/UserDefaults.h"
#include "Korvane/Localisation/NamedStringTable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// The error domains userMessage tells apart. The backend services keep their client library's
// domain names, all beginning with "FIR".
namespace ErrorDomain {
// The address or the backend was out of reach (no route, refused, TLS, time-out).
inline constexpr std::string_view network = "Network";
inline constexpr std::string_view firestore = "FIRFirestoreErrorDomain";
inline constexpr std::string_view functions = "FIRFunctionsErrorDomain";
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

// The interface language: the code stored under "native.language", "nl" when absent.
namespace InterfaceLanguageSetting {
inline constexpr std::string_view defaultsKey = "native.language";
std::string current();
// The stored value as it is, none when nothing is stored.
std::optional<std::string> stored();
// The defaults the language is read from; the application installs its own at start-up. None:
// always "nl".
void setDefaults(std::shared_ptr<const DesktopCore::UserDefaults> defaults);
} // namespace InterfaceLanguageSetting

// The tables of one language: a language without its own file reads the Dutch tables.
struct LocalizedBundle {
    std::string language;
    std::expected<std::shared_ptr<const NamedStringTable>, DesktopCore::PathError> table(std::string_view name) const
    {
        return NamedStringTable::load(name, language);
    }
};
LocalizedBundle localizedBundle(std::string_view language);

// A text of the "Chat" table in the interface language; the key itself when the table cannot be
// read (the error, naming the file, is logged).
std::string chatText(std::string_view key);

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

} // namespace Korvane
