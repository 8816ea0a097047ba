// Sending a stored file to one of the user's external drive links, and the ways that can fail.

#pragma once

#include "Korvane/Connectors/BrowserSignIn.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Records/DriveLinks.h"
#include "Korvane/Session/LoginRecords.h"

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Firestore.h"

#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace Korvane {

class L10n;

// Sending a stored file to one of the user's external drive links: the backend does the transfer;
// the client names the file and the link, and signs the drive's connector in when asked to.
namespace DriveUpload {

// The link's connector needs the user's authorisation first.
struct ConnectRequired {
    std::string provider;
    std::vector<std::string> scopes;
    friend bool operator==(const ConnectRequired&, const ConnectRequired&) = default;
};
// The upload or the authorisation did not succeed.
struct Failed {
    friend bool operator==(const Failed&, const Failed&) = default;
};
using UploadFailure = std::variant<ConnectRequired, Failed>;

inline constexpr std::string_view uploadFunction = "uploadToExternalDrive";
inline constexpr std::chrono::seconds uploadTimeout{330};

// The user's switched-on links in creation order: "isActief" must be the Boolean true. Blocking.
std::expected<std::vector<DriveLink>, CloudBackend::BackendError> loadLinks(CloudBackend::Firestore& database, const std::string& uid);

// How a failed upload call reads: "EXTERNAL_DRIVE.CONNECT_REQUIRED" with a text "provider" in its
// details asks for the connector; anything else failed.
UploadFailure uploadFailure(const CloudBackend::BackendError& error);

// The start payload of the connector sign-in; a Microsoft provider (exactly so spelled) carries the
// tenant's Microsoft id when it has one.
DesktopCore::AnyValue::Map authorizationPayload(const ConnectRequired& required, const LoginTenant& tenant, DesktopBrand brand);

// The connector sign-in's three functions, with the rest of `signIn` left to the caller.
BrowserSignIn connectorSignIn(BrowserSignIn signIn);

// The name of the upload's target in the summary: "doelFolderNaam" when a non-empty text, else
// "naam" when a text, else empty.
std::string targetName(const DriveLink& link);

// The consent dialog's text: the intro naming the provider and the edition, what the connector may
// write, and how long data is kept.
std::string consentMessage(const ConnectRequired& required, DesktopBrand brand, const L10n& l10n);

} // namespace DriveUpload

} // namespace Korvane
