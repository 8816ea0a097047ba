// Keeping the GitHub credential in the account's Secret Service item.

#include "ToolsGit/GitHubCredentialStore.h"

#include "DesktopCore/Digest.h"
#include "DesktopCore/JSONValue.h"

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

} // namespace ToolsGit
