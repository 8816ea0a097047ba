// Where an edition's secrets are kept: the Secret Service, else a private file.

#include "Korvane/Backend/DesktopSecrets.h"

#include "DesktopCore/AppFolders.h"
#include "DesktopCore/DeadlineSecretStore.h"
#include "DesktopCore/SecretServiceStore.h"

namespace Korvane {

std::shared_ptr<DesktopCore::FallbackSecretStore> desktopSecrets(DesktopBrand brand)
{
    // A data folder that cannot be named leaves the file unusable: the store then answers as the
    // keyring alone would, and the secrets live in memory.
    auto folder = DesktopCore::AppFolders::data(brand.dataFolderName());
    const auto base = folder ? *folder : folder.error().path;
    const auto file = base.is_absolute() ? base / "secrets.json" : std::filesystem::path();
    // A keyring that leaves a prompt unanswered counts as none: the file serves instead.
    auto keyring = std::make_shared<DesktopCore::DeadlineSecretStore>(std::make_shared<DesktopCore::SecretServiceStore>(),
                                                                      keyringLimit);
    return std::make_shared<DesktopCore::FallbackSecretStore>(std::move(keyring), std::make_shared<DesktopCore::FileSecretStore>(file));
}

} // namespace Korvane
