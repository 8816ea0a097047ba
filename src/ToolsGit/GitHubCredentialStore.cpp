// Keeping the GitHub credential in the account's Secret Service item.

#include "ToolsGit/GitHubCredentialStore.h"

#include "DesktopCore/Digest.h"
#include "DesktopCore/JSONValue.h"

#include <cmath>

namespace ToolsGit {

using DesktopCore::JSONValue;

std::string KeychainGitHubCredentialStore::accountName(const DesktopAgent::AccountScope& scope)
{
    const std::string env = scope.env.empty() ? std::string("production") : scope.env;
    const std::string text = JSONValue::array({scope.uid, scope.locale, env}).jsonString();
    return "github-auth." + DesktopCore::sha256Hex(text);
}

void KeychainGitHubCredentialStore::moveLegacyItem(DesktopCore::SecretStore& secrets, const std::string& service,
                                                   const std::string& account)
{
    const auto legacy = DesktopCore::KeychainSecrets::read(secrets, service, legacyAccount);
    if (!legacy) return;
    // When the copy cannot be written the legacy item stays, so the credential is not lost.
    if (!DesktopCore::KeychainSecrets::read(secrets, service, account)) {
        if (!DesktopCore::KeychainSecrets::save(secrets, *legacy, service, account,
                                                DesktopCore::KeychainAccessibility::afterFirstUnlockThisDeviceOnly))
            return;
    }
    DesktopCore::KeychainSecrets::remove(secrets, service, legacyAccount);
}

std::optional<DesktopCore::Bytes> KeychainGitHubCredentialStore::load()
{
    return DesktopCore::KeychainSecrets::read(*secrets_, service_, account_);
}

bool KeychainGitHubCredentialStore::save(const DesktopCore::Bytes& data)
{
    return DesktopCore::KeychainSecrets::save(*secrets_, data, service_, account_,
                                              DesktopCore::KeychainAccessibility::afterFirstUnlockThisDeviceOnly)
        .has_value();
}

void KeychainGitHubCredentialStore::remove()
{
    DesktopCore::KeychainSecrets::remove(*secrets_, service_, account_);
}

std::string StoredGitHubCredential::jsonText() const
{
    JSONValue::Object object{{"login", login}, {"scopes", scopes}, {"token", token}, {"version", version}};
    if (id) object.insertOrAssign("id", *id);
    return JSONValue(std::move(object)).jsonString();
}

std::optional<StoredGitHubCredential> StoredGitHubCredential::decode(const DesktopCore::Bytes& data)
{
    if (data.empty() || data.size() > 16384) return std::nullopt;
    const auto parsed = JSONValue::parse(data);
    if (!parsed || parsed->objectValue() == nullptr) return std::nullopt;
    const auto text = [&](std::string_view key) -> const std::string* {
        const JSONValue* value = (*parsed)[key];
        return value != nullptr ? value->stringValue() : nullptr;
    };
    const JSONValue* version = (*parsed)["version"];
    const std::string* token = text("token");
    const std::string* login = text("login");
    const std::string* scopes = text("scopes");
    if (version == nullptr || !version->intValue() || token == nullptr || login == nullptr || scopes == nullptr) return std::nullopt;
    StoredGitHubCredential stored{*version->intValue(), *token, *login, std::nullopt, *scopes};
    if (const JSONValue* id = (*parsed)["id"]; id != nullptr && !id->isNull()) {
        if (!id->intValue()) return std::nullopt;
        stored.id = *id->intValue();
    }
    if (stored.version != 1 || stored.token.empty() || stored.login.empty()) return std::nullopt;
    return stored;
}

} // namespace ToolsGit
