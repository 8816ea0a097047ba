// The backend the application talks to: its configuration at launch and its services.

#pragma once

#include "CloudBackend/Backend.h"
#include "Korvane/Edition/DesktopBrand.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

struct BackendBootstrapError {
    std::string message;
};

// The backend the application talks to, and the addresses that go with it.
struct BackendConfiguration {
    std::shared_ptr<CloudBackend::Backend> backend;
    // The base address of the edition's backend functions, without a path; callers append
    // "/<function>". Empty for the embedded engine, which has no address.
    std::string functionsBaseURL;
    // The host of the storage service's download links (see trustedStorageURL).
    std::string storageHost;
};

// The backend an edition's settings select: the cloud project over HTTPS, korvane-backend on a
// loopback address, or, without a settings file, the embedded engine with its data in the
// edition's data folder. App Check uses the settings' debug token, or is off.
std::expected<BackendConfiguration, BackendBootstrapError> makeBackend(const std::optional<EditionSettings>& settings,
                                                                       DesktopBrand brand);

// At launch, before anything uses the backend: the configuration of DesktopBrand::current() from
// the installed edition settings. Also installs the signed-in user reader over its authentication
// service and opens the default database.
std::expected<void, BackendBootstrapError> configureBackend();
// Installs a configuration directly (the launch above, and tests).
void configureBackend(BackendConfiguration configuration);

bool isBackendConfigured();
// The configured backend. Before configuring (a screen built on its own, with its services given)
// these answer an empty pointer or text, so that a model can fall back instead of crashing.
std::shared_ptr<CloudBackend::Backend> configuredBackend();
// The document database of a name, one instance per name for the run; none or "(default)" is the
// default database. Thread-safe.
std::shared_ptr<CloudBackend::Firestore> firestore(std::optional<std::string_view> databaseName = std::nullopt);
// The callable functions of the edition's region ("europe-west1").
std::shared_ptr<CloudBackend::Functions> backendFunctions();
std::string functionsBaseURL();
std::string storageHost();

} // namespace Korvane
