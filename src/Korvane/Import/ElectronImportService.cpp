// The import service over the agent store's importer of the former application's profiles.

#include "Korvane/Import/ElectronImportService.h"

#include "DesktopCore/DataKeyStore.h"
#include "DesktopCore/SecretServiceStore.h"

#include <cstdlib>

namespace Korvane {

using DesktopAgent::AccountScope;
using DesktopAgent::ElectronImportSource;

// Puts the agent store's importer behind the interface the import coordinator calls, and finds the
// former profiles and their key on this computer. make builds one importer from the store, the
// recordings folder and the data key; the service then passes its calls straight on to that shared
// importer and keeps no state of its own. The two free functions at the end need no service: one
// lists the profiles, the other loads the key of one.
std::shared_ptr<ElectronImportService> StoreElectronImportService::make(std::shared_ptr<DesktopAgent::RuntimeStore> store,
                                                                        const std::filesystem::path& dataDirectory,
                                                                        DesktopCore::SecretStore& secrets,
                                                                        const std::string& service)
{
    // An empty directory would make the recordings path the relative "recordings", which depends
    // on where the process was started.
    if (!store || dataDirectory.empty()) return nullptr;
    auto key = DesktopCore::DataKeyStore::loadOrCreateKey(secrets, service, "desktop-data-key", dataDirectory);
    if (!key) return nullptr;
    auto importer = std::make_shared<DesktopAgent::ElectronImporter>(std::move(store), dataDirectory / "recordings", *key,
                                                                     std::nullopt);
    return std::make_shared<StoreElectronImportService>(std::move(importer));
}

bool StoreElectronImportService::isImported(const ElectronImportSource& source, const AccountScope& scope)
{
    return importer_->isComplete(source, scope);
}

DesktopAgent::ElectronImportProbe StoreElectronImportService::probe(const ElectronImportSource& source,
                                                                    const AccountScope& scope)
{
    return importer_->probe(source, scope);
}

DesktopAgent::ElectronImportOutcome<DesktopAgent::ElectronImportResult>
StoreElectronImportService::importSource(const ElectronImportSource& source, const std::optional<Key>& key,
                                         const AccountScope& scope)
{
    return importer_->run(source, scope, key);
}

std::optional<std::string> StoreElectronImportService::rememberedChoice(const AccountScope& scope)
{
    return importer_->rememberedChoice(scope);
}

bool StoreElectronImportService::rememberChoice(const std::optional<std::string>& choice, const AccountScope& scope)
{
    // The view borrows the text of choice, which outlives the call. Only success or failure is
    // passed on; the importer's error is dropped.
    return importer_->setRememberedChoice(choice ? std::optional<std::string_view>(*choice) : std::nullopt, scope).has_value();
}

std::vector<ElectronImportSource> standardElectronImportSources(std::string_view editionFolder, std::string_view projectId)
{
    std::filesystem::path base;
    // Only an absolute path counts. With XDG_CONFIG_HOME set to "conf" and HOME to "/home/a", the
    // base is "/home/a/.config".
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        base = std::filesystem::path(home) / ".config";
    } else {
        // Without an absolute base there is no folder to look in, so the caller gets an empty
        // list, not an error.
        return {};
    }
    return DesktopAgent::ElectronImporter::sources(base, editionFolder, projectId);
}

std::expected<DesktopAgent::ElectronDataKey::Key, DesktopAgent::ElectronKeyError>
loadElectronDataKey(const ElectronImportSource& source, std::string_view applicationName)
{
    DesktopCore::SecretServiceStore secrets;
    // The lookup borrows the local secret store, so it is valid only until this function returns.
    return DesktopAgent::ElectronDataKey::load(source, applicationName, [&](std::string_view label) {
        return secrets.readLabelled(label);
    });
}

} // namespace Korvane
