// Where the GitHub credential is kept, one Secret Service item per signed-in account.

#pragma once

#include "DesktopAgent/Run/ChatScope.h"

#include "DesktopCore/Bytes.h"
#include "DesktopCore/KeychainSecrets.h"

#include <memory>
#include <optional>
#include <string>

namespace ToolsGit {

// Where the GitHub credential is kept: one Secret Service item per signed-in account, so switching
// accounts never hands one person's GitHub access to another.
class GitHubCredentialStore {
public:
    virtual ~GitHubCredentialStore() = default;
    // None when missing or unreadable.
    virtual std::optional<DesktopCore::Bytes> load() = 0;
    virtual bool save(const DesktopCore::Bytes& data) = 0;
    virtual void remove() = 0;
};

class KeychainGitHubCredentialStore final : public GitHubCredentialStore {
public:
    static constexpr std::string_view legacyAccount = "github-auth";

    KeychainGitHubCredentialStore(std::shared_ptr<DesktopCore::SecretStore> secrets, std::string service, std::string account)
        : secrets_(std::move(secrets)), service_(std::move(service)), account_(std::move(account))
    {
    }
    // "github-auth." + the lower-case SHA-256 of the JSON array [uid, locale, env] ("production" for an empty env).
    static std::string accountName(const DesktopAgent::AccountScope& scope);
    // Moves a credential of the shared legacy item to the account's own item when it has none,
    // then deletes the legacy item.
    static void moveLegacyItem(DesktopCore::SecretStore& secrets, const std::string& service, const std::string& account);

    std::optional<DesktopCore::Bytes> load() override;
    bool save(const DesktopCore::Bytes& data) override;
    void remove() override;

    const std::string& account() const { return account_; }

private:
    std::shared_ptr<DesktopCore::SecretStore> secrets_;
    std::string service_;
    std::string account_;
};

} // namespace ToolsGit
