// The process's local agent runtime, its offline permission and its approved folders.

#pragma once

#include "Korvane/Policy/ManagedPolicy.h"

#include "DesktopAgent/Approvals/ApprovalCenter.h"
#include "DesktopAgent/Ollama/OllamaClient.h"
#include "DesktopAgent/Run/ActiveRuns.h"
#include "DesktopAgent/Run/AgentRunner.h"
#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Store/ApprovedFolders.h"
#include "DesktopAgent/Store/RuntimeStore.h"

#include "DesktopCore/AnyValue.h"
#include "DesktopCore/Clock.h"
#include "DesktopCore/DataProtection.h"
#include "DesktopCore/KeychainSecrets.h"
#include "DesktopCore/SerialQueue.h"

#include "ToolsCommands/CommandManager.h"
#include "ToolsIntegrations/LocalMCPManager.h"

#include "AgentToolbox/AgentToolbox.h"
#include "AgentToolbox/RuntimeToolFamilies.h"

#include <QObject>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// Why a folder could not be approved: no account (the user's cancellation), or the store's
// refusal with its Dutch message unchanged.
struct FolderApprovalError {
    enum class Kind { cancelled, refused };
    Kind kind = Kind::cancelled;
    std::string message;

    // What a person is told: the store's message, or for the cancellation the system's own
    // description of a cancelled operation.
    std::string description() const;
};

// The stored offline permission of a user and the policy it came with.
struct OfflineSession {
    bool offlineModeAllowed = false;
    DesktopCore::AnyValue::Map policy;
};

// Assembles and owns the local agent runtime: the agent's store, the run loop, the register of
// active runs, the approval centre, the Ollama client and the command manager, and follows the
// signed-in account and the folders it approved, and the manager of the account's local tool
// servers. One per process; main thread only.
//
// The data key comes from the secret store at creation. That call is bounded: the Secret Service
// may need activating or an unlock prompt, and the window must not wait for it. Without a key (a
// refusal, a failure or a time-out) the store lives in memory and `isVolatile` is true.
class RuntimeHost : public QObject {
    Q_OBJECT

public:
    static constexpr std::string_view dataKeyAccount = "desktop-data-key";
    // The secret service name when the installation names no bundle identifier.
    static constexpr std::string_view fallbackKeychainService = "app.korvane.desktop";
    static constexpr std::chrono::seconds defaultKeychainTimeout{8};
    using DataKey = std::expected<DesktopCore::DataProtection::Key, DesktopCore::DataProtectionError>;

    struct Options {
        std::shared_ptr<DesktopCore::SecretStore> secrets;
        std::string keychainService{fallbackKeychainService};
        // Where the runtime keeps its files; empty when none could be determined (volatile).
        std::filesystem::path dataDirectory;
        ManagedPolicy policy;
        std::map<std::string, std::string> environment;
        // Whether commands take the login shell's search path (off in tests, which have no user shell).
        bool readLoginShellPath = true;
        std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared();
        std::chrono::milliseconds keychainTimeout = defaultKeychainTimeout;
        // The local model server.
        std::string ollamaURL = DesktopAgent::OllamaClient::defaultBaseURL();
        // The store opened beforehand with the data key (see prepare); none: opened at construction.
        std::shared_ptr<DesktopAgent::RuntimeStore> store;
    };

    // The installation's: the Secret Service, the edition's data folder and the managed policy.
    static Options standardOptions();
    // The local data key of `options` (made when there is none), waiting at most their keychain time-out.
    // Blocking: a window reads it on a thread of its own so it paints first.
    static DataKey readDataKey(const Options& options);
    // Reads the data key of `options` and opens the store with it on a thread of its own, and hands the
    // options holding the store to `ready` on the main thread; nothing once `receiver` is gone.
    static void prepare(Options options, QObject* receiver, std::function<void(Options)> ready);
    // The edition's data folder, made 0700 with its parents; empty when no home folder is known.
    static std::filesystem::path dataDirectory();

    explicit RuntimeHost(Options options, QObject* parent = nullptr);
    ~RuntimeHost() override;

    const std::shared_ptr<DesktopAgent::RuntimeStore>& store() const { return store_; }
    const std::shared_ptr<DesktopAgent::AgentRunner>& runner() const { return runner_; }
    const std::shared_ptr<DesktopAgent::ActiveRuns>& active() const { return active_; }
    const std::shared_ptr<DesktopAgent::ApprovalCenter>& approvals() const { return approvals_; }
    const std::shared_ptr<DesktopAgent::OllamaClient>& ollama() const { return ollama_; }
    const std::shared_ptr<ToolsCommands::CommandManager>& commands() const { return commands_; }
    const std::shared_ptr<ToolsIntegrations::LocalMCPManager>& mcp() const { return mcp_; }
    // Appends the runtime's eight families of local tools to a window's toolbox, their bodies holding
    // this runtime's command manager and tool servers.
    void installRuntimeTools(AgentToolbox::Toolbox& toolbox, std::shared_ptr<const ToolsIntegrations::WebSearchSession> webSearch,
                             ToolsGit::GitToolOptions git) const
    {
        AgentToolbox::installRuntimeFamilies(toolbox, {commands_, std::move(webSearch), std::move(git), {},
                                                       AgentToolbox::runningServerTools(mcp_)});
    }
    const ManagedPolicy& policy() const { return options_.policy; }
    bool isVolatile() const { return isVolatile_; }
    const std::filesystem::path& dataFolder() const { return options_.dataDirectory; }
    // The secret store and service name the runtime's own data key is kept under.
    const std::shared_ptr<DesktopCore::SecretStore>& secrets() const { return options_.secrets; }
    const std::string& keychainService() const { return options_.keychainService; }
    // The file the secrets are kept in while no keyring answers (see DesktopCore::FallbackSecretStore);
    // none while they are in the keyring, or the store keeps no file.
    std::optional<std::filesystem::path> secretsFile() const;

    const std::optional<DesktopAgent::AccountScope>& account() const { return account_; }
    const std::vector<std::string>& allowedRoots() const { return allowedRoots_; }
    const std::optional<std::string>& defaultRoot() const { return defaultRoot_; }

    // The same account again changes nothing and touches no store. Otherwise the previous
    // account's commands are stopped in the background (waiting approvals end, processes stop).
    void switchAccount(const DesktopAgent::AccountScope& scope);
    void clearAccount();
    void reloadRoots();
    std::expected<std::string, FolderApprovalError> approveFolder(const std::filesystem::path& folder);

    // The store the offline session operations use; empty until a signed-in window sets it.
    const std::weak_ptr<DesktopAgent::RuntimeStore>& offlineSessionStore() const { return offlineSessionStore_; }
    void setOfflineSessionStore(std::weak_ptr<DesktopAgent::RuntimeStore> store) { offlineSessionStore_ = std::move(store); }
    // Never fails towards the caller; failures are logged and dropped.
    void storeOfflineSession(const std::string& uid, const std::string& tenant, const std::string& environment,
                             bool offlineModeAllowed, const DesktopCore::AnyValue::Map& policy);
    std::optional<OfflineSession> offlineSession(const std::string& uid, const std::string& tenant,
                                                 const std::string& environment) const;

Q_SIGNALS:
    void accountChanged();
    void allowedRootsChanged();
    void defaultRootChanged();

private:
    // The store in the data folder sealed with the data key (read here, blocking), else in memory, its
    // expired threads removed.
    static std::shared_ptr<DesktopAgent::RuntimeStore> openStore(const Options& options);
    void setAccount(std::optional<DesktopAgent::AccountScope> account);
    void setRoots(std::vector<std::string> roots, std::optional<std::string> defaultRoot);
    void followAccount(std::optional<DesktopAgent::AccountScope> previous);

    Options options_;
    std::shared_ptr<DesktopAgent::ActiveRuns> active_;
    std::shared_ptr<DesktopAgent::ApprovalCenter> approvals_;
    std::shared_ptr<DesktopAgent::OllamaClient> ollama_;
    std::shared_ptr<ToolsCommands::CommandManager> commands_;
    std::shared_ptr<ToolsIntegrations::LocalMCPManager> mcp_;
    std::shared_ptr<DesktopAgent::RuntimeStore> store_;
    std::shared_ptr<DesktopAgent::AgentRunner> runner_;
    std::unique_ptr<DesktopAgent::ApprovedFolders> folders_;
    bool isVolatile_ = true;

    std::optional<DesktopAgent::AccountScope> account_;
    std::vector<std::string> allowedRoots_;
    std::optional<std::string> defaultRoot_;
    std::weak_ptr<DesktopAgent::RuntimeStore> offlineSessionStore_;
    // Account follow-ups in order, off the main thread: stopping commands may take a moment.
    DesktopCore::SerialQueue followUps_{"AccountFollow"};
};

} // namespace Korvane
