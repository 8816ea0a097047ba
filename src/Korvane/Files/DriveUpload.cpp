// Loading the user's drive links and sending a stored file to one, with the connector's consent.

#include "Korvane/Files/DriveUpload.h"

#include "Korvane/Connectors/OAuthReturnInbox.h"
#include "Korvane/Localisation/L10n.h"

namespace Korvane::DriveUpload {

using DesktopCore::AnyValue;

std::expected<std::vector<DriveLink>, CloudBackend::BackendError> loadLinks(CloudBackend::Firestore& database, const std::string& uid)
{
    auto snapshot = database.collection("accounts").document(uid).collection(driveLinkCollection).orderBy("aangemaakt").get();
    if (!snapshot) return std::unexpected(snapshot.error());
    std::vector<DriveLink> links;
    for (const auto& document : snapshot->documents) {
        const auto data = document.data();
        const auto active = data.find("isActief");
        if (active == data.end() || active->second.boolValue() != true) continue;
        links.push_back({std::string(document.id()), data});
    }
    return links;
}

UploadFailure uploadFailure(const CloudBackend::BackendError& error)
{
    if (error.message != "EXTERNAL_DRIVE.CONNECT_REQUIRED" || !error.details) return Failed{};
    const AnyValue* provider = (*error.details)["provider"];
    if (!provider || !provider->stringValue()) return Failed{};
    ConnectRequired required{*provider->stringValue(), {}};
    if (const AnyValue* scopes = (*error.details)["scopes"]; scopes && scopes->arrayValue()) {
        std::vector<std::string> texts;
        for (const auto& scope : *scopes->arrayValue()) {
            // Only a list of texts counts; one other entry makes it no list.
            if (!scope.stringValue()) return required;
            texts.push_back(*scope.stringValue());
        }
        required.scopes = std::move(texts);
    }
    return required;
}

AnyValue::Map authorizationPayload(const ConnectRequired& required, const LoginTenant& tenant, DesktopBrand brand)
{
    AnyValue::Map payload{{"provider", required.provider},
                          {"scopes", AnyValue(AnyValue::Array(required.scopes.begin(), required.scopes.end()))},
                          {"completion", AnyValue(desktopClientDescriptor(brand))}};
    if (required.provider == "Microsoft" && tenant.microsoftId) payload["microsoftTenantId"] = *tenant.microsoftId;
    return payload;
}

BrowserSignIn connectorSignIn(BrowserSignIn signIn)
{
    signIn.startFunction = "startConnectorOAuth";
    signIn.statusFunction = "getConnectorOAuthStatus";
    signIn.finishFunction = "finishConnectorOAuth";
    return signIn;
}

std::string targetName(const DriveLink& link)
{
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
    return l10n.text("MCP.CONSENT.BRIEF_INTRO", {{"provider", required.provider}, {"app", std::string(brand.productName())}}) + "\n\n" +
           l10n.text("MCP.CONSENT.BRIEF_WRITE") + " " + l10n.text("MCP.CONSENT.FILES_UPLOAD") + ".\n\n" + l10n.text("MCP.CONSENT.RETENTION");
}

} // namespace Korvane::DriveUpload
