// How the application's backend is configured at launch from the installed edition settings.

#include "Korvane/Backend/BackendBootstrap.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "DesktopCore/AppFolders.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Edition/StaffEmailDomain.h"
#include "Korvane/Backend/DesktopSecrets.h"
#include "Korvane/Backend/SignedInUser.h"

#include <fmt/format.h>

#include <cassert>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>

namespace Korvane {

namespace {

// Turns the installed edition settings into one process-wide backend configuration and answers
// later requests for services from it. At launch the settings are read, the deployments and staff
// domains are set, and makeBackend picks the embedded engine, a local server or the cloud project.
// The result goes into one static state behind a mutex, which the accessors take for each read;
// firestore() also keeps its opened databases there. Until a configuration is installed the
// accessors answer false, null or empty text, except storageHost(), which falls back to the public
// host.
constexpr std::string_view publicStorageHost = "firebasestorage.googleapis.com";

// The mutex covers both fields together, so a database found in the map belongs to the
// configuration stored beside it. The transparent comparison lets firestore() look up a
// string_view without building a string.
struct Configured {
    std::mutex mutex;
    std::optional<BackendConfiguration> configuration;
    std::map<std::string, std::shared_ptr<CloudBackend::Firestore>, std::less<>> databases;
};

Configured& configured()
{
    static Configured instance;
    return instance;
}

std::expected<BackendConfiguration, BackendBootstrapError> embeddedBackend(DesktopBrand brand)
{
    auto folder = DesktopCore::AppFolders::data(brand.dataFolderName());
    if (!folder) return std::unexpected(BackendBootstrapError{folder.error().message()});
    const auto backendFolder = *folder / "local-backend";
    if (auto made = DesktopCore::AppFolders::makeFolder(backendFolder); !made) {
        return std::unexpected(BackendBootstrapError{made.error().message()});
    }
    CloudBackend::LocalBackendOptions options;
    options.databaseFile = (backendFolder / "backend.sqlite").string();
    options.storageFolder = backendFolder / "storage";
    auto local = CloudBackend::LocalBackend::open(std::move(options));
    if (!local) return std::unexpected(BackendBootstrapError{local.error().description()});
    return BackendConfiguration{std::move(*local), "", std::string(publicStorageHost)};
}

} // namespace

std::expected<BackendConfiguration, BackendBootstrapError> makeBackend(const std::optional<EditionSettings>& settings,
                                                                       DesktopBrand brand)
{
    if (!settings) return embeddedBackend(brand);
    const auto& config = settings->firebaseConfig(brand);
    // Settings that exist but lack this brand are an error; only absent settings select the
    // embedded engine.
    if (!config) {
        return std::unexpected(
            BackendBootstrapError{fmt::format("the edition settings have no entry \"{}\"", brand.rawValue())});
    }

    CloudBackend::RestSettings rest;
    std::string functionsBase;
    if (settings->profile == EditionSettings::Profile::local) {
        rest = CloudBackend::RestSettings::forLocalServer(settings->localServer, config->projectID,
                                                          config->storageBucket, config->apiKey);
        functionsBase =
            fmt::format("{}/{}/{}", settings->localServer, config->projectID, CloudBackend::defaultFunctionsRegion);
    } else {
        rest.projectID = config->projectID;
        rest.apiKey = config->apiKey;
        rest.storageBucket = config->storageBucket;
        functionsBase =
            fmt::format("https://{}-{}.cloudfunctions.net", CloudBackend::defaultFunctionsRegion, config->projectID);
    }
    rest.appCheckDebugToken = settings->appCheckDebugToken;
    // The sign-in is a secret: the Secret Service, the file of our own where none answers, memory
    // only where neither can be used.
    rest.sessionStore = desktopSecrets(brand);
    // The brand in the service name keeps the sessions of two editions apart.
    rest.sessionStoreService = fmt::format("{}-desktop-session", brand.rawValue());
    return BackendConfiguration{CloudBackend::RestBackend::create(std::move(rest)), std::move(functionsBase),
                                settings->storageHost.value_or(std::string(publicStorageHost))};
}

std::expected<void, BackendBootstrapError> configureBackend()
{
    auto settings = EditionSettings::read(EditionSettings::installedFile());
    if (!settings) return std::unexpected(BackendBootstrapError{settings.error().message});
    // Two levels: a failed read has returned above, while an empty optional here means no
    // settings, which skips the brand setup and leads makeBackend to the embedded engine.
    if (*settings) {
        for (const auto brand : NativeBrand::allCases)
            NativeBrand::setDeployment(brand, (*settings)->deployments[brand]);
        // The domains are taken from the raw text, so the file is read a second time. If it cannot
        // be opened now, they stay as they were and the launch goes on.
        if (std::ifstream file(EditionSettings::installedFile()); file) {
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            const auto domains = staffEmailDomains(text);
            for (const auto brand : DesktopBrand::allCases) setStaffEmailDomain(DesktopBrand(brand), domains[brand]);
        }
    }
    auto configuration = makeBackend(*settings, DesktopBrand::current());
    // Returning here leaves the stored configuration untouched, though deployments and staff
    // domains are already set.
    if (!configuration) return std::unexpected(std::move(configuration).error());
    configureBackend(std::move(*configuration));
    return {};
}

void configureBackend(BackendConfiguration configuration)
{
    assert(configuration.backend && "a configuration needs a backend");
    // Taken before the move below, which empties the parameter's backend pointer.
    auto auth = configuration.backend->auth();
    {
        // The block releases the lock before firestore() at the end takes the same non-recursive
        // mutex; holding it until then would deadlock. Databases of an earlier configuration are
        // dropped in the same step.
        auto& state = configured();
        std::lock_guard lock(state.mutex);
        state.databases.clear();
        state.configuration = std::move(configuration);
    }
    // The reader holds its own share of the authentication service and asks it on every call, so a
    // later sign-in or sign-out is seen without taking the mutex.
    SignedInUser::setReader([auth = std::move(auth)]() -> std::optional<std::string> {
        auto user = auth->currentUser();
        if (!user) return std::nullopt;
        return std::move(user->uid);
    });
    // The result is dropped on purpose: the map keeps the default database for later callers.
    firestore();
}

bool isBackendConfigured()
{
    auto& state = configured();
    std::lock_guard lock(state.mutex);
    return state.configuration.has_value();
}

std::shared_ptr<CloudBackend::Backend> configuredBackend()
{
    auto& state = configured();
    std::lock_guard lock(state.mutex);
    // The caller gets its own share, so the backend outlives a configuration that replaces it
    // meanwhile.
    return state.configuration ? state.configuration->backend : nullptr;
}

std::shared_ptr<CloudBackend::Firestore> firestore(std::optional<std::string_view> databaseName)
{
    const auto name = databaseName.value_or(CloudBackend::defaultDatabaseName);
    auto& state = configured();
    std::lock_guard lock(state.mutex);
    if (!state.configuration) return nullptr;
    if (const auto found = state.databases.find(name); found != state.databases.end()) return found->second;
    // Neither implementation keeps a local cache, so every database is memory-only already.
    auto database = state.configuration->backend->firestore(name);
    // The lock has been held since the lookup, so two threads asking for the same new name get one
    // instance. The backend therefore must not call back into these accessors while it opens a
    // database.
    state.databases.emplace(std::string(name), database);
    return database;
}

std::shared_ptr<CloudBackend::Functions> backendFunctions()
{
    const auto backend = configuredBackend();
    // Runs after configuredBackend() has released the mutex, on a share of the backend held here.
    return backend ? backend->functions(CloudBackend::defaultFunctionsRegion) : nullptr;
}

std::string functionsBaseURL()
{
    auto& state = configured();
    std::lock_guard lock(state.mutex);
    return state.configuration ? state.configuration->functionsBaseURL : std::string();
}

std::string storageHost()
{
    auto& state = configured();
    std::lock_guard lock(state.mutex);
    return state.configuration ? state.configuration->storageHost : std::string(publicStorageHost);
}

} // namespace Korvane
