// What the import of the former desktop application's data asks of the agent store, and where its profiles are.

#pragma once

#include "DesktopAgent/Import/ElectronDataKey.h"
#include "DesktopAgent/Import/ElectronImporter.h"

#include "DesktopCore/KeychainSecrets.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// What the import coordinator asks of the agent store's importer. Called off the main thread;
// implementations are thread-safe.
class ElectronImportService {
public:
    using Key = DesktopAgent::ElectronImporter::Key;

    virtual ~ElectronImportService() = default;
    virtual bool isImported(const DesktopAgent::ElectronImportSource& source, const DesktopAgent::AccountScope& scope) = 0;
    virtual DesktopAgent::ElectronImportProbe probe(const DesktopAgent::ElectronImportSource& source,
                                                    const DesktopAgent::AccountScope& scope) = 0;
    virtual DesktopAgent::ElectronImportOutcome<DesktopAgent::ElectronImportResult>
    importSource(const DesktopAgent::ElectronImportSource& source, const std::optional<Key>& key,
                 const DesktopAgent::AccountScope& scope) = 0;
    virtual std::optional<std::string> rememberedChoice(const DesktopAgent::AccountScope& scope) = 0;
    virtual bool rememberChoice(const std::optional<std::string>& choice, const DesktopAgent::AccountScope& scope) = 0;
};

// The service over the agent store's importer.
class StoreElectronImportService final : public ElectronImportService {
public:
    explicit StoreElectronImportService(std::shared_ptr<DesktopAgent::ElectronImporter> importer)
        : importer_(std::move(importer))
    {
    }

    // The importer over `store`, sealing recordings into "<dataDirectory>/recordings" with the
    // application's own data key (read or made in the secret store); none when that key cannot be had.
    static std::shared_ptr<ElectronImportService> make(std::shared_ptr<DesktopAgent::RuntimeStore> store,
                                                       const std::filesystem::path& dataDirectory,
                                                       DesktopCore::SecretStore& secrets, const std::string& service);

    bool isImported(const DesktopAgent::ElectronImportSource& source, const DesktopAgent::AccountScope& scope) override;
    DesktopAgent::ElectronImportProbe probe(const DesktopAgent::ElectronImportSource& source,
                                            const DesktopAgent::AccountScope& scope) override;
    DesktopAgent::ElectronImportOutcome<DesktopAgent::ElectronImportResult>
    importSource(const DesktopAgent::ElectronImportSource& source, const std::optional<Key>& key,
                 const DesktopAgent::AccountScope& scope) override;
    std::optional<std::string> rememberedChoice(const DesktopAgent::AccountScope& scope) override;
    bool rememberChoice(const std::optional<std::string>& choice, const DesktopAgent::AccountScope& scope) override;

private:
    std::shared_ptr<DesktopAgent::ElectronImporter> importer_;
};

// The former profiles of this computer: the edition's folder and the shared one under
// $XDG_CONFIG_HOME (default ~/.config), where the former application kept its user data.
std::vector<DesktopAgent::ElectronImportSource> standardElectronImportSources(std::string_view editionFolder,
                                                                               std::string_view projectId);
// The former application's key through the Secret Service (the item labelled "<name> Safe Storage").
std::expected<DesktopAgent::ElectronDataKey::Key, DesktopAgent::ElectronKeyError>
loadElectronDataKey(const DesktopAgent::ElectronImportSource& source, std::string_view applicationName);

} // namespace Korvane
