// How the local agent runtime is assembled and follows the signed-in account and its folders.

#include "Korvane/Runtime/RuntimeHost.h"

#include "Korvane/Backend/DesktopSecrets.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Runtime/DataKeyLoader.h"

#include "DesktopAgent/Sandbox/SeatbeltPolicy.h"
#include "DesktopAgent/Store/OfflineChats.h"
#include "DesktopAgent/Store/ThreadStore.h"

#include "DesktopCore/AppFolders.h"
#include "DesktopCore/Log.h"
#include "Korvane/Edition/NativeBrand.h"

#include "ToolsFiles/FreedesktopTrash.h"

#include <QCoreApplication>
#include <QPointer>

#include <cstdlib>
#include <system_error>
#include <thread>

// Builds the store, runner, command manager and tool-server manager from one set of options, then
// keeps them in step with the account and its approved folders. Opening the store can block on the
// data key, so `prepare` does it on its own thread and hands back options that already hold the
// store; without that the constructor opens it. Account changes update the state and emit signals
// at once, while stopping commands and switching tool servers go through a serial queue. Offline
// sessions use a separate, weakly held store that may be gone at any call.
extern char** environ;

namespace Korvane {

using DesktopAgent::AccountScope;
using DesktopAgent::RuntimeStore;
using DesktopCore::JSONValue;

namespace {

const DesktopCore::Logger& log()
{
    static const DesktopCore::Logger logger("Korvane", "RuntimeHost");
    return logger;
}

// Splits at the first '=', so a value may contain more of them: "A=b=c" gives A the value "b=c".
// Entries without '=' or with nothing before it are dropped, and of a repeated name emplace keeps
// the first.
std::map<std::string, std::string> processEnvironment()
{
    std::map<std::string, std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

} // namespace

std::filesystem::path RuntimeHost::dataDirectory()
{
    const auto folder = DesktopCore::AppFolders::data(DesktopBrand::current().dataFolderName());
    if (folder) return *folder;
    // A folder that could not be made is still the address: opening the store there fails and
    // the host falls back to memory.
    log().error("data folder: {}", folder.error().reason);
    return folder.error().path;
}

RuntimeHost::Options RuntimeHost::standardOptions()
{
    Options options;
    options.secrets = desktopSecrets(DesktopBrand::current());
    // An empty identifier leaves the default service name of Options in place.
    if (auto identifier = NativeBrand::current().bundleIdentifier(); !identifier.empty())
        options.keychainService = std::move(identifier);
    options.dataDirectory = dataDirectory();
    options.policy = ManagedPolicy::current();
    options.environment = processEnvironment();
    return options;
}

RuntimeHost::DataKey RuntimeHost::readDataKey(const Options& options)
{
    // Without a secret store or an absolute folder the answer is the same error as a time-out, and
    // no thread is started. The folder matters here because it is also where the loader takes its
    // lock.
    if (!options.secrets || !options.dataDirectory.is_absolute())
        return std::unexpected(DesktopCore::DataProtectionError::keychain(DesktopCore::KeychainStatus::notAvailable));
    return loadDataKeyWithin(options.secrets, options.keychainService, std::string(dataKeyAccount), options.dataDirectory,
                             *options.clock, options.keychainTimeout);
}

void RuntimeHost::prepare(Options options, QObject* receiver, std::function<void(Options)> ready)
{
    // Shared by the thread and the queued call, so the options live until the later of the two is
    // done with them.
    auto prepared = std::make_shared<Options>(std::move(options));
    std::thread([prepared, guard = QPointer<QObject>(receiver), ready = std::move(ready)]() mutable {
        // Covers the whole thread, opening and purging the store included. The key read inside
        // starts a counted thread of its own, so one `prepare` can show up as 2 in
        // dataKeyLoadsRunning().
        const DataKeyLoadRunning counted;
        // Compiling the store's schema takes milliseconds the first paint would otherwise wait for.
        prepared->store = openStore(*prepared);
        // The receiver is looked at on the main thread only.
        if (auto* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application,
                [prepared, guard, ready = std::move(ready)] {
                    if (guard) ready(std::move(*prepared));
                },
                Qt::QueuedConnection);
    }).detach();
}

std::shared_ptr<RuntimeStore> RuntimeHost::openStore(const Options& options)
{
    // A relative or empty folder would put the store wherever the process happens to run.
    const bool haveFolder = options.dataDirectory.is_absolute();

    // Stays at its default when no key could be read. The cause goes no further than the log; the
    // constructor learns the outcome from the store itself.
    DesktopCore::DataProtection protection;
    if (options.secrets && haveFolder) {
        auto key = readDataKey(options);
        if (key)
            protection = DesktopCore::DataProtection(*key);
        else
            log().error("no data key, the local runtime keeps its data in memory: {}", key.error().description());
    }

    auto opened = RuntimeStore::open(haveFolder ? std::optional(options.dataDirectory / "runtime") : std::nullopt,
                                     protection, options.clock);
    if (!opened) {
        // The code is logged before `opened` is overwritten. The second attempt uses neither
        // folder nor key, so trouble with either cannot repeat itself there.
        log().error("the runtime store could not be opened (code {}), using memory", opened.error().code);
        opened = RuntimeStore::open(std::nullopt, DesktopCore::DataProtection(), options.clock);
    }
    if (!opened) {
        // The constructor hands the store to the other parts without a check, so there is nothing
        // to go on with.
        log().fault("not even an in-memory runtime store opens (code {})", opened.error().code);
        std::abort();
    }
    // Threads past their expiry, and those of chats deleted while they ran, go before any run can
    // hold them again: without this the retention a run asks for would never take effect.
    if (auto purged = DesktopAgent::ThreadStore(*opened).purgeExpiredThreads({}); !purged)
        log().error("expired agent threads could not be removed: {}", purged.error().description());
    // A failed purge is logged but does not keep the store from being returned.
    return std::move(*opened);
}

// The steps follow their dependencies: the folders, the runner and the tool-server manager all
// take the store, and the runner also takes the active runs. Without a prepared store this blocks
// while one is opened, with the wait for the key limited by `keychainTimeout`.
RuntimeHost::RuntimeHost(Options options, QObject* parent) : QObject(parent), options_(std::move(options))
{
    active_ = std::make_shared<DesktopAgent::ActiveRuns>();
    approvals_ = std::make_shared<DesktopAgent::ApprovalCenter>(options_.clock);
    ollama_ = std::make_shared<DesktopAgent::OllamaClient>(options_.ollamaURL);

    ToolsCommands::CommandManagerConfiguration commandSettings;
    commandSettings.managedCommands = options_.policy.commands;
    if (!options_.dataDirectory.empty()) commandSettings.appDataDirectories = {options_.dataDirectory.string()};
    commandSettings.environment = options_.environment;
    commandSettings.readLoginShellPath = options_.readLoginShellPath;
    commandSettings.approvalTimeout = 600;
    commandSettings.trash = [](const std::string& workspace, const std::string& item) {
        return ToolsFiles::FreedesktopTrash().trashBeneath(workspace, item);
    };
    commands_ = std::make_shared<ToolsCommands::CommandManager>(std::move(commandSettings), options_.clock);

    // A relative or empty folder would put the runtime's files wherever the process happens to run.
    const bool haveFolder = options_.dataDirectory.is_absolute();
    if (haveFolder) DesktopAgent::SeatbeltPolicy::registerHidden({options_.dataDirectory.string()});
    // The exchange empties `options_.store`, so from here on the options hold no second reference
    // to the store.
    store_ = options_.store ? std::exchange(options_.store, nullptr) : openStore(options_);
    // Asked of the store, since it may have been opened by `prepare` and openStore falls back to
    // memory without telling its caller.
    isVolatile_ = !store_->isSealed();
    folders_ = std::make_unique<DesktopAgent::ApprovedFolders>(store_);
    runner_ = std::make_shared<DesktopAgent::AgentRunner>(store_, active_);

    ToolsIntegrations::LocalMCPManager::Options servers;
    servers.store = store_;
    // Without a data folder the memory files go where nothing outlives the session.
    servers.memoryDirectory = haveFolder ? options_.dataDirectory / "mcp-memory" : std::filesystem::temp_directory_path() / "korvane-mcp-memory";
    const auto home = options_.environment.find("HOME");
    servers.locator = ToolsIntegrations::ExecutableLocator(options_.environment, home != options_.environment.end() ? home->second : std::string());
    servers.baseEnvironment = options_.environment;
    servers.startupTimeout = 120;
    servers.clock = options_.clock;
    mcp_ = ToolsIntegrations::LocalMCPManager::make(std::move(servers));
}

// `followUps_` is declared last and so is destroyed first, before the members above it. Its tasks
// also hold their own shared pointers to the managers they use.
RuntimeHost::~RuntimeHost() = default;

void RuntimeHost::switchAccount(const AccountScope& scope)
{
    if (account_ == scope) return;
    auto previous = std::exchange(account_, scope);
    // Slots already see the new account, but still the previous account's folders; those change in
    // reloadRoots, which emits its own signals.
    Q_EMIT accountChanged();
    // Runs before reloadRoots so that folders taken over here are in the list it reads. A failure
    // is logged and the switch goes on.
    if (auto adopted = folders_->adoptLegacyRoots(scope); !adopted)
        log().notice("legacy folders not adopted: {}", adopted.error().description());
    reloadRoots();
    followAccount(std::move(previous));
}

void RuntimeHost::clearAccount()
{
    if (!account_) return;
    auto previous = std::exchange(account_, std::nullopt);
    Q_EMIT accountChanged();
    reloadRoots();
    followAccount(std::move(previous));
}

void RuntimeHost::followAccount(std::optional<AccountScope> previous)
{
    // Queued ahead of the server switch. Both tasks capture copies, because they run off the main
    // thread, when `account_` may already have changed again.
    if (previous) followUps_.async([commands = commands_, previous = std::move(*previous)] { commands->stopAll(previous); });
    // The previous account's tool servers stop; the new account's switched-on servers start here, at
    // sign-in, since the local-mode settings (the other caller that starts them) may never be opened
    // and a run would then lack the tools of servers the user left switched on.
    followUps_.async([servers = mcp_, account = account_] {
        servers->setAccount(account);
        // On sign-out `account` is empty: the manager is still told, but nothing is started.
        if (account) servers->startEnabledServers();
    });
}

void RuntimeHost::reloadRoots()
{
    if (!account_) {
        setRoots({}, std::nullopt);
        return;
    }
    auto roots = folders_->approvedRoots(*account_);
    auto fallback = folders_->defaultRoot(*account_);
    // A read that fails counts as no folders or no default, so an error does not leave the earlier
    // ones in force.
    setRoots(roots ? std::move(*roots) : std::vector<std::string>{}, fallback ? std::move(*fallback) : std::nullopt);
}

// Each signal goes out only on a real change and after its own field is set; during
// allowedRootsChanged the default root is still the earlier one. The lists are compared in order,
// so the same folders in another order count as a change.
void RuntimeHost::setRoots(std::vector<std::string> roots, std::optional<std::string> defaultRoot)
{
    if (roots != allowedRoots_) {
        allowedRoots_ = std::move(roots);
        Q_EMIT allowedRootsChanged();
    }
    if (defaultRoot != defaultRoot_) {
        defaultRoot_ = std::move(defaultRoot);
        Q_EMIT defaultRootChanged();
    }
}

std::optional<std::filesystem::path> RuntimeHost::secretsFile() const
{
    // With another kind of store, or none, the cast gives null and there is no file to name.
    const auto* fallback = dynamic_cast<const DesktopCore::FallbackSecretStore*>(options_.secrets.get());
    return fallback ? fallback->fileInUse() : std::nullopt;
}

std::string FolderApprovalError::description() const
{
    // The C library's words, in the language it speaks to this process, as the system describes
    // any operation the user cancelled.
    if (kind == Kind::cancelled) return std::make_error_code(std::errc::operation_canceled).message();
    return message;
}

std::expected<std::string, FolderApprovalError> RuntimeHost::approveFolder(const std::filesystem::path& folder)
{
    // Approvals are recorded per account, so without one there is no scope to store the folder
    // under.
    if (!account_) return std::unexpected(FolderApprovalError{FolderApprovalError::Kind::cancelled, {}});
    auto recorded = folders_->approveRoot(folder.string(), *account_);
    if (!recorded) {
        // A ProjectError carries its own message, which is passed on as it is; other errors give
        // their general description.
        const auto* refusal = recorded.error().as<DesktopAgent::ProjectError>();
        return std::unexpected(FolderApprovalError{FolderApprovalError::Kind::refused,
                                                   refusal ? refusal->message : recorded.error().description()});
    }
    // Reads the list back from the store, so the roots and their signals follow what was recorded.
    reloadRoots();
    return std::move(*recorded);
}

void RuntimeHost::storeOfflineSession(const std::string& uid, const std::string& tenant, const std::string& environment,
                                      bool offlineModeAllowed, const DesktopCore::AnyValue::Map& policy)
{
    // The locked pointer keeps the store alive for the whole call. If it was never set or is
    // already gone, nothing is written.
    const auto store = offlineSessionStore_.lock();
    if (!store) return;
    const DesktopAgent::OfflineChats sessions(store);

    // Starts from the stored record, so members other than `policy` and `tenant` survive the save.
    // If reading fails or finds nothing, it starts empty.
    JSONValue::Object record;
    if (auto current = sessions.offlineSession(uid, tenant, environment);
        current && *current && (*current)->objectValue())
        record = *(*current)->objectValue();

    auto policyJSON = JSONValue::fromAny(DesktopCore::AnyValue(policy));
    JSONValue::Object policyObject = policyJSON.objectValue() ? *policyJSON.objectValue() : JSONValue::Object{};
    // Set after the policy is copied, so the argument wins: a policy holding true for this name,
    // stored with the argument false, is saved as false.
    policyObject.insertOrAssign("offlineModeAllowed", JSONValue(offlineModeAllowed));
    record.insertOrAssign("policy", JSONValue(std::move(policyObject)));
    record.insertOrAssign("tenant", JSONValue(tenant));

    if (auto saved = sessions.saveOfflineSession(uid, tenant, environment, JSONValue(std::move(record))); !saved)
        log().notice("offline session not stored: {}", saved.error().description());
}

std::optional<OfflineSession> RuntimeHost::offlineSession(const std::string& uid, const std::string& tenant,
                                                          const std::string& environment) const
{
    const auto store = offlineSessionStore_.lock();
    if (!store) return std::nullopt;
    auto record = DesktopAgent::OfflineChats(store).offlineSession(uid, tenant, environment);
    if (!record || !*record) return std::nullopt;
    const auto* policy = (**record)["policy"];
    // A record without a policy counts as no session, which callers can tell apart from a session
    // that denies offline mode.
    if (!policy) return std::nullopt;

    OfflineSession session;
    if (const auto* allowed = (*policy)["offlineModeAllowed"])
        session.offlineModeAllowed = allowed->boolValue().value_or(false);
    // The policy handed back includes `offlineModeAllowed` too, since storeOfflineSession writes
    // it inside that object.
    if (auto plain = policy->anyValue(); plain.mapValue()) session.policy = std::move(*plain.mapValue());
    return session;
}

} // namespace Korvane
