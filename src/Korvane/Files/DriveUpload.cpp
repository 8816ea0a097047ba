// Loading the user's drive links and sending a stored file to one, with the connector's consent.

#include "Korvane/Files/DriveUpload.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Connectors/BrowserOpener.h"
#include "Korvane/Connectors/OAuthReturnInbox.h"
#include "Korvane/Files/FileFunctionCall.h"
#include "Korvane/Files/FilesModel.h"
#include "Korvane/Localisation/L10n.h"

namespace Korvane::DriveUpload {

using DesktopCore::AnyValue;

// Reads the whole collection and drops the switched-off links here, so an empty list means no link
// is on, while a failed query comes back as its error. Firestore's orderBy leaves out documents
// that lack the ordered field, so a link without "aangemaakt" is not listed at all.
std::expected<std::vector<DriveLink>, CloudBackend::BackendError> loadLinks(CloudBackend::Firestore& database, const std::string& uid)
{
    auto snapshot = database.collection("accounts").document(uid).collection(driveLinkCollection).orderBy("aangemaakt").get();
    if (!snapshot) return std::unexpected(snapshot.error());
    std::vector<DriveLink> links;
    for (const auto& document : snapshot->documents) {
        const auto data = document.data();
        const auto active = data.find("isActief");
        // Compared with true instead of merely tested for a value: a stored false and a value that
        // is no Boolean are both skipped.
        if (active == data.end() || active->second.boolValue() != true) continue;
        links.push_back({std::string(document.id()), data});
    }
    return links;
}

// Only the call's success counts; the content of the reply is not looked at. An error goes through
// uploadFailure, so the caller can tell a missing authorisation from a plain failure.
std::expected<void, UploadFailure> upload(const std::shared_ptr<CloudBackend::Functions>& functions, const FunctionGroupRouter* router,
                                          const std::string& fileId, const std::string& koppelingId)
{
    if (!functions) return std::unexpected(Failed{});
    const BackendCallable call(functions, std::string(uploadFunction), static_cast<double>(uploadTimeout.count()), router);
    if (auto reply = call.call(AnyValue::map({{"fileId", fileId}, {"koppelingId", koppelingId}})); !reply)
        return std::unexpected(uploadFailure(reply.error()));
    return {};
}

UploadFailure uploadFailure(const CloudBackend::BackendError& error)
{
    // Without details there is no provider to sign in to, so even the matching message then counts
    // as failed.
    if (error.message != "EXTERNAL_DRIVE.CONNECT_REQUIRED" || !error.details) return Failed{};
    const AnyValue* provider = (*error.details)["provider"];
    if (!provider || !provider->stringValue()) return Failed{};
    // The scopes start empty and stay so unless the whole list below proves usable; the provider
    // alone is enough to ask for the connector.
    ConnectRequired required{*provider->stringValue(), {}};
    if (const AnyValue* scopes = (*error.details)["scopes"]; scopes && scopes->arrayValue()) {
        std::vector<std::string> texts;
        for (const auto& scope : *scopes->arrayValue()) {
            // Only a list of texts counts; one other entry makes it no list.
            if (!scope.stringValue()) return required;
            texts.push_back(*scope.stringValue());
        }
        // Assigned only after the loop has passed every entry. With scopes ["read", 5] the
        // function has already returned above with no scopes, not with "read" alone.
        required.scopes = std::move(texts);
    }
    return required;
}

AnyValue::Map authorizationPayload(const ConnectRequired& required, const LoginTenant& tenant, DesktopBrand brand)
{
    // "scopes" is sent even when there are none, as an empty array.
    AnyValue::Map payload{{"provider", required.provider},
                          {"scopes", AnyValue(AnyValue::Array(required.scopes.begin(), required.scopes.end()))},
                          {"completion", AnyValue(desktopClientDescriptor(brand))}};
    // The key is left out, not sent as null, for another provider or a tenant without the id.
    if (required.provider == "Microsoft" && tenant.microsoftId) payload["microsoftTenantId"] = *tenant.microsoftId;
    return payload;
}

// Takes the sign-in by value and overwrites only the function names, so the hooks that authorize
// has set pass through unchanged.
BrowserSignIn connectorSignIn(BrowserSignIn signIn)
{
    signIn.startFunction = "startConnectorOAuth";
    signIn.statusFunction = "getConnectorOAuthStatus";
    signIn.finishFunction = "finishConnectorOAuth";
    return signIn;
}

void authorize(const ConnectRequired& required, const SignedInContext& context, FilesModel& model,
               std::function<void(AuthorizationOutcome)> done)
{
    const auto& services = model.services();
    BrowserSignIn signIn;
    // The hook holds a QPointer and its own copies of the services it needs, because the call runs
    // on another thread and the model may be destroyed before it ends. The answer is handed back
    // on the main thread.
    signIn.call = [guard = QPointer<FilesModel>(&model), functions = services.functions, router = services.router](
                      std::string name, BrowserSignIn::Fields payload, std::function<void(BrowserSignIn::CallResult)> answer) {
        inBackground([guard, functions, router, name = std::move(name), payload = std::move(payload), answer = std::move(answer)]() mutable {
            // A hung call would outlive the 600 s deadline and leave the model authorising for good.
            BrowserSignIn::CallResult result = callFileFunction(functions, std::move(name), 30.0, router, AnyValue(std::move(payload)));
            onMainThread(guard, [answer = std::move(answer), result = std::move(result)](FilesModel&) mutable { answer(std::move(result)); });
        });
    };
    signIn.open = services.openURL ? services.openURL : [](const QUrl& page) { openInBrowser(page); };
    signIn.takeReceipt = services.takeReceipt ? services.takeReceipt
                                              : [](const std::string& attempt) { return OAuthReturnInbox::shared().take(attempt); };
    // The null check comes first: a destroyed model counts as cancelled and its flag is not read.
    signIn.cancelled = [guard = QPointer<FilesModel>(&model)] { return !guard || guard->driveAuthorizationCancelled(); };
    signIn.now = services.now;
    signIn.pass = services.authorizationPass;
    connectorSignIn(std::move(signIn))
        .run(&model, authorizationPayload(required, context.tenant, DesktopBrand::current()),
             [done = std::move(done)](BrowserSignIn::Outcome outcome) {
                 if (!outcome) return done(std::unexpected(std::move(outcome.error())));
                 // Empty braces make an expected without an error, which is how success is
                 // reported.
                 done({});
             });
}

std::string targetName(const DriveLink& link)
{
    // Gives a pointer into the link's own data, null when the key is absent or its value is no
    // text, so both cases fall through to the next choice.
    const auto text = [&](std::string_view key) -> const std::string* {
        const auto found = link.data.find(std::string(key));
        return found == link.data.end() ? nullptr : found->second.stringValue();
    };
    if (const auto* folder = text("doelFolderNaam"); folder && !folder->empty()) return *folder;
    if (const auto* name = text("naam")) return *name;
    return {};
}

std::string consentMessage(const ConnectRequired& required, DesktopBrand brand, const L10n& l10n)
{
    // The required scopes do not appear in the text, which is the same for any of them. The full
    // stop after the upload phrase is added here, so its translation should not end in one.
    return l10n.text("MCP.CONSENT.BRIEF_INTRO", {{"provider", required.provider}, {"app", std::string(brand.productName())}}) + "\n\n" +
           l10n.text("MCP.CONSENT.BRIEF_WRITE") + " " + l10n.text("MCP.CONSENT.FILES_UPLOAD") + ".\n\n" + l10n.text("MCP.CONSENT.RETENTION");
}

} // namespace Korvane::DriveUpload
