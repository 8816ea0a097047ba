// Sending a stored file to one of the user's external drive links, and the ways that can fail.

#pragma once

#include "Korvane/Connectors/BrowserSignIn.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Records/DriveLinks.h"
#include "Korvane/Session/LoginRecords.h"

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Firestore.h"
#include "CloudBackend/Functions.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace Korvane {

class FilesModel;
class FunctionGroupRouter;
class L10n;
struct SignedInContext;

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

// Asks the backend to send one stored file (`fileId`) to one link (`koppelingId`); nothing when it
// did. Blocking: callers run it off the main thread. Without the backend's functions it failed.
std::expected<void, UploadFailure> upload(const std::shared_ptr<CloudBackend::Functions>& functions, const FunctionGroupRouter* router,
                                          const std::string& fileId, const std::string& koppelingId);

// How a failed upload call reads: "EXTERNAL_DRIVE.CONNECT_REQUIRED" with a text "provider" in its
// details asks for the connector; anything else failed.
UploadFailure uploadFailure(const CloudBackend::BackendError& error);

// Signs the connector `required` names in through the user's browser, with the model's backend and
// browser, and waits a pass a second until the backend reports it complete (at most 600 s). `done`
// runs once on the main thread: nothing when complete, else refused (failed), cancelled (the
// model's cancel flag, read in passes without a receipt) or a backend call's own error. The caller
// marks the model authorising and clears its cancel flag first.
using AuthorizationOutcome = std::expected<void, BrowserSignIn::Failure>;
void authorize(const ConnectRequired& required, const SignedInContext& context, FilesModel& model,
               std::function<void(AuthorizationOutcome)> done);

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
